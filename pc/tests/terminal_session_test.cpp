// Tests of the terminal session on a pseudo-terminal: it takes the terminal
// (raw, alternate screen) and gives it back on every way out: leaving,
// SIGTERM, SIGHUP, a crash; SIGINT is a Ctrl-Break when the program hooked
// it; SIGWINCH marks a resize. The ways out that end the process run in a
// forked child; the parent reads the terminal afterwards.
#include "pc/terminal/signals.h"
#include "pc/terminal/terminal_session.h"

#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using pc::TerminalSession;
namespace signals = pc::terminal_signals;

using Pty = pc::testing::PseudoTerminal;

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string leave_tail = "\x1b[?1049l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";

TEST(TerminalSession, TakesTheTerminalAndGivesItBack) {
    Pty pty;
    const termios before = pty.settings();
    {
        TerminalSession session(pty.slave, pty.slave);
        session.enter("<start>");
        const termios raw = session.entered() ? pty.settings() : before;
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
        session.set_keyboard_restore("<undo keys>");
        session.write("drawn");
        const std::string out = pty.output();
        EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
        EXPECT_NE(out.find("<start>"), std::string::npos);
        int columns = 0, rows = 0;
        session.size(columns, rows);
        EXPECT_EQ(columns, 80);
        EXPECT_EQ(rows, 25);
    }  // leaving by destruction
    const std::string out = pty.output();
    EXPECT_NE(out.find("<undo keys>"), std::string::npos);
    EXPECT_TRUE(ends_with(out, leave_tail)) << out;
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(TerminalSession, LeavingThrowsAwayWhatTheTerminalSentInTheProgramsKeyboardMode) {
    Pty pty;
    {
        TerminalSession session(pty.slave, pty.slave);
        session.enter();
        session.set_keyboard_restore("\x1b[<u");
        pty.output();
        // A key release still on its way when the program lets go; the
        // terminal answers the request it finds after the pop, and the user
        // types on for the shell once the mode is off.
        std::thread terminal([&] {
            std::string seen;
            for (int i = 0; i < 200 && seen.find("\x1b[<u\x1b[c") == std::string::npos; ++i) seen += pty.output();
            pty.type("\x1b[121;1:3u\x1b[?62;22c");
            pty.type("ls\n");
        });
        session.leave();
        terminal.join();
    }
    fcntl(pty.slave, F_SETFL, O_NONBLOCK);
    char left[64] = {};
    const ssize_t n = read(pty.slave, left, sizeof left);
    EXPECT_EQ(std::string(left, n > 0 ? static_cast<std::size_t>(n) : 0), "ls\n")
        << "the release is gone, what came after the answer stays";
}

TEST(TerminalSession, ReadsWhatTheTerminalSendsAndTimesOut) {
    Pty pty;
    TerminalSession session(pty.slave, pty.slave);
    session.enter();
    EXPECT_EQ(session.read(0), "");
    pty.type("\x1b[A");
    EXPECT_EQ(session.read(1000), "\x1b[A") << "raw: no line editing, nothing held back";
    EXPECT_FALSE(session.gone());
}

// Runs `body` in a child that has entered a session on the pty; returns the
// child's wait status.
template <typename Body>
int in_child(Pty& pty, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(pty.slave, TIOCSCTTY, 0);
        TerminalSession session(pty.slave, pty.slave);
        session.enter();
        session.set_keyboard_restore("<undo keys>");
        body(session);
        _exit(0);
    }
    int status = 0;
    // Read while waiting, so that a full pty buffer never blocks the child.
    std::string ignored;
    while (waitpid(pid, &status, WNOHANG) == 0) ignored += pty.output();
    return status;
}

struct EndingSignal {
    int sig;
    const char* name;
};
void PrintTo(const EndingSignal& s, std::ostream* out) { *out << s.name; }

class TerminalSessionSignals : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(TerminalSessionSignals, RestoreTheTerminalAndEndTheProcessAsTheSignalWould) {
    Pty pty;
    const termios before = pty.settings();
    const int sig = GetParam().sig;
    std::string out;
    const pid_t pid = fork();
    if (pid == 0) {
        TerminalSession session(pty.slave, pty.slave);
        session.enter();
        session.set_keyboard_restore("<undo keys>");
        if (sig == SIGSEGV) {
            // A real crash, not a sent signal: a write to a page that may
            // not be written (not a null pointer, which a sanitizer would
            // stop before it happens).
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile char*>(page) = 1;
        }
        raise(sig);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) out += pty.output();
    out += pty.output();
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "the process must still end by " << GetParam().name;
    EXPECT_NE(out.find("<undo keys>"), std::string::npos);
    EXPECT_TRUE(ends_with(out, leave_tail)) << GetParam().name;
    EXPECT_TRUE(same_settings(pty.settings(), before)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSessionSignals,
                         ::testing::Values(EndingSignal{SIGTERM, "SIGTERM"}, EndingSignal{SIGHUP, "SIGHUP"},
                                           EndingSignal{SIGINT, "SIGINT"}, EndingSignal{SIGABRT, "SIGABRT"},
                                           EndingSignal{SIGSEGV, "SIGSEGV"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalSession, HookedSigintIsACtrlBreakAndTheProgramGoesOn) {
    Pty pty;
    const int status = in_child(pty, [](TerminalSession& session) {
        signals::set_break_hooked_query([] { return true; });
        raise(SIGINT);
        // The wait wakes for it at once, and the mark is there once.
        if (session.read(5000) != "") _exit(3);
        if (!signals::take_break() || signals::take_break()) _exit(4);
        raise(SIGWINCH);
        if (!signals::take_resize() || signals::take_resize()) _exit(5);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
