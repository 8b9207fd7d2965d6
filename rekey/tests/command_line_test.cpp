// command_line_test.cpp - the built rekey asked for its help and version, and
// given an option it does not know, without a terminal: each is answered
// before the terminal is needed, on the stream and with the status that
// command-line users expect.
#include <gtest/gtest.h>

#include <string>

#include "pc/testing/child_process.h"

#ifndef REKEY_PROGRAM
#error "REKEY_PROGRAM must name the rekey program under test"
#endif

namespace {

using pc::testing::CommandResult;
using pc::testing::run_command;

TEST(RekeyCommandLine, HelpAndVersionAnswerOnStandardOutputWithoutATerminal) {
    for (const char* option : {"--help", "-h"}) {
        const CommandResult help = run_command({REKEY_PROGRAM, option});
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.output.rfind("Usage: rekey [OPTION] [FILE]\n", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos);
        EXPECT_EQ(help.errors, "");
    }
    const CommandResult version = run_command({REKEY_PROGRAM, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "rekey (Orvanel Toolbox) " ORVANEL_VERSION "\n");
    EXPECT_EQ(version.errors, "");
    // An option anywhere is read as one, as a file name never is.
    EXPECT_EQ(run_command({REKEY_PROGRAM, "people", "--version"}).output, version.output);
}

TEST(RekeyCommandLine, AnUnknownOptionIsNamedNotOpenedAsAFile) {
    for (const char* option : {"--frob", "-x"}) {
        const CommandResult run = run_command({REKEY_PROGRAM, option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "rekey: unrecognized option '" + std::string(option) +
                                  "'\nTry 'rekey --help' for more information.\n");
    }
}

TEST(RekeyCommandLine, AFileNameAfterDoubleDashIsAFileEvenWithADash) {
    // Without a terminal the program says it needs one: it got past the
    // options to the file.
    const CommandResult run = run_command({REKEY_PROGRAM, "--", "--help"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.output.find("Usage:"), std::string::npos);
    EXPECT_NE(run.errors.find("terminal"), std::string::npos) << run.errors;
}

}  // namespace
