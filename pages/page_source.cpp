// page_source.cpp - the directive reader and the cutting of included files.
#include "pages/page_source.h"

#include "pages/screen_record.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pages {

namespace {

// Reads page sources line by line into a PageBook of pages, screens and text lines.
// read_page_sources passes each path to one SourceReader, whose read_file sorts lines into
// directives and text and hands them to the on_ methods. These add to the last screen of the last
// page, as long as a page is open, so the order of the lines decides where text lands. Screens
// written by hand lose their trailing blank lines when closed, while included ones stay exactly as
// cut. Faults are reported and reading goes on.
struct FileLines {
    std::vector<std::string> lines;  // without line ends (LF or CR LF)
    bool ends_with_line_end = true;
};

// Returns false only when the file cannot be opened. Lines are appended, so `file` should be
// fresh. "a\r\nb" gives "a" and "b" with ends_with_line_end false; an empty file gives no lines
// and leaves the flag true, so callers must test for it separately.
bool read_lines(const std::string& path, FileLines& file) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            file.lines.push_back(text.substr(start));
            file.ends_with_line_end = false;
            break;
        }
        std::size_t stop = end;
        // Removes a single CR, and only one that belongs to this line. Binary mode leaves CR LF
        // intact on every platform, so it has to be handled here.
        if (stop > start && text[stop - 1] == '\r') --stop;
        file.lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return true;
}

// The leading letter keeps labels apart from page numbers and from the "!" actions when the layout
// pass resolves a link.
bool is_label(const std::string& word) {
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
    for (char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    return true;
}

bool is_number(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Keeps its state across files: pages from successive read_file calls gather in one book, which
// finish() moves out, so finish() comes last and once.
class SourceReader {
public:
    explicit SourceReader(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    void read_file(const std::string& path);
    PageBook finish() { return std::move(book_); }

private:
    void on_page(const SourceLocation& where, const std::vector<std::string>& words);
    void on_screen(const SourceLocation& where);
    void on_include(const SourceLocation& where, const std::string& path, const std::string& from);
    void on_text(const SourceLocation& where, std::string text);
    // Ends the screen being written by hand: drops its trailing blank lines.
    // A screen left without lines is refused by the layout pass, unless an
    // @include fills it first.
    void close_screen();
    // The pointer goes into book_.pages and is valid only until another page is added. While a
    // page is open it has at least one screen, since on_page creates one, so callers may use
    // screens.back() freely.
    SourcePage* current_page() { return book_.pages.empty() || !page_open_ ? nullptr : &book_.pages.back(); }

    Diagnostics& diagnostics_;
    PageBook book_;
    bool page_open_ = false;
};

void SourceReader::read_file(const std::string& path) {
    FileLines file;
    if (!read_lines(path, file)) {
        diagnostics_.error({path, 0, 0}, "cannot read this file");
        return;
    }
    book_.files_read.push_back(path);
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const std::string& line = file.lines[i];
        const SourceLocation where{path, static_cast<int>(i) + 1, 0};
        // Only an "@" in the first column starts a directive; after blanks it is ordinary text.
        if (line.empty() || line[0] != '@') {
            on_text(where, line);
            continue;
        }
        // Drops one "@" and keeps the rest as text, so "@@page" shows as "@page".
        if (line.size() > 1 && line[1] == '@') {
            on_text(where, line.substr(1));
            continue;
        }
        if (line.size() > 1 && line[1] == '#') continue;
        const std::vector<std::string> words = split_words(line.substr(1));
        // A lone "@" has no words and falls through to the unknown directive message.
        const std::string directive = words.empty() ? "" : words[0];
        if (directive == "page") {
            on_page(where, words);
        } else if (directive == "screen") {
            if (words.size() != 1) diagnostics_.error(where, "@screen takes nothing after it");
            // The screen begins even after a fault in the directive, so the text that follows does
            // not run into the screen before.
            on_screen(where);
        } else if (directive == "include") {
            if (words.size() != 2) {
                diagnostics_.error(where, "@include takes one file name (without spaces)");
            } else {
                on_include(where, words[1], path);
            }
        } else {
            diagnostics_.error(where, "unknown directive \"@" + directive +
                                          "\" (known: @page, @screen, @include, @#; @@ starts a text line with @)");
        }
    }
    close_screen();
    // A page does not continue into the next source file; that file needs its own @page before any
    // text.
    page_open_ = false;
}

void SourceReader::on_page(const SourceLocation& where, const std::vector<std::string>& words) {
    close_screen();
    // Closed before the checks, so that after a refused @page the following text is not added to
    // the previous page.
    page_open_ = false;
    // The limit of three digits also keeps std::stoi below within range.
    if (words.size() < 2 || words.size() > 3 || !is_number(words[1]) || words[1].size() > 3 ||
        (words.size() == 3 && !is_label(words[2]))) {
        diagnostics_.error(where, "expected \"@page NUMBER [LABEL]\": a page number of 1 to 3 digits, "
                                  "and a label of letters, digits, '_' and '-' that starts with a letter");
        return;
    }
    SourcePage page;
    page.number = std::stoi(words[1]);
    if (words.size() == 3) page.label = words[2];
    page.where = where;
    // The first screen starts without an @screen. An @include that comes first fills this one
    // instead of adding another.
    page.screens.push_back({where, {}, false});
    book_.pages.push_back(std::move(page));
    page_open_ = true;
}

void SourceReader::on_screen(const SourceLocation& where) {
    SourcePage* page = current_page();
    if (!page) {
        diagnostics_.error(where, "@screen outside a page (no @page before it)");
        return;
    }
    close_screen();
    page->screens.push_back({where, {}, false});
}

void SourceReader::on_include(const SourceLocation& where, const std::string& path, const std::string& from) {
    SourcePage* page = current_page();
    if (!page) {
        diagnostics_.error(where, "@include outside a page (no @page before it)");
        return;
    }
    // The name is relative to the file that includes it, not to the working directory: "b.txt"
    // included from "docs/a.pages" is "docs/b.txt". An absolute path replaces the folder.
    const std::filesystem::path target = std::filesystem::path(from).parent_path() / path;
    const std::string name = target.lexically_normal().string();
    FileLines file;
    if (!read_lines(name, file)) {
        diagnostics_.error(where, "cannot read the included file " + name);
        return;
    }
    // Recorded before the content is checked, so a file refused below still counts as read.
    book_.files_read.push_back(name);
    if (file.lines.empty()) {
        diagnostics_.error(where, "the included file " + name + " is empty");
        return;
    }
    if (!file.ends_with_line_end) {
        // Written out, every screen ends with a line feed, so the copy would
        // not be the file: ask for the line end instead.
        diagnostics_.error({name, static_cast<int>(file.lines.size()), 0},
                           "the last line has no line end; add one");
        return;
    }
    // A screen begun by hand that already holds text stays a screen of its
    // own; an empty one (the page's first) is taken by the included lines.
    close_screen();
    SourceScreen* screen = &page->screens.back();
    // After close_screen a screen of nothing but blank lines is empty too, and is reused. An
    // earlier include's screen is left alone, so two includes in a row do not share a screen.
    if (!screen->lines.empty() || screen->included) {
        page->screens.push_back({where, {}, true});
        screen = &page->screens.back();
    }
    screen->included = true;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        // Cuts only when another line is waiting, so a file that exactly fills a screen leaves no
        // empty one behind. With five lines more than two screens hold, it gives two full screens
        // and one of five lines.
        if (screen->lines.size() == kScreenLines) {
            page->screens.push_back({where, {}, true});
            // Adding a screen may move the list's storage, so the pointer has to be taken again.
            screen = &page->screens.back();
        }
        // The location names the included file and its own line, so later faults point there. The
        // last argument marks the line verbatim, which keeps the layout pass from reading "{>" in
        // it as a link.
        screen->lines.push_back({{name, static_cast<int>(i) + 1, 0}, file.lines[i], true});
    }
}

void SourceReader::on_text(const SourceLocation& where, std::string text) {
    SourcePage* page = current_page();
    // Only spaces count as blank; a line holding a tab is text.
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    if (!page) {
        if (!blank) diagnostics_.error(where, "text outside a page (no @page before it)");
        return;
    }
    if (page->screens.back().included) {
        if (blank) return;  // blank lines after an @include only separate it from what follows
        // Text after an included screen opens a new one by itself, with no @screen needed.
        page->screens.push_back({where, {}, false});
    }
    SourceScreen& screen = page->screens.back();
    // For a line of spaces only, find_last_not_of gives npos, and adding 1 wraps to 0, so the
    // whole line is erased. close_screen relies on this when it looks for empty lines.
    text.erase(text.find_last_not_of(' ') + 1);  // trailing blanks are invisible: drop them
    screen.lines.push_back({where, std::move(text), false});
}

void SourceReader::close_screen() {
    SourcePage* page = current_page();
    if (!page) return;
    SourceScreen& screen = page->screens.back();
    // Trailing blank lines of an included file are part of its content and must stay.
    if (screen.included) return;
    while (!screen.lines.empty() && screen.lines.back().text.empty()) screen.lines.pop_back();
}

}  // namespace

PageBook read_page_sources(const std::vector<std::string>& paths, Diagnostics& diagnostics) {
    SourceReader reader(diagnostics);
    // A file that cannot be read is reported, and the remaining ones are still read.
    for (const std::string& path : paths) reader.read_file(path);
    return reader.finish();
}

}  // namespace pages
