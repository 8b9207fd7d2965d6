// Tests of pagec and the page files it writes, read back through the engine
// the way the viewers read them: pages found by key, screens followed along
// the continuation chain, the option table the same on every screen, and an
// example written out as `examples` writes it equal to the program's source.
#include "kf.h"
#include "pages/screen_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Binary mode keeps every "\r", which the comparisons below depend on. A file that cannot be
// opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A status of -1 stands for a run without an ordinary exit code, so it can match neither the 0 nor
// the 1 the tests expect.
struct PagecRun {
    int status = -1;
    std::string errors;
};

// The arguments go to the shell as they stand, so callers put single quotes around each path
// themselves. The error output stays behind in `scratch` as pagec.err, overwritten by the next
// run.
PagecRun run_pagec(const std::string& arguments, const fs::path& scratch) {
    const fs::path errors = scratch / "pagec.err";
    const std::string command = std::string("'") + PAGEC + "' " + arguments + " 2> '" + errors.string() + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as
    // 256, and WEXITSTATUS turns it back into 1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(errors)};
}

// A page as the viewers see it: every screen record of its chain.
struct ReadPage {
    // In chain order: the record found by key comes first, its continuations after it. Empty when
    // the key finds nothing.
    std::vector<pages::ScreenRecord> screens;
};

// Reads page `number` of the open page file `handle`; fails the test when a
// record is not a screen record.
ReadPage read_page(std::int16_t handle, int number) {
    ReadPage page;
    char buffer[pages::kMaxRecordBytes];
    const std::string key = pages::page_key(number);
    std::int16_t length = kf_find(handle, buffer, key.c_str());
    while (length > 0) {
        EXPECT_LE(length, pages::kMaxRecordBytes);
        auto record = pages::decode_screen_record(std::string_view(buffer, length));
        EXPECT_TRUE(record.has_value()) << "page " << key;
        // A failed EXPECT does not end the function, so the loop must stop here before `record` is
        // dereferenced. Screens read so far are still returned.
        if (!record) break;
        page.screens.push_back(*record);
        length = kf_next_continuation(handle, buffer);
    }
    return page;
}

// Every page of a page file in key order, as `manual` walks it to print.
std::map<int, ReadPage> read_all_pages(const std::string& path) {
    // Works in two passes over one handle: the walk in key order only notes the page numbers, and
    // the chains are followed once it has ended, so no kf_find comes between two kf_next calls.
    std::map<int, ReadPage> book;
    const std::int16_t handle = kf_open(path.c_str(), 0, 0);
    EXPECT_NE(handle, 0) << path << ": kf_error " << kf_error;
    // ASSERT macros need a function returning void, so a failed open is reported by the EXPECT
    // above and gives an empty book, which the callers' own checks then reject.
    if (!handle) return book;
    char buffer[pages::kMaxRecordBytes];
    for (std::int16_t length = kf_first(handle, buffer); length > 0; length = kf_next(handle, buffer)) {
        auto record = pages::decode_screen_record(std::string_view(buffer, length));
        EXPECT_TRUE(record.has_value());
        if (!record) continue;
        // The walk must meet a page once, however many screens it has: if continuation records
        // turned up here too, a page of three screens would fail this check.
        EXPECT_FALSE(book.count(record->page)) << "page " << record->page << " twice in key order";
        book[record->page] = {};
    }
    // The loop ends on any length that is not positive, be it the end or an error; kf_error tells
    // them apart and is checked before read_page calls the engine again.
    EXPECT_EQ(kf_error, KF_E_END_OF_KEYS);
    for (auto& [number, page] : book) page = read_page(handle, number);
    kf_close(handle);
    return book;
}

// GoogleTest makes a new fixture object for each test, so each has a directory of its own and no
// output of another test can be mistaken for its own.
class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pagec-test-XXXXXX";
        scratch_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(scratch_); }
    std::string fixture(const std::string& name) const { return std::string(PAGES_FIXTURES) + "/" + name; }
    fs::path scratch_;
};

using PageFile = ScratchDirectory;

TEST_F(PageFile, ExamplesWrittenOutAreTheirProgramsSource) {
    const fs::path out = scratch_ / "examples.fil";
    const fs::path dep = scratch_ / "examples.d";
    const PagecRun run = run_pagec("--depfile '" + dep.string() + "' -o '" + out.string() + "' '" +
                                       fixture("examples.pages") + "'",
                                   scratch_);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::map<int, ReadPage> book = read_all_pages(out.string());
    // Page 0, the menu, and one page for each of the two programs.
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book.at(0).screens.at(0).options, (std::vector<std::int16_t>{1, 2}));
    const std::map<int, std::string> programs = {{1, "ex01_hello.pas"}, {2, "ex02_count.pas"}};
    for (const auto& [number, name] : programs) {
        const ReadPage& page = book.at(number);
        std::string written;  // what `examples` writes as SAMPLEnn.PAS
        for (const pages::ScreenRecord& screen : page.screens) {
            EXPECT_EQ(screen.page, number);
            EXPECT_TRUE(screen.options.empty());
            // A screen's text ends in "\r" without its "\n", so the added "\n" completes the line
            // ending and joins the screens without a gap. Doubled percent signs become single ones
            // first, as the source has them.
            written += pages::expand_percent_pairs(screen.text) + "\n";
        }
        // The source is expected to have bare "\n" endings: "a\nb\n" becomes "a\r\nb\r\n", the
        // form of the text put together above.
        std::string source_with_crlf;
        for (char c : read_file(std::string(PAGES_FIXTURES) + "/../examples/" + name)) {
            if (c == '\n') source_with_crlf += '\r';
            source_with_crlf += c;
        }
        EXPECT_EQ(written, source_with_crlf) << name;
    }
    // The second program fills three screens, so the comparison above also covers the joins
    // between screens.
    EXPECT_EQ(book.at(2).screens.size(), 3u);
    // The build depends on the source and every program it includes.
    const std::string depends = read_file(dep);
    EXPECT_THAT(depends, HasSubstr("examples.fil:"));
    EXPECT_THAT(depends, HasSubstr("ex01_hello.pas"));
    EXPECT_THAT(depends, HasSubstr("ex02_count.pas"));
}

// Two sources given in one run end up in a single page file.
TEST_F(PageFile, EveryScreenOfAPageCarriesItsKeyAndOptions) {
    const fs::path out = scratch_ / "menu.fil";
    const PagecRun run = run_pagec("-o '" + out.string() + "' '" + fixture("menu.pages") + "' '" +
                                       fixture("topics.pages") + "'",
                                   scratch_);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::map<int, ReadPage> book = read_all_pages(out.string());
    ASSERT_EQ(book.size(), 13u);
    const ReadPage& long_page = book.at(3);
    ASSERT_EQ(long_page.screens.size(), 3u);
    for (const pages::ScreenRecord& screen : long_page.screens) {
        EXPECT_EQ(screen.page, 3);
        EXPECT_EQ(screen.options, (std::vector<std::int16_t>{0, 1}));
    }
    EXPECT_EQ(long_page.screens[2].text, "  The third screen, with a link to 0 again\r\n  and to topic 1.\r");
    EXPECT_EQ(book.at(0).screens.at(0).options.size(), 12u);
}

TEST_F(PageFile, AFaultyBuildLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path out = scratch_ / "book.fil";
    { std::ofstream(out) << "the previous page file"; }
    const PagecRun run = run_pagec("-o '" + out.string() + "' '" + fixture("too_wide.pages") + "'", scratch_);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, HasSubstr(fixture("too_wide.pages") + ":3: line is 81 columns wide"));
    EXPECT_EQ(read_file(out), "the previous page file");
    // pagec.err comes from run_pagec itself; anything else beside book.fil would be a leftover of
    // the failed build.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch_)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("book.fil", "pagec.err"));

    // With no earlier file to keep, a failed build must not create one.
    const fs::path fresh = scratch_ / "fresh.fil";
    EXPECT_EQ(run_pagec("-o '" + fresh.string() + "' '" + fixture("missing_000.pages") + "'", scratch_).status, 1);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(PageFile, AGoodBuildReplacesTheOldFile) {
    const fs::path out = scratch_ / "book.fil";
    { std::ofstream(out) << "the previous page file"; }
    ASSERT_EQ(run_pagec("-o '" + out.string() + "' '" + fixture("actions.pages") + "' --actions", scratch_).status, 0);
    const std::map<int, ReadPage> book = read_all_pages(out.string());
    ASSERT_EQ(book.size(), 1u);
    // The book holds page 0 alone, so with --actions these three targets are accepted although no
    // page has their numbers.
    EXPECT_EQ(book.at(0).screens.at(0).options, (std::vector<std::int16_t>{997, 998, 999}));
}

// The page files the build made, beside the programs.
class BuiltPageFile : public ::testing::TestWithParam<const char*> {};

// A short name for a built page file: the engine takes names of at most 59
// characters, which an absolute path into a build tree may pass.
std::string built_file(const char* name) {
    // The result depends on the working directory: /a/build/pages/x.fil becomes pages/x.fil when
    // the test runs in /a/build.
    return fs::relative(fs::path(PAGE_FILES_DIR) / name).string();
}

TEST_P(BuiltPageFile, EveryOptionLeadsToAPageOrAnAction) {
    const std::string path = built_file(GetParam());
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not built in this tree";
    // Only the manual may use action numbers; in examples.fil a target in that same range must be
    // an existing page.
    const bool manual = std::string(GetParam()) == "manualp.fil";
    const std::map<int, ReadPage> book = read_all_pages(path);
    ASSERT_TRUE(book.count(0));
    for (const auto& [number, page] : book) {
        ASSERT_FALSE(page.screens.empty()) << number;
        for (const pages::ScreenRecord& screen : page.screens) {
            EXPECT_EQ(screen.options, page.screens[0].options) << "page " << number;
            for (std::int16_t target : screen.options) {
                const bool action = manual && target >= pages::kFirstAction && target <= pages::kHighestPageNumber;
                EXPECT_TRUE(action || book.count(target)) << "page " << number << " leads to " << target;
            }
        }
    }
}

#ifdef KFUTIL
// Compiled only when the build defines KFUTIL. The check's normal output is discarded, and its
// exit status alone decides.
TEST_P(BuiltPageFile, PassesTheStructureCheck) {
    const std::string path = built_file(GetParam());
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not built in this tree";
    const std::string command = std::string("'") + KFUTIL + "' check '" + path + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

// Test names may not contain a dot, so the first seven characters serve as suffixes: "manualp" and
// "example". Another file added here needs a different beginning, as the names must be unique.
INSTANTIATE_TEST_SUITE_P(Built, BuiltPageFile, ::testing::Values("manualp.fil", "examples.fil"),
                         [](const auto& info) { return std::string(info.param).substr(0, 7); });

}  // namespace
