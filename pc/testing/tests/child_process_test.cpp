// Running helper commands: output, errors and status; a command that runs
// out of time, and one whose descendant keeps the output open; shell
// quoting of awkward words; and the watchdog, dismissed and abandoned.
#include "pc/testing/child_process.h"
#include "pc/testing/private_directory.h"
#include "pc/testing/waiting.h"
#include "pc/testing/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace pc::testing;

TEST(RunCommand, GivesOutputErrorsAndStatus) {
    const CommandResult r = run_command({"sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_EQ(r.output, "out\n");
    EXPECT_EQ(r.errors, "err\n");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(run_command({"no-such-program-anywhere"}).status, -1);
    EXPECT_EQ(run_command({"sh", "-c", "kill -TERM $$"}).status, 128 + 15);
}

TEST(RunCommand, EndsAtItsTimeAndDoesNotWaitForADescendant) {
    const auto start = std::chrono::steady_clock::now();
    const CommandResult slow = run_command({"sleep", "30"}, {}, 300ms);
    EXPECT_EQ(slow.status, -1);
    // The background sleep keeps the output open; the shell itself is done.
    const CommandResult quick = run_command({"sh", "-c", "sleep 3 & echo done"});
    EXPECT_EQ(quick.output, "done\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(RunCommand, SetsAndUnsetsTheEnvironmentAndTheDirectory) {
    setenv("ORVANEL_GONE", "here", 1);
    SpawnSettings settings;
    settings.set = {{"ORVANEL_SET", "a b"}};
    settings.unset = {"ORVANEL_GONE"};
    settings.directory = "/";
    const CommandResult r = run_command({"sh", "-c", "echo \"$ORVANEL_SET|${ORVANEL_GONE-unset}|$PWD\""}, settings);
    EXPECT_EQ(r.output, "a b|unset|/\n");
    unsetenv("ORVANEL_GONE");
}

TEST(ShellQuoted, KeepsEveryWordWhole) {
    for (const std::string word : {"plain", "a b", "it's", "$HOME", "`date`", "\"q\"", "back\\slash", "", "'"}) {
        int status = -1;
        EXPECT_EQ(output_of("printf %s " + shell_quoted(word), &status), word);
        EXPECT_EQ(status, 0);
    }
}

TEST(Watchdog, DismissedItDoesNothingAbandonedItCleansUp) {
    PrivateDirectory dir("watchdog-test");
    ASSERT_FALSE(dir.path().empty());
    const std::string dismissed = dir / "dismissed", abandoned = dir / "abandoned";
    {
        Watchdog dog("touch " + shell_quoted(dismissed));
        dog.dismiss();
    }
    EXPECT_FALSE(std::filesystem::exists(dismissed));
    // A process that dies with its watchdog still waiting.
    EXPECT_EXIT(
        {
            Watchdog dog("touch " + shell_quoted(abandoned));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(abandoned); }, 10s));
}

}  // namespace
