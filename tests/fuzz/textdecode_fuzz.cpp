// base64Decode and urlDecode on arbitrary text, as they meet text from
// files, sockets and URLs: each must stay inside its input and give no more
// bytes than the text can hold, and what they give must encode to text that
// decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/execcontext.h"
#include "script/textconvert.h"

namespace {

std::string run(void (*step)(KSExecContext&), const std::string& in) {
    KSExecContext c;
    c.copysvalue(KSString(in));
    step(c);
    return c.getstring();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes = run(ksbase64decode, input);
    if (bytes.size() > size) std::abort();
    if (run(ksbase64decode, run(ksbase64encode, bytes)) != bytes) std::abort();
    std::string text = run(ksurldecode, input);
    if (text.size() > size) std::abort();
    if (run(ksurldecode, run(ksurlencode, text)) != text) std::abort();
    return 0;
}
