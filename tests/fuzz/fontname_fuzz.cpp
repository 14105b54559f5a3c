// Font names from stack files and scripts on arbitrary bytes, through the
// system's fonts: a family name, a charset after a comma, any length and any
// bytes. Each request must load a record (the default face for a name the
// system does not know), answer the same record when asked again, and
// measure text without reading outside its tables; the textFont forms with
// sizes and styles must parse or fail cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "object/font.h"
#include "object/textattrs.h"
#include "platform/fonts.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "standalone/engine.h"

namespace {

KSFontList* fonts = nullptr;
uint32_t requests = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    ksinstallfonts();
    fonts = new KSFontList();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // The list keeps every font it loads: a fresh one now and then keeps
    // a long run's memory bounded.
    if (++requests % 256 == 0) {
        delete fonts;
        fonts = new KSFontList();
    }
    uint16_t fontsize = uint16_t(data[0] % 80);
    uint16_t style = uint16_t(data[1] << 8 | data[2]);
    const std::string name(reinterpret_cast<const char*>(data) + 3, size - 3);
    KSFontStruct* f = fonts->getfont(KSString(name), fontsize, style);
    if (!f || fonts->getfont(KSString(name), fontsize, style) != f) std::abort();
    kstextwidth(f, name.data(), uint32_t(name.size()));
    KSExecContext ep;
    fonts->getfontsizes(KSString(name), ep);
    fonts->getfontcharset(KSString(name));

    uint32_t flags = 0;
    std::string fontname;
    uint16_t height = 0, textsize = 0, textstyle = 0;
    for (uint32_t which : {P_TEXT_FONT, P_TEXT_SIZE, P_TEXT_STYLE})
        if (KSTextAttrs::parse(which, KSString(name), flags, fontname, height, textsize, textstyle)) {
            KSExecContext back;
            KSTextAttrs::unparse(which, back, flags, fontname, height, textsize, textstyle);
        }
    return 0;
}
