// Seed inputs of a fuzz target: with WM_FUZZ_SEEDS set to a folder, the
// samples are written there (one file each) for the fuzzer to start from.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

inline void ksfuzzseeds(const char* name, std::initializer_list<std::string> samples) {
    const char* dir = std::getenv("WM_FUZZ_SEEDS");
    if (!dir) return;
    int n = 0;
    for (const std::string& s : samples) {
        std::string path = std::string(dir) + "/" + name + "-" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
    }
}
