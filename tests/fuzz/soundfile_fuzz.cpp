// The sound readers on arbitrary bytes: the media layer's parser and
// decoder (WAVE, AIFF, AIFC, ".snd"), a movie made of the bytes, the audio
// clip's import and the audio clip record. Whatever they take must stay
// inside the bytes; what they refuse must fail cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/audioclip.h"
#include "host/movie.h"
#include "host/soundfile.h"
#include "object/screen.h"
#include "object/stream.h"
#include "standalone/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    KSSoundLayout layout;
    if (ksparsesoundfile(bytes, layout)) {
        if (layout.offset + layout.length > bytes.size() || layout.length % layout.framesize()) std::abort();
        std::vector<int16_t> out;
        ksdecodeframes(bytes, layout, 0, 4096, 256, out);
        if (out.size() > 4096 * size_t(layout.channels)) std::abort();
        std::unique_ptr<KSMovie> m = KSMovie::openbytes(bytes);
        if (!m || m->duration() < 0) std::abort();
    }
    KSAudioClip clip;
    if (clip.import(KSString("fuzz"), bytes)) {
        if (clip.getsamples().size() > size || clip.getchannels() == 0 || clip.getsamplesize() == 0) std::abort();
        clip.convertulaw();
    }
    // The same bytes as a clip record after its tag.
    // The stream reads the text in place: it must outlive the stream.
    const std::string recordbytes = bytes + std::string(1, 4);
    KSStream* s = KSStream::fakeopen(KSString(recordbytes));
    KSAudioClip record;
    record.load(*s, "2.7");
    KSStream::close(s);
    return 0;
}
