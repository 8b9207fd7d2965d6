// The tmux pane against what a program really writes: colours that go on
// across the end of a row and a last row that must not scroll, an exit
// status that comes from the pane's shell, and a server (and a program
// that ignores the hang-up) that are gone once the pane is. Skipped when
// tmux is not installed.
#include "pc/testing/tmux_pane.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using pc::testing::process_alive;
using pc::testing::TmuxPane;
using pc::testing::VtermScreen;

class TmuxPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
    TmuxPane pane;
};

TEST_F(TmuxPaneTest, ColoursGoOnAcrossRowEndsAndTheLastRowStaysInPlace) {
    // Red on green from row 1 into row 2, then the last row written.
    ASSERT_TRUE(pane.start({"/bin/sh", "-c", "printf '\\033[31;42m%080dBB\\033[0m\\033[25;1HLAST'; exec sleep 60"}))
        << pane.problem();
    ASSERT_TRUE(pane.wait_for_row(25, "LAST")) << pane.text();
    const VtermScreen s = pane.capture();
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.columns(), 80);
    EXPECT_EQ(s.cell(80, 1).ch, U'0');
    EXPECT_EQ(s.cell(80, 1).fg, 1);
    EXPECT_EQ(s.cell(1, 2).ch, U'B');
    EXPECT_EQ(s.cell(1, 2).fg, 1) << "the colours the row above ended in";
    EXPECT_EQ(s.cell(2, 2).bg, 2);
    EXPECT_EQ(s.cell(3, 2).fg, -1);
    EXPECT_EQ(s.cell(3, 2).bg, -1);
    EXPECT_EQ(s.row_utf8(1), std::string(80, '0')) << "nothing scrolled";
    EXPECT_EQ(s.cursor_row(), 25);
    EXPECT_EQ(s.cursor_column(), 5);
}

TEST_F(TmuxPaneTest, TheExitStatusComesFromThePanesShell) {
    ASSERT_TRUE(pane.start({"/bin/sh", "-c", "echo ending; exit 3"})) << pane.problem();
    EXPECT_EQ(pane.wait_for_exit(), 3);
    EXPECT_NE(pane.text().find("ending"), std::string::npos) << pane.text();
    EXPECT_NE(pane.text().find("exit status 3"), std::string::npos) << pane.text();
    EXPECT_FALSE(pane.program_running());
}

TEST_F(TmuxPaneTest, ProgramsSettingsReachIt) {
    pc::testing::PaneSettings settings;
    settings.columns = 60;
    settings.rows = 20;
    settings.directory = "/";
    settings.environment = {{"ORVANEL_WORD", "it's a word"}};
    ASSERT_TRUE(pane.start({"/bin/sh", "-c", "echo \"[$PWD] [$ORVANEL_WORD] [$TERM] [${NO_COLOR-unset}]\""}, settings))
        << pane.problem();
    EXPECT_EQ(pane.wait_for_exit(), 0);
    const VtermScreen s = pane.capture();
    EXPECT_EQ(s.columns(), 60);
    EXPECT_EQ(s.rows(), 20);
    EXPECT_NE(s.text().find("[/] [it's a word] [tmux-256color] [unset]"), std::string::npos) << s.text();
}

TEST_F(TmuxPaneTest, ClosingLeavesNoServerAndNoProgramBehind) {
    // A program that ignores the hang-up the server gives its panes.
    ASSERT_TRUE(pane.start({"/bin/sh", "-c", "trap '' HUP; echo waiting; exec sleep 600"})) << pane.problem();
    ASSERT_TRUE(pane.wait_for_text("waiting")) << pane.text();
    const pid_t server = std::stoi(pane.format("#{pid}"));
    const pid_t program = pane.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(pane.program_running());
    pane.close();
    EXPECT_FALSE(process_alive(server));
    EXPECT_FALSE(process_alive(program));
}

}  // namespace
