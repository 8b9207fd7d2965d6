// The README's and the manual's link lines, run as they stand after an
// installation, the way a user meets them: the build tree installed (as
// `make install` does it, stripped) into the prefix the README's install
// block names, the installation left unwritable, and then, as a user other
// than the one who installed (root becomes nobody), each checked block of
// lines run by /bin/sh in a folder of its own after the set-up lines: a C
// program (the manual's, as people.c), a C++ one (the first of the pages on
// kf.hpp, as people.cpp) and a Pascal one (example 1, as people.pas)
// compiled, linked and run; and man, with the installation on
// the PATH, finding its pages, the C interface's in section 3 among them.
//
// In README.md a checked block is the code block after a line
// "<!-- checked: NAME -->" (install, c, pascal); in the manual's sources
// the lines between "@# NAME" and "@# end" (setup, link c, link c static,
// link c++, link pascal).
#include "pc/testing/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pc::testing::run_command;

constexpr uid_t nobody = 65534;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The indented lines of the code block that follows "<!-- checked: NAME -->"
// in README.md, without their indentation.
std::vector<std::string> readme_block(const std::string& name) {
    const std::vector<std::string> lines = lines_of(fs::path(PROJECT_SOURCE) / "README.md");
    std::vector<std::string> block;
    bool open = false;
    for (const std::string& line : lines) {
        if (line == "<!-- checked: " + name + " -->") {
            open = true;
            continue;
        }
        if (!open) continue;
        if (line.rfind("    ", 0) == 0) {
            block.push_back(line.substr(4));
        } else if (!line.empty() || !block.empty()) {
            break;
        }
    }
    return block;
}

// The lines between "@# NAME" and the next "@# end" in the manual's sources,
// without their indentation.
std::vector<std::string> manual_block(const std::string& name) {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(fs::path(PROJECT_SOURCE) / "pages" / "manual"))
        if (entry.path().extension() == ".pages") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> block;
    for (const fs::path& source : sources) {
        bool open = false;
        for (const std::string& line : lines_of(source)) {
            if (line == "@# " + name) {
                open = true;
            } else if (line.rfind("@# end", 0) == 0) {
                open = false;
            } else if (open) {
                block.push_back(line.rfind("    ", 0) == 0 ? line.substr(4) : line);
            }
        }
    }
    return block;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// How many lines of `lines` run the program built.
int runs_of(const std::vector<std::string>& lines) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("./", 0) == 0; }));
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class LinkLines : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvanel_link_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        home_ = root_ / "home";
        fs::create_directories(home_);
        as_nobody_ = geteuid() == 0;
    }
    void TearDown() override {
        if (root_.empty()) return;
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Performs the README's install block: its `make install PREFIX=...`
    // line as `make install` runs it (cmake --install --strip of the
    // build), the other lines kept as the user's set-up. The installation
    // is then made unwritable for everyone.
    void install_as_the_readme_says() {
        const std::vector<std::string> block = readme_block("install");
        ASSERT_FALSE(block.empty()) << "README.md has no block after <!-- checked: install -->";
        const std::regex make_install(R"(make install PREFIX=(\S+)(\s+#.*)?)");
        for (const std::string& line : block) {
            std::smatch match;
            if (std::regex_match(line, match, make_install)) {
                prefix_ = std::regex_replace(match[1].str(), std::regex(R"(\$HOME\b)"), home_.string());
                ASSERT_EQ(prefix_.find('$'), std::string::npos) << "a prefix this test cannot expand: " << line;
            } else {
                setup_.push_back(line);
            }
        }
        ASSERT_FALSE(prefix_.empty()) << "the install block has no line make install PREFIX=...";
        const auto install = run_command({CMAKE_COMMAND, "--install", BUILD_TREE, "--strip", "--prefix", prefix_});
        ASSERT_EQ(install.status, 0) << install.output << install.errors;
        for (const auto& entry : fs::recursive_directory_iterator(prefix_))
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
        fs::permissions(prefix_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // Runs `lines` after the set-up lines with /bin/sh -e in a fresh folder
    // holding `source` as `file_name`, as the user (nobody when the test
    // runs as root), with a login's plain environment.
    pc::testing::CommandResult run_block(const std::string& folder, const std::vector<std::string>& lines,
                                         const std::string& file_name, const std::string& source) {
        const fs::path work = root_ / folder;
        fs::create_directories(work);
        std::ofstream(work / file_name) << source;
        if (as_nobody_) {
            EXPECT_EQ(chown(work.c_str(), nobody, nobody), 0);
            EXPECT_EQ(chown((work / file_name).c_str(), nobody, nobody), 0);
        }
        std::vector<std::string> argv;
        if (as_nobody_) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {"env", "-i", "HOME=" + home_.string(), "PATH=/usr/local/bin:/usr/bin:/bin"});
#ifdef ORVANEL_SANITIZED
        // The installed libraries were built with the sanitizers; a program
        // linked without them loads their run-time after its own start.
        argv.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
        argv.insert(argv.end(), {"/bin/sh", "-ec", joined(setup_) + joined(lines)});
        pc::testing::SpawnSettings settings;
        settings.directory = work.string();
        return run_command(argv, settings, std::chrono::minutes(3));
    }

    static std::string c_program() {
        std::string program;
        for (const std::string& line : manual_block("program c")) program += line + "\n";
        return program;
    }
    // The first program of the pages on kf.hpp: it makes the file and adds five records.
    static std::string cxx_program() {
        std::string program;
        for (const std::string& line : manual_block("program c++ create")) program += line + "\n";
        return program;
    }
    static std::string pascal_program() { return file_text(fs::path(PROJECT_SOURCE) / "pascal/examples/ex01_create.pas"); }
    static std::string pascal_output() {
        return file_text(fs::path(PROJECT_SOURCE) / "pascal/examples/expected/ex01.out");
    }

    fs::path root_, home_;
    std::string prefix_;
    std::vector<std::string> setup_;
    bool as_nobody_ = false;
};

TEST_F(LinkLines, TheReadmesBuildAndRunAfterAnInstall) {
    ASSERT_NO_FATAL_FAILURE(install_as_the_readme_says());
    struct Case {
        std::string block, file, source, printed;
    };
    for (const Case& c : {Case{"c", "people.c", c_program(), "found SMITH\n"},
                          Case{"pascal", "people.pas", pascal_program(), pascal_output()}}) {
        SCOPED_TRACE("README.md, block " + c.block);
        const std::vector<std::string> lines = readme_block(c.block);
        ASSERT_FALSE(lines.empty()) << "README.md has no block after <!-- checked: " << c.block << " -->";
        ASSERT_FALSE(c.source.empty() || c.printed.empty());
        ASSERT_GT(runs_of(lines), 0) << "the block never runs ./people";
        const auto run = run_block("readme_" + c.block, lines, c.file, c.source);
        EXPECT_EQ(run.status, 0) << joined(lines) << run.output << run.errors;
        EXPECT_EQ(occurrences(run.output, c.printed), runs_of(lines)) << run.output << run.errors;
    }
}

// Example 1 names the line that builds it, written out as SAMPLE01.PAS.
TEST_F(LinkLines, ExampleOnesOwnLineBuildsIt) {
    ASSERT_NO_FATAL_FAILURE(install_as_the_readme_says());
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(fs::path(PROJECT_SOURCE) / "pascal/examples/ex01_create.pas")) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(R"(\s*(fpc .*SAMPLE01\.PAS)( \})?)"))) lines.push_back(match[1]);
    }
    ASSERT_EQ(lines.size(), 1u) << "example 1 names no one line fpc ... SAMPLE01.PAS";
    lines.push_back("./SAMPLE01");
    const auto run = run_block("sample01", lines, "SAMPLE01.PAS", pascal_program());
    EXPECT_EQ(run.status, 0) << joined(lines) << run.output << run.errors;
    EXPECT_NE(run.output.find(pascal_output()), std::string::npos) << run.output << run.errors;
}

TEST_F(LinkLines, TheManualsBuildAndRunAfterAnInstall) {
    ASSERT_NO_FATAL_FAILURE(install_as_the_readme_says());
    // The manual sets up its own way; the README's make-install prefix is
    // the one its set-up lines name too.
    setup_ = manual_block("setup");
    ASSERT_FALSE(setup_.empty());
    struct Case {
        std::string block, file, source, printed;
    };
    std::vector<Case> cases = {{"link c", "people.c", c_program(), "found SMITH\n"},
                               {"link c++", "people.cpp", cxx_program(), "5 records\n"},
                               {"link pascal", "people.pas", pascal_program(), pascal_output()}};
#ifndef ORVANEL_SANITIZED
    // A static libkf built with the sanitizers links only into a program
    // built with them.
    cases.push_back({"link c static", "people.c", c_program(), "found SMITH\n"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE("manual, block " + c.block);
        std::vector<std::string> lines = manual_block(c.block);
        ASSERT_FALSE(lines.empty()) << "the manual has no block @# " << c.block;
        if (runs_of(lines) == 0) lines.push_back("./people");
        const auto run = run_block("manual_" + std::regex_replace(c.block, std::regex(" "), "_"), lines, c.file,
                                   c.source);
        EXPECT_EQ(run.status, 0) << joined(lines) << run.output << run.errors;
        EXPECT_EQ(occurrences(run.output, c.printed), runs_of(lines)) << run.output << run.errors;
    }
}

// With the installation's bin/ on the PATH, man finds its pages there.
TEST_F(LinkLines, ManFindsThePagesThroughThePath) {
    if (!pc::testing::program_available("man")) GTEST_SKIP() << "man is not installed (man-db)";
    ASSERT_NO_FATAL_FAILURE(install_as_the_readme_says());
    setup_ = {"PATH=" + prefix_ + "/bin:$PATH"};
    const auto run = run_block("man", {"man -w manual look examples"}, "empty", "");
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    const std::string pages = prefix_ + "/share/man/man1/";
    EXPECT_EQ(run.output, pages + "manual.1\n" + pages + "look.1\n" + pages + "examples.1\n") << run.errors;

    // The C interface's pages, section 3: a family's other names lead to
    // its page (kf_next to kf_first's), and the page reads as a page with
    // the codes of its call.
    const auto found = run_block("man3", {"man -w 3 kf kf_open kf_next kf_console_open"}, "empty", "");
    EXPECT_EQ(found.status, 0) << found.output << found.errors;
    const std::string pages3 = prefix_ + "/share/man/man3/";
    EXPECT_EQ(found.output, pages3 + "kf.3\n" + pages3 + "kf_open.3\n" + pages3 + "kf_first.3\n" + pages3 +
                                "kf_console_open.3\n")
        << found.errors;
    const auto shown = run_block("man3_shown", {"MANPAGER=cat MANWIDTH=100 man 3 kf_open", "MANPAGER=cat man 3 kf_prev"},
                                 "empty", "");
    EXPECT_EQ(shown.status, 0) << shown.output << shown.errors;
    for (const char *text : {"kf_open - open a keyed file", "KF_E_KEY_NUMBER", "KF_E_EMPTY_FILE", "KF_FIRST(3)", "KF_E_START_OF_KEYS"})
        EXPECT_NE(shown.output.find(text), std::string::npos) << text << "\n" << shown.output << shown.errors;
}

// After an install into a private prefix, bash-completion's own loader
// finds kfutil's completion once the README's set-up lines have run.
TEST_F(LinkLines, BashCompletionFindsKfutilThroughTheReadmesSetUp) {
    const std::string loader = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(loader)) GTEST_SKIP() << "bash-completion is not installed (" << loader << ")";
    ASSERT_NO_FATAL_FAILURE(install_as_the_readme_says());
    const auto run = run_block(
        "completion", {"bash -c '. " + loader + "; _completion_loader kfutil; complete -p kfutil'"}, "empty", "");
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, "complete -F _kfutil kfutil\n") << run.errors;
}

// Installed into /usr/local, the default, nothing need be set: pkg-config
// searches the folder kf.pc lands in by itself.
TEST(DefaultPrefix, NeedsNoPkgConfigPath) {
    int status = 0;
    const std::string searched = pc::testing::output_of("pkg-config --variable pc_path pkg-config", &status);
    ASSERT_EQ(status, 0);
    const std::string kf_pc_folder = "/usr/local/" INSTALL_LIBDIR "/pkgconfig";
    EXPECT_NE((":" + searched + ":").find(":" + kf_pc_folder + ":"), std::string::npos) << searched;
}

}  // namespace
