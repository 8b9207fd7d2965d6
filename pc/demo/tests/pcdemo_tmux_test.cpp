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
    std::string socket = "orvanel-pcdemo-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";

    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
        start(80, 25);
    }
    void TearDown() override { std::system((tmux + "kill-server >/dev/null 2>&1").c_str()); }

    void start(int columns, int rows) {
        const std::string command = tmux + "new-session -d -x " + std::to_string(columns) + " -y " +
                                    std::to_string(rows) + " -e TERM=tmux-256color -e NO_COLOR= \"" +
                                    std::string(PCDEMO_PATH) + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::system((tmux + "set-option -g remain-on-exit on >/dev/null").c_str());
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
            if (c == '\n') bytes += "\x1b[0m\r\n";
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
};

TEST_F(DemoInTmux, ShowsGlyphsAndColoursAsTheModelHoldsThem) {
    VtermScreen s(26, 80);
    capture(s);
    // Row 4 holds bytes 0-31: their pictures, not control codes.
    EXPECT_EQ(s.cell(5, 4).ch, U'☺');
    EXPECT_EQ(s.cell(3 + 2 * 27, 4).ch, U'←');
    EXPECT_EQ(s.cell(3 + 2 * 31, 11).ch, U'\u00A0');  // byte 255
    EXPECT_EQ(s.cell(3 + 2 * 20, 9).ch, U'─');         // byte 0xC4
    // The title bar: white (bright 15) on blue; the glyphs light cyan on black.
    EXPECT_EQ(s.cell(2, 1).fg, 15);
    EXPECT_EQ(s.cell(2, 1).bg, 4);
    EXPECT_EQ(s.cell(5, 4).fg, 14);  // light cyan = bright cyan
    // Black is sent as black: tmux keeps it apart from the default.
    EXPECT_EQ(s.cell(5, 4).bg, 0);
    // The colour table: row 14 is background 0; " 10 " is text 1 (blue, ANSI 4).
    EXPECT_EQ(s.cell(8, 14).fg, 4);
    EXPECT_EQ(s.cell(8, 21).bg, 7) << "the last row is background 7";
}

TEST_F(DemoInTmux, KeysArriveWithTheirBiosCodes) {
    keys("a");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(24).find(U"scan 1E char 61") != std::u32string::npos; }))
        << capture_text();
    keys("F1");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(10).find(U"saves what lies") != std::u32string::npos; }))
        << capture_text();
    keys("Escape");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) {
        return s.row_text(10).find(U"saves") == std::u32string::npos && s.cell(21, 10).ch != U' ';
    })) << "the box is gone and the glyphs under it are back\n" << capture_text();
    keys("Up");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(24).find(U"scan 48 char E0") != std::u32string::npos; }))
        << "a grey arrow key through the enhanced functions\n" << capture_text();
}

TEST_F(DemoInTmux, EscAndYEndTheProgramAndGiveTheTerminalBack) {
    keys("Escape");
    ASSERT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(11).find(U"Quit the demo?") != std::u32string::npos; }))
        << capture_text();
    keys("n");
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.row_text(11).find(U"Quit") == std::u32string::npos; }));
    keys("Escape");
    keys("y");
    for (int attempt = 0; attempt < 100 && pane("#{pane_dead}") != "1\n"; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pane("#{pane_dead} #{pane_dead_status}"), "1 0\n");
    EXPECT_EQ(pane("#{alternate_on}"), "0\n") << "the alternate screen was left";
    EXPECT_EQ(pane("#{cursor_flag}"), "1\n") << "the cursor is visible again";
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
    const std::string pid = pane("#{pane_pid}");
    ASSERT_FALSE(pid.empty());
    std::system(("kill -TERM " + pid).c_str());
    for (int attempt = 0; attempt < 100 && pane("#{pane_dead}") != "1\n"; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pane("#{pane_dead}"), "1\n");
    EXPECT_EQ(pane("#{alternate_on}"), "0\n");
    EXPECT_EQ(pane("#{cursor_flag}"), "1\n");
}

}  // namespace
