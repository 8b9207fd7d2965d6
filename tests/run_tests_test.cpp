// scripts/run-tests, make test's report, on a small test tree of its own
// (a CTestTestfile.cmake written here, whose tests are shell commands that
// print what GoogleTest prints): one short line per test, the skipped tests
// with the reasons they gave, the failed ones, CTest's closing line last,
// and an exit status that fails when a test does. The script and the tree
// lie where a clone may: in a directory of mode 0700 (as mktemp -d and
// home directories are) under a name with blanks; and the report is the
// same for a user without root.
#include "pc/testing/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A name as long as a parameterized test's can be.
const std::string long_name = "Instances/ALongSuiteName.ATestWhoseNameSaysAllItChecksInAWholeSentence/SecondInstance";

class RunTests : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvanel_run_tests_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        private_ = pattern;
        const fs::path clone = private_ / "a clone";
        tree_ = clone / "build tree";
        fs::create_directories(tree_);
        fs::create_directories(clone / "scripts");
        script_ = clone / "scripts" / "run-tests";
        fs::copy_file(fs::path(PROJECT_SOURCE) / "scripts" / "run-tests", script_);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!private_.empty()) fs::remove_all(private_, ignored);
    }

    void add(const std::string& name, const std::string& shell) {
        tests_ += "add_test(\"" + name + "\" /bin/sh -c \"" + shell + "\")\n";
        tests_ += "set_tests_properties(\"" + name + "\" PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n";
    }
    void add_skip(const std::string& name, const std::string& reason) {
        add(name, "printf 'x_test.cpp:12: Skipped\\\\n" + reason + "\\\\n\\\\n[  SKIPPED ] " + name + "\\\\n'");
    }

    // The runner on the tree; `as_other_user`: as nobody when the test runs
    // as root, the whole private directory given to nobody first.
    pc::testing::CommandResult run(bool as_other_user = false) {
        std::ofstream(tree_ / "CTestTestfile.cmake") << tests_;
        std::vector<std::string> argv;
        if (as_other_user && geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(private_))
                EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
            EXPECT_EQ(lchown(private_.c_str(), 65534, 65534), 0);
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "HOME=" + private_.string()};
        }
        argv.insert(argv.end(), {script_.string(), tree_.string()});
        return pc::testing::run_command(argv);
    }

    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path private_, tree_, script_;
    std::string tests_;
};

TEST_F(RunTests, AllPassingOrSkippedEndsWellAndNamesEachSkipWithItsReason) {
    add("Suite.Passes", "echo fine");
    add(long_name, "true");
    add_skip("Suite.NeedsAProgram", "kitty is not installed (kitty)");
    add_skip("Suite.NeedsAnotherUser", "root may write any directory");
    const auto result = run();
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    const std::vector<std::string> lines = lines_of(result.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "100% tests passed, 0 tests failed out of 4");
    const std::string& out = result.output;
    EXPECT_NE(out.find("Skipped (2):\n"
                       "  Suite.NeedsAProgram: kitty is not installed (kitty)\n"
                       "  Suite.NeedsAnotherUser: root may write any directory\n"),
              std::string::npos)
        << out;
    int test_lines = 0;
    for (const std::string& line : lines) {
        if (line.find(" s  ") == std::string::npos) continue;
        ++test_lines;
        // The name, its result, its time and its number; no padding.
        EXPECT_LE(line.size(), long_name.size() + 32) << line;
        EXPECT_EQ(line.find(".."), std::string::npos) << line;
    }
    EXPECT_EQ(test_lines, 4) << out;
    EXPECT_EQ(out.find("Start "), std::string::npos) << out;
}

TEST_F(RunTests, AUserWithoutRootGetsTheSameReport) {
    add("Suite.Passes", "true");
    add("Suite.Fails", "echo the check that failed; exit 1");
    add_skip("Suite.NeedsRoot", "needs root, to run a child as another user");
    const auto result = run(true);
    EXPECT_NE(result.status, 0) << result.output << result.errors;
    const std::vector<std::string> lines = lines_of(result.output);
    ASSERT_FALSE(lines.empty()) << result.errors;
    EXPECT_EQ(lines.back(), "67% tests passed, 1 tests failed out of 3");
    EXPECT_NE(result.output.find("Skipped (1):\n  Suite.NeedsRoot: needs root, to run a child as another user\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Failed:\n  Suite.Fails\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.errors, "");
}

TEST_F(RunTests, AFailureFailsTheRunAndIsNamedBeforeTheClosingLine) {
    add("Suite.Passes", "true");
    add("Suite.Fails", "echo the check that failed; exit 1");
    add_skip("Suite.Skips", "no terminal here");
    const auto result = run();
    EXPECT_NE(result.status, 0) << result.output;
    const std::vector<std::string> lines = lines_of(result.output);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "67% tests passed, 1 tests failed out of 3");
    // The failed test's output follows its line; the list names it.
    EXPECT_NE(result.output.find("the check that failed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Failed:\n  Suite.Fails\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("  Suite.Skips: no terminal here\n"), std::string::npos) << result.output;
}

}  // namespace
