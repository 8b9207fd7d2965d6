// Runs the examples of the manual through the engine, so that what the
// manual says a call returns is what the engine returns; and holds the table
// of error codes, the complete C program of the manual and the C++ programs
// of the pages on kf.hpp to the library.
//
// In the manual's sources an example is a block of screen text between the
// comment lines "@# run" and "@# end". Every line of it that holds "->" is a
// call and its outcome (manual_calls.h), which the test makes and compares;
// other lines are the example's prose. A line "@# > call -> ..." inside a
// block is a call the reader does not see (set-up). Each block runs in a
// fresh directory of its own.
#include "kf.h"
#include "kf_console.h"
#include "manual_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;
using manual::Call;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Example {
    std::string where;
    std::vector<Call> calls;
};

std::vector<Example> read_examples(std::vector<std::string>& faults) {
    std::vector<Example> examples;
    for (const fs::path& source : manual::manual_source_paths()) {
        std::ifstream in(source);
        std::string line;
        int number = 0;
        Example* open = nullptr;
        while (std::getline(in, line)) {
            ++number;
            const std::string where = source.filename().string() + ":" + std::to_string(number);
            if (line.rfind("@# run", 0) == 0) {
                examples.push_back({where, {}});
                open = &examples.back();
                continue;
            }
            if (!open) continue;
            if (line.rfind("@# end", 0) == 0) {
                if (open->calls.empty()) faults.push_back(where + ": an example without calls");
                open = nullptr;
                continue;
            }
            const std::optional<std::string> text = manual::call_text(line);
            if (!text || text->find("->") == std::string::npos) continue;
            if (std::regex_search(*text, std::regex(R"(\\0[0-7])"))) {
                faults.push_back(where + ": \\0 before a digit is an octal escape in C: " + *text);
                continue;
            }
            Call call;
            if (!manual::parse_call(*text, where, call)) {
                faults.push_back(where + ": cannot read this call: " + *text);
                continue;
            }
            open->calls.push_back(std::move(call));
        }
        if (open) faults.push_back(open->where + ": an example without \"@# end\"");
    }
    return examples;
}

TEST(ManualExamples, EveryStatedResultIsWhatTheEngineReturns) {
    std::vector<std::string> faults;
    const std::vector<Example> examples = read_examples(faults);
    EXPECT_THAT(faults, ::testing::IsEmpty());
    ASSERT_FALSE(examples.empty());
    for (const Example& example : examples) {
        manual::ScratchDirectory directory;
        manual::Session session;
        for (const Call& call : example.calls) EXPECT_EQ(session.check(call), "");
    }
}

// The table of error codes: the lines between "@# codes" and "@# end" name
// each code and its constant. Every code the engine has is listed, under the
// name kf_strerror gives it, the console library's code 70 among them.
TEST(ManualErrorTable, ListsEveryCodeUnderItsName) {
    std::map<int, std::string> listed;
    for (const fs::path& source : manual::manual_source_paths()) {
        std::ifstream in(source);
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("@# codes", 0) == 0) open = true;
            if (line.rfind("@# end", 0) == 0) open = false;
            std::smatch match;
            if (open && std::regex_match(line, match, std::regex(R"(^\s*([0-9]+)(\+k)?\s+(KF_\w+)\s.*)"))) {
                listed[std::stoi(match[1])] = match[3];
            }
        }
    }
    for (int code = 0; code < 100; ++code) {
        const std::string message = kf_strerror(static_cast<std::int16_t>(code));
        const bool duplicate_family = (code > 30 && code < 40) || (code > 40 && code < 50) || (code > 50 && code < 60);
        if (message == "unknown error code" || duplicate_family) {
            EXPECT_FALSE(listed.count(code)) << code;
            continue;
        }
        ASSERT_TRUE(listed.count(code)) << "code " << code << " is missing: " << message;
        EXPECT_EQ(message.substr(0, message.find(':')), listed[code]) << code;
    }
    // The page on the globals quotes this message.
    EXPECT_STREQ(kf_strerror(KF_E_NOT_FOUND), "KF_E_NOT_FOUND: key not found");
}

// The complete C program of the page on building: the lines between
// "@# program c" and "@# end", compiled against the library and run twice
// (the second run finds the file already made).
TEST(ManualCProgram, CompilesAndPrintsWhatThePageSays) {
    std::string program;
    for (const fs::path& source : manual::manual_source_paths()) {
        std::ifstream in(source);
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (line == "@# program c") {
                open = true;
                continue;
            }
            if (line.rfind("@# end", 0) == 0) open = false;
            if (open) program += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
        }
    }
    ASSERT_FALSE(program.empty());
    manual::ScratchDirectory directory;
    std::ofstream("people.c") << program;
    const std::string compile = std::string(C_COMPILER) + " " + PROGRAM_FLAGS + " -Wall -Werror -o people people.c '-I" +
                                KF_INCLUDE_DIR + "' '" + KF_STATIC + "' 2> compile.err";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(std::system("./people > people.out"), 0);
        std::ifstream out("people.out");
        std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, "found SMITH\n") << "run " << run;
    }
}

// The C++ programs of the pages on kf.hpp: each "@# program c++ NAME" block
// compiled with every warning an error, run in one folder in the order of
// the pages (the first makes the file the others use), and what it prints
// compared with its "@# prints NAME" block.
TEST(ManualCxxPrograms, CompileWithoutWarningsAndPrintWhatThePagesSay) {
    struct Program {
        std::string name, source, prints;
    };
    std::vector<Program> programs;
    for (const fs::path& source : manual::manual_source_paths()) {
        std::ifstream in(source);
        std::string* open = nullptr;
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_match(line, match, std::regex(R"(@# program c\+\+ (\w+))"))) {
                programs.push_back({match[1], "", ""});
                open = &programs.back().source;
            } else if (std::regex_match(line, match, std::regex(R"(@# prints (\w+))"))) {
                ASSERT_TRUE(!programs.empty() && programs.back().name == match[1]) << line;
                open = &programs.back().prints;
            } else if (line.rfind("@# end", 0) == 0) {
                open = nullptr;
            } else if (open && line.rfind("@", 0) != 0) {
                *open += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
            }
        }
    }
    ASSERT_GE(programs.size(), 6u);
    manual::ScratchDirectory directory;
    for (const Program& p : programs) {
        SCOPED_TRACE("program " + p.name);
        std::ofstream(p.name + ".cpp") << p.source;
        const std::string compile = std::string(CXX_COMPILER) + " -std=c++20 " + PROGRAM_FLAGS +
                                    " -Wall -Wextra -Werror -Wconversion -o " + p.name + " " + p.name + ".cpp '-I" +
                                    KF_INCLUDE_DIR + "' '" + KF_STATIC + "' 2> " + p.name + ".err";
        ASSERT_EQ(std::system(compile.c_str()), 0) << compile << "\n" << read_text(p.name + ".err");
        ASSERT_EQ(std::system(("./" + p.name + " > " + p.name + ".out 2>&1").c_str()), 0) << read_text(p.name + ".out");
        EXPECT_EQ(read_text(p.name + ".out"), p.prints);
    }
}

}  // namespace
