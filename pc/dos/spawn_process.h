// spawn_process.h - starting a process and waiting for it.
//
// Shared by the EXEC service (child programs on the terminal) and the
// printer (a print command fed from a file). Internal to pc_dos. The child
// starts with the default disposition of the signals the parent may be
// ignoring or catching, and an empty signal mask; its descriptors are the
// parent's, except those named here. A parent that ends on SIGTERM or
// SIGHUP while it waits ends its child first (the same signal, then
// SIGKILL after two seconds), so that nothing it started goes on drawing
// on the terminal or printing after it has gone.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace pc::process {

struct SpawnSetup {
    int stdin_fd = -1;   // -1: the parent's
    int stdout_fd = -1;
    int stderr_fd = -1;
    // Ignore SIGINT and SIGQUIT in the parent while the child runs (a
    // child on the terminal owns the keyboard's interrupts meanwhile).
    bool parent_ignores_interrupts = false;
};

struct SpawnOutcome {
    int start_error = 0;  // errno when the process could not be started
    int exit_status = 0;  // exit code, or 128 + signal number
};

// Sets `attributes` so that the child starts with the default disposition
// of the signals a parent may ignore or catch, and an empty signal mask.
void reset_child_signals(posix_spawnattr_t& attributes);

SpawnOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& argv,
                            const SpawnSetup& setup);

// The executable `name` stands for on the PATH (or `name` itself when it
// holds a '/'), or empty when there is none.
std::string find_executable(const std::string& name);

}  // namespace pc::process
