// The options every program answers: what each argument list gives on
// standard output, standard error and as the exit status, and the operands
// handed back.
#include "cmdline/standard_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using cmdline::ProgramText;
using cmdline::read_standard_options;

// in_terminal keeps its default of false here, so --help must print exactly this text, without
// terminal_help.
const ProgramText tool{"tool", "Usage: tool [OPTION]\n"};

// Stands in for standard output or standard error: a temporary file the reader writes to, closed
// by the unique_ptr.
struct Captured {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), std::fclose};
    std::string text() const {
        // The stream was last written to, and C requires a flush or a reposition before it may be
        // read. Reading then starts at the beginning, so text() gives the whole output.
        std::fflush(file.get());
        std::rewind(file.get());
        std::string all;
        // c is an int so that a byte of 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(file.get())) != EOF;) all.push_back(static_cast<char>(c));
        return all;
    }
};

// One argument list and all it must give. A status of nullopt means the program is to go on with
// its operands.
struct Case {
    std::vector<const char*> arguments;  // after the program's name
    std::optional<int> status;
    std::string out;
    std::string err;
    std::vector<std::string> operands;
};

TEST(StandardOptions, AnswersRefusesAndHandsBackOperands) {
    const std::string refused = "tool: unrecognized option '%'\nTry 'tool --help' for more information.\n";
    auto refusal = [&](const std::string& option) {
        std::string text = refused;
        // Works on a copy, so `refused` keeps its '%' for the next case: refusal("-x") gives
        // "tool: unrecognized option '-x'" and the hint line.
        return text.replace(text.find('%'), 1, option);
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, "", "", {}},
        {{"--help"}, 0, "Usage: tool [OPTION]\n", "", {}},
        {{"-h"}, 0, "Usage: tool [OPTION]\n", "", {}},
        {{"--version"}, 0, "tool (Orvanel Toolbox) " ORVANEL_VERSION "\n", "", {}},
        {{"MANUAL", "--version"}, 0, "tool (Orvanel Toolbox) " ORVANEL_VERSION "\n", "", {"MANUAL"}},
        {{"--frob"}, 2, "", refusal("--frob"), {}},
        {{"-x"}, 2, "", refusal("-x"), {}},
        {{"--help=me"}, 2, "", refusal("--help=me"), {}},
        // The first option decides: a refusal before --help is a refusal.
        {{"--frob", "--help"}, 2, "", refusal("--frob"), {}},
        {{"MANUAL"}, std::nullopt, "", "", {"MANUAL"}},
        {{"-"}, std::nullopt, "", "", {"-"}},
        {{"a", "--", "--help", "-x"}, std::nullopt, "", "", {"a", "--help", "-x"}},
    };
    for (const Case& c : cases) {
        // The reader starts at argv[1] and stops at argc, so the name fills slot 0 and no closing
        // null pointer is needed.
        std::vector<const char*> argv = {"tool"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Fresh files for each case, or the output of earlier cases would show up in the
        // comparison.
        Captured out, err;
        const auto result = read_standard_options(static_cast<int>(argv.size()), argv.data(), tool, out.file.get(),
                                                  err.file.get());
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(" ") + a;
        EXPECT_EQ(result.exit_status, c.status) << "tool" << shown;
        EXPECT_EQ(out.text(), c.out) << "tool" << shown;
        EXPECT_EQ(err.text(), c.err) << "tool" << shown;
        EXPECT_EQ(result.operands, c.operands) << "tool" << shown;
    }
}

TEST(StandardOptions, AnAnswerThatCannotBeWrittenIsAnError) {
    // On Linux every write to /dev/full fails with ENOSPC. The short version line fits the
    // stream's buffer, so the failure appears at the flush in answer().
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> full{std::fopen("/dev/full", "w"), std::fclose};
    ASSERT_NE(full, nullptr);
    Captured err;
    const char* argv[] = {"tool", "--version"};
    const auto result = read_standard_options(2, argv, tool, full.get(), err.file.get());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(err.text(), "tool: write error: No space left on device\n");
}

TEST(StandardOptions, ATerminalProgramsHelpTellsOfTheMultiplexersWait) {
    const ProgramText drawing{"tool", "Usage: tool [OPTION]\n", true};
    Captured out, err;
    const char* argv[] = {"tool", "--help"};
    EXPECT_EQ(read_standard_options(2, argv, drawing, out.file.get(), err.file.get()).exit_status, 0);
    const std::string help = out.text();
    EXPECT_EQ(help, std::string("Usage: tool [OPTION]\n") + cmdline::terminal_help);
    // The comparison above would still hold if terminal_help lost its advice, so the phrases a
    // user needs are looked for one by one.
    for (const char* needed : {"set -sg escape-time 10", "maptimeout 10", "UTF-8 locale", "ORVANEL_DRAW=always"})
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
}

}  // namespace

