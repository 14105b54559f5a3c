// The URL library's reader of HTTP answers on arbitrary bytes, taken as all
// a server sent before it closed: the library's own script (from the
// sources) runs in the back scripts as it does for a script's url, and its
// ulibParseAnswer reads the text as the answer to a request of the method
// the first byte chooses, through the same handlers a socket's answer goes
// through.
//
// What must hold: the answer has its five parts and nothing else; no more
// data than bytes were sent; an error leaves no data and no connection to
// keep; a HEAD answer has no data; the status code is three digits when
// there is one, and there is one whenever nothing failed; and a known
// answer read afterwards reads as it always does, so nothing of one answer
// is left behind for the next.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzzscript.h"

namespace {

const char* const kScript = R"(
on fuzzLibrary
  global gLibrary
  create button "wntLibURL"
  set the script of button "wntLibURL" to gLibrary
  insert the script of button "wntLibURL" into back
end fuzzLibrary

on fuzzAnswer pMethod
  global gIn, gHeader, gCode, gData, gError, gKeep, gKeys
  put ulibParseAnswer(gIn, pMethod) into tAnswer
  put tAnswer["header"] into gHeader
  put tAnswer["code"] into gCode
  put tAnswer["data"] into gData
  put tAnswer["error"] into gError
  put tAnswer["keep"] into gKeep
  put the keys of tAnswer into gKeys
  sort lines of gKeys
end fuzzAnswer
)";

const char* const kMethods[] = {"get", "head", "post", "put", "delete", ""};

const std::string kKnown = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Answer {
    std::string header, code, data, error, keep, keys;
};

Answer parse(const std::string& text, const char* method) {
    ksfuzzset("gIn", text);
    ksfuzzsend("fuzzAnswer", KSString(method));
    return {ksfuzzget("gHeader"), ksfuzzget("gCode"), ksfuzzget("gData"),
            ksfuzzget("gError"),  ksfuzzget("gKeep"), ksfuzzget("gKeys")};
}

bool threedigits(const std::string& s) {
    return s.size() == 3 && std::isdigit((unsigned char)s[0]) && std::isdigit((unsigned char)s[1]) &&
           std::isdigit((unsigned char)s[2]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream file(WM_SOURCE_DIR "/apps/pellucam/scripts/wntLibURL.script", std::ios::binary);
    std::stringstream library;
    library << file.rdbuf();
    if (library.str().empty()) {
        std::fprintf(stderr, "the URL library's script is not there\n");
        std::abort();
    }
    ksfuzzscriptinit(kScript);
    ksfuzzset("gLibrary", library.str());
    ksfuzzsend("fuzzLibrary");
    ksfuzzseeds("http", {std::string("\0", 1) + kKnown,
                         std::string("\0", 1) + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello"
                                                "\r\n6 \r\n world\r\n0\r\nX-Sum: 1\r\n\r\n",
                         std::string("\1", 1) + "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n",
                         std::string("\2", 1) + "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nConnection: "
                                                "close\r\nContent-Length: 3\r\n\r\nabcdef",
                         std::string("\3", 1) + "junk\nHTTP/1.0 404 Not Found\nX-Folded: a\n b\n\tc\n\ngone",
                         std::string("\4", 1) + "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\ncontent-length: 6\r\n\r\n"
                                                "hello!"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Answer a = parse(in, method);
    if (a.keys != "code\ndata\nerror\nheader\nkeep") ksfuzzfail("an answer with other parts", a.keys);
    if (a.data.size() > in.size()) ksfuzzfail("more data than was sent", in, a.data);
    if (a.keep != "true" && a.keep != "false") ksfuzzfail("keep is no truth value", a.keep);
    if (!a.error.empty() && (!a.data.empty() || a.keep == "true"))
        ksfuzzfail("an error with data or a connection kept", in, a.error);
    if (std::string(method) == "head" && !a.data.empty()) ksfuzzfail("a HEAD answer with data", in, a.data);
    if (!a.code.empty() && !threedigits(a.code)) ksfuzzfail("a status code that is not three digits", in, a.code);
    if (a.error.empty() && a.code.empty()) ksfuzzfail("an answer read without a status code", in);

    const Answer known = parse(kKnown, "get");
    if (known.code != "200" || known.data != "ok" || !known.error.empty() || known.keep != "true")
        ksfuzzfail("an answer read after this one reads otherwise", in,
                   known.code + " " + known.data + " " + known.error);
    return 0;
}
