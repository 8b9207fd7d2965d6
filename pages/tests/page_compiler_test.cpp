// Tests of the page compiler's two passes on the fixture sources: what a good
// book becomes (options, option numbers, line ends, code page, percent signs,
// screens cut from included programs), and the message for every fault.
#include "pages/page_compiler.h"
#include "pages/page_layout.h"
#include "pages/page_source.h"
#include "pages/screen_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ::testing::HasSubstr;

std::string fixture(const std::string& name) { return std::string(PAGES_FIXTURES) + "/" + name; }

struct Compiled {
    std::vector<pages::CompiledPage> pages;
    std::vector<std::string> messages;
};

Compiled compile(const std::vector<std::string>& names, bool actions = false) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(fixture(name));
    pages::Diagnostics diagnostics;
    Compiled result;
    result.pages = pages::compile_page_sources(paths, {actions}, diagnostics);
    result.messages = diagnostics.messages();
    return result;
}

const pages::CompiledPage& page(const Compiled& compiled, int number) {
    for (const pages::CompiledPage& p : compiled.pages) {
        if (p.number == number) return p;
    }
    throw std::runtime_error("no page " + std::to_string(number));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PageCompiler, MenuLinksBecomeOptionsNumberedInOrder) {
    const Compiled book = compile({"menu.pages", "topics.pages"});
    ASSERT_THAT(book.messages, ::testing::IsEmpty());
    ASSERT_EQ(book.pages.size(), 13u);
    for (std::size_t i = 0; i < book.pages.size(); ++i) EXPECT_EQ(book.pages[i].number, int(i));  // ascending

    const pages::CompiledPage& menu = page(book, 0);
    EXPECT_EQ(menu.options, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(menu.screens.size(), 1u);
    // Twelve options: every option number takes two columns. Box drawing is
    // code page 437, "%" is doubled, "@@" is a literal "@", the last line ends
    // with CR alone and the blank lines before the next page are gone.
    EXPECT_EQ(menu.screens[0],
              "\xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbf\r\n"
              "\xb3 The menu \xb3\r\n"
              "\xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9\r\n"
              "\r\n"
              "  0  Topic 1\r\n"
              "  1  Topic 2\r\n"
              "  2  The long topic\r\n"
              "  3  Topic 4\r\n  4  Topic 5\r\n  5  Topic 6\r\n  6  Topic 7\r\n  7  Topic 8\r\n"
              "  8  Topic 9\r\n  9  Topic 10\r\n 10  Topic 11\r\n 11  Topic 12\r\n"
              "\r\n"
              "@ and 100%% of it\r");
}

TEST(PageCompiler, PageOfThreeScreensSharesOneOptionTable) {
    const Compiled book = compile({"menu.pages", "topics.pages"});
    const pages::CompiledPage& long_page = page(book, 3);
    // The menu is linked twice but is one option; numbers take one column.
    EXPECT_EQ(long_page.options, (std::vector<std::int16_t>{0, 1}));
    EXPECT_EQ(long_page.screens, (std::vector<std::string>{
                                     "The first screen of three.\r\nBack to the 0.\r",
                                     "The second screen.\r",
                                     "  The third screen, with a link to 0 again\r\n  and to topic 1.\r"}));
}

// Each option number shown is marked where it stands in the stored text, so
// that the web pages can make it a link: after the menu's "%" pairs, on
// every screen of a page, and once for each time a link is written.
TEST(PageCompiler, MarksTellWhereEachOptionNumberStands) {
    const Compiled book = compile({"menu.pages", "topics.pages"});
    ASSERT_THAT(book.messages, ::testing::IsEmpty());
    for (int number : {0, 3}) {
        const pages::CompiledPage& p = page(book, number);
        ASSERT_EQ(p.marks.size(), p.screens.size()) << "page " << number;
        for (std::size_t s = 0; s < p.screens.size(); ++s) {
            for (const pages::OptionMark& mark : p.marks[s]) {
                const std::string shown = p.screens[s].substr(mark.offset, static_cast<std::size_t>(mark.width));
                const std::string number_text = std::to_string(mark.option);
                EXPECT_EQ(shown, std::string(shown.size() - number_text.size(), ' ') + number_text)
                    << "page " << number << " screen " << s;
            }
        }
    }
    EXPECT_EQ(page(book, 0).marks[0].size(), 12u);
    EXPECT_EQ(page(book, 0).marks[0].back().width, 2);  // " 9" .. "11": two columns
    const pages::CompiledPage& long_page = page(book, 3);
    EXPECT_EQ(long_page.marks[0].size(), 1u);
    EXPECT_TRUE(long_page.marks[1].empty());
    ASSERT_EQ(long_page.marks[2].size(), 2u);
    EXPECT_EQ(long_page.marks[2][0].option, 0);
    EXPECT_EQ(long_page.marks[2][1].option, 1);
    const Compiled action_book = compile({"actions.pages"}, true);
    const pages::CompiledPage& actions = page(action_book, 0);
    ASSERT_EQ(actions.marks[0].size(), 4u);  // "0 look" is linked twice
    EXPECT_EQ(actions.marks[0][3].offset, actions.screens[0].rfind("0 look again"));
}

TEST(PageCompiler, ManualActionsAreTargets997To999) {
    const Compiled book = compile({"actions.pages"}, true);
    ASSERT_THAT(book.messages, ::testing::IsEmpty());
    EXPECT_EQ(page(book, 0).options, (std::vector<std::int16_t>{997, 998, 999}));
    EXPECT_EQ(page(book, 0).screens[0], "0 look  1 examples  2 print  0 look again\r");
}

TEST(PageCompiler, IncludedProgramIsCutIntoScreensOfTwentyLines) {
    const Compiled book = compile({"examples.pages"});
    ASSERT_THAT(book.messages, ::testing::IsEmpty());
    EXPECT_EQ(page(book, 0).options, (std::vector<std::int16_t>{1, 2}));
    const char* programs[] = {"../examples/ex01_hello.pas", "../examples/ex02_count.pas"};
    const std::size_t screens[] = {1, 3};  // 12 lines; 45 lines
    for (int example = 1; example <= 2; ++example) {
        const pages::CompiledPage& p = page(book, example);
        EXPECT_TRUE(p.options.empty());
        ASSERT_EQ(p.screens.size(), screens[example - 1]);
        // What `examples` writes: each text with "%%" expanded, then one LF.
        std::string written;
        for (const std::string& text : p.screens) {
            EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 19);
            written += pages::expand_percent_pairs(text) + "\n";
        }
        std::string expected;
        for (char c : read_file(fixture(programs[example - 1]))) {
            if (c == '\n') expected += '\r';
            expected += c;
        }
        EXPECT_EQ(written, expected) << programs[example - 1];
    }
}

struct FaultCase {
    const char* fixture;
    bool actions;
    const char* where;    // "line" or "line:column" in the fixture, or another file's "name:line"
    const char* message;  // a part of the message
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fixture << ":" << c.where; }

class PageCompilerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PageCompilerFaults, NamesFileLineAndFault) {
    const FaultCase& c = GetParam();
    const Compiled book = compile({c.fixture}, c.actions);
    EXPECT_TRUE(book.pages.empty());
    const std::string where = std::string(c.where).find('.') != std::string::npos
                                  ? fixture(c.where)
                                  : fixture(c.fixture) + ":" + c.where;
    EXPECT_THAT(book.messages, ::testing::Contains(HasSubstr(where + ": " + c.message)));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PageCompilerFaults,
    ::testing::Values(
        FaultCase{"too_many_lines.pages", false, "22", "screen has 21 lines (at most 20"},
        FaultCase{"too_wide.pages", false, "3", "line is 81 columns wide (at most 80)"},
        FaultCase{"record_too_big.pages", false, "1", "screen record of page 000 is 3246 bytes (at most 3000)"},
        FaultCase{"missing_target.pages", false, "2:5", "option leads to page 004, which does not exist"},
        FaultCase{"missing_target.pages", false, "2:16", "option leads to \"nowhere\", which is no page's label"},
        FaultCase{"duplicate_page.pages", false, "5", "page 001 is defined twice (first at "},
        FaultCase{"missing_000.pages", false, "1", "there is no page 000"},
        FaultCase{"bad_character.pages", false, "2:6", "character U+2713 \"✓\" has no printable glyph"},
        FaultCase{"bad_character.pages", false, "3:1", "tab character"},
        FaultCase{"bad_character.pages", false, "4:4", "control character U+001B cannot be shown"},
        FaultCase{"bad_character.pages", false, "5:1", "the action !look exists only in the manual"},
        FaultCase{"bad_character.pages", false, "5:10", "character U+263A"},
        FaultCase{"unreachable.pages", false, "5", "page 002 is not reached from page 000 by any option"},
        FaultCase{"bad_directives.pages", false, "1", "text outside a page"},
        FaultCase{"bad_directives.pages", false, "3", "unknown directive \"@pages\""},
        FaultCase{"bad_directives.pages", false, "4", "@include takes one file name"},
        FaultCase{"bad_directives.pages", false, "5", "expected \"@page NUMBER [LABEL]\""},
        FaultCase{"bad_directives.pages", false, "6", "expected \"@page NUMBER [LABEL]\""},
        FaultCase{"empty_screen.pages", false, "3", "screen 1 of page 000 has no text"},
        FaultCase{"too_many_options.pages", false, "107:1", "a page can have at most 100 options"},
        FaultCase{"include_unterminated.pages", false, "unterminated.txt:3", "the last line has no line end"},
        FaultCase{"include_missing.pages", false, "2", "cannot read the included file"},
        FaultCase{"action_page.pages", true, "3", "page number 997 is out of range 0-996"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        std::string name = std::string(info.param.fixture) + "_" + info.param.where;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(PageCompiler, Page997IsAPageOutsideTheManual) {
    const Compiled book = compile({"action_page.pages"}, false);
    ASSERT_THAT(book.messages, ::testing::IsEmpty());
    EXPECT_EQ(page(book, 0).options, (std::vector<std::int16_t>{997}));
}

}  // namespace

namespace {

// The manual's sources compiled as the build compiles them.
Compiled compile_manual() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(MANUAL_SOURCES)) {
        if (entry.path().extension() == ".pages") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    Compiled result;
    if (paths.empty()) {
        result.messages.push_back("no manual sources in " + std::string(MANUAL_SOURCES));
        return result;
    }
    pages::Diagnostics diagnostics;
    result.pages = pages::compile_page_sources(paths, {true}, diagnostics);
    result.messages = diagnostics.messages();
    return result;
}

// The lines of a stored screen text, "%%" pairs expanded.
std::vector<std::string> screen_lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < screen.size()) {
        std::size_t end = screen.find('\r', start);
        if (end == std::string::npos) end = screen.size();
        lines.push_back(pages::expand_percent_pairs(screen.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

// The manual itself: it compiles, and no line reaches the 80th column, where a
// viewer would move on to the next row before the line end arrives.
TEST(ManualSources, CompileWithTheLastColumnFree) {
    const Compiled manual = compile_manual();
    ASSERT_THAT(manual.messages, ::testing::IsEmpty());
    const std::vector<pages::CompiledPage>& compiled = manual.pages;
    for (const pages::CompiledPage& page : compiled) {
        for (const std::string& screen : page.screens) {
            for (const std::string& line : screen_lines(screen)) {
                EXPECT_LT(line.size(), 80u) << "page " << page.number << ": " << line;
            }
        }
    }
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The page on examples lists both its options as entries of their own, the
// way every menu does, rather than one inside a sentence and the next glued
// to its end.
TEST(ManualSources, ExamplesPageListsEachOptionOnALineOfItsOwn) {
    const Compiled manual = compile_manual();
    ASSERT_THAT(manual.messages, ::testing::IsEmpty());
    const pages::CompiledPage& examples = page(manual, 163);
    ASSERT_EQ(examples.options, (std::vector<std::int16_t>{pages::kActionExamples, 173}));
    const std::vector<std::string> lines = screen_lines(examples.screens.back());
    EXPECT_TRUE(has_line(lines, "   0  Start examples (Esc on its menu brings you back)"));
    EXPECT_TRUE(has_line(lines, "   1  Building a Pascal program"));
    for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("back.   1")));
}

// The status line offers a page's options on every one of its screens
// ("Select an option [0 - n]"), so every screen of a manual page that has
// options shows at least one of them: a reader is never offered numbers
// that are only on another screen.
TEST(ManualSources, EveryScreenOfAPageWithOptionsShowsOne) {
    const Compiled manual = compile_manual();
    ASSERT_THAT(manual.messages, ::testing::IsEmpty());
    for (const pages::CompiledPage& p : manual.pages) {
        if (p.options.empty()) continue;
        for (std::size_t s = 0; s < p.screens.size(); ++s) {
            EXPECT_FALSE(p.marks.at(s).empty()) << "page " << p.number << " screen " << s << " offers options 0 - "
                                                << p.options.size() - 1 << " and shows none";
        }
    }
}

// The status line offers the page's options on each of its screens
// ("[0 - 0]" for the settings), so each screen of the settings page shows
// that option.
TEST(ManualSources, EachScreenOfTheSettingsPageShowsItsOption) {
    const Compiled manual = compile_manual();
    ASSERT_THAT(manual.messages, ::testing::IsEmpty());
    const pages::CompiledPage& settings = page(manual, 169);
    ASSERT_EQ(settings.options.size(), 1u);
    ASSERT_GE(settings.screens.size(), 2u);
    for (std::size_t s = 0; s < settings.screens.size(); ++s) {
        EXPECT_NE(settings.screens[s].find("0  Printing from the manual"), std::string::npos) << "screen " << s;
    }
}

}  // namespace

namespace {

// The examples' menu names each example by its program's Title line, the
// first line of its first screen, under the example's own number: option
// NN leads to page NN, which `examples` writes out as SAMPLEnn.PAS. Option
// 0, which no example can have (page 000 is the menu), leads to the page on
// using the examples.
TEST(ExamplesSource, MenuNumbersEachExampleAsItsPageAndNamesItByItsTitle) {
    const std::filesystem::path source(EXAMPLES_SOURCE);
    if (!std::filesystem::exists(source.parent_path() / "../../pascal/examples")) {
        GTEST_SKIP() << "the example programs are not in this tree";
    }
    pages::Diagnostics diagnostics;
    Compiled examples;
    examples.pages = pages::compile_page_sources({source.string()}, {false}, diagnostics);
    ASSERT_THAT(diagnostics.messages(), ::testing::IsEmpty());
    const pages::CompiledPage& menu = page(examples, 0);
    ASSERT_GE(menu.options.size(), 2u);
    const pages::CompiledPage& using_page = page(examples, menu.options[0]);
    EXPECT_EQ(using_page.screens.at(0).rfind("  Using these examples\r", 0), 0u);
    std::size_t example_pages = 0;
    for (const pages::CompiledPage& p : examples.pages) {
        if (p.screens.at(0).rfind("{ Title: ", 0) == 0) ++example_pages;
    }
    ASSERT_EQ(menu.options.size(), example_pages + 1);
    for (std::size_t option = 1; option < menu.options.size(); ++option) {
        EXPECT_EQ(menu.options[option], static_cast<int>(option)) << "option " << option;
        const std::string& first_screen = page(examples, menu.options[option]).screens.at(0);
        const std::string first_line = first_screen.substr(0, first_screen.find('\r'));
        ASSERT_EQ(first_line.rfind("{ Title: ", 0), 0u) << "page " << menu.options[option];
        const std::string title = first_line.substr(9, first_line.size() - 11);
        const std::string number = std::to_string(option);
        const std::string entry = (number.size() < 2 ? " " : "") + number + "  " + title + "\r";
        EXPECT_NE(menu.screens.at(0).find(entry), std::string::npos) << "option " << option << ": " << entry;
        // The program says which example it is, as the menu numbers it.
        EXPECT_NE(first_screen.find("{ Example " + number + "."), std::string::npos) << "page " << option;
    }
}

}  // namespace
