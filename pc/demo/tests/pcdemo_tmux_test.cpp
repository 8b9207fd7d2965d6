// The demonstration program on the real path: in a tmux pane (a real
// terminal emulator), keys sent by tmux go through the terminal decoder and
// the BIOS keyboard, and the pane read back with capture-pane shows the
// renderer's glyphs and colours. The capture is fed to libvterm to read
// every cell. Skipped when tmux is not installed.
#include "../../tests/vterm_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using pc::testing::VtermScreen;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class DemoInTmux : public ::testing::Test {
protected:
    // A server of its own for each test: a server that is still shutting
    // down must never meet the next test's new session.
    static inline int tests_started = 0;
    std::string socket = "orvanel-pcdemo-" + std::to_string(getpid()) + "-" + std::to_string(++tests_started);
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";

    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
        start(80, 25);
    }
    void TearDown() override { std::system((tmux + "kill-server >/dev/null 2>&1").c_str()); }

    void start(int columns, int rows) {
        // A shell stays in the pane after the demo, to report how it ended
        // on the screen the demo gave back.
        const std::string command = tmux + "new-session -d -x " + std::to_string(columns) + " -y " +
                                    std::to_string(rows) + " -e TERM=tmux-256color -e NO_COLOR= " +
                                    "\"sh -c '" + std::string(PCDEMO_PATH) + "; echo exit status \\$?; sleep 60'\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(wait_for([&](const VtermScreen& s) { return row(s, 1).find(U"demonstration") != std::u32string::npos; }))
            << capture_text();
    }

    void keys(const std::string& tmux_keys) { std::system((tmux + "send-keys " + tmux_keys).c_str()); }

    std::string capture_text() { return run(tmux + "capture-pane -p -N"); }

    // The pane as cells: capture-pane -e gives the text with its colours
    // as escape sequences, one line per row.
    void capture(VtermScreen& screen) {
        std::string text = run(tmux + "capture-pane -e -p -N");
        std::string bytes = "\x1b[H";
        for (char c : text) {
            if (c == '\n') bytes += "\r\n";
            else bytes += c;
        }
        screen.feed(bytes);
    }

    static std::u32string row(const VtermScreen& s, int r) { return s.row_text(r); }

    bool wait_for(const std::function<bool(const VtermScreen&)>& condition, int rows = 25, int columns = 80) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            VtermScreen screen(rows + 1, columns);
            capture(screen);
            if (condition(screen)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string pane(const std::string& format) { return run(tmux + "display-message -p '" + format + "'"); }

    // Waits until the demo has ended and the shell has said how; returns
    // that line ("exit status 0"), or "" if it never came.
    std::string wait_for_end() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string text = capture_text();
            const auto at = text.find("exit status ");
            if (at != std::string::npos) return text.substr(at, text.find('\n', at) - at);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // The terminal as the user had it: main screen, cursor shown, and a
    // shell's output starting at column 1 of its own line (output
    // processing is back).
    void expect_terminal_given_back(const std::string& status_line) {
        EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1\n") << "main screen, cursor visible";
        const std::string text = "\n" + capture_text();
        EXPECT_NE(text.find("\n" + status_line), std::string::npos) << text;
    }
};

TEST_F(DemoInTmux, ShowsGlyphsAndColoursAsTheModelHoldsThem) {
    VtermScreen s(26, 80);
    capture(s);
    // Row 4 holds bytes 0-31: their pictures, not control codes.
    EXPECT_EQ(s.cell(5, 4).ch, U'☺');
    EXPECT_EQ(s.cell(3 + 2 * 27, 4).ch, U'←');
    EXPECT_EQ(s.cell(3 + 2 * 31, 11).ch, U'\u00A0');  // byte 255
    EXPECT_EQ(s.cell(3 + 2 * 4, 10).ch, U'─');          // byte 0xC4
    EXPECT_EQ(s.cell(3 + 2 * 7, 4).ch, U'•') << "byte 7 as its glyph, not a bell";
    EXPECT_EQ(s.cell(3 + 2 * 13, 4).ch, U'♪');
    // The title bar: white (bright 15) on blue; the glyphs light cyan on black.
    EXPECT_EQ(s.cell(2, 1).fg, 15);
    EXPECT_EQ(s.cell(2, 1).bg, 4);
    EXPECT_EQ(s.cell(5, 4).fg, 14);  // light cyan = bright cyan
    // Black is sent as black: tmux keeps it apart from the default.
    EXPECT_EQ(s.cell(5, 4).bg, 0);
    // The colour table: row 13 is background 0; " 10 " is text 1 (blue, ANSI 4).
    EXPECT_EQ(s.cell(8, 14).fg, 4);
    EXPECT_EQ(s.cell(8, 13).bg, 0);
    EXPECT_EQ(s.cell(8, 20).bg, 7) << "the last row is background 7";
}

TEST_F(DemoInTmux, KeysArriveWithTheirBiosCodes) {
    keys("a");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(24).find(U"scan 1E char 61") != std::u32string::npos; }))
        << capture_text();
    keys("F1");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(9).find(U"saves what lies") != std::u32string::npos; }))
        << capture_text();
    keys("Escape");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) {
        return s.row_text(9).find(U"saves") == std::u32string::npos && s.cell(21, 10).ch == U'╔';
    })) << "the box is gone and the glyphs under it are back\n" << capture_text();
    keys("Up");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(24).find(U"scan 48 char E0") != std::u32string::npos; }))
        << "a grey arrow key through the enhanced functions\n" << capture_text();
}

TEST_F(DemoInTmux, EscAndYEndTheProgramAndGiveTheTerminalBack) {
    keys("Escape");
    ASSERT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(10).find(U"Quit the demo?") != std::u32string::npos; }))
        << capture_text();
    keys("n");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(10).find(U"Quit") == std::u32string::npos; }));
    keys("Escape");
    // Wait for the box: an Esc followed at once by y would be Alt+y.
    ASSERT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(10).find(U"Quit the demo?") != std::u32string::npos; }));
    keys("y");
    EXPECT_EQ(wait_for_end(), "exit status 0");
    expect_terminal_given_back("exit status 0");
}

TEST_F(DemoInTmux, ASmallPaneGetsAMessageAndALargerOneTheScreenAgain) {
    std::system((tmux + "resize-window -x 60 -y 20").c_str());
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(1).find(U"at least 80 x 25") != std::u32string::npos; }, 20, 60))
        << capture_text();
    std::system((tmux + "resize-window -x 90 -y 30").c_str());
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(1).find(U"demonstration") != std::u32string::npos && s.cell(5, 4).ch == U'☺'; }, 30, 90))
        << capture_text();
}

TEST_F(DemoInTmux, SigtermGivesTheTerminalBack) {
    const std::string shell = pane("#{pane_pid}");
    ASSERT_NE(shell, "\n");
    std::system(("pkill -TERM -P " + shell.substr(0, shell.size() - 1)).c_str());  // the demo, the shell's child
    EXPECT_EQ(wait_for_end(), "exit status 143") << "ended by SIGTERM";
    expect_terminal_given_back("exit status 143");
}

}  // namespace
