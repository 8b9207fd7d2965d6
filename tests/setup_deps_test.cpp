// scripts/setup-deps, when a package is missing and it cannot install it:
// the command it prints must work for the user as they stand. Root gets
// plain apt-get (here: where apt-get is not on the PATH, so nothing is
// installed), another user sudo where there is a sudo, else su. The script
// runs from a copy whose package list names a package that does not exist,
// with a PATH of its own that holds the tools it uses and, per case, a
// stand-in sudo; and a missing optional package, which only is named.
#include "pc/testing/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pc::testing::run_command;

constexpr const char* missing = "orvanel-no-such-package";

class SetupDeps : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvanel_deps_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::create_directories(root_ / "scripts" / "packages");
        fs::copy_file(fs::path(PROJECT_SOURCE) / "scripts" / "setup-deps", root_ / "scripts" / "setup-deps");
        std::ofstream(root_ / "scripts" / "packages" / "build.txt") << "# one that is there, one that is not\nbash\n"
                                                                     << missing << "\n";
        for (const char* list : {"test.txt", "optional.txt"}) std::ofstream(root_ / "scripts" / "packages" / list);
        // The tools the script uses, and no apt-get and no sudo.
        for (const char* tool : {"bash", "dirname", "grep", "dpkg-query", "sed", "id", "find", "mkdir", "touch"}) {
            const std::string path = pc::testing::output_of(std::string("command -v ") + tool);
            ASSERT_FALSE(path.empty()) << tool;
            fs::create_directories(root_ / "bin");
            fs::create_symlink(path.substr(0, path.size() - 1), root_ / "bin" / tool);
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    void add_sudo() {
        const fs::path sudo = root_ / "bin" / "sudo";
        std::ofstream(sudo) << "#!/bin/sh\nexit 1\n";
        fs::permissions(sudo, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }

    // The script's run for `make run`, as root or as another user (nobody
    // when the test is root).
    pc::testing::CommandResult run(bool as_root, const std::string& what = "build") {
        std::vector<std::string> argv;
        if (!as_root && geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {"env", "-i", "PATH=" + (root_ / "bin").string(), (root_ / "bin" / "bash").string(),
                                 (root_ / "scripts" / "setup-deps").string(), what});
        return run_command(argv);
    }

    fs::path root_;
};

TEST_F(SetupDeps, RootIsToldPlainAptGet) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test runs as another user";
    const auto result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, std::string("Missing packages. Install them with:\n  apt-get install ") + missing + "\n");
}

TEST_F(SetupDeps, AnotherUserIsToldSudoWhereThereIsOne) {
    add_sudo();
    const auto result = run(false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              std::string("Missing packages. Install them with:\n  sudo apt-get install ") + missing + "\n");
}

TEST_F(SetupDeps, AnotherUserWithoutSudoIsToldSu) {
    const auto result = run(false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              std::string("Missing packages. Install them with:\n  su -c 'apt-get install ") + missing + "'\n");
}

// Only an optional package missing: a user without root is told how to
// install it, and make test goes on (its tests skip).
TEST_F(SetupDeps, AMissingOptionalPackageIsNamedAndTheTestsGoOn) {
    std::ofstream(root_ / "scripts" / "packages" / "build.txt") << "bash\n";
    std::ofstream(root_ / "scripts" / "packages" / "optional.txt") << "# a test's extra\n" << missing << "\n";
    const auto result = run(false, "test");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, std::string("Optional test packages missing (their tests will skip): su -c 'apt-get install ") +
                                 missing + "'\n");
}

}  // namespace
