// Tests of the web manual as pagehtml writes it (the build's docs/html): the
// pages and their links, the actions, the examples' sources as `examples`
// writes them out, and the colours of the style sheet.
#include "pc/palette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path docs(DOCS_HTML);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of a page without its tags: what a reader sees.
std::string visible_text(const std::string& html) {
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
    for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        text = std::regex_replace(text, std::regex(entity), character);
    }
    return text;
}

TEST(WebManual, EveryPageOfTheManualIsAPageAndEveryOptionALinkToAnother) {
    ASSERT_TRUE(fs::exists(docs / "index.html"));
    const std::regex link(R"re(<a class="[^"]*" href="([^"#]+)" data-option="(\d+)">)re");
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(docs)) {
        if (entry.path().extension() != ".html" || !std::regex_match(entry.path().filename().string(),
                                                                      std::regex(R"((index|page-\d{3})\.html)"))) {
            continue;
        }
        ++pages;
        const std::string html = read_file(entry.path());
        for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1];
            EXPECT_TRUE(fs::exists(docs / target)) << entry.path().filename() << " -> " << target;
        }
    }
    EXPECT_GT(pages, 50);
}

TEST(WebManual, MenuShowsItsOptionNumbersAsLinksInTheirCellsAndTheStatusLineOfTheViewer) {
    const std::string menu = read_file(docs / "index.html");
    // Option 0 of the main menu, "About this manual", is page 001.
    EXPECT_THAT(menu, HasSubstr(R"(href="page-001.html" data-option="0">0</a>)"));
    // The actions: look, examples (the examples' site), printing the whole manual.
    EXPECT_THAT(menu, HasSubstr(R"(href="look.html" data-option="11">)"));
    EXPECT_THAT(menu, HasSubstr(R"(href="examples/index.html" data-option="12">)"));
    EXPECT_THAT(menu, HasSubstr(R"(href="print.html" data-option="13">)"));
    const std::string text = visible_text(menu);
    EXPECT_THAT(text, HasSubstr("   0  About this manual: moving around, printing"));
    EXPECT_THAT(text, HasSubstr("\u2502 O R V A N E L      T O O L B O X      M A N U A L \u2502"));
    EXPECT_THAT(text, HasSubstr(" Select an option [0 - 13] : <Esc> - quit or <P> - print"));
    // Each screen is the viewer's 80 x 25.
    const std::string first = menu.substr(0, menu.find("</div>\n</div>"));
    int rows = 0;
    for (std::size_t at = first.find("<div class=\"r\">"); at != std::string::npos;
         at = first.find("<div class=\"r\">", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 25);
}

TEST(WebManual, PagingKeysLeadToTheOtherScreensAndEscBack) {
    const std::string settings = read_file(docs / "page-169.html");
    EXPECT_THAT(settings, HasSubstr(R"(id="screen-0")"));
    EXPECT_THAT(settings, HasSubstr(R"(id="screen-1")"));
    EXPECT_THAT(settings, HasSubstr(R"(href="#screen-1">&lt;PgDn&gt;</a>)"));
    EXPECT_THAT(settings, HasSubstr(R"(href="#screen-0">&lt;PgUp&gt;</a>)"));
    EXPECT_THAT(visible_text(settings), HasSubstr(" Select an option [0 - 0] : <PgDn> : <Esc> - quit or <P> - print"));
    std::smatch back;
    ASSERT_TRUE(std::regex_search(settings, back, std::regex(R"re(href="([^"]+)">&lt;Esc&gt;</a>)re")));
    EXPECT_THAT(read_file(docs / std::string(back[1])), HasSubstr(R"(href="page-169.html")"));
    // The first page is left with <Esc> by ending the program: no link.
    EXPECT_THAT(read_file(docs / "index.html"), Not(HasSubstr("&lt;Esc&gt;</a>")));
}

TEST(WebManual, PrintPageHoldsEveryPageAndTheStyleSheetThePcColours) {
    const std::string whole = read_file(docs / "print.html");
    for (const char* page : {"p000-screen-0", "p169-screen-1", "p160-screen-0"}) {
        EXPECT_THAT(whole, HasSubstr(std::string("id=\"") + page + "\"")) << page;
    }
    const std::string css = read_file(docs / "orvanel.css");
    char rule[64];
    for (int colour = 0; colour < 16; ++colour) {
        std::snprintf(rule, sizeof rule, ".f%d { color: #%06X; }", colour,
                      static_cast<unsigned>(pc::colour_rgb[static_cast<std::size_t>(colour)]));
        EXPECT_THAT(css, HasSubstr(rule));
    }
    EXPECT_THAT(css, HasSubstr(".b1 { background-color: #0000AA; }"));
    EXPECT_TRUE(fs::exists(docs / "look.html"));
}

// The examples' site: option NN is example NN, and its <P> leads to the
// source `examples` would write out, SAMPLEnn.PAS.
TEST(WebExamples, OptionsLeadToTheExamplesWhosePLeadsToTheirSource) {
    const fs::path examples = docs / "examples";
    if (!fs::exists(examples / "index.html")) GTEST_SKIP() << "the example programs are not in this tree";
    const std::string menu = read_file(examples / "index.html");
    EXPECT_THAT(menu, HasSubstr(R"(href="page-013.html" data-option="13">13</a>)"));
    EXPECT_THAT(menu, HasSubstr(R"(href="page-099.html" data-option="0">0</a>)"));
    EXPECT_THAT(visible_text(menu), HasSubstr(" Select an option [0 - 13] : <Esc> - quit     "));
    // Leaving the examples goes back to the manual that started them.
    EXPECT_THAT(menu, HasSubstr(R"(href="../index.html">&lt;Esc&gt;</a>)"));
    EXPECT_THAT(menu, HasSubstr(R"(<body data-page="000" data-options="14">)"));
    const std::string example = read_file(examples / "page-013.html");
    EXPECT_THAT(example, HasSubstr(R"(href="SAMPLE13.PAS">&lt;P&gt;</a>)"));
    EXPECT_THAT(example, HasSubstr(R"(href="index.html">&lt;Esc&gt;</a>)"));
    std::string written = read_file(examples / "SAMPLE13.PAS");
    std::erase(written, '\r');
    EXPECT_EQ(written, read_file(fs::path(PASCAL_EXAMPLES) / "ex13_input_key.pas"));
}

}  // namespace
