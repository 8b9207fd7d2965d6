// examples_test.cpp - every example program in pascal/examples compiles and
// links with fpc against libkf (and libkfconsole where it types keys); those
// that need no keyboard run on a fresh PEOPLE.fil and print exactly their
// expected output; each fits the examples pages and, once written out of
// them as SAMPLEnn.PAS, still compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fpc_run.h"
#include "screens.h"

namespace pascal_tests {
namespace {
namespace fs = std::filesystem;

const std::vector<std::string> example_names = {
#include "example_names.inc"
};

fs::path example_source(const std::string& name) { return pascal_source_dir() / "examples" / (name + ".pas"); }

// "ex07" of "ex07_delete": also the page number's digits.
std::string number_of(const std::string& name) { return name.substr(0, 4); }

fs::path expected_output(const std::string& name) {
    return pascal_source_dir() / "examples" / "expected" / (number_of(name) + ".out");
}

// Example 1 makes PEOPLE.fil; the others work on it. The file-order walk and
// the copy into new keys are shown on a file that examples 7 and 8 have left
// deleted records and notes in.
std::vector<std::string> examples_run_before(const std::string& name) {
    const std::string number = number_of(name);
    std::vector<std::string> before;
    if (number == "ex01") return before;
    before = {"ex01"};
    if (number == "ex09" || number == "ex12") before = {"ex01", "ex07", "ex08"};
    for (std::string& n : before) {
        auto it = std::find_if(example_names.begin(), example_names.end(),
                               [&](const std::string& e) { return number_of(e) == n; });
        n = it == example_names.end() ? n : *it;
    }
    return before;
}

// An example that calls kf_input_key reads the keyboard: it is built and
// linked with the console library here, but run in a terminal of its own
// (input_key_tmux_test.cpp).
bool reads_keyboard(const std::string& name) {
    return read_file(example_source(name)).find("kf_input_") != std::string::npos;
}

class ExampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleTest, CompilesAndPrintsItsExpectedOutput) {
    const std::string name = GetParam();
    const fs::path work = fresh_work_dir(name + "-run");
    const fs::path bin = work / "bin";
    const fs::path files = work / "files";
    fs::create_directories(files);

    RunResult built = compile_pascal(example_source(name), bin);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    if (reads_keyboard(name) || !fs::exists(expected_output(name))) {
        EXPECT_FALSE(fs::exists(expected_output(name))) << name << " reads the keyboard: it cannot be run here";
        return;
    }

    for (const std::string& before : examples_run_before(name)) {
        RunResult b = compile_pascal(example_source(before), bin);
        ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
        RunResult ran = run_program({(bin / before).string()}, files);
        ASSERT_EQ(ran.exit_code, 0) << before << ":\n" << ran.out << ran.err;
    }
    RunResult ran = run_program({(bin / name).string()}, files);
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, read_file(expected_output(name)));
}

TEST_P(ExampleTest, FitsThePagesOfTheExamplesFile) {
    const std::string source = read_file(example_source(GetParam()));
    const std::vector<std::string> lines = source_lines(source);
    ASSERT_FALSE(lines.empty());
    const std::string open = "{ Title: ", close = " }";
    const std::string& first = lines.front();
    ASSERT_TRUE(first.rfind(open, 0) == 0 && first.size() > open.size() + close.size() &&
                first.compare(first.size() - close.size(), close.size(), close) == 0)
        << "first line: " << first;
    EXPECT_LE(first.size() - open.size() - close.size(), 50u) << "title too long";
    EXPECT_EQ(source.find('\r'), std::string::npos) << "line ends are LF alone";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line of 80 would end in the screen's last column, where the
        // cursor wraps before the line end: the screen would show a blank row.
        EXPECT_LE(lines[i].size(), 79u) << "line " << i + 1;
        for (unsigned char c : lines[i]) EXPECT_TRUE(c >= 32 && c < 127) << "line " << i + 1 << ": byte " << int(c);
    }
}

TEST_P(ExampleTest, WrittenOutOfItsPageItCompilesUnchanged) {
    const std::string name = GetParam();
    const std::string source = read_file(example_source(name));
    const std::string written = written_example(cut_into_screens(source));
    std::string source_with_crlf;
    for (char c : source) source_with_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(written, source_with_crlf);

    const fs::path work = fresh_work_dir(name + "-sample");
    const fs::path sample = work / ("SAMPLE" + number_of(name).substr(2) + ".PAS");
    write_file(sample, written);
    RunResult built = compile_pascal(sample, work);
    EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(example_names),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The page compiler and the viewer between them keep every byte: a "%"
// survives, screen boundaries fall every 20 lines, and the LF after each
// screen completes its last line's CR LF.
TEST(ScreensTest, CutAndWrittenOutKeepTheText) {
    std::string source;
    for (int i = 1; i <= 41; ++i) source += "line " + std::to_string(i) + (i == 7 ? " 100% and %%" : "") + "\n";
    const std::vector<std::string> screens = cut_into_screens(source);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[2], "line 41\r");
    EXPECT_NE(screens[0].find("line 7 100%% and %%%%\r\nline 8"), std::string::npos);
    EXPECT_EQ(screens[0].substr(screens[0].size() - 10), "\r\nline 20\r");
    const std::string written = written_example(screens);
    EXPECT_NE(written.find("line 20\r\nline 21\r\n"), std::string::npos);
    EXPECT_NE(written.find("line 7 100% and %%\r\n"), std::string::npos);
    EXPECT_EQ(written.substr(written.size() - 9), "line 41\r\n");
}

}  // namespace
}  // namespace pascal_tests
