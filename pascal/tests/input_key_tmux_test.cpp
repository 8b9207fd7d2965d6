// input_key_tmux_test.cpp - the example that types keys (example 13) in a
// real terminal: a tmux pane runs it on a fresh PEOPLE.fil, tmux types the
// keys, and the pane is read back. Typed letters find their records at the
// first character that leads to one, a letter no name has is refused, and
// <Esc> ends the program with the terminal as it was. Without a terminal
// the unit OrvanelConsole refuses to open the console. Skipped when tmux
// is not installed.
#include <gtest/gtest.h>

#include <string>

#include "fpc_run.h"
#include "pc/testing/tmux_pane.h"

namespace pascal_tests {
namespace {
namespace fs = std::filesystem;

class InputKeyInTmux : public ::testing::Test {
protected:
    pc::testing::TmuxPane pane;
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
};

TEST_F(InputKeyInTmux, TypedKeysFindTheirRecordsAndEscEndsWithTheTerminalBack) {
    if (!pc::testing::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    // A shell around the program notes the terminal's settings before and
    // after it, and ends with its status.
    pc::testing::PaneSettings settings;
    settings.directory = files.string();
    ASSERT_TRUE(pane.start({"/bin/sh", "-c",
                            "echo before the console; stty -g > stty.before; \"$0\"; s=$?; stty -g > stty.after; exit $s",
                            (bin / "ex13_input_key").string()},
                           settings))
        << pane.problem();
    ASSERT_TRUE(pane.wait_for_text("Type a name; <Esc> on an empty name ends.")) << pane.text();
    EXPECT_EQ(pane.text().find("before the console"), std::string::npos) << "the PC screen starts blank";

    pane.keys("t");  // one name begins with T: found at once
    ASSERT_TRUE(pane.wait_for_text("Name: t\n  TAYLOR, RUTH, member 40420, YORK\nName:")) << pane.text();
    pane.keys("s m i t h , Space j a");  // SMITH, JOHN and SMITH, JANE part at the A
    ASSERT_TRUE(pane.wait_for_text("Name: smith, ja\n  SMITH, JANE, member 10999, HULL\n")) << pane.text();
    pane.keys("z");
    ASSERT_TRUE(pane.wait_for_text("Name: z\n  no name begins z\n")) << pane.text();

    pane.keys("Escape");
    EXPECT_EQ(pane.wait_for_exit(), 0);
    EXPECT_EQ(read_file(files / "stty.after"), read_file(files / "stty.before"));
    EXPECT_TRUE(pane.wait_for_text("before the console")) << "the terminal's own screen is back: " << pane.text();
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
