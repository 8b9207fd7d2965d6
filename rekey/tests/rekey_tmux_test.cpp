// rekey_tmux_test.cpp - the built rekey in a real terminal: tmux runs it on
// a file made with the engine, keys go in with send-keys, and the pane read
// back with capture-pane (through libvterm, cell by cell) shows the frame,
// the dialogue and a refused record in its colours; the files are checked
// afterwards. Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kf.h"
#include "pc/testing/tmux_pane.h"
#include "read_back.h"
#include "test_files.h"

#ifndef REKEY_PROGRAM
#error "REKEY_PROGRAM must name the rekey program under test"
#endif

namespace {

using pc::testing::TmuxPane;
using pc::testing::VtermScreen;

class RekeyInTmux : public ScratchDir {
protected:
    TmuxPane pane;

    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        ScratchDir::SetUp();
    }
    void TearDown() override {
        pane.close();
        if (!dir_.empty()) ScratchDir::TearDown();
    }

    void start(const std::string& arguments) {
        pc::testing::PaneSettings settings;
        settings.directory = dir_;
        ASSERT_TRUE(pane.start({REKEY_PROGRAM, arguments}, settings)) << pane.problem();
    }
    void keys(const std::string& tmux_keys) { pane.keys(tmux_keys); }
    std::string row(const VtermScreen& s, int r) { return s.row_utf8(r); }
    std::string screen_text() { return pane.text(); }
    // Waits until some row holds the text.
    bool wait_for(const std::string& text) { return pane.wait_for_text(text); }
};

TEST_F(RekeyInTmux, ANewKeyRefusesARecordWhichIsShownAndTheRestTakeTheOldFilesPlace) {
    const int16_t h = create_and_open("people.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}});
    for (const char* r : {"SMIT001LEEDS", "BROW003HULL", "JONE002LEEDS"}) ASSERT_EQ(kf_add(h, r, 12), 1);
    kf_close(h);
    const bytes before = read_file("people.fil");

    start("people");
    ASSERT_TRUE(wait_for("Press a key to continue. Esc to quit.")) << screen_text();
    const VtermScreen frame = pane.settled_capture();
    EXPECT_EQ(row(frame, 2).substr(0, 6), " │ O") << screen_text();
    EXPECT_EQ(frame.cell(3, 2).bg, 2) << "the title box on green";
    EXPECT_EQ(frame.cell(1, 24).bg, 2) << "and the footer band";
    keys("Enter");
    ASSERT_TRUE(wait_for("Key 1 is of type ALPHABETIC")) << screen_text();
    EXPECT_NE(screen_text().find("people.fil"), std::string::npos) << "the file's name beside the title";
    keys("y");
    ASSERT_TRUE(wait_for("Key 2 is of type NUMERIC"));
    keys("n");
    ASSERT_TRUE(wait_for("Do you want to add any more keys [Y/N] ?"));
    keys("y");
    ASSERT_TRUE(wait_for("3 - ASCII           :"));
    keys("0");
    ASSERT_TRUE(wait_for("How many parts are there in key 3 ?"));
    keys("Enter");
    ASSERT_TRUE(wait_for("Enter length of part 1 of key 3 :"));
    keys("5 Enter");
    ASSERT_TRUE(wait_for("Enter number of bytes in record before part 1 of key 3 :"));
    keys("7 Enter");
    ASSERT_TRUE(wait_for("Please confirm these numbers are correct [Y/N]"));
    keys("y");
    ASSERT_TRUE(wait_for("Do you want to add any more keys"));
    keys("n");
    ASSERT_TRUE(wait_for("DUPLICATE KEY - press any key to continue (<Esc> to quit)")) << screen_text();
    const VtermScreen refused = pane.settled_capture();
    EXPECT_EQ(row(refused, 10).substr(0, 12), "JONE002LEEDS");
    EXPECT_EQ(refused.cell(8, 10).bg, 1) << "the key's bytes on red (ANSI 1)";
    EXPECT_EQ(refused.cell(8, 10).fg, 15) << "in white";
    EXPECT_EQ(refused.cell(7, 10).bg, 0);
    keys("Space");
    ASSERT_TRUE(wait_for("Shall I rename the new file people.fil [Y/N]?")) << screen_text();
    keys("y");
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << screen_text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");

    EXPECT_EQ(read_file("people.bak"), before);
    EXPECT_EQ(problems_of("people.fil"), "");
    EXPECT_EQ(blocks_of("people.fil"), (std::vector<Block>{{"SMIT001LEEDS", 0}, {"BROW003HULL", 0}}));
}

}  // namespace
