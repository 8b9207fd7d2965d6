// page_html.cpp - painting each screen with the viewer's screen routines on a
// machine that shows nothing, and writing the cells out as HTML.
#include "pages/page_html.h"

#include "pages/screen_record.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/palette.h"
#include "viewer/navigation.h"
#include "viewer/page_screen.h"
#include "viewer/viewer.h"
#include "viewer/write_example.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace pages {

namespace {

namespace fs = std::filesystem;

// The screen model is only painted and read back: nothing is shown, no key
// comes.
class PaintOnly final : public pc::Backend {
public:
    void present(const pc::Screen&) override {}
    // Returns at once whatever wait is asked for, and puts no input into the sink.
    bool pump(pc::Wait, pc::InputSink&) override { return false; }
    void beep() override {}
};

// A cell of a painted screen, and where it leads when it is part of a link.
struct PaintedCell {
    pc::Cell cell;
    // Empty for a cell that is not part of a link; screen_html() starts a new run wherever this
    // value changes.
    std::string href;
    int option = -1;  // the option whose number this is, -1: none
};

// A copy of one painted screen, stored row by row and addressed by column and row counted from 1.
// Neither accessor checks its arguments, so callers must keep within the screen.
class PaintedScreen {
public:
    PaintedCell& at(int column, int row) { return cells_[index(column, row)]; }
    const PaintedCell& at(int column, int row) const { return cells_[index(column, row)]; }

private:
    static std::size_t index(int column, int row) {
        // With 80 columns, column 1 of row 2 is cell 80 and column 80 of row 25 is cell 1999, the
        // last one.
        return static_cast<std::size_t>((row - 1) * pc::Screen::columns + column - 1);
    }
    std::array<PaintedCell, pc::Screen::columns * pc::Screen::rows> cells_;
};

// The row link_status_keys() turns into links; it takes the message to begin in column 1 there.
constexpr int status_row = 25;

// "ORVANEL TOOLBOX MANUAL" from the title box's "O R V A N E L      T O O L B O X ...".
std::string book_name(const char* spaced_title) {
    std::string name;
    const std::string title = spaced_title;
    // A single space between two letters is dropped, while a run of two or more gives one space:
    // its first space is followed by another and is kept, the next ones find a space already at
    // the end of `name`, and the last is followed by a letter. Leading spaces give nothing, as
    // `name` is still empty.
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (title[i] != ' ') {
            name.push_back(title[i]);
        } else if (i + 1 < title.size() && title[i + 1] == ' ' && !name.empty() && name.back() != ' ') {
            name.push_back(' ');
        }
    }
    return name;
}

// Takes code page 437 bytes, one per character, and gives UTF-8 with the four HTML special
// characters replaced. Text must pass through here once only, or the ampersands of the first pass
// would be escaped again.
std::string escaped_utf8(std::string_view cp437_bytes) {
    std::string out;
    for (char byte : cp437_bytes) {
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Where char is signed, the cast gives bytes of the upper half their values 128 to 255
            // instead of negative ones.
            default: out += pc::cp437_glyph_utf8(static_cast<std::uint8_t>(byte));
        }
    }
    return out;
}

// The first line of a screen with text on it, trimmed: the page's heading.
std::string heading_of(const std::string& stored_screen) {
    // Percent pairs are expanded first, so the heading reads as the screen shows it. The lines are
    // split at line feeds, and the loop below strips the carriage return that may be left at the
    // end of each.
    std::istringstream lines(expand_percent_pairs(stored_screen));
    std::string line;
    while (std::getline(lines, line, '\n')) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const std::size_t first = line.find_first_not_of(' ');
        // The heading leaves here already escaped, so document() can put it into the title as it
        // stands.
        if (first != std::string::npos) return escaped_utf8(line.substr(first));
    }
    return "";
}

// Turns the pages into a folder of files. The constructor works out where Esc leads; write() then
// takes each page through paint(), which draws a screen on the one shared machine and copies its
// cells, and screen_html(), which turns the copy into markup. Because every screen is drawn on
// that same machine, two screens cannot be painted at the same time.
class SiteWriter {
public:
    SiteWriter(const std::vector<CompiledPage>& pages, const HtmlSite& site)
        : pages_(pages), site_(site), viewer_(*site.viewer) {
        // Fills parent_ once, before any screen is painted; link_status_keys() only reads it.
        find_parents();
    }

    bool write(const fs::path& directory, std::string& error);

private:
    void find_parents();
    std::string option_href(int target) const;
    PaintedScreen paint(const CompiledPage& page, std::size_t screen);
    void link_status_keys(PaintedScreen& painted, const CompiledPage& page, std::size_t screen,
                          const std::string& message) const;
    std::string screen_html(const PaintedScreen& painted, const std::string& id) const;
    std::string page_screens_html(const CompiledPage& page, const std::string& id_prefix);
    // A page of the site; `page` (when given) is the book's page it shows,
    // whose options the viewer's keys choose.
    std::string document(const std::string& title, const std::string& body,
                         const CompiledPage* page = nullptr) const;
    std::string look_page() const;
    bool write_file(const fs::path& path, const std::string& bytes, std::string& error) const;

    // Pages and site are held by reference, so the caller's objects must outlive the writer.
    const std::vector<CompiledPage>& pages_;
    const HtmlSite& site_;
    // Members are built in the order they are declared, so the machine exists before the viewer
    // and is destroyed after it. Whatever the machine might print goes to /dev/null.
    pc::Machine machine_{std::make_unique<PaintOnly>(),
                         pc::MachineOptions{pc::default_video_mode, true,
                                            pc::PrinterDestination{pc::PrinterDestination::Kind::file, "/dev/null"}}};
    viewer::Viewer viewer_;
    std::map<int, int> parent_;  // page -> the page whose option first leads to it from page 000
};

// <Esc> goes back to the page that offered this one; on the web that is the
// page through which the shortest chain of options from page 000 reaches it.
void SiteWriter::find_parents() {
    std::map<int, const CompiledPage*> by_number;
    for (const CompiledPage& page : pages_) by_number.emplace(page.number, &page);
    // A breadth-first search: `level` holds the pages at one distance from page 000 and `next`
    // those one step further. The first parent found for a page therefore lies on a shortest
    // chain.
    std::vector<int> level{0};
    while (!level.empty()) {
        std::vector<int> next;
        for (int number : level) {
            auto it = by_number.find(number);
            // Only page 000 can be absent here, since targets are looked up before they join
            // `next`. Without it no page gets a parent.
            if (it == by_number.end()) continue;
            for (int target : it->second->options) {
                // Page 000 never gets a parent, and numbers that are no page of the book are
                // passed over. A page that has a parent keeps it, which also ends the search when
                // options lead in circles: if 000 offers 010 and 020 and both offer 030, the
                // parent of 030 is 010.
                if (target == 0 || parent_.count(target) || !by_number.count(target)) continue;
                parent_.emplace(target, number);
                next.push_back(target);
            }
        }
        level = std::move(next);
    }
}

std::string html_href(int number) { return html_page_name(number); }

// The action numbers have their special meaning only in a book whose viewer settings include
// actions; in another book the same number is an ordinary page. An empty examples_link leaves that
// option as plain text, since screen_html() makes no link of an empty href.
std::string SiteWriter::option_href(int target) const {
    if (site_.viewer->targets_include_actions) {
        switch (target) {
            case kActionLook: return "look.html";
            case kActionExamples: return site_.examples_link;
            case kActionPrintManual: return "print.html";
            default: break;
        }
    }
    return html_href(target);
}

PaintedScreen SiteWriter::paint(const CompiledPage& page, std::size_t screen) {
    auto& w = machine_.window();
    // The machine still holds the previous screen with its window and colours. The window has to
    // be the whole screen before the clear, or cells outside it would keep their old contents.
    w.set_window(pc::Screen::whole);
    w.set_colours(pc::light_grey, pc::black);
    w.clear();
    viewer::title_box(viewer_);
    viewer::clear_page_area();

    // The text goes out in pieces, so that the cursor tells where each
    // option's number lands, however the lines before it wrapped.
    struct Landed {
        int column, row, width, option;
    };
    std::vector<Landed> landed;
    const std::string& text = page.screens[screen];
    std::size_t written = 0;
    for (const OptionMark& mark : page.marks[screen]) {
        // A mark can be padded with spaces on the left, which are not to be part of the link. For
        // a mark at offset 100, width 2 and text " 7", `digits` stops at 101 and the link is 100 +
        // 2 - 101 = 1 cell wide.
        std::size_t digits = mark.offset;
        while (digits < mark.offset + static_cast<std::size_t>(mark.width) && text[digits] == ' ') ++digits;
        // Writes everything up to the number but not the number itself, so the cursor now stands
        // where its first digit will go.
        viewer::write_screen_text(text.data() + written, text.data() + digits);
        const pc::Rect& window = w.window();
        // The cursor counts from 1 inside the window and the cells from 1 on the screen, hence the
        // - 1: in a window whose left edge is column 3, cursor column 5 is screen column 7.
        landed.push_back({window.left + w.column() - 1, window.top + w.row() - 1,
                          static_cast<int>(mark.offset + mark.width - digits), mark.option});
        // The next piece starts with this number. Since `written` marks where that piece begins,
        // the marks must come in ascending offset.
        written = digits;
    }
    // The text from the last number on, or the whole text when the screen has no marks.
    viewer::write_screen_text(text.data() + written, text.data() + text.size());

    const std::string key = page_key(page.number);
    const std::string message = viewer::status_message(*site_.viewer, key.c_str(),
                                                       static_cast<int>(page.options.size()), screen > 0,
                                                       screen + 1 < page.screens.size());
    // The same string goes to link_status_keys() below, which finds the columns of the key names
    // by their position in it.
    viewer::status_line(viewer_, message.c_str());

    PaintedScreen painted;
    for (int row = 1; row <= pc::Screen::rows; ++row) {
        for (int column = 1; column <= pc::Screen::columns; ++column) {
            // The cells are copied because the next call paints over the machine's screen.
            painted.at(column, row).cell = machine_.screen().at(column, row);
        }
    }
    for (const Landed& number : landed) {
        // The mark holds the option's index in page.options, not the page it leads to.
        const std::string href = option_href(page.options[static_cast<std::size_t>(number.option)]);
        // Cells past the right edge are left out, because index() would turn column 81 of row 1
        // into column 1 of row 2.
        for (int i = 0; i < number.width && number.column + i <= pc::Screen::columns; ++i) {
            PaintedCell& cell = painted.at(number.column + i, number.row);
            cell.href = href;
            cell.option = number.option;
        }
    }
    link_status_keys(painted, page, screen, message);
    return painted;
}

// The keys the status line names lead where they would: the paging keys to
// the page's other screens, <Esc> back, <P> to printing (the manual) or to
// the example's source (examples).
void SiteWriter::link_status_keys(PaintedScreen& painted, const CompiledPage& page, std::size_t screen,
                                  const std::string& message) const {
    auto link = [&](const std::string& word, const std::string& href) {
        // A key the message does not name, or one with an empty target, gets no link.
        const std::size_t at = message.find(word);
        if (at == std::string::npos || href.empty()) return;
        // Position 0 of the message is column 1 of the row, and whatever reaches beyond the last
        // column is dropped.
        for (std::size_t i = 0; i < word.size() && at + i < pc::Screen::columns; ++i) {
            painted.at(static_cast<int>(at + i) + 1, status_row).href = href;
        }
    };
    // The target matches the id page_screens_html() gives the screen when its prefix is empty.
    if (screen > 0) link("<PgUp>", "#screen-" + std::to_string(screen - 1));
    if (screen + 1 < page.screens.size()) link("<PgDn>", "#screen-" + std::to_string(screen + 1));
    // Page 000 is never in parent_, so it takes the quit link instead. Any other page that no
    // chain of options from page 000 reaches keeps its Esc as plain text.
    if (auto parent = parent_.find(page.number); parent != parent_.end()) {
        link("<Esc>", html_href(parent->second));
    } else if (page.number == 0) {
        link("<Esc>", site_.quit_link);
    }
    if (site_.viewer->p_prints_screen) {
        link("<P>", "javascript:print()");
    } else if (page.number != 0) {
        // Page 000 is left out here just as write() leaves it out when it stores the example
        // sources, which carry this same file name.
        link("<P>", viewer::example_file_name(page.number));
    }
}

// The class names must match the rules style_sheet() writes: text colour 14 on background 1 gives
// "f14 b1", and a blinking cell adds "k".
std::string cell_classes(std::uint8_t attribute) {
    std::string classes = "f" + std::to_string(pc::text_colour_of(attribute)) + " b" +
                          std::to_string(pc::background_of(attribute));
    if (attribute & pc::blink) classes += " k";
    return classes;
}

// Joins neighbouring cells of a row into one element as long as both attribute and link target
// stay the same, which keeps the markup far smaller than one element per cell.
std::string SiteWriter::screen_html(const PaintedScreen& painted, const std::string& id) const {
    std::string out = "<div class=\"screen\" id=\"" + id + "\">\n";
    for (int row = 1; row <= pc::Screen::rows; ++row) {
        out += "<div class=\"r\">";
        for (int column = 1; column <= pc::Screen::columns;) {
            const PaintedCell& first = painted.at(column, row);
            std::string run;
            int end = column;
            // Starts at the run's own first cell, which always equals itself, so each run has at
            // least one cell and the outer loop moves on.
            for (; end <= pc::Screen::columns; ++end) {
                const PaintedCell& cell = painted.at(end, row);
                if (cell.cell.attribute != first.cell.attribute || cell.href != first.href) break;
                run.push_back(static_cast<char>(cell.cell.ch));
            }
            const std::string classes = cell_classes(first.cell.attribute);
            if (first.href.empty()) {
                out += "<span class=\"" + classes + "\">" + escaped_utf8(run) + "</span>";
            } else {
                out += "<a class=\"" + classes + "\" href=\"" + first.href + "\"";
                // The key script finds the link of a chosen option by this attribute. Option 0 is
                // a real option, so the test is for -1 and not for zero; links of the status line
                // have no option and get none.
                if (first.option >= 0) out += " data-option=\"" + std::to_string(first.option) + "\"";
                out += ">" + escaped_utf8(run) + "</a>";
            }
            column = end;
        }
        out += "</div>\n";
    }
    out += "</div>\n";
    return out;
}

// Paints and converts the screens one after another. The prefix keeps the ids apart when several
// pages share one document.
std::string SiteWriter::page_screens_html(const CompiledPage& page, const std::string& id_prefix) {
    std::string out;
    for (std::size_t s = 0; s < page.screens.size(); ++s) {
        out += screen_html(paint(page, s), id_prefix + "screen-" + std::to_string(s));
    }
    return out;
}

std::string style_sheet() {
    std::string css =
        "/* The PC text screen: 80 x 25 cells of one monospace font, in the 16 PC colours. */\n"
        "body { background: #202020; color: #aaaaaa; margin: 24px 0; font-family: sans-serif; }\n"
        ".screen { font-family: \"DejaVu Sans Mono\", monospace; font-size: 16px; line-height: 19px;\n"
        "  width: 80ch; margin: 0 auto 24px; background: #000000; }\n"
        ".r { height: 19px; overflow: hidden; white-space: pre; }\n"
        ".screen a { text-decoration: underline; }\n"
        ".screen a:hover, .screen a:focus { outline: 1px solid #ffff55; }\n"
        ".k { animation: blink 1.07s step-end infinite; }\n"
        "@keyframes blink { 50% { color: transparent; } }\n"
        ".note { width: 80ch; margin: 0 auto 24px; font-size: 16px; }\n"
        ".note a { color: #55ffff; }\n"
        "@media print { body { background: #ffffff; margin: 0; } .screen { break-inside: avoid; }\n"
        "  .page { break-after: page; } .note { display: none; } }\n";
    char rule[96];
    for (int colour = 0; colour < 16; ++colour) {
        // Six digits with leading zeros are needed for a valid colour: 0x0000AA has to come out as
        // #0000AA, not #AA.
        std::snprintf(rule, sizeof rule, ".f%d { color: #%06X; }\n", colour,
                      static_cast<unsigned>(pc::colour_rgb[static_cast<std::size_t>(colour)]));
        css += rule;
    }
    // Eight backgrounds are enough, as the top bit of a PC text attribute is used for blinking
    // here.
    for (int colour = 0; colour < 8; ++colour) {
        std::snprintf(rule, sizeof rule, ".b%d { background-color: #%06X; }\n", colour,
                      static_cast<unsigned>(pc::colour_rgb[static_cast<std::size_t>(colour)]));
        css += rule;
    }
    return css;
}

// The viewer's keys on a page: a digit chooses its option at once, or, when
// it can begin a longer option number, waits for a second digit (Enter takes
// it alone); Esc goes back as the status line's <Esc> does, also while a
// second digit is awaited. <PgDn> and <PgUp> scroll as a browser's do.
constexpr const char* key_script = R"(// The viewer's keys on the web manual's pages.
(function () {
  const options = Number(document.body.dataset.options || 0);
  let first = null;
  function follow(option) {
    const link = document.querySelector('a[data-option="' + option + '"]');
    if (link) link.click();
  }
  function back() {
    const esc = [...document.querySelectorAll('.screen a')].find(a => a.textContent === '<Esc>');
    if (esc) esc.click();
  }
  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const key = event.key;
    const digit = key.length === 1 && key >= '0' && key <= '9' ? Number(key) : null;
    if (key === 'Escape') {
      first = null;
      back();
    } else if (first !== null) {
      if (digit === null && key !== 'Enter') return;
      const option = digit === null ? first : 10 * first + digit;
      first = null;
      if (option < options) follow(option);
    } else {
      if (digit === null || digit > options - 1) return;
      if (digit === 0 || digit > Math.floor((options - 1) / 10)) follow(digit);
      else first = digit;
    }
    event.preventDefault();
  });
})();
)";

// Title and body go in as they stand, so they must already be HTML. Without `page` the result has
// neither the key script nor the data attributes, so the viewer's keys do nothing there.
std::string SiteWriter::document(const std::string& title, const std::string& body, const CompiledPage* page) const {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
        title + "</title>\n<link rel=\"stylesheet\" href=\"orvanel.css\">\n";
    if (page) out += "<script src=\"orvanel.js\" defer></script>\n";
    out += "</head>\n<body";
    if (page) {
        // The script reads data-options as the number of options. With 25 of them, 1 and 2 wait
        // for a second digit because (25 - 1) / 10 is 2, while 0 and 3 to 9 are followed at once.
        out += " data-page=\"" + page_key(page->number) + "\" data-options=\"" +
               std::to_string(page->options.size()) + "\"";
    }
    return out + ">\n" + body + "</body>\n</html>\n";
}

std::string SiteWriter::look_page() const {
    const std::string body =
        "<div class=\"note\">\n<p>look, the keyboard explorer, is a program for a terminal of 80 x 25: "
        "run <code>look</code> there (in the manual, this option starts it and the manual comes back "
        "when it ends). For every key you press it shows the BIOS scan code, the character code, the "
        "glyph and the key's name, with the shift and lock states.</p>\n"
        "<p><a href=\"index.html\">Back to the main menu</a></p>\n</div>\n";
    return document("look - " + book_name(site_.viewer->title), body);
}

bool SiteWriter::write_file(const fs::path& path, const std::string& bytes, std::string& error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the rest of the bytes, so the one test after it catches a failure to open,
    // to write or to flush.
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Stops at the first failure with its message in `error`; files written up to then stay in the
// folder. A folder that already exists is no error, and files of the same name are overwritten.
bool SiteWriter::write(const fs::path& directory, std::string& error) {
    std::error_code code;
    fs::create_directories(directory, code);
    if (code) {
        error = "cannot make the folder " + directory.string() + ": " + code.message();
        return false;
    }
    const std::string name = book_name(site_.viewer->title);
    if (!write_file(directory / "orvanel.css", style_sheet(), error) ||
        !write_file(directory / "orvanel.js", key_script, error)) {
        return false;
    }
    std::string whole_book;
    for (const CompiledPage& page : pages_) {
        // A page without screens has no front(), so it gets an empty heading and a title made of
        // the book's name and page number alone.
        const std::string heading = page.screens.empty() ? std::string() : heading_of(page.screens.front());
        const std::string title = (heading.empty() ? "" : heading + " - ") + name + " (page " +
                                  page_key(page.number) + ")";
        if (!write_file(directory / html_page_name(page.number),
                        document(title, page_screens_html(page, ""), &page), error)) {
            return false;
        }
        if (site_.viewer->targets_include_actions) {
            // The page is painted a second time for the print document. A prefix such as "p007-"
            // makes ids like "p007-screen-0", since the plain ids would occur once per page in it.
            whole_book += "<div class=\"page\">\n" + page_screens_html(page, "p" + page_key(page.number) + "-") +
                          "</div>\n";
        } else if (page.number != 0) {
            // What `examples` writes out: every screen, "%%" as "%", each
            // followed by one line feed.
            std::string source;
            for (const std::string& screen : page.screens) source += expand_percent_pairs(screen) + "\n";
            // The source keeps its code page 437 bytes; only the HTML is converted to UTF-8.
            if (!write_file(directory / viewer::example_file_name(page.number), source, error)) return false;
        }
    }
    // Comes after the loop because whole_book is complete only then. The two file names are those
    // option_href() gives for the print and look actions.
    if (site_.viewer->targets_include_actions) {
        const std::string note =
            "<div class=\"note\">Every page of the manual in the order of its number, for printing. "
            "<a href=\"index.html\">Back to the main menu</a></div>\n";
        if (!write_file(directory / "print.html", document(name + ", every page", note + whole_book), error) ||
            !write_file(directory / "look.html", look_page(), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Gives both the names of the files and the targets of the links, so the two agree: 0 is
// index.html and 7 is page-007.html.
std::string html_page_name(int number) {
    return number == 0 ? "index.html" : "page-" + page_key(number) + ".html";
}

bool write_html_site(const std::string& directory, const std::vector<CompiledPage>& pages, const HtmlSite& site,
                     std::string& error) {
    // The writer lives only for this call, so its references to `pages` and `site` stay valid.
    SiteWriter writer(pages, site);
    return writer.write(directory, error);
}

}  // namespace pages
