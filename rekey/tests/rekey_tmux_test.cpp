// rekey_tmux_test.cpp - the built rekey in a real terminal: tmux runs it on
// a file made with the engine, keys go in with send-keys, and the pane read
// back with capture-pane (through libvterm, cell by cell) shows the frame,
// the dialogue and a refused record in its colours; the files are checked
// afterwards. Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "kf.h"
#include "pc/testing/child_process.h"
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

    void start(const std::string& arguments, int rows = 25) {
        pc::testing::PaneSettings settings;
        settings.directory = dir_;
        settings.rows = rows;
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

TEST_F(RekeyInTmux, HelpAndVersionAnswerInATerminalToo) {
    start("--help", 50);  // the whole help, its first line too
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << screen_text();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(screen_text().find("Usage: rekey [OPTION] [FILE]"), std::string::npos) << screen_text();
    EXPECT_FALSE(std::filesystem::exists("--help.fil"));
    pane.close();
    start("--version");
    ASSERT_EQ(pane.wait_for_exit(), std::optional<int>(0)) << screen_text();
    EXPECT_NE(screen_text().find("rekey (Orvanel Toolbox) " ORVANEL_VERSION), std::string::npos) << screen_text();
}

// A 2 MiB file system (tmpfs, mounted in a mount namespace of the pane's
// own) holding a 1.8 MB keyed file and its old backup: the new file cannot
// be written whole. The copy ends with the reason, nothing is offered in
// the old file's place, and the old file and its backup are as they were.
TEST_F(RekeyInTmux, OnAFullDiskTheCopyEndsWithItsReasonAndNothingIsReplaced) {
    if (pc::testing::run_command({"unshare", "-m", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespace here (needs root)";
    const int16_t h = create_and_open("full.fil", {{NUMERIC, 6, 0}});
    std::string record(1200, 'x');
    for (int i = 0; i < 1500; ++i) {
        const std::string number = std::to_string(100000 + i);
        record.replace(0, number.size(), number);
        ASSERT_EQ(kf_add(h, record.data(), int16_t(record.size())), 1) << kf_error;
    }
    kf_close(h);
    write_file("full.bak", {'o', 'l', 'd', 'e', 'r'});
    std::filesystem::create_directories("disk");
    std::filesystem::create_directories("after");
    // Everything the disk holds afterwards is copied out before the mount
    // goes with the namespace.
    const std::string script =
        "mount -t tmpfs -o size=2m tmpfs disk || exit 90; cp full.fil full.bak disk/ && cd disk || exit 91; " +
        pc::testing::shell_quoted(REKEY_PROGRAM) + " full; status=$?; cp -- * ../after/; exit $status";
    pc::testing::PaneSettings settings;
    settings.directory = dir_;
    ASSERT_TRUE(pane.start({"unshare", "-m", "sh", "-c", script}, settings)) << pane.problem();
    ASSERT_TRUE(wait_for("Press a key to continue. Esc to quit.")) << screen_text();
    keys("Enter");
    ASSERT_TRUE(wait_for("Do you want to keep this index [Y/N] ?")) << screen_text();
    keys("y");
    ASSERT_TRUE(wait_for("Do you want to add any more keys [Y/N] ?")) << screen_text();
    keys("n");
    ASSERT_TRUE(wait_for("Unexpected error 60")) << screen_text();
    EXPECT_TRUE(wait_for("No space left on device - error 60, KF_E_WRITE: a write to the file failed"))
        << screen_text();
    EXPECT_EQ(screen_text().find("CAN'T ADD RECORD"), std::string::npos) << screen_text();
    keys("Enter");
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << screen_text();
    EXPECT_EQ(*status, 1);

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("after")) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"full.bak", "full.fil"})) << "no temporary file left on the disk";
    EXPECT_EQ(read_file("after/full.fil"), read_file("full.fil"));
    EXPECT_EQ(read_file("after/full.bak"), read_file("full.bak"));
}

}  // namespace
