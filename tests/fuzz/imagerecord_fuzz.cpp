// The image record reader and the run-length decoders: the first byte of
// the input picks the version text of the file the record claims to come
// from, the rest is the record after its tag byte. Whatever the bytes, the
// reader answers a status without reading past the input; a record that
// loads is then decoded into its display form when its picture is small,
// and written again. The same bytes go through both run-length decoders
// into small buffers.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few good
// records there (planes with a mask, true colour, GIF data, a referenced
// file) for the fuzzer to start from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/rle.h"
#include "host/headless.h"
#include "object/stream.h"
#include "platform/screendevice.h"
#include "standalone/engine.h"

namespace {

const char* const versions[] = {"2.7", "2.6", "1.4", "2.4"};
// Decoding beyond this many pixels tests the allocator, not the reader.
constexpr uint32_t MAX_FUZZ_PIXELS = 1u << 16;

std::string record(KSImage& i) {
    KSStream* s = KSStream::memory();
    i.save(*s);
    std::string out = s->data().str();
    KSStream::close(s);
    return out;
}

void writeseeds(const char* dir) {
    std::vector<std::string> seeds;
    KSImage planes;
    planes.setrect({0, 0, 8, 2});
    planes.getcolortable().resize(2);
    planes.setcolorcount();
    planes.data = {{0x88, 0xF0}, {0x88, 0x0F}};
    planes.maskdata = {0x88, 0xFF};
    seeds.push_back(record(planes));
    KSImage truecolor;
    truecolor.setrect({0, 0, 2, 1});
    truecolor.setflag(true, F_TRUE_COLOR | F_ANGLE_SAVED);
    truecolor.angle = 90;
    truecolor.data = {{0x82, 0, 1, 2, 3}};
    seeds.push_back(record(truecolor));
    KSImage gif;
    gif.setflag(true, F_FORMAT_GIF | F_REPEAT_COUNT_SAVED);
    gif.data = {{'G', 'I', 'F', '8', '9', 'a'}};
    seeds.push_back(record(gif));
    KSImage referenced;
    referenced.setflag(true, F_REFERENCED);
    referenced.filename = "a.png";
    seeds.push_back(record(referenced));
    for (size_t n = 0; n < seeds.size(); n++) {
        std::ofstream out(std::string(dir) + "/image" + std::to_string(n), std::ios::binary);
        out << char(n % 4) << seeds[n].substr(1) << '\0';
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    auto* screen = new KSScreenDC(std::make_unique<KSHeadlessDisplay>());
    screen->open();
    KSscreen = screen;
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> out(512);
    KSRLE::decode(data + 1, uint32_t(size - 1), out.data(), uint32_t(out.size()));
    std::vector<uint32_t> pixels(128);
    KSRLE::decode32(data + 1, uint32_t(size - 1), pixels.data(), uint32_t(pixels.size()));

    KSStream* s = KSStream::fakeopen(KSString(reinterpret_cast<const char*>(data + 1), uint32_t(size - 1)));
    auto image = std::make_unique<KSImage>();
    KSIOStatus st = image->load(*s, versions[data[0] % 4]);
    KSStream::close(s);
    if (st != IO_NORMAL) return 0;
    if (uint32_t(image->datawidth) * image->dataheight <= MAX_FUZZ_PIXELS &&
        uint32_t(image->getrect().width) * image->getrect().height <= MAX_FUZZ_PIXELS) {
        image->openimage();
        image->closeimage();
    }
    record(*image);
    return 0;
}
