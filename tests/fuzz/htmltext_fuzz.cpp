// The HTML-like text reader on arbitrary bytes. What it reads must write
// out as HTML that reads back to the same paragraphs: the second writing
// equals the first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfield.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzfieldinit();
    ksfuzzseeds("html", {"<p>a<b>b</b></p>\n<p><font size=\"6pt\" color=\"#FF0000\" lang=\"el\">&#937;x</font></p>",
                         "<h1>T</h1>x<pre>a\n b</pre><a href=\"u\">l</a><img src=\"i\">&copy;&#128512;",
                         "<u><i><sub>s</sub><condensed>c</condensed></i></u><title>t</title>"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSField* f = ksfuzzfield();
    std::string input(reinterpret_cast<const char*>(data), size);
    KSParagraph* r = ksimporthtml(KSString(input), f, nullptr);
    std::string once;
    ksexporthtml(r, nullptr, once);
    ksfuzzexportall(r);
    ksdeleteparagraphs(r);
    r = ksimporthtml(KSString(once), f, nullptr);
    std::string twice;
    ksexporthtml(r, nullptr, twice);
    ksdeleteparagraphs(r);
    if (once != twice) std::abort();
    return 0;
}
