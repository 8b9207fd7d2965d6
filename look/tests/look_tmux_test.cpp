// look in a real terminal: a tmux pane runs the program, tmux sends the
// keys (through the terminal decoder and the BIOS keyboard), and the pane
// read back with capture-pane -e (through libvterm, cell by cell) shows
// what look drew. tmux speaks no kitty keyboard protocol, so this is the
// plain terminal's picture: keys with the modifiers that came with them.
// Skipped when tmux is not installed.
#include "../../pc/tests/vterm_screen.h"
#include "real_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using look::testing::output_of;
using look::testing::utf8;
using pc::testing::VtermScreen;

// ANSI colour numbers of the PC colours the checks look for.
constexpr int ansi_blue = 4, ansi_cyan = 6, ansi_brown = 3, ansi_red = 1, ansi_light_grey = 7,
              ansi_dark_grey = 8, ansi_yellow = 11;

class LookInTmux : public ::testing::Test {
protected:
    std::string socket = "orvanel-look-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    }
    void TearDown() override {
        std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
        std::remove(status_file.c_str());
    }

    // Where the pane's shell writes look's exit status. (tmux's own
    // #{pane_dead_status} is not always there: now and then it misses the
    // moment its child ends.)
    std::string status_file = ::testing::TempDir() + socket + ".status";

    // Starts look as `manual` does, with the argument it ignores.
    void start(const std::string& argument = "MANUAL") {
        std::remove(status_file.c_str());
        const std::string command = tmux + "new-session -d -x 80 -y 25 -e TERM=tmux-256color -e NO_COLOR= '\"" +
                                    std::string(LOOK_PATH) + "\" " + argument + "; echo $? >" + status_file + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::system((tmux + "set-option -g remain-on-exit on >/dev/null").c_str());
        ASSERT_TRUE(shows(4, "Enter a keyboard combination")) << text();
    }

    void keys(const std::string& tmux_keys) { std::system((tmux + "send-keys " + tmux_keys).c_str()); }
    std::string text() { return output_of(tmux + "capture-pane -p -N"); }
    std::string pane(const std::string& format) { return output_of(tmux + "display-message -p '" + format + "'"); }

    // capture-pane -e writes each row's colours as changes from the cell
    // before, across the ends of rows: the rows are fed as they come.
    void capture(VtermScreen& screen) {
        std::string bytes = "\x1b[H";
        for (char c : output_of(tmux + "capture-pane -e -p -N")) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
        screen.feed(bytes);
    }

    bool wait_for(const std::function<bool(const VtermScreen&)>& condition) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            VtermScreen screen(26, 80);
            capture(screen);
            if (condition(screen)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Row `row` holds `what` (UTF-8).
    bool shows(int row, const std::string& what) {
        return wait_for([&](const VtermScreen& s) { return utf8(s.row_text(row)).find(what) != std::string::npos; });
    }

};

TEST_F(LookInTmux, StartScreenWithItsColours) {
    start();
    VtermScreen s(26, 80);
    capture(s);
    EXPECT_EQ(utf8(s.row_text(2)).substr(0, 30), "  <F1> : help  -  <Esc> : quit");
    EXPECT_EQ(s.cell(3, 2).fg, ansi_dark_grey);
    EXPECT_EQ(s.cell(1, 1).bg, ansi_cyan);
    EXPECT_EQ(s.cell(3, 3).ch, U'╔');
    EXPECT_EQ(s.cell(3, 3).bg, ansi_blue);
    EXPECT_EQ(s.cell(3, 3).fg, ansi_light_grey);
    EXPECT_EQ(s.cell(4, 22).bg, ansi_brown);
    EXPECT_EQ(s.cell(46, 3).ch, U'☺');
    EXPECT_EQ(s.cell(46, 3).fg, ansi_yellow);
    EXPECT_EQ(s.cell(46, 3).bg, ansi_red);
    EXPECT_EQ(utf8(s.row_text(24).substr(14, 17)), "Enhanced keyboard");
    EXPECT_EQ(pane("#{cursor_flag}"), "0\n") << "the cursor is hidden";
}

TEST_F(LookInTmux, KeysShowTheirBiosCodes) {
    start("");
    keys("a");
    EXPECT_TRUE(shows(14, "║     30    │     97    │     a     ║")) << text();
    EXPECT_TRUE(shows(9, "A")) << text();
    keys("Up");
    EXPECT_TRUE(shows(14, "║     72    │    224    │     α     ║")) << "a grey arrow\n" << text();
    EXPECT_TRUE(wait_for([](const VtermScreen& s) { return s.cell(45, 13).ch == U'▌' && s.cell(46, 13).ch == U'α'; }))
        << "α is selected in the table\n" << text();
    keys("Tab");
    EXPECT_TRUE(shows(23, "Ctrl I")) << text();
    keys("F1");
    EXPECT_TRUE(shows(3, "Any keyboard entry will give")) << text();
    keys("Escape");
    EXPECT_TRUE(shows(3, "│☺│☻│♥│")) << "the table is back\n" << text();
}

TEST_F(LookInTmux, InterruptIsCtrlBreakAndEndsNothing) {
    // A terminal sends no Ctrl-Break key; SIGINT stands for it.
    start();
    const std::string pid = output_of("pgrep -P " + pane("#{pane_pid}"));  // look, under the pane's shell
    ASSERT_FALSE(pid.empty());
    std::system(("kill -INT " + pid).c_str());
    EXPECT_TRUE(shows(9, "Break")) << text();
    EXPECT_TRUE(shows(3, "There is little point in")) << text();
    keys("Escape");
    EXPECT_TRUE(shows(3, "▌☺▐☻│")) << text();
    EXPECT_EQ(pane("#{pane_dead}"), "0\n");
}

TEST_F(LookInTmux, EscNGoesOnEscYEnds) {
    start();
    keys("Escape");
    ASSERT_TRUE(shows(3, "│ All done? [Y/N] │")) << text();
    EXPECT_TRUE(shows(14, "║      1    │     27    │     ←     ║")) << text();
    keys("x n");
    EXPECT_TRUE(shows(2, "<F1> : help")) << "the question is gone\n" << text();
    keys("b");
    EXPECT_TRUE(shows(14, "║     48    │     98    │     b     ║")) << text();
    keys("Escape");
    ASSERT_TRUE(shows(3, "│ All done? [Y/N] │")) << text();
    keys("y");
    for (int attempt = 0; attempt < 100 && output_of("cat " + status_file + " 2>/dev/null").empty(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(output_of("cat " + status_file + " 2>/dev/null"), "0\n") << "look's exit status";
    EXPECT_EQ(pane("#{alternate_on}"), "0\n") << "the terminal is given back";
}

}  // namespace
