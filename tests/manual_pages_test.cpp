// The programs' manual pages (docs/man/*.1): each formats with groff
// without a warning, and the page of each program that reads its options
// with cmdline names every option its --help lists.
#include "pc/testing/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pc::testing::run_command;

struct Program {
    std::string name;
    std::string path;
};

const std::vector<Program> programs = {
#include "option_programs.inc"
};

const fs::path pages = fs::path(PROJECT_SOURCE) / "docs" / "man";

bool have_groff() { return pc::testing::program_available("groff"); }

// The page as plain text, as `man` would show it in a wide terminal.
pc::testing::CommandResult formatted(const fs::path& page) {
    return run_command({"groff", "-man", "-Tascii", "-P-cbou", "-ww", "-rLL=100n", page.string()});
}

TEST(ManualPages, FormatWithoutWarnings) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed (groff-base)";
    int count = 0;
    for (const auto& entry : fs::directory_iterator(pages)) {
        if (entry.path().extension() != ".1") continue;
        ++count;
        const auto result = formatted(entry.path());
        EXPECT_EQ(result.status, 0) << entry.path();
        EXPECT_EQ(result.errors, "") << entry.path();
        EXPECT_NE(result.output.find("NAME"), std::string::npos) << entry.path();
    }
    EXPECT_GT(count, 0);
}

TEST(ManualPages, NameEveryOptionTheProgramsHelpLists) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed (groff-base)";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const fs::path page = pages / (program.name + ".1");
        ASSERT_TRUE(fs::exists(page));
        const std::string text = formatted(page).output;
        const std::string help = run_command({program.path, "--help"}).output;
        std::set<std::string> options;
        const std::regex option(R"((^|[\s,])(--?[a-z][a-z-]*))");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
            options.insert((*it)[2]);
        ASSERT_FALSE(options.empty()) << help;
        for (const std::string& name : options) EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

}  // namespace
