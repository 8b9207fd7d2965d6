// look in a real terminal: a tmux pane runs the program, tmux sends the
// keys (through the terminal decoder and the BIOS keyboard), and the pane
// read back with capture-pane -e (through libvterm, cell by cell) shows
// what look drew. tmux speaks no kitty keyboard protocol, so this is the
// plain terminal's picture: keys with the modifiers that came with them.
// Skipped when tmux is not installed.
#include "pc/testing/tmux_pane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

using pc::testing::TmuxPane;
using pc::testing::utf8;
using pc::testing::VtermScreen;

// ANSI colour numbers of the PC colours the checks look for.
constexpr int ansi_blue = 4, ansi_cyan = 6, ansi_brown = 3, ansi_red = 1, ansi_light_grey = 7,
              ansi_dark_grey = 8, ansi_yellow = 11;

class LookInTmux : public ::testing::Test {
protected:
    TmuxPane pane;

    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts look as `manual` does, with the argument it ignores.
    void start(const std::string& argument = "MANUAL") {
        std::vector<std::string> program = {LOOK_PATH};
        if (!argument.empty()) program.push_back(argument);
        ASSERT_TRUE(pane.start(program)) << pane.problem();
        ASSERT_TRUE(shows(4, "Enter a keyboard combination")) << text();
    }

    void keys(const std::string& tmux_keys) { pane.keys(tmux_keys); }
    std::string text() { return pane.text(); }
    std::string format(const std::string& tmux_format) { return pane.format(tmux_format); }
    bool wait_for(const std::function<bool(const VtermScreen&)>& condition) { return pane.wait_for(condition); }
    // Row `row` holds `what` (UTF-8).
    bool shows(int row, const std::string& what) { return pane.wait_for_row(row, what); }
};

TEST_F(LookInTmux, StartScreenWithItsColours) {
    start();
    const VtermScreen s = pane.settled_capture();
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
    EXPECT_EQ(format("#{cursor_flag}"), "0") << "the cursor is hidden";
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
    ASSERT_TRUE(pane.program_running());
    pane.signal_program(SIGINT);
    EXPECT_TRUE(shows(9, "Break")) << text();
    EXPECT_TRUE(shows(3, "There is little point in")) << text();
    keys("Escape");
    EXPECT_TRUE(shows(3, "▌☺▐☻│")) << text();
    EXPECT_TRUE(pane.program_running()) << "look goes on";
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
    EXPECT_EQ(pane.wait_for_exit(), 0) << "look's exit status";
    EXPECT_EQ(format("#{alternate_on}"), "0") << "the terminal is given back";
}

}  // namespace

TEST_F(LookInTmux, ATerminalItCannotDrawOnGetsOneLineBeforeAnything) {
    // Each started through env(1): tmux gives every pane its own TERM.
    struct Case {
        const char* setting;
        const char* message;
    };
    const Case cases[] = {
        {"LC_ALL=C", "look: the locale's character set is ANSI_X3.4-1968: the PC screen needs a UTF-8 locale"},
        {"TERM=dumb", "look: TERM is \"dumb\": the PC screen needs a terminal that moves its cursor"},
    };
    pc::testing::PaneSettings wide;
    wide.columns = 200;  // the whole line on one row
    for (const Case& c : cases) {
        ASSERT_TRUE(pane.start({"/usr/bin/env", c.setting, LOOK_PATH}, wide)) << pane.problem();
        EXPECT_EQ(pane.wait_for_exit(), 1) << c.setting;
        EXPECT_TRUE(pane.wait_for_row(1, c.message)) << text();
        EXPECT_EQ(text().find("Enter a keyboard combination"), std::string::npos) << "nothing drawn\n" << text();
        EXPECT_EQ(format("#{alternate_on}"), "0");
    }
    // The setting that draws anyway.
    ASSERT_TRUE(pane.start({"/usr/bin/env", "TERM=dumb", "ORVANEL_DRAW=always", LOOK_PATH})) << pane.problem();
    EXPECT_TRUE(shows(4, "Enter a keyboard combination")) << text();
}

TEST_F(LookInTmux, UnderALongEscapeTimeAnEscJoinedWithAKeyIsToldAfterTheRun) {
    pc::testing::PaneSettings settings;
    settings.escape_time_ms = 500;  // tmux's default
    ASSERT_TRUE(pane.start({LOOK_PATH}, settings)) << pane.problem();
    ASSERT_TRUE(shows(4, "Enter a keyboard combination")) << text();
    keys("M-y");  // Esc and y, as tmux joins them
    EXPECT_TRUE(shows(14, "║     21    │      0    │           ║")) << text();
    keys("Escape");
    ASSERT_TRUE(shows(3, "│ All done? [Y/N] │")) << text();
    keys("y");
    EXPECT_EQ(pane.wait_for_exit(), 0);
    EXPECT_TRUE(pane.wait_for_text("tmux joins an Esc with a key typed within its escape-time (500 ms here)"))
        << text();
}
