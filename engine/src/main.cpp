// Process entry: start the engine, run its main loop, shut it down.
#include <cstdio>
#include <cstring>

#include "script/version.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("Wintermoot %s\n", KSversion);
    return 0;
}
