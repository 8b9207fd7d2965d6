// The demonstration program on the real path: in a tmux pane (a real
// terminal emulator), keys sent by tmux go through the terminal decoder and
// the BIOS keyboard, and the pane read back with capture-pane shows the
// renderer's glyphs and colours. The capture is fed to libvterm to read
// every cell. Skipped when tmux is not installed.
#include "pc/testing/child_process.h"
#include "pc/testing/tmux_pane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using pc::testing::TmuxPane;
using pc::testing::VtermScreen;

class DemoInTmux : public ::testing::Test {
protected:
    TmuxPane pane;

    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        // The pane's shell stays after the demo and says how it ended, on
        // the screen the demo gave back.
        ASSERT_TRUE(pane.start({PCDEMO_PATH})) << pane.problem();
        ASSERT_TRUE(wait_for([&](const VtermScreen& s) { return row(s, 1).find(U"demonstration") != std::u32string::npos; }))
            << capture_text();
    }

    void keys(const std::string& tmux_keys) { pane.keys(tmux_keys); }
    std::string capture_text() { return pane.text(); }
    static std::u32string row(const VtermScreen& s, int r) { return s.row_text(r); }
    bool wait_for(const std::function<bool(const VtermScreen&)>& condition) { return pane.wait_for(condition); }
    std::string format(const std::string& tmux_format) { return pane.format(tmux_format); }

    // The terminal as the user had it: main screen, cursor shown, and a
    // shell's output starting at column 1 of its own line (output
    // processing is back).
    void expect_terminal_given_back(const std::string& status_line) {
        EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor visible";
        const std::string text = "\n" + capture_text();
        EXPECT_NE(text.find("\n" + status_line), std::string::npos) << text;
    }
};

TEST_F(DemoInTmux, ShowsGlyphsAndColoursAsTheModelHoldsThem) {
    const VtermScreen s = pane.settled_capture();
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
    EXPECT_EQ(pane.wait_for_exit(), 0);
    expect_terminal_given_back("exit status 0");
}

TEST_F(DemoInTmux, ASmallPaneGetsAMessageAndALargerOneTheScreenAgain) {
    pane.resize(60, 20);
    EXPECT_TRUE(wait_for([](const VtermScreen& s) {
        return s.columns() == 60 && s.rows() == 20 && s.row_text(1).find(U"at least 80 x 25") != std::u32string::npos;
    })) << capture_text();
    pane.resize(90, 30);
    EXPECT_TRUE(wait_for([](const VtermScreen& s) {
        return s.columns() == 90 && s.rows() == 30 && s.row_text(1).find(U"demonstration") != std::u32string::npos &&
               s.cell(5, 4).ch == U'☺';
    })) << capture_text();
}

// The processes `parent` started, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    std::vector<pid_t> children;
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
    return children;
}

char process_state(pid_t pid) {
    const std::string stat = pc::testing::file_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A stop needs a shell with job control (in an orphaned process group the
// system drops a stop): the demo runs as a job of an interactive bash in
// its own pane, is stopped from outside and brought back with fg.
TEST(DemoAsAJob, AStopGivesTheTerminalBackAndFgRedrawsTheWholeScreen) {
    if (!TmuxPane::available() || !pc::testing::program_available("bash")) GTEST_SKIP() << "no tmux or bash";
    TmuxPane pane;
    pc::testing::PaneSettings settings;
    settings.environment = {{"PS1", "job-shell$ "}};
    ASSERT_TRUE(pane.start({"bash", "--norc", "--noprofile", "-i"}, settings)) << pane.problem();
    ASSERT_TRUE(pane.wait_for_text("job-shell$")) << pane.text();
    pane.type(pc::testing::shell_quoted(PCDEMO_PATH));  // the build tree's path may hold blanks
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for_row(1, "demonstration")) << pane.text();
    const VtermScreen before = pane.settled_capture();
    const std::vector<pid_t> jobs = children_of(pane.program_pid());
    ASSERT_EQ(jobs.size(), 1u);
    const pid_t demo = jobs[0];
    // The same picture but for the clock (row 1 from column 62).
    const auto same_but_the_clock = [&](const VtermScreen& s) {
        if (!s.alternate_screen() || s.row_text(1).substr(0, 61) != before.row_text(1).substr(0, 61)) return false;
        for (int row = 2; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const auto a = s.cell(column, row), b = before.cell(column, row);
                if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg) return false;
            }
        return true;
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("stop " + std::to_string(round));
        kill(demo, SIGTSTP);
        // Stopped: the shell's screen and cursor, as the user had them.
        EXPECT_TRUE(pc::testing::wait_until([&] { return process_state(demo) == 'T'; })) << "the demo is stopped";
        EXPECT_TRUE(pane.wait_for_text("Stopped")) << pane.text();
        EXPECT_TRUE(pc::testing::wait_until([&] { return pane.format("#{alternate_on} #{cursor_flag}") == "0 1"; }))
            << pane.format("#{alternate_on} #{cursor_flag}");
        EXPECT_EQ(pane.text().find("demonstration"), std::string::npos) << pane.text();

        pane.keys("fg Enter");
        // Going on: the alternate screen, the cursor hidden, every cell
        // drawn again (entering the alternate screen cleared it).
        ASSERT_TRUE(pane.wait_for(same_but_the_clock)) << pane.text();
        EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "1 0");
    }
    pane.keys("Escape");  // and it reads keys as before
    ASSERT_TRUE(pane.wait_for([](const VtermScreen& s) { return s.row_text(10).find(U"Quit the demo?") != std::u32string::npos; }))
        << pane.text();
    pane.keys("y");
    EXPECT_TRUE(pc::testing::wait_until([&] { return !pc::testing::process_alive(demo); }));
    EXPECT_TRUE(pc::testing::wait_until([&] { return pane.format("#{alternate_on} #{cursor_flag}") == "0 1"; }));
    pane.keys("exit Enter");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST_F(DemoInTmux, SigtermGivesTheTerminalBack) {
    ASSERT_TRUE(pane.program_running());
    pane.signal_program(SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(), 143) << "ended by SIGTERM";
    expect_terminal_given_back("exit status 143");
}

}  // namespace
