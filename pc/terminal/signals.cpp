// signals.cpp - the handlers that give the terminal back, and the flags
// that SIGWINCH and a hooked SIGINT leave for the session. Everything a
// handler touches is a plain static object written only while the signals
// it serves are blocked.
#include "pc/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pc::terminal_signals {
namespace {

// The position in this table is also the index into state.previous, so one entry ties a signal to
// the handler it had before. Both arrays take their size from here.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int signal_count = sizeof ending_signals / sizeof ending_signals[0];

// A handler is given nothing but the signal number, so whatever it needs lives here. The byte
// sequences sit in fixed arrays, which spares the handlers any allocation.
struct State {
    volatile sig_atomic_t installed = 0;
    int tty = -1;
    termios saved{};
    char restore[512] = {};
    std::size_t restore_length = 0;
    // How the terminal is taken again after a stop: its settings and bytes.
    termios taken{};
    bool have_taken = false;
    char resume[512] = {};
    std::size_t resume_length = 0;
    struct sigaction previous[signal_count] = {};
    struct sigaction previous_winch {};
    struct sigaction previous_stop {};
    // Read end, then write end. Made once and kept across uninstall() and the next install(); both
    // stay -1 without a pipe.
    int wake[2] = {-1, -1};
    bool (*break_hooked)() = nullptr;
};
State state;
volatile sig_atomic_t resize_flag = 0;
volatile sig_atomic_t break_flag = 0;
volatile sig_atomic_t continued_flag = 0;
// Set by the first restore_terminal_now(), so that a later call, such as the atexit one, sends
// nothing twice; install() clears it.
volatile sig_atomic_t restored = 0;

// The write end does not block: with the pipe full the byte is dropped, which does no harm because
// unread bytes already wake the waiter.
void wake_up() {
    if (state.wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = write(state.wake[1], &byte, 1);
    }
}

// A short write goes on from where it stopped: if 4 of 10 bytes go out, the next call offers the
// other 6. An error other than EINTR ends the attempt.
void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

int index_of(int sig) {
    for (int i = 0; i < signal_count; ++i)
        if (ending_signals[i] == sig) return i;
    return -1;
}

void on_ending_signal(int sig) {
    const int saved_errno = errno;
    if (sig == SIGINT && state.break_hooked != nullptr && state.break_hooked()) {
        break_flag = 1;
        wake_up();
        errno = saved_errno;
        return;
    }
    restore_terminal_now();
    const int i = index_of(sig);
    // Must come before raise(), which would otherwise enter this same handler again.
    if (i >= 0) sigaction(sig, &state.previous[i], nullptr);
    errno = saved_errno;
    raise(sig);  // now handled as before we came: the default ends the process
}

void on_resize(int) {
    resize_flag = 1;
    wake_up();
}

void give_terminal_back() {
    // Bytes first, settings second: TCSADRAIN waits until the output has been sent before the
    // settings change.
    write_all(state.tty, state.restore, state.restore_length);
    tcsetattr(state.tty, TCSADRAIN, &state.saved);
}

// SIGTSTP (a job-control shell's Ctrl-Z, kill -TSTP): the terminal as the
// user had it, then the stop itself; once continued, the terminal taken
// again and a full redraw asked for.
void on_stop(int) {
    const int saved_errno = errno;
    // Called directly, not through restore_terminal_now(), so that `restored` stays 0 and the
    // terminal can be taken again below.
    if (state.installed && !restored) give_terminal_back();
    struct sigaction stop_now {};
    sigemptyset(&stop_now.sa_mask);
    stop_now.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop_now, &ours);
    sigset_t only_stop;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    // SIGTSTP is blocked while its own handler runs, so this only leaves it pending until the
    // unblocking.
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);  // the stop happens here
    // Continued (SIGCONT).
    sigprocmask(SIG_BLOCK, &only_stop, nullptr);
    // The signal is blocked again by now, so another stop waits until this handler returns and
    // then finds on_stop in place.
    sigaction(SIGTSTP, &ours, nullptr);
    if (state.installed && !restored) {
        // TCSAFLUSH also drops input that arrived but was not read while the shell had the
        // terminal.
        if (state.have_taken) tcsetattr(state.tty, TCSAFLUSH, &state.taken);
        write_all(state.tty, state.resume, state.resume_length);
        continued_flag = 1;
        wake_up();
    }
    errno = saved_errno;
}

// Keeps a handler from seeing a half-copied buffer or a length that does not match it. The caller
// puts `old` back with SIG_SETMASK.
void block_signals(sigset_t& old) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
}

}  // namespace

void install(int tty, const termios& saved, std::string_view restore) {
    // Otherwise `previous` would record our own handlers as the earlier ones, and raise() in
    // on_ending_signal would never reach the real ones.
    if (state.installed) uninstall();
    if (state.wake[0] < 0 && pipe2(state.wake, O_CLOEXEC | O_NONBLOCK) != 0) state.wake[0] = state.wake[1] = -1;
    sigset_t old;
    block_signals(old);
    state.tty = tty;
    state.saved = saved;
    state.have_taken = false;
    state.resume_length = 0;
    restored = 0;
    resize_flag = 0;
    break_flag = 0;
    state.installed = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    set_restore_bytes(restore);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    // Leaves the signal unblocked inside its handler, so the raise() there takes effect at once.
    action.sa_flags = SA_NODEFER;
    for (int i = 0; i < signal_count; ++i) sigaction(ending_signals[i], &action, &state.previous[i]);
    struct sigaction winch {};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = on_resize;
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &state.previous_winch);
    // A shell that started the program with its stop ignored (no job
    // control) keeps it ignored.
    struct sigaction stop {};
    sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler != SIG_IGN) {
        sigemptyset(&stop.sa_mask);
        stop.sa_handler = on_stop;
        stop.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &stop, &state.previous_stop);
    } else {
        // Recorded all the same, because uninstall() puts previous_stop back without asking which
        // branch ran.
        state.previous_stop = stop;
    }
}

void set_resume(const termios* taken, std::string_view resume) {
    sigset_t old;
    block_signals(old);
    if (taken != nullptr) {
        state.taken = *taken;
        state.have_taken = true;
    }
    // Cut to the array's size: 600 bytes would keep the first 512.
    state.resume_length = resume.size() < sizeof state.resume ? resume.size() : sizeof state.resume;
    std::memcpy(state.resume, resume.data(), state.resume_length);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_restore_bytes(std::string_view restore) {
    sigset_t old;
    block_signals(old);
    state.restore_length = restore.size() < sizeof state.restore ? restore.size() : sizeof state.restore;
    std::memcpy(state.restore, restore.data(), state.restore_length);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Does not touch the terminal itself. restore_terminal_now() has to come first, since it does
// nothing once `installed` is 0.
void uninstall() {
    if (!state.installed) return;
    for (int i = 0; i < signal_count; ++i) sigaction(ending_signals[i], &state.previous[i], nullptr);
    sigaction(SIGWINCH, &state.previous_winch, nullptr);
    sigaction(SIGTSTP, &state.previous_stop, nullptr);
    state.installed = 0;
}

void restore_terminal_now() {
    if (!state.installed || restored) return;
    restored = 1;
    give_terminal_back();
}

void set_break_hooked_query(bool (*query)()) { state.break_hooked = query; }

// Several resizes between two calls give a single true. Callers ask for the size after this, so a
// resize arriving later sets the flag anew.
bool take_resize() {
    if (!resize_flag) return false;
    resize_flag = 0;
    return true;
}

bool continued() { return continued_flag != 0; }

bool take_continued() {
    if (!continued_flag) return false;
    continued_flag = 0;
    return true;
}

bool take_break() {
    if (!break_flag) return false;
    break_flag = 0;
    return true;
}

int wake_descriptor() { return state.wake[0]; }

// Reads until the pipe is empty, where the non-blocking read fails and ends the loop. The bytes
// carry no meaning; the flags tell what happened.
void drain_wake() {
    char bytes[64];
    while (state.wake[0] >= 0 && read(state.wake[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace pc::terminal_signals
