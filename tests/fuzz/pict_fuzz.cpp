// The picture interpreter on any data: the first two bytes give the width
// and height of the frame it is drawn into (the picture's own frame scaled
// to it), the rest is the picture. Whatever the data, nothing past its end
// is read, and every pixmap made for images and patterns is freed.
//
// With WM_FUZZ_SEEDS set to a folder, the target first copies the
// hand-made pictures of the tests there for the fuzzer to start from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../unit/bufferscreen.h"
#include "graphics/pict.h"
#include "platform/rastercontext.h"
#include "standalone/engine.h"

namespace {

KSBufferScreen* screen;
std::vector<uint32_t> pixels(96 * 96);

void writeseeds(const char* dir) {
    for (const char* name : {"shapes.pict", "patterns.pict", "version1.pict", "pixels.pict", "skipped.pict"}) {
        std::ifstream in(std::string(WM_FIXTURES) + "/pict/" + name, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
        out << char(60) << char(40) << data;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();  // fonts for the text opcodes
    screen = new KSBufferScreen;
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFF);
    KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), 96 * 4, 96, 96};
    KSRasterContext* dc = KSRasterContext::createonbuffer(b, false, false);
    KSRectangle frame{-4, -4, uint16_t(1 + data[0]), uint16_t(1 + data[1])};
    ksdrawpicture(dc, data + 2, uint32_t(size - 2), frame, {0, 0, 96, 96});
    if (dc->getclip() != KSRectangle{0, 0, 96, 96}) __builtin_trap();
    delete dc;
    if (!screen->pixmaps.empty()) __builtin_trap();
    return 0;
}
