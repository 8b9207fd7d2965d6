// removed_on_signal.h - files a tool is still building, removed with their
// lock files (FILE-lock, docs/sharing.md) when SIGINT, SIGTERM, SIGHUP or
// SIGPIPE ends the process, so that a stopped rebuild, import or export
// leaves no partial copy behind. After the removals the signal ends the
// process as it would have (the handler that was there before, often the
// terminal's restore, then the default).
//
// kfcopy never prints: the program gives a teller that says what was removed
// (removal_message builds its line). Everything the handler touches is
// fixed-size and made before the signal, so it stays async-signal-safe.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace kfcopy {

// Called from the signal handler once for each registered file of which the
// file or its lock file was removed: only async-signal-safe calls in it.
// `file` is the name as the caller gave it.
using RemovalTeller = void (*)(int signal_number, const char* file, bool lock_removed, bool file_removed);

// The program's teller (nullptr: removed without a word). Set once, early.
void set_removal_teller(RemovalTeller teller);

// The line a teller writes, built without allocating:
// "PROGRAM: stopped by SIGTERM: removed the unfinished TMP1.$$$ and its lock file TMP1.$$$-lock\n".
// Returns its length (cut to fit `room`, which must be > 0).
std::size_t removal_message(char* out, std::size_t room, const char* program, int signal_number, const char* file,
                            bool lock_removed, bool file_removed);

// While one lives, the ending signals wait (they are blocked for this
// thread): held around the creation of a file and its registration, a
// signal between the two is taken once the file is registered, so that it
// still removes the file.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// While one lives (and until keep()), an ending signal removes `file` and
// `file`-lock. A few may live at once; the handlers are installed while any
// does, and the ones found before are put back when the last one goes.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& file);
    ~RemovedOnSignal() { keep(); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // The file is finished (or gone by other means): a signal leaves it alone.
    void keep();

private:
    int slot_ = -1;
};

}  // namespace kfcopy
