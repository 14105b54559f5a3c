// The vector movie reader on arbitrary bytes, as a script may set them as a
// graphic's text: indexing, the frame count, every frame rendered (within a
// small image), releasing and loading again. Nothing may be read or written
// outside the data and the pixels.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/vectormovie.h"
#include "object/screen.h"
#include "standalone/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSVectorMovie movie(KSString(reinterpret_cast<const char*>(data), uint32_t(size)));
    const uint16_t frames = movie.getframecount();
    if (!movie.isloaded()) return 0;
    const KSRectangle r = movie.getrect();
    // Rendering is bounded by the image; keep the image small.
    if (uint32_t(r.width) * r.height > 256 * 256) return 0;
    std::vector<uint32_t> pixels(size_t(r.width) * r.height + 1);
    for (uint32_t f = 0; f <= std::min<uint32_t>(frames, 8) + 1; f++) {
        movie.setframe(f);
        movie.render(reinterpret_cast<uint8_t*>(pixels.data()), uint32_t(r.width) * 4);
    }
    movie.release();
    movie.load();
    return 0;
}
