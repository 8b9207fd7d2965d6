// rekey_tmux_test.cpp - the built rekey in a real terminal: tmux runs it on
// a file made with the engine, keys go in with send-keys, and the pane read
// back with capture-pane (through libvterm, cell by cell) shows the frame,
// the dialogue and a refused record in its colours; the files are checked
// afterwards. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "../../pc/tests/vterm_screen.h"
#include "kf.h"
#include "read_back.h"
#include "test_files.h"

#ifndef REKEY_PROGRAM
#error "REKEY_PROGRAM must name the rekey program under test"
#endif

namespace {

namespace fs = std::filesystem;
using pc::testing::VtermScreen;

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class RekeyInTmux : public ScratchDir {
protected:
    std::string tmux = "tmux -L orvanel-rekey-" + std::to_string(getpid()) + " -f /dev/null ";

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        ScratchDir::SetUp();
    }
    void TearDown() override {
        std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
        if (!dir_.empty()) ScratchDir::TearDown();
    }

    void start(const std::string& arguments) {
        const std::string command = tmux + "new-session -d -x 80 -y 25 -c " + dir_ +
                                    " -e TERM=tmux-256color \"" + REKEY_PROGRAM + " " + arguments + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::system((tmux + "set-option -g remain-on-exit on >/dev/null").c_str());
    }
    void keys(const std::string& tmux_keys) { std::system((tmux + "send-keys " + tmux_keys).c_str()); }

    void capture(VtermScreen& screen) {
        std::string bytes = "\x1b[H";
        // capture-pane -e gives each row's colour changes, the colours going
        // on from the row before.
        for (char c : output_of(tmux + "capture-pane -e -p -N")) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
        screen.feed(bytes);
    }
    std::string row(const VtermScreen& s, int r) { return utf8(s.row_text(r)); }
    std::string screen_text() {
        VtermScreen s(26, 80);
        capture(s);
        std::string text;
        for (int r = 1; r <= 25; ++r) text += row(s, r) + "\n";
        return text;
    }
    // Waits until some row holds the text.
    bool wait_for(const std::string& text) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (screen_text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_until_ended() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (output_of(tmux + "display-message -p '#{pane_dead}'") == "1\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(RekeyInTmux, ANewKeyRefusesARecordWhichIsShownAndTheRestTakeTheOldFilesPlace) {
    const int16_t h = create_and_open("people.fil", {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}});
    for (const char* r : {"SMIT001LEEDS", "BROW003HULL", "JONE002LEEDS"}) ASSERT_EQ(kf_add(h, r, 12), 1);
    kf_close(h);
    const bytes before = read_file("people.fil");

    start("people");
    ASSERT_TRUE(wait_for("Press a key to continue. Esc to quit.")) << screen_text();
    VtermScreen frame(26, 80);
    capture(frame);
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
    VtermScreen refused(26, 80);
    capture(refused);
    EXPECT_EQ(row(refused, 10).substr(0, 12), "JONE002LEEDS");
    EXPECT_EQ(refused.cell(8, 10).bg, 1) << "the key's bytes on red (ANSI 1)";
    EXPECT_EQ(refused.cell(8, 10).fg, 15) << "in white";
    EXPECT_EQ(refused.cell(7, 10).bg, 0);
    keys("Space");
    ASSERT_TRUE(wait_for("Shall I rename the new file people.fil [Y/N]?")) << screen_text();
    keys("y");
    ASSERT_TRUE(wait_until_ended()) << screen_text();
    EXPECT_EQ(output_of(tmux + "display-message -p '#{pane_dead_status} #{alternate_on}'"), "0 0\n");

    EXPECT_EQ(read_file("people.bak"), before);
    EXPECT_EQ(problems_of("people.fil"), "");
    EXPECT_EQ(blocks_of("people.fil"), (std::vector<Block>{{"SMIT001LEEDS", 0}, {"BROW003HULL", 0}}));
}

}  // namespace
