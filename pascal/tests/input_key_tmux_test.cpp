// input_key_tmux_test.cpp - the example that types keys (example 13) in a
// real terminal: a tmux pane runs it on a fresh PEOPLE.fil, tmux types the
// keys, and the pane is read back. Typed letters find their records at the
// first character that leads to one, a letter no name has is refused, and
// <Esc> ends the program with the terminal as it was. Without a terminal
// the unit OrvanelConsole refuses to open the console. Skipped when tmux
// is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fpc_run.h"
#include "pc/tests/tmux_pane.h"

namespace pascal_tests {
namespace {
namespace fs = std::filesystem;

class InputKeyInTmux : public ::testing::Test {
protected:
    pc::testing::TmuxPane pane{"pascal"};
    fs::path work, bin, files;

    void SetUp() override {
        work = fresh_work_dir(std::string("ex13-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        bin = work / "bin";
        files = work / "files";
        fs::create_directories(files);
        for (const char* name : {"ex01_create", "ex13_input_key"}) {
            RunResult built = compile_pascal(pascal_source_dir() / "examples" / (std::string(name) + ".pas"), bin);
            ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
        }
        RunResult made = run_program({(bin / "ex01_create").string()}, files);
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    }

    // What the shell around the program wrote to a file once it ended.
    std::string written_at_end(const fs::path& file) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string whole = read_file(file);
            if (!whole.empty() && whole.back() == '\n') return whole;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
};

TEST_F(InputKeyInTmux, TypedKeysFindTheirRecordsAndEscEndsWithTheTerminalBack) {
    if (!pc::testing::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    // The shell notes the terminal's settings around the program, and its
    // exit status (tmux does not always learn it before it is asked).
    const std::string program = (bin / "ex13_input_key").string();
    ASSERT_TRUE(pane.start("echo before the console; stty -g > stty.before; " + program +
                               "; echo exit $? > status; stty -g > stty.after; sleep 60",
                           files.string()));
    ASSERT_TRUE(pane.shows("Type a name; <Esc> on an empty name ends.")) << pane.text();
    EXPECT_EQ(pane.text().find("before the console"), std::string::npos) << "the PC screen starts blank";

    pane.keys("t");  // one name begins with T: found at once
    ASSERT_TRUE(pane.shows("Name: t\n  TAYLOR, RUTH, member 40420, YORK\nName:")) << pane.text();
    pane.keys("s m i t h , Space j a");  // SMITH, JOHN and SMITH, JANE part at the A
    ASSERT_TRUE(pane.shows("Name: smith, ja\n  SMITH, JANE, member 10999, HULL\n")) << pane.text();
    pane.keys("z");
    ASSERT_TRUE(pane.shows("Name: z\n  no name begins z\n")) << pane.text();

    pane.keys("Escape");
    EXPECT_EQ(written_at_end(files / "status"), "exit 0\n");
    EXPECT_EQ(read_file(files / "stty.after"), read_file(files / "stty.before"));
    EXPECT_TRUE(pane.shows("before the console")) << "the terminal's own screen is back: " << pane.text();
    EXPECT_EQ(pane.text().find("TAYLOR"), std::string::npos) << pane.text();
}

TEST_F(InputKeyInTmux, WithoutATerminalTheConsoleIsNotOpened) {
    RunResult ran = run_program({(bin / "ex13_input_key").string()}, files);  // standard input from /dev/null
    EXPECT_EQ(ran.exit_code, 1);
    EXPECT_EQ(ran.out, "kf_input_key reads the keyboard: run this in a terminal\n");

    // The unit's constant is the library's code, and kf_error holds it.
    write_file(work / "no_console.pas",
               "program NoConsole;\n"
               "uses Orvanel, OrvanelConsole;\n"
               "begin\n"
               "  WriteLn(kf_console_open, ' ', kf_error, ' ', KF_E_NO_CONSOLE);\n"
               "end.\n");
    RunResult built = compile_pascal(work / "no_console.pas", bin);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    ran = run_program({(bin / "no_console").string()}, files);
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.out, "0 70 70\n");
}

}  // namespace
}  // namespace pascal_tests
