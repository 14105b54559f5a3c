// Child processes: the one way the engine starts a program. Every child
// starts clean: each signal at its default disposition (whatever the engine
// ignores or catches, the broken-pipe signal among them) and none blocked,
// its standard streams as the caller says, and none of the engine's other
// descriptors.
#pragma once

#include <sys/types.h>

namespace KSOS {

// Where a standard stream of the child comes from: a descriptor of the
// engine's (duplicated onto it), or one of these.
enum : int {
    SPAWN_NULL = -1,     // the null device: a closed standard stream would be
                         // taken by the first file the child opens
    SPAWN_INHERIT = -2,  // the engine's own stream, as it is
};

struct SpawnOptions {
    int in = SPAWN_NULL;
    int out = SPAWN_NULL;
    int err = SPAWN_NULL;
    // The program is looked up on the search path (a name without "/").
    bool search = true;
    // A session of its own (nothing of the engine's terminal reaches it),
    // or a process group of its own (so that ending the group ends whatever
    // it started).
    bool session = false;
    bool group = false;
    // The child's environment; null: the engine's.
    char* const* environment = nullptr;
};

// Starts argv[0] with the arguments of argv (ending in a null). 0 with the
// child's id in pid, or the error that kept the program from starting: a
// program that cannot be run is reported here rather than by a child that
// ends at once.
int spawn(char* const argv[], const SpawnOptions& options, pid_t& pid);

}  // namespace KSOS
