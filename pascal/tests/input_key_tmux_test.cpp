// input_key_tmux_test.cpp - the example that types keys (example 13) in a
// real terminal: a tmux pane runs it on a fresh PEOPLE.fil, tmux types the
// keys, and the pane is read back. Typed letters find their records at the
// first character that leads to one, a letter no name has is refused, and
// <Esc> ends the program with the terminal as it was. Without a terminal
// the unit OrvanelConsole refuses to open the console. Skipped when tmux
// is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "fpc_run.h"

namespace pascal_tests {
namespace {
namespace fs = std::filesystem;

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

class InputKeyInTmux : public ::testing::Test {
protected:
    std::string tmux = "tmux -L orvanel-pascal-" + std::to_string(getpid()) + " -f /dev/null ";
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
    void TearDown() override { std::system((tmux + "kill-server >/dev/null 2>&1").c_str()); }

    void keys(const std::string& tmux_keys) { std::system((tmux + "send-keys " + tmux_keys).c_str()); }
    // The pane as text, each row's trailing blanks cut.
    std::string text() { return output_of(tmux + "capture-pane -p"); }
    bool shows(const std::string& what) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (text().find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // The shell notes the terminal's settings around the program, and its
    // exit status (tmux does not always learn it before it is asked).
    const std::string program = (bin / "ex13_input_key").string();
    const std::string shell = "echo before the console; stty -g > stty.before; " + program +
                              "; echo exit $? > status; stty -g > stty.after; sleep 60";
    ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 -e TERM=tmux-256color -c " + files.string() + " '" +
                           shell + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(shows("Type a name; <Esc> on an empty name ends.")) << text();
    EXPECT_EQ(text().find("before the console"), std::string::npos) << "the PC screen starts blank";

    keys("t");  // one name begins with T: found at once
    ASSERT_TRUE(shows("Name: t\n  TAYLOR, RUTH, member 40420, YORK\nName:")) << text();
    keys("s m i t h , Space j a");  // SMITH, JOHN and SMITH, JANE part at the A
    ASSERT_TRUE(shows("Name: smith, ja\n  SMITH, JANE, member 10999, HULL\n")) << text();
    keys("z");
    ASSERT_TRUE(shows("Name: z\n  no name begins z\n")) << text();

    keys("Escape");
    EXPECT_EQ(written_at_end(files / "status"), "exit 0\n");
    EXPECT_EQ(read_file(files / "stty.after"), read_file(files / "stty.before"));
    EXPECT_TRUE(shows("before the console")) << "the terminal's own screen is back: " << text();
    EXPECT_EQ(text().find("TAYLOR"), std::string::npos) << text();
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
