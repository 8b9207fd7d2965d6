// watchdog.cpp - the waiting shell and the word that dismisses it.
#include "pc/testing/watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace pc::testing {

Watchdog::Watchdog(const std::string& cleanup) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    SpawnSettings settings;
    settings.input = ends[0];
    const std::string script = "trap '' INT QUIT HUP TERM; read word; [ \"$word\" = done ] || { " + cleanup + "; }";
    shell_ = ChildProcess({"/bin/sh", "-c", script}, settings);
    close(ends[0]);
    if (shell_.started()) pipe_ = ends[1];
    else close(ends[1]);
}

void Watchdog::dismiss() {
    if (pipe_ < 0) return;
    // A watchdog killed by someone else must not take the test with it
    // through SIGPIPE.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    const char word[] = "done\n";
    ssize_t ignored = write(pipe_, word, sizeof word - 1);
    (void)ignored;
    sigaction(SIGPIPE, &old, nullptr);
    close(pipe_);
    pipe_ = -1;
    shell_.wait_for_exit(5s);
    shell_.stop();
}

}  // namespace pc::testing
