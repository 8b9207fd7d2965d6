// Tests of the terminal backend on a pseudo-terminal: frames out (read back
// through libvterm), bytes in as key events, SIGINT as Ctrl-Break, a resize,
// and lending the terminal to a child program and taking it back.
#include "pc/terminal/signals.h"
#include "pc/terminal/terminal_backend.h"

#include "pseudo_terminal.h"
#include "pc/testing/vterm_screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using pc::testing::VtermScreen;

struct RecordingSink : pc::InputSink {
    std::vector<pc::KeyEvent> events;
    int breaks = 0;
    void key_event(const pc::KeyEvent& e) override { events.push_back(e); }
    void bios_key(std::uint8_t, std::uint8_t) override {}
    void ctrl_break() override { ++breaks; }
};

class TerminalBackendTest : public ::testing::Test {
protected:
    pc::testing::PseudoTerminal pty;
    const int slave = pty.slave;
    const termios original = pty.settings();
    VtermScreen term{25, 80};

    // Feeds what the backend wrote to the emulator; returns it too.
    std::string drain() {
        const std::string out = pty.output();
        term.feed(out);
        return out;
    }
    void type(const std::string& bytes) { pty.type(bytes); }
    // Pumps until the sink has `count` events (or a second has passed).
    void pump_until(pc::TerminalBackend& backend, RecordingSink& sink, std::size_t count) {
        for (int i = 0; i < 100 && sink.events.size() < count; ++i) backend.pump(pc::Wait::idle, sink);
    }
};

TEST_F(TerminalBackendTest, FramesReachTheTerminalAsTheModelHoldsThem) {
    pc::TerminalBackend backend(slave, slave, {});
    pc::Screen screen;
    screen.put(1, 1, pc::Cell{0xC9, pc::make_attribute(pc::yellow, pc::blue)});
    screen.put(80, 25, pc::Cell{0x01, pc::make_attribute(pc::white, pc::red)});
    backend.present(screen);
    drain();
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_EQ(term.cell(1, 1).ch, U'╔');
    EXPECT_EQ(term.cell(1, 1).fg, 11);  // yellow: bright ANSI 3
    EXPECT_EQ(term.cell(1, 1).bg, 4);   // PC blue is ANSI 4
    EXPECT_EQ(term.cell(80, 25).ch, U'☺');
    backend.beep();
    EXPECT_EQ(drain(), "\a");
}

TEST_F(TerminalBackendTest, BytesFromTheTerminalBecomeKeyEvents) {
    pc::TerminalBackend backend(slave, slave, {});
    drain();
    RecordingSink sink;
    type("a");
    pump_until(backend, sink, 1);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].text, 'a');
    EXPECT_EQ(sink.events[0].key.make, 0x1E);
    type("\x1b");  // Esc alone: the key once the decoder's timeout has passed
    pump_until(backend, sink, 2);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].key.make, 0x01);
}

TEST_F(TerminalBackendTest, HookedSigintArrivesAsCtrlBreak) {
    pc::TerminalBackend backend(slave, slave, {});
    pc::terminal_signals::set_break_hooked_query([] { return true; });
    RecordingSink sink;
    raise(SIGINT);
    EXPECT_TRUE(backend.pump(pc::Wait::for_key, sink)) << "the wait wakes for it";
    EXPECT_EQ(sink.breaks, 1);
    pc::terminal_signals::set_break_hooked_query(nullptr);
}

TEST_F(TerminalBackendTest, AResizeShowsTheMessageOrTheScreenAgain) {
    pc::TerminalBackend backend(slave, slave, {});
    pc::Screen screen;
    screen.put(5, 5, pc::Cell{'Z', 0x07});
    backend.present(screen);
    drain();
    winsize small{20, 60, 0, 0};
    ioctl(slave, TIOCSWINSZ, &small);
    raise(SIGWINCH);
    backend.present(screen);
    term.resize(20, 60);
    drain();
    EXPECT_NE(term.row_text(1).find(U"at least 80 x 25"), std::u32string::npos);
    winsize big{30, 100, 0, 0};
    ioctl(slave, TIOCSWINSZ, &big);
    raise(SIGWINCH);
    term.resize(30, 100);
    RecordingSink sink;
    backend.pump(pc::Wait::poll, sink);  // a resize seen while waiting redraws too
    drain();
    EXPECT_EQ(term.cell(5, 5).ch, U'Z');
    EXPECT_EQ(term.row_text(1).find(U"at least"), std::u32string::npos);
}

// While the terminal is too small the user sees only the message: a key
// typed then answers nothing, and the keys after the screen is back do.
TEST_F(TerminalBackendTest, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
    pc::TerminalBackend backend(slave, slave, {});
    pc::Screen screen;
    backend.present(screen);
    drain();
    winsize small{20, 60, 0, 0};
    ioctl(slave, TIOCSWINSZ, &small);
    raise(SIGWINCH);
    RecordingSink sink;
    type("y");
    for (int i = 0; i < 20; ++i) backend.pump(pc::Wait::idle, sink);
    EXPECT_TRUE(sink.events.empty()) << sink.events.size() << " keys got through";
    winsize big{25, 80, 0, 0};
    ioctl(slave, TIOCSWINSZ, &big);
    raise(SIGWINCH);
    type("n");
    pump_until(backend, sink, 1);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].text, 'n');
}

TEST_F(TerminalBackendTest, AChildGetsTheTerminalAsFoundAndTheScreenIsRepaintedAfter) {
    pc::TerminalBackend backend(slave, slave, {});
    pc::Screen screen;
    for (int c = 1; c <= 80; ++c) screen.put(c, 10, pc::Cell{'#', 0x1E});
    backend.present(screen);
    drain();

    pc::TerminalHandoff& handoff = *backend.handoff();
    handoff.lend_terminal();
    termios lent{};
    tcgetattr(slave, &lent);
    EXPECT_EQ(lent.c_lflag, original.c_lflag) << "the child finds the settings the user had";
    const std::string given_back = drain();
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_NE(given_back.find("\x1b[?25h"), std::string::npos);

    // The child draws over everything; then the parent takes the terminal back.
    term.feed("\x1b[?1049h\x1b[2J child output");
    handoff.take_terminal_back();
    termios taken{};
    tcgetattr(slave, &taken);
    EXPECT_FALSE(taken.c_lflag & ICANON);
    drain();
    EXPECT_TRUE(term.alternate_screen());
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(term.cell(c, 10).ch, U'#') << "repainted in full, column " << c;
    EXPECT_EQ(term.row_text(1).find(U"child"), std::u32string::npos);
}

}  // namespace
