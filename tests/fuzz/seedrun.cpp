// Runs one fuzz target without the fuzzer: its start-up writes its seed
// inputs into a folder of its own, and the target takes each seed, each seed
// cut short at a few places, each with a few bytes changed, and a handful of
// inputs of no format at all. A target that no longer builds stops the test
// build; one that fails on these inputs aborts, as under the fuzzer.
//
//     fuzzseeds NAME      run the target NAME (gif_fuzz ...)
//     fuzzseeds           list the targets
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "seedrun.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void feed(const WMFuzzTarget& t, const std::string& input) {
    // A copy of its own, so that the sanitizers see a read past its end.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    t.one(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

// The seed as it is, cut at eight places, and with single bytes changed at
// eight places (to 0, 0xFF and their complement), all fixed so that a
// failure comes back on every run.
void feedvariants(const WMFuzzTarget& t, const std::string& seed) {
    feed(t, seed);
    const size_t n = seed.size();
    for (size_t k = 1; k <= 8 && n > 0; k++) feed(t, seed.substr(0, n * k / 9));
    for (size_t k = 1; k <= 8 && n > 0; k++) {
        std::string changed = seed;
        size_t at = (n * k / 9) % n;
        for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(~uint8_t(seed[at]))}) {
            changed[at] = char(value);
            feed(t, changed);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        for (const WMFuzzTarget* t = wmfuzztargets; t->name; t++) std::printf("%s\n", t->name);
        return 0;
    }
    const WMFuzzTarget* target = wmfuzztargets;
    while (target->name && std::strcmp(target->name, argv[1]) != 0) target++;
    if (!target->name) {
        std::fprintf(stderr, "fuzzseeds: no target %s\n", argv[1]);
        return 2;
    }
    char pattern[] = "/tmp/wmfuzzseedsXXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("fuzzseeds");
        return 2;
    }
    const fs::path dir = pattern;
    setenv("WM_FUZZ_SEEDS", pattern, 1);
    int fuzzargc = 1;
    char** fuzzargv = argv;
    if (target->init) target->init(&fuzzargc, &fuzzargv);

    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    for (const fs::path& seed : seeds) feedvariants(*target, slurp(seed));
    const std::string plain[] = {"", std::string(1, '\0'), std::string(64, '\xFF'), "0", "\x89PNG\r\n\x1a\n", "GIF89a",
                                 std::string("\xFF\xD8\xFF", 3), "WINT2700"};
    for (const std::string& input : plain) feed(*target, input);
    std::error_code e;
    fs::remove_all(dir, e);
    std::printf("%s: %zu seeds\n", target->name, seeds.size());
    return 0;
}
