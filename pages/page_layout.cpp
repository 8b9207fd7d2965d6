// page_layout.cpp - links, options, code page, limits and reachability.
#include "pages/page_layout.h"

#include "pages/cp437_encoder.h"
#include "pages/screen_record.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace pages {

namespace {

// Turns source pages into stored screen texts, option tables and positions of option numbers. The
// Layout object indexes the pages by number and label, lays out each indexed page, then walks the
// options from page 000. The index must be complete before links are resolved, because a link may
// name a page defined later. Within a page the links of all screens are gathered into options
// first, and only then are lines rendered with those option numbers. Faults collect in the shared
// Diagnostics so that one run reports many of them, and a single error empties the result.
struct ActionName {
    const char* name;
    int target;
};
constexpr ActionName kActions[] = {
    {"!look", kActionLook}, {"!examples", kActionExamples}, {"!print", kActionPrintManual}};

bool is_target_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '!';
}

// Characters (not bytes) in `text` before byte `end`.
int count_characters(std::string_view text, std::size_t end) {
    int count = 0;
    for (std::size_t i = 0; i < end && i < text.size(); ++i) {
        // A UTF-8 continuation byte has the top bits 10 and belongs to the character before it.
        // For a two-byte letter followed by a link, the link is at byte 2 but the count is 1, so
        // its reported column is 2.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// A line cut into literal text and links, each with its source column.
struct Piece {
    bool is_link = false;
    std::string text;  // literal UTF-8, or the link's target as written
    int column = 1;
};

// The pieces keep the order of the text. "See {>look} now" gives the literal "See " at column 1,
// the link "look" at column 5 and the literal " now" at column 12. A verbatim line gives one
// literal piece, and an empty line gives none.
std::vector<Piece> cut_into_pieces(const TextLine& line) {
    std::vector<Piece> pieces;
    const std::string& text = line.text;
    std::size_t literal_start = 0;
    auto flush_literal = [&](std::size_t end) {
        // Skips empty literals, as when a line begins with a link or two links touch.
        if (end > literal_start) {
            pieces.push_back({false, text.substr(literal_start, end - literal_start),
                              count_characters(text, literal_start) + 1});
        }
    };
    if (!line.verbatim) {
        for (std::size_t at = text.find("{>"); at != std::string::npos; at = text.find("{>", at + 1)) {
            std::size_t end = at + 2;
            while (end < text.size() && is_target_char(text[end])) ++end;
            if (end == at + 2 || end >= text.size() || text[end] != '}') continue;  // not a link: literal
            flush_literal(at);
            pieces.push_back({true, text.substr(at + 2, end - at - 2), count_characters(text, at) + 1});
            literal_start = end + 1;
            // The search resumes after the closing brace. When a "{>" proves to be no link,
            // literal_start stays put, so those characters go out with the next literal.
            at = end;
        }
    }
    flush_literal(text.size());
    return pieces;
}

// Holds references to the book, rules and diagnostics, so all three must outlive it. The index
// maps point into the book's page list, which must not change while they are in use.
class Layout {
public:
    Layout(const PageBook& book, const LayoutRules& rules, Diagnostics& diagnostics)
        : book_(book), rules_(rules), diagnostics_(diagnostics) {}

    std::vector<CompiledPage> run();

private:
    void index_pages();
    // The option target a link names; faults go to `report` when it is given.
    std::optional<int> resolve(const std::string& target, const SourceLocation& where, Diagnostics* report);
    void lay_out_page(const SourcePage& page, CompiledPage& out);
    // The stored line; the option numbers it shows are added to `marks`, at
    // offsets within the line.
    std::optional<std::string> render_line(const TextLine& line, const std::vector<Piece>& pieces,
                                           const std::map<int, int>& option_of_target, int number_width,
                                           std::vector<OptionMark>& marks);
    void check_reachable(const std::vector<CompiledPage>& compiled);

    const PageBook& book_;
    const LayoutRules& rules_;
    Diagnostics& diagnostics_;
    Cp437Encoder encoder_;
    std::map<int, const SourcePage*> by_number_;
    std::map<std::string, const SourcePage*> by_label_;
};

void Layout::index_pages() {
    // With manual actions the three top numbers are reserved, so 996 is the highest page. This
    // keeps an action number from also meaning a page.
    const int highest = rules_.manual_actions ? kFirstAction - 1 : kHighestPageNumber;
    for (const SourcePage& page : book_.pages) {
        if (page.number > highest) {
            diagnostics_.error(page.where, "page number " + std::to_string(page.number) + " is out of range 0-" +
                                               std::to_string(highest) +
                                               (rules_.manual_actions ? " (997-999 are the manual's actions)" : ""));
            // An out-of-range page stays out of both maps, so it is not laid out and no link
            // resolves to it.
            continue;
        }
        // emplace keeps the page that came first. A second page with the same number is reported
        // but not laid out, and the stored pointer supplies the place of the first definition.
        auto [it, fresh] = by_number_.emplace(page.number, &page);
        if (!fresh) {
            diagnostics_.error(page.where, "page " + page_key(page.number) + " is defined twice (first at " +
                                               describe(it->second->where) + ")");
        }
        if (page.label.empty()) continue;
        auto [label_it, label_fresh] = by_label_.emplace(page.label, &page);
        if (!label_fresh) {
            diagnostics_.error(page.where, "label \"" + page.label + "\" is given twice (first at " +
                                               describe(label_it->second->where) + ")");
        }
    }
}

// Called twice for each link: silently while lay_out_page collects options, then with a report
// from render_line, so that a bad link is reported once. The target must not be empty, since an
// empty one would pass the digit test and make std::stoi throw; cut_into_pieces makes no empty
// links.
std::optional<int> Layout::resolve(const std::string& target, const SourceLocation& where, Diagnostics* report) {
    auto refuse = [&](const std::string& message) -> std::optional<int> {
        if (report) report->error(where, message);
        return std::nullopt;
    };
    if (target[0] == '!') {
        for (const ActionName& action : kActions) {
            if (target != action.name) continue;
            if (rules_.manual_actions) return action.target;
            return refuse("the action " + target + " exists only in the manual");
        }
        return refuse("unknown action " + target + " (known: !look, !examples, !print)");
    }
    // Digits mean a page number and are tried before labels. The two cannot clash, because the
    // source reader accepts only labels that start with a letter. "7" and "007" both lead to page
    // 7.
    if (std::all_of(target.begin(), target.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // The length test keeps a long digit string away from std::stoi, which would throw on
        // overflow. Anything over three digits becomes one more than the highest page number,
        // which no indexed page has, so "0007" is refused too.
        const int number = target.size() <= 3 ? std::stoi(target) : kHighestPageNumber + 1;
        // Action numbers are accepted without a page behind them; index_pages has kept pages off
        // these numbers.
        if (rules_.manual_actions && number >= kFirstAction && number <= kHighestPageNumber) return number;
        if (by_number_.count(number)) return number;
        return refuse("option leads to page " + target + ", which does not exist");
    }
    if (auto it = by_label_.find(target); it != by_label_.end()) return it->second->number;
    return refuse("option leads to \"" + target + "\", which is no page's label");
}

// Works in two steps: it builds the line as it will be seen, one byte per column, and then copies
// it with each "%" doubled. Any fault returns nullopt before `marks` is touched, so the caller
// gets marks only for lines that are stored.
std::optional<std::string> Layout::render_line(const TextLine& line, const std::vector<Piece>& pieces,
                                               const std::map<int, int>& option_of_target, int number_width,
                                               std::vector<OptionMark>& marks) {
    std::string bytes;
    std::vector<OptionMark> line_marks;  // offsets in `bytes`, before "%" is doubled
    bool ok = true;
    for (const Piece& piece : pieces) {
        if (piece.is_link) {
            // Links that failed to resolve have no option; keep going to find
            // the line's other faults.
            SourceLocation where = line.where;
            where.column = piece.column;
            std::optional<int> target = resolve(piece.text, where, &diagnostics_);
            if (!target) {
                ok = false;
                continue;
            }
            auto option = option_of_target.find(*target);
            if (option == option_of_target.end()) {  // over the limit of options, reported already
                ok = false;
                continue;
            }
            std::string number = std::to_string(option->second);
            // Pads to the page's common width so that the numbers line up: at width 2, option 7
            // shows as " 7" and option 12 as "12". The mark covers the blank as well.
            const std::string shown =
                std::string(number_width - std::min<int>(number_width, number.size()), ' ') + number;
            line_marks.push_back({bytes.size(), static_cast<int>(shown.size()), option->second});
            bytes += shown;
            continue;
        }
        EncodeFailure failure;
        if (!encoder_.encode(piece.text, bytes, failure)) {
            // Both columns count from 1, hence the minus one: a failure at column 3 of a piece
            // that starts at column 12 is reported at column 14.
            SourceLocation where = line.where;
            where.column = piece.column + failure.column - 1;
            diagnostics_.error(where, failure.reason);
            ok = false;
        }
    }
    if (!ok) return std::nullopt;
    // Checked before "%" is doubled, because a pair takes two bytes in storage but one column on
    // the screen.
    if (bytes.size() > static_cast<std::size_t>(kScreenColumns)) {
        diagnostics_.error(line.where, "line is " + std::to_string(bytes.size()) + " columns wide (at most " +
                                           std::to_string(kScreenColumns) + ")");
        return std::nullopt;
    }
    std::string stored;
    auto mark = line_marks.begin();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The marks are in ascending order, so one iterator is enough. The offset is taken again
        // from `stored`, since each earlier "%" moves it by one: in "50% 3" the 3 is at offset 4,
        // but in the stored "50%% 3" at offset 5.
        if (mark != line_marks.end() && mark->offset == i) {
            marks.push_back({stored.size(), mark->width, mark->option});
            ++mark;
        }
        stored.push_back(bytes[i]);
        if (bytes[i] == '%') stored.push_back('%');  // "%%" stands for "%" in a screen text
    }
    return stored;
}

// Needs two passes over the screens. The width of an option number depends on how many options the
// whole page has, so no line can be rendered until the last screen's links have been counted.
void Layout::lay_out_page(const SourcePage& page, CompiledPage& out) {
    out.number = page.number;
    // First the options: one per distinct target, numbered in order of
    // appearance over all the page's screens.
    std::vector<std::vector<std::vector<Piece>>> pieces(page.screens.size());
    // Maps a resolved target to its option number. Two links to the same page share one option,
    // even when one uses the label and the other the number.
    std::map<int, int> option_of_target;
    for (std::size_t s = 0; s < page.screens.size(); ++s) {
        for (const TextLine& line : page.screens[s].lines) {
            pieces[s].push_back(cut_into_pieces(line));
            for (const Piece& piece : pieces[s].back()) {
                if (!piece.is_link) continue;
                SourceLocation where = line.where;
                where.column = piece.column;
                // Faults of a link are reported once, when the line is rendered.
                std::optional<int> target = resolve(piece.text, where, nullptr);
                if (!target || option_of_target.count(*target)) continue;
                // A target over the limit gets no option; render_line then finds none and drops
                // the line without a second message.
                if (static_cast<int>(out.options.size()) == kMaxOptions) {
                    diagnostics_.error(where, "a page can have at most " + std::to_string(kMaxOptions) +
                                                  " options (0-99)");
                    continue;
                }
                option_of_target.emplace(*target, static_cast<int>(out.options.size()));
                // The index in `options` is the option number just given out, so the order of this
                // list must not change afterwards. Resolved targets have at most three digits and
                // fit in 16 bits.
                out.options.push_back(static_cast<std::int16_t>(*target));
            }
        }
    }
    // Option numbers start at 0, so ten options still need one digit (0-9) and the eleventh,
    // number 10, makes every number on the page two wide.
    const int number_width = out.options.size() > 10 ? 2 : 1;
    for (std::size_t s = 0; s < page.screens.size(); ++s) {
        const SourceScreen& screen = page.screens[s];
        if (screen.lines.empty()) {
            diagnostics_.error(screen.where, "screen " + std::to_string(s) + " of page " + page_key(page.number) +
                                                 " has no text");
            continue;
        }
        // Points at the first line too many. The screen is still rendered, so that faults within
        // its lines are reported in the same run.
        if (screen.lines.size() > static_cast<std::size_t>(kScreenLines)) {
            diagnostics_.error(screen.lines[kScreenLines].where,
                               "screen has " + std::to_string(screen.lines.size()) + " lines (at most " +
                                   std::to_string(kScreenLines) + "; begin the next screen with @screen)");
        }
        std::vector<std::string> lines;
        std::vector<OptionMark> marks;
        std::size_t line_start = 0;  // where the line begins in the joined text
        bool ok = true;
        for (std::size_t l = 0; l < screen.lines.size(); ++l) {
            const std::size_t first_mark = marks.size();
            std::optional<std::string> stored =
                render_line(screen.lines[l], pieces[s][l], option_of_target, number_width, marks);
            if (stored) {
                // render_line counts offsets from the start of its line; here they become offsets
                // in the joined text. After a first line of 10 stored bytes the next begins at 12,
                // so a mark at 3 moves to 15.
                for (std::size_t m = first_mark; m < marks.size(); ++m) marks[m].offset += line_start;
                // Must agree with the line ends join_screen_lines writes. The last line's shorter
                // end does not matter, as no line follows it.
                line_start += stored->size() + 2;  // and its CR LF
                lines.push_back(std::move(*stored));
            } else {
                ok = false;
            }
        }
        // Leaves this screen out of the result, which does no harm to the numbering because the
        // reported fault makes run() return no pages at all.
        if (!ok) continue;
        std::string text = join_screen_lines(lines);
        const std::size_t size = screen_record_size(out.options.size(), text.size());
        if (size > static_cast<std::size_t>(kMaxRecordBytes)) {
            diagnostics_.error(screen.where, "screen record of page " + page_key(page.number) + " is " +
                                                 std::to_string(size) + " bytes (at most " +
                                                 std::to_string(kMaxRecordBytes) + ")");
        }
        out.screens.push_back(std::move(text));
        out.marks.push_back(std::move(marks));
    }
}

// Follows options from page 000 with a list of pages still to visit. Only resolved links became
// options, so a page whose sole link is broken is reported here as well.
void Layout::check_reachable(const std::vector<CompiledPage>& compiled) {
    std::map<int, const CompiledPage*> pages;
    for (const CompiledPage& page : compiled) pages.emplace(page.number, &page);
    std::set<int> reached{0};
    std::vector<int> to_visit{0};
    while (!to_visit.empty()) {
        const int number = to_visit.back();
        to_visit.pop_back();
        auto it = pages.find(number);
        // Action targets have no page and end the walk here.
        if (it == pages.end()) continue;
        for (int target : it->second->options) {
            // Only a target seen for the first time is queued, so menus that lead back to each
            // other do not loop forever.
            if (reached.insert(target).second) to_visit.push_back(target);
        }
    }
    for (const auto& [number, page] : by_number_) {
        if (!reached.count(number)) {
            diagnostics_.error(page->where, "page " + page_key(number) + " is not reached from page 000 by any option");
        }
    }
}

std::vector<CompiledPage> Layout::run() {
    index_pages();
    if (!by_number_.count(0)) {
        // With no source file read there is no place to point at, so the program's name stands in
        // for the file.
        const std::string file = book_.files_read.empty() ? "pagec" : book_.files_read.front();
        diagnostics_.error({file, 1, 0}, "there is no page 000, the page the viewers show first");
    }
    std::vector<CompiledPage> compiled;
    // The map yields pages in ascending number, the order promised to callers, whatever order the
    // sources had.
    for (const auto& [number, page] : by_number_) {
        compiled.emplace_back();
        lay_out_page(*page, compiled.back());
    }
    if (by_number_.count(0)) check_reachable(compiled);
    // Tests the whole shared Diagnostics, so errors recorded before the layout began also give an
    // empty list.
    if (diagnostics_.has_errors()) return {};
    return compiled;
}

}  // namespace

std::string join_screen_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        // Two lines "A" and "B" become "A\r\nB\r". An empty list gives an empty text.
        text += i + 1 < lines.size() ? "\r\n" : "\r";
    }
    return text;
}

std::vector<CompiledPage> lay_out_pages(const PageBook& book, const LayoutRules& rules, Diagnostics& diagnostics) {
    return Layout(book, rules, diagnostics).run();
}

}  // namespace pages
