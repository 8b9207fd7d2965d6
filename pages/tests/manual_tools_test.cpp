// Holds the manual's pages on the tools to the tools as built: what kfutil
// prints and returns, the list of its commands, the settings the programs
// read, and what `make install` installs.
//
// In the sources, the blocks between a line "@# NAME" and "@# end" mark what
// is checked:
//   kfutil       "@# >" calls (manual_calls.h) make files in a fresh folder;
//                each screen line "$ kfutil ARGS" is run there, and the
//                screen lines right below it, up to a blank line or the next
//                directive, are what it prints (standard output and error),
//                compared word for word, so that a page may wrap a long
//                line. It must end with status 0, or with N when an
//                "@# status N" line follows.
//   subcommands  lines "kfutil COMMAND ...": the commands kfutil --help lists.
//   settings     lines that begin, two columns in, with a variable's name:
//                the environment variables the programs read.
//   installed    lines that begin with paths under the prefix, separated by
//                ", ": the files `cmake --install --strip` (make install)
//                puts there; its programs and shared libraries stripped. A
//                path ending in "/" is a folder and all that is in it.
#include "manual_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct SourceLine {
    std::string where;
    std::string text;
};

// The lines of every block "@# name" ... "@# end" of the manual, in order.
std::vector<std::vector<SourceLine>> blocks_named(const std::string& name) {
    std::vector<std::vector<SourceLine>> blocks;
    for (const fs::path& source : manual::manual_source_paths()) {
        std::ifstream in(source);
        bool open = false;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line == "@# " + name) {
                blocks.emplace_back();
                open = true;
                continue;
            }
            if (line.rfind("@# end", 0) == 0) open = false;
            if (open) blocks.back().push_back({source.filename().string() + ":" + std::to_string(number), line});
        }
    }
    return blocks;
}

// The first group of `shape` in every line of the blocks "@# name" that
// matches it whole.
std::set<std::string> names_in_blocks(const std::string& name, const std::regex& shape) {
    std::set<std::string> names;
    for (const auto& block : blocks_named(name)) {
        for (const SourceLine& line : block) {
            std::smatch match;
            if (std::regex_match(line.text, match, shape)) names.insert(match[1]);
        }
    }
    return names;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun run_command(const std::string& command) {
    const int raw = std::system((command + " > command.out 2>&1").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file("command.out")};
}

#ifdef KFUTIL

struct KfutilCommand {
    std::string where;
    std::string arguments;
    std::string shown;  // the lines below it, joined
    int status = 0;
};

// One kfutil block as set-up calls and commands, in the order they come.
struct KfutilStep {
    std::optional<manual::Call> call;
    std::optional<KfutilCommand> command;
};

std::vector<KfutilStep> read_kfutil_block(const std::vector<SourceLine>& block, std::vector<std::string>& faults) {
    std::vector<KfutilStep> steps;
    bool in_output = false;
    for (const SourceLine& line : block) {
        const std::string& text = line.text;
        std::smatch match;
        if (std::regex_match(text, match, std::regex(R"(@# status ([0-9]+))"))) {
            if (steps.empty() || !steps.back().command) faults.push_back(line.where + ": a status without a command");
            else steps.back().command->status = std::stoi(match[1]);
            in_output = false;
            continue;
        }
        if (text.rfind("@# >", 0) == 0) {
            manual::Call call;
            if (!manual::parse_call(*manual::call_text(text), line.where, call)) {
                faults.push_back(line.where + ": cannot read this call: " + text);
            }
            steps.push_back({call, std::nullopt});
            in_output = false;
            continue;
        }
        if (text.rfind('@', 0) == 0 || text.find_first_not_of(' ') == std::string::npos) {
            in_output = false;
            continue;
        }
        if (std::regex_match(text, match, std::regex(R"(\s*\$ kfutil (.*))"))) {
            steps.push_back({std::nullopt, KfutilCommand{line.where, match[1], "", 0}});
            in_output = true;
            continue;
        }
        if (in_output) steps.back().command->shown += text + "\n";
    }
    return steps;
}

TEST(ManualKfutil, EveryCommandPrintsWhatThePageShows) {
    const auto blocks = blocks_named("kfutil");
    ASSERT_FALSE(blocks.empty());
    for (const auto& block : blocks) {
        std::vector<std::string> faults;
        const std::vector<KfutilStep> steps = read_kfutil_block(block, faults);
        ASSERT_THAT(faults, ::testing::IsEmpty());
        manual::ScratchDirectory directory;
        manual::Session session;
        for (const KfutilStep& step : steps) {
            if (step.call) {
                ASSERT_EQ(session.check(*step.call), "");
                continue;
            }
            const KfutilCommand& command = *step.command;
            const CommandRun run = run_command(std::string("'") + KFUTIL + "' " + command.arguments);
            EXPECT_EQ(run.status, command.status) << command.where << ": kfutil " << command.arguments;
            EXPECT_EQ(words_of(run.output), words_of(command.shown))
                << command.where << ": kfutil " << command.arguments << " prints\n" << run.output;
        }
    }
}

TEST(ManualKfutil, NamesEveryCommandOfItsHelp) {
    const std::set<std::string> named = names_in_blocks("subcommands", std::regex(R"(\s*kfutil (\w+)\b.*)"));
    manual::ScratchDirectory directory;
    const CommandRun help = run_command(std::string("'") + KFUTIL + "' --help");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> listed;
    std::istringstream lines(help.output.substr(help.output.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(R"(  (\w+)\s+\S.*)"))) listed.insert(match[1]);
    }
    ASSERT_FALSE(listed.empty()) << help.output;
    EXPECT_EQ(named, listed);
}

#endif

// Every getenv of the programs' sources (tests and the test backend aside),
// by the name it asks for: written out, or a constant that holds it.
std::set<std::string> variables_the_programs_read() {
    std::vector<std::string> texts;
    for (const char* folder : {"engine", "pc", "console", "viewer", "rekey", "look", "kfutil"}) {
        const fs::path root = fs::path(PROJECT_SOURCE) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = entry.path().string();
            if (path.find("/tests/") != std::string::npos || path.find("/testing/") != std::string::npos ||
                path.find("/headless/") != std::string::npos)
                continue;  // test code and the test backend are not the programs
            const std::string extension = entry.path().extension().string();
            if (extension == ".cpp" || extension == ".h" || extension == ".c") texts.push_back(read_file(entry.path()));
        }
    }
    std::set<std::string> names;
    const std::regex call(R"re(getenv\(\s*("([A-Z][A-Z0-9_]*)"|[A-Za-z_]\w*)\s*\))re");
    // Reads through an environment lookup (pc/terminal/terminal_profile.h),
    // which takes the name written out.
    const std::regex lookup(R"re(\b(?:env|lookup)\(\s*"([A-Z][A-Z0-9_]*)"\s*\))re");
    for (const std::string& text : texts) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), lookup); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
    }
    for (const std::string& text : texts) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            if ((*it)[2].matched) {
                names.insert((*it)[2]);
                continue;
            }
            const std::regex constant(R"(\b)" + (*it)[1].str() + R"re(\s*=\s*"([A-Z][A-Z0-9_]*)")re");
            std::string found;
            for (const std::string& other : texts) {
                std::smatch match;
                if (std::regex_search(other, match, constant)) found = match[1];
            }
            EXPECT_NE(found, "") << "which variable does getenv(" << (*it)[1] << ") read?";
            if (!found.empty()) names.insert(found);
        }
    }
    names.erase("PATH");  // the system's search path, not a setting of ours
    return names;
}

TEST(ManualSettings, NamesEveryVariableTheProgramsRead) {
    const std::set<std::string> named = names_in_blocks("settings", std::regex(R"(  ([A-Z][A-Z0-9_]+)\s.*)"));
    const std::set<std::string> read = variables_the_programs_read();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(named, read);
}

TEST(ManualInstall, ListsWhatTheInstallationHolds) {
    std::set<std::string> named;
    for (const auto& block : blocks_named("installed")) {
        for (const SourceLine& line : block) {
            std::smatch match;
            std::string rest = line.text;
            while (std::regex_search(rest, match, std::regex(R"(^\s*([a-z]+/[\w./-]+)(,)?)"))) {
                named.insert(match[1]);
                if (!match[2].matched) break;
                rest = match.suffix();
            }
        }
    }
    ASSERT_FALSE(named.empty());
    manual::ScratchDirectory directory;
    // As `make install` installs: stripped.
    const CommandRun install = run_command(std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_TREE +
                                           "' --strip --prefix '" + (directory.path() / "prefix").string() + "'");
    ASSERT_EQ(install.status, 0) << install.output;
    std::set<std::string> installed;
    const fs::path prefix = directory.path() / "prefix";
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (entry.is_directory()) continue;
        // A shared library's versioned names come with it.
        std::string path = std::regex_replace(fs::relative(entry.path(), prefix).string(),
                                              std::regex(R"((\.so)(\.[0-9]+)+$)"), "$1");
        // A folder the list names ("share/doc/orvanel/html/") stands for
        // every file in it.
        for (const std::string& name : named) {
            if (name.back() == '/' && path.rfind(name, 0) == 0) path = name;
        }
        installed.insert(path);
        // Programs and shared libraries carry no symbol table and no
        // debugging sections (a static library keeps its symbols: it is
        // linked with them).
        if (entry.is_symlink() || read_file(entry.path()).rfind("\x7f" "ELF", 0) != 0) continue;
        const CommandRun sections = run_command("readelf -S --wide '" + entry.path().string() + "'");
        ASSERT_EQ(sections.status, 0) << sections.output;
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << entry.path() << " is not stripped";
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << entry.path() << " is not stripped";
    }
    EXPECT_EQ(named, installed);
    // Every program comes with its manual page.
    for (const std::string& path : installed) {
        if (path.rfind("bin/", 0) == 0) {
            EXPECT_EQ(installed.count("share/man/man1/" + path.substr(4) + ".1"), 1u) << path << " has no manual page";
        }
    }
}

}  // namespace
