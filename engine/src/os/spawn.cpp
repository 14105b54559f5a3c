/*
 * Turns SpawnOptions into posix_spawn attributes (signals, session, group) and an ordered list of
 * descriptor actions, then starts the program with them in one call.
 */
#include "os/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace {

// The child's standard stream fd from the source the options give.
void stream(posix_spawn_file_actions_t& actions, int fd, int from, int nullaccess) {
    // SPAWN_INHERIT matches neither branch: with no action added, the child keeps the engine's
    // stream.
    if (from >= 0) posix_spawn_file_actions_adddup2(&actions, from, fd);
    else if (from == KSOS::SPAWN_NULL) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", nullaccess, 0);
}

}  // namespace

int KSOS::spawn(char* const argv[], const SpawnOptions& options, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // An ignored signal stays ignored across exec, and the blocked mask is inherited too, so both
    // are reset explicitly.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.session) flags |= POSIX_SPAWN_SETSID;
    if (options.group) {
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    stream(actions, 0, options.in, O_RDONLY);
    stream(actions, 1, options.out, O_WRONLY);
    stream(actions, 2, options.err, O_WRONLY);
    // Actions run in the order added: closing from 3 up must follow the duplications, whose
    // sources may be among those descriptors.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* const* env = options.environment ? options.environment : environ;
    pid = 0;
    // The error number is the return value; errno is not consulted.
    int error = options.search ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv, env)
                               : posix_spawn(&pid, argv[0], &actions, &attributes, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}
