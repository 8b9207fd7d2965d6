// The web manual read in headless Chromium as a reader would: the page
// file's menu opens, the viewer's keys choose options and go back, an entry
// is clicked through two levels, <PgDn> and <Esc> lead where the viewer's
// keys would, and a screenshot shows the
// screen in the PC's colours at the cells where the viewer puts them.
// Skipped, saying why, where Chromium or the DejaVu fonts are missing or
// Chromium cannot start.
#include "chromium_session.h"
#include "pc/palette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The browser on the PATH, or empty.
std::string find_chromium() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path candidate = fs::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
    }
    return "";
}

constexpr const char* monospace_font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

int channel_distance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {16, 8, 0}) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

// Where the cells of the first screen lie in the window.
struct Grid {
    double left = 0, top = 0, cell_width = 0, cell_height = 0;
};

class CellPicture {
public:
    CellPicture(const web_test::Picture& picture, const Grid& grid) : picture_(picture), grid_(grid) {}

    // The colour in the middle of a cell (1-based column and row): a blank
    // cell shows its background there.
    std::uint32_t middle(int column, int row) const {
        return picture_.at(static_cast<int>(grid_.left + (column - 0.5) * grid_.cell_width),
                           static_cast<int>(grid_.top + (row - 0.5) * grid_.cell_height));
    }
    // Whether the cell draws a glyph in `colour` over `background`: some
    // pixel inside it stands clearly off the background and nearer the
    // glyph's colour (a thin stroke is smoothed into its background).
    bool shows(int column, int row, std::uint32_t colour, std::uint32_t background) const {
        const int x0 = static_cast<int>(grid_.left + (column - 1) * grid_.cell_width) + 1;
        const int y0 = static_cast<int>(grid_.top + (row - 1) * grid_.cell_height) + 1;
        for (int y = y0; y < y0 + static_cast<int>(grid_.cell_height) - 2; ++y) {
            for (int x = x0; x < x0 + static_cast<int>(grid_.cell_width) - 2; ++x) {
                const std::uint32_t pixel = picture_.at(x, y);
                if (channel_distance(pixel, background) > tolerance &&
                    channel_distance(pixel, colour) < channel_distance(pixel, background)) {
                    return true;
                }
            }
        }
        return false;
    }
    static constexpr int tolerance = 40;  // glyph edges are smoothed

private:
    const web_test::Picture& picture_;
    Grid grid_;
};

std::string text_of(const std::optional<nlohmann::json>& value) {
    return value && value->is_string() ? value->get<std::string>() : std::string("(none)");
}

// Clicks the link on the first screen whose row holds `entry`; returns its href.
std::string click_entry(web_test::ChromiumSession& chrome, const std::string& entry) {
    return text_of(chrome.evaluate(
        "(() => { for (const row of document.querySelectorAll('#screen-0 .r')) {"
        "  if (!row.textContent.includes(" + nlohmann::json(entry).dump() + ")) continue;"
        "  const link = row.querySelector('a[data-option]'); if (!link) return null;"
        "  const href = link.getAttribute('href'); link.click(); return href; } return null; })()"));
}

// A file:// address of a path, bytes a URL may not hold as they stand
// (the blank of a path such as "my clone") written as %XX.
std::string file_url(const fs::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

TEST(WebManualInChromium, MenuLeadsToTheSettingsWhoseScreenShowsInThePcColours) {
    const fs::path docs(DOCS_HTML);
    ASSERT_TRUE(fs::exists(docs / "index.html")) << docs << " holds no web manual: the docs target builds it";
    const std::string browser = find_chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed (scripts/packages/test.txt lists it)";
    if (!fs::exists(monospace_font)) GTEST_SKIP() << "fonts-dejavu-core is not installed: no " << monospace_font;

    char profile_template[] = "/tmp/orvanel-chromium-XXXXXX";
    ASSERT_NE(mkdtemp(profile_template), nullptr);
    const fs::path profile(profile_template);
    {
        web_test::ChromiumSession chrome(browser, profile);
        if (!chrome.ok()) GTEST_SKIP() << "Chromium cannot start here: " << chrome.failure();
        chrome.set_viewport(800, 540);
        ASSERT_TRUE(chrome.navigate(file_url(fs::absolute(docs / "index.html")))) << chrome.failure();

        // The page file's first page, its menu.
        EXPECT_EQ(text_of(chrome.evaluate("document.body.dataset.page")), "000");
        EXPECT_THAT(text_of(chrome.evaluate("document.getElementById('screen-0').innerText")),
                    HasSubstr("Main menu: type the number of a chapter."));

        // The viewer's keys: 9 chooses the tools at once (the menu has 14
        // options, so only 1 can begin a longer number), Esc comes back, 1
        // and 2 choose option 12, the examples, whose Esc leads back here.
        chrome.press("9");
        ASSERT_TRUE(chrome.wait_for_location("page-160.html")) << chrome.failure();
        chrome.press("Escape");
        ASSERT_TRUE(chrome.wait_for_location("index.html")) << chrome.failure();
        chrome.press("1");
        chrome.press("2");
        ASSERT_TRUE(chrome.wait_for_location("examples/index.html")) << chrome.failure();
        chrome.press("Escape");
        ASSERT_TRUE(chrome.wait_for_location("/html/index.html")) << chrome.failure();

        // Two entries followed, as a reader clicks them.
        EXPECT_EQ(click_entry(chrome, "The tools: rekey, look"), "page-160.html");
        ASSERT_TRUE(chrome.wait_for_location("page-160.html")) << chrome.failure();
        EXPECT_EQ(click_entry(chrome, "Settings: the printer"), "page-169.html");
        ASSERT_TRUE(chrome.wait_for_location("page-169.html")) << chrome.failure();
        EXPECT_EQ(text_of(chrome.evaluate("document.body.dataset.page")), "169");

        // The screen as the viewer draws it.
        const auto geometry = chrome.evaluate(
            "(() => { const s = document.getElementById('screen-0').getBoundingClientRect();"
            "  const r = document.querySelector('#screen-0 .r').getBoundingClientRect();"
            "  return [s.left, s.top, s.width / 80, r.height]; })()");
        ASSERT_TRUE(geometry && geometry->is_array() && geometry->size() == 4) << chrome.failure();
        const Grid grid{(*geometry)[0].get<double>(), (*geometry)[1].get<double>(), (*geometry)[2].get<double>(),
                        (*geometry)[3].get<double>()};
        ASSERT_GT(grid.cell_width, 5.0);
        ASSERT_GT(grid.cell_height, 10.0);
        const auto shot = chrome.screenshot();
        ASSERT_TRUE(shot) << chrome.failure();
        const CellPicture cells(*shot, grid);
        const std::uint32_t blue = pc::colour_rgb[1], black = pc::colour_rgb[0], grey = pc::colour_rgb[7];
        struct Blank {
            int column, row;
            std::uint32_t colour;
            const char* where;
        };
        for (const Blank& blank : {Blank{1, 2, blue, "the title box's margin"}, Blank{70, 2, black, "beside the title box"},
                                   Blank{40, 4, black, "row 4, never written"}, Blank{80, 24, black, "the page area"},
                                   Blank{80, 25, blue, "the status line's end"}}) {
            EXPECT_LE(channel_distance(cells.middle(blank.column, blank.row), blank.colour), CellPicture::tolerance)
                << blank.where << " at (" << blank.column << ", " << blank.row << ") is #" << std::hex
                << cells.middle(blank.column, blank.row);
        }
        EXPECT_TRUE(cells.shows(2, 2, grey, blue)) << "the title box's left border, light grey on blue";
        EXPECT_TRUE(cells.shows(3, 5, grey, black)) << "the S of Settings, light grey on black";
        EXPECT_TRUE(cells.shows(2, 25, grey, blue)) << "the S of Select on the status line";
        EXPECT_FALSE(cells.shows(40, 4, grey, black)) << "row 4 is blank";

        // <PgDn> leads to the page's next screen, <Esc> back to a page that
        // offers this one.
        EXPECT_EQ(text_of(chrome.evaluate(
                      "[...document.querySelectorAll('#screen-0 .r:last-child a')]"
                      ".find(a => a.textContent === '<PgDn>').getAttribute('href')")),
                  "#screen-1");
        const std::string back = text_of(chrome.evaluate(
            "(() => { const esc = [...document.querySelectorAll('#screen-0 .r:last-child a')]"
            "  .find(a => a.textContent === '<Esc>'); const href = esc.getAttribute('href'); esc.click();"
            "  return href; })()"));
        ASSERT_TRUE(chrome.wait_for_location(back)) << back << ": " << chrome.failure();
        EXPECT_EQ(text_of(chrome.evaluate("String(document.querySelectorAll('a[href=\"page-169.html\"]').length > 0)")),
                  "true")
            << back << " does not offer the settings";
    }
    fs::remove_all(profile);
}

}  // namespace
