// Tests of the console library as a C program meets it: without a terminal
// (the calls refuse with KF_E_NO_CONSOLE, text goes to stdout), on a
// pseudo-terminal (a key typed finds its record, the text written is on the
// PC screen, and closing gives the terminal back as it was), and a terminal
// that hangs up while a key is awaited, which ends the program with the
// status of a hang-up instead of throwing through the C caller.
#include "kf_console.h"

#include "pc/tests/pseudo_terminal.h"
#include "pc/testing/vterm_screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Standard input and output put on other descriptors for one test, and back.
class StandardStreams {
public:
    StandardStreams(int in, int out) : saved_in_(dup(STDIN_FILENO)), saved_out_(dup(STDOUT_FILENO)) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
    }
    ~StandardStreams() {
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
    }

private:
    int saved_in_, saved_out_;
};

class ConsoleLibraryTest : public ::testing::Test {
protected:
    std::string dir;
    int16_t handle = 0;
    char record[100] = {};

    void SetUp() override {
        // The pseudo-terminal reads UTF-8, whatever locale the tests run in:
        // the library draws only on a terminal whose locale says so.
        setenv("LC_ALL", "C.UTF-8", 1);
        char pattern[] = "/tmp/orvanel-kf-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        static const int16_t key[] = {ALPHABETIC, 10, 0, -1};
        const std::string name = dir + "/people.fil";
        ASSERT_EQ(kf_create(name.c_str(), 0, 1, key), 1);
        handle = kf_open(name.c_str(), 1, 0);
        ASSERT_GT(handle, 0);
        for (const char* r : {"ADAMS, PETER", "BROWN, DAVID", "BAKER, ANN"})
            ASSERT_EQ(kf_add(handle, r, static_cast<int16_t>(std::strlen(r) + 1)), 1);
    }
    void TearDown() override {
        kf_console_close();
        if (handle > 0) kf_close(handle);
        std::system(("rm -rf " + dir).c_str());
    }
};

TEST_F(ConsoleLibraryTest, WithoutATerminalNothingIsTakenAndTextGoesToStandardOutput) {
    const int nothing = open("/dev/null", O_RDONLY);
    ASSERT_GE(nothing, 0);
    testing::internal::CaptureStdout();
    {
        StandardStreams streams(nothing, STDOUT_FILENO);
        EXPECT_EQ(kf_console_open(), 0);
        EXPECT_EQ(kf_error, KF_E_NO_CONSOLE);
        kf_error = 0;
        char text[11] = {};
        EXPECT_EQ(kf_input_key(handle, record, text, nullptr), 0);
        EXPECT_EQ(kf_error, KF_E_NO_CONSOLE);
        kf_error = 0;
        EXPECT_EQ(kf_input_part(0, record, text), 0);
        EXPECT_EQ(kf_error, KF_E_NO_CONSOLE);
        kf_console_write("as it is\n");
        kf_console_write_bytes("abc", 2);
        kf_console_close();  // nothing to close
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "as it is\nab");
    close(nothing);
}

TEST_F(ConsoleLibraryTest, OnATerminalATypedKeyFindsItsRecordAndCloseGivesTheTerminalBack) {
    pc::testing::PseudoTerminal pty;
    const termios before = pty.settings();
    pc::testing::VtermScreen term(25, 80);
    char text[11] = {};
    int16_t result = 0;
    {
        StandardStreams streams(pty.slave, pty.slave);
        ASSERT_EQ(kf_console_open(), 1);
        EXPECT_EQ(kf_console_open(), 1) << "already open";
        kf_console_write("Name: ");
        pty.type("br");
        result = kf_input_key(handle, record, text, nullptr);
        kf_console_write("\n");
        kf_console_write_bytes(record, result - 1);
        term.feed(pty.output());
        EXPECT_EQ(term.row_text(1).substr(0, 8), U"Name: br");
        EXPECT_EQ(term.row_text(2).substr(0, 13), U"BROWN, DAVID ") << "\\n starts a new line";
        kf_console_close();
    }
    EXPECT_EQ(result, 13);
    EXPECT_EQ(key_found, 1);
    EXPECT_STREQ(text, "br");
    term.feed(pty.output());
    EXPECT_FALSE(term.alternate_screen()) << "the terminal's own screen is back";
    const termios after = pty.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(ConsoleLibraryTest, ATerminalThatHangsUpEndsTheProgramAsAHangUpWould) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::testing::PseudoTerminal pty;
            StandardStreams streams(pty.slave, pty.slave);
            if (kf_console_open() != 1) std::_Exit(2);
            close(pty.master);
            pty.master = -1;
            close(pty.slave);
            pty.slave = -1;
            kf_input_key(handle, record, nullptr);
            std::_Exit(3);  // not reached: the key entry does not return
        },
        testing::ExitedWithCode(129), "");
}

}  // namespace
