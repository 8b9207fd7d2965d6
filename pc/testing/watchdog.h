// watchdog.h - what cleans up a test's helpers when the test process dies
// before it can (a crash, or the SIGKILL of a test run out of time): a
// shell that waits on a pipe which only this process writes. Dismissed,
// it ends quietly; when the pipe ends without that word, it runs its
// clean-up command. It ignores the keyboard's signals, so that a Ctrl-C
// that ends the test run reaches its clean-up too.
#pragma once

#include "pc/testing/child_process.h"

#include <string>

namespace pc::testing {

class Watchdog {
public:
    Watchdog() = default;
    // `cleanup` is a shell command.
    explicit Watchdog(const std::string& cleanup);
    ~Watchdog() { dismiss(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The helpers are cleaned up already: the watchdog ends doing nothing.
    void dismiss();

private:
    int pipe_ = -1;
    ChildProcess shell_;
};

}  // namespace pc::testing
