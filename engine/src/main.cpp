// Process entry: start the engine, run its main loop, shut it down.
#include <cstdlib>

#include "standalone/engine.h"

int main(int argc, char** argv, char** envp) {
    if (!KSengine::init(argc, argv, envp)) return -1;
    KSengine::mainloop();
    return KSengine::close();
}
