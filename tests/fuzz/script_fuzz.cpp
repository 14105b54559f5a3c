// The script reader and parser on arbitrary bytes: scripts come from stack
// files, from "do" and "value", and from other programs' "do script"
// events. Compiling must end with handlers or with parse errors, never read
// outside the text, and a list compiled twice must come to the same answer.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few scripts
// there (handlers of each kind, control structures, nested expressions).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/error.h"
#include "script/handler.h"
#include "script/kstring.h"
#include "script/scriptreader.h"
#include "standalone/engine.h"

namespace {

void writeseeds(const char* dir) {
    const char* seeds[] = {
        "on mouseUp\n  put 1 + 2 * (3 - 4) into x\n  if x > 2 then beep\n  else put x\nend mouseUp\n",
        "function f a, @b\n  repeat with i = 1 to a\n    add i to b[i]\n  end repeat\n  return b\nend f\n",
        "local l = 5\nconstant k = \"x\"\non t\n  switch l\n  case 5\n    try\n      "
        "do \"put 1\"\n    catch e\n    end try\n  end switch\nend t\n",
        "setProp p v\n  pass p\nend p\ngetProp p[k]\n  return the p[k] of me\nend p\n",
        "on x\n  put char 2 to 3 of word 1 of line 4 of field \"f\" after it\n"
        "  send \"y 1,2\" to card 1 in 2 seconds\nend x\n",
    };
    int n = 0;
    for (const char* seed : seeds) {
        std::string path = std::string(dir) + "/seed" + std::to_string(n++) + ".ks";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs(seed, f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    KSReaderStatus first, second;
    std::string handlers;
    {
        KSHandlerlist hl;
        first = hl.parse(nullptr, KSString(script));
        if (first == PS_NORMAL) handlers = hl.listhandlers(HT_MESSAGE) + hl.listhandlers(HT_FUNCTION);
    }
    KSperror->clear();
    {
        KSHandlerlist hl;
        second = hl.parse(nullptr, KSString(script));
        if (second == PS_NORMAL && handlers != hl.listhandlers(HT_MESSAGE) + hl.listhandlers(HT_FUNCTION))
            std::abort();
    }
    KSperror->clear();
    if (first != second) std::abort();
    return 0;
}
