// Every program answers --help and --version on standard output with
// status 0, and refuses an unknown option by name with status 2, before it
// looks for a terminal: run with no terminal at all, and in a tmux pane,
// where the program must end at once with its answer on the screen.
#include "pc/testing/child_process.h"
#include "pc/testing/tmux_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::testing::run_command;

// The name is matched exactly against what the program prints about itself, while the path is only
// used to run it.
struct Program {
    std::string name;
    std::string path;
};

const std::vector<Program> programs = {
#include "option_programs.inc"
};

// Builds the whole two-line error text, so callers can compare for equality: "-x" must give
// "unrecognized option '-x'" with its dash, then the hint on a line of its own.
std::string refusal(const std::string& name, const std::string& option) {
    return name + ": unrecognized option '" + option + "'\nTry '" + name + " --help' for more information.\n";
}

TEST(ProgramOptions, AnsweredWithoutATerminal) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const auto help = run_command({program.path, "--help"});
        EXPECT_EQ(help.status, 0);
        // Searching backwards from position 0 can match only at the very start, so a usage line
        // preceded by other output fails.
        EXPECT_EQ(help.output.rfind("Usage: " + program.name + " [OPTION]", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
        EXPECT_EQ(help.errors, "");

        const auto version = run_command({program.path, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, program.name + " (Orvanel Toolbox) " ORVANEL_VERSION "\n");
        EXPECT_EQ(version.errors, "");

        // The last case shows that a known option given a value it does not take is refused too,
        // and quoted whole, "=all" included.
        for (const char* option : {"--frob", "-x", "--help=all"}) {
            const auto refused = run_command({program.path, option});
            EXPECT_EQ(refused.status, 2) << option;
            EXPECT_EQ(refused.output, "") << option;
            EXPECT_EQ(refused.errors, refusal(program.name, option));
        }
    }
}

// Started from a pipe or a script, a program says which one it is.
TEST(ProgramOptions, WithoutATerminalTheProgramSaysItsNameAndWhatItNeeds) {
    for (const Program& program : programs) {
        const auto run = run_command({program.path});
        EXPECT_EQ(run.status, 1) << program.name;
        EXPECT_EQ(run.errors, program.name + ": This program needs a terminal for its standard input and output.\n");
    }
}

TEST(ProgramOptions, AnAnswerThatCannotBeWrittenFails) {
    for (const Program& program : programs) {
        // Writes to /dev/full fail with "no space left". Standard error goes there as well, so the
        // captured text is just the exit status echoed by the shell, here 1.
        const auto full = pc::testing::output_of("'" + program.path + "' --version >/dev/full 2>&1; echo $?");
        EXPECT_EQ(full, "1\n") << program.name;
    }
}

TEST(ProgramOptions, AnsweredInATerminal) {
    if (!pc::testing::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        struct Case {
            std::string option;
            int status;
            std::string shown;
        };
        for (const Case& c : {Case{"--help", 0, "Usage: " + program.name + " [OPTION]"},
                              Case{"--version", 0, program.name + " (Orvanel Toolbox) " ORVANEL_VERSION},
                              Case{"--frob", 2, program.name + ": unrecognized option '--frob'"}}) {
            pc::testing::TmuxPane pane;
            pc::testing::PaneSettings tall;  // the whole help, its first line too
            tall.rows = 50;
            ASSERT_TRUE(pane.start({program.path, c.option}, tall)) << pane.problem();
            EXPECT_EQ(pane.wait_for_exit(), c.status) << c.option << "\n" << pane.text();
            EXPECT_TRUE(pane.wait_for_text(c.shown)) << pane.text();
        }
    }
}

}  // namespace
