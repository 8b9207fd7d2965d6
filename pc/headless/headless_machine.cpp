// headless_machine.cpp - running a program body on a headless machine and
// reading its screen back for tests.
#include "pc/cp437.h"
#include "pc/headless/headless.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pc {

// Sets up a machine with a scripted keyboard and a file for a printer, runs a program body on it,
// and turns the resulting screen and printer output into strings a test can compare. Construction
// makes the printer file before the machine that writes to it; destruction goes the other way
// round. A run turns two exceptions into a RunOutcome, so tests see how it ended without catching
// anything. The screen readers build on one another, from bytes to text to rows, and the mismatch
// methods add a dump to a difference found on the screen.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // The tm fields count years from 1900 and months from 0: 15 April 1991 becomes tm_year 91,
    // tm_mon 3.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value leaves it to mktime to work out whether summer time applies on that date; a
    // fixed 0 or 1 could shift the hour read back.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

namespace {

// A file of its own for the machine's printer, removed with the machine.
std::string make_printer_file() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, otherwise the file would land in the root directory.
    std::string path = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/orvanel-prn-XXXXXX";
    // mkstemp overwrites the six X's in place, so path holds the real name afterwards. The
    // descriptor is closed at once because only the name is needed.
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
}

}  // namespace

HeadlessMachine::HeadlessMachine(HeadlessOptions options) : printer_file_(make_printer_file()) {
    auto backend = std::make_unique<HeadlessBackend>(options);
    // The plain pointer is taken before ownership moves into the machine below; it stays usable
    // only as long as machine_ lives.
    backend_ = backend.get();
    MachineOptions machine_options;
    machine_options.video_mode = options.video_mode;
    machine_options.enhanced_keyboard = options.enhanced_keyboard;
    // What the program wrote to PRN, byte for byte.
    machine_options.printer = PrinterDestination{PrinterDestination::Kind::file, printer_file_, PrinterEncoding::cp437};
    machine_ = std::make_unique<Machine>(std::move(backend), machine_options);
}

HeadlessMachine::~HeadlessMachine() {
    machine_.reset();  // closes the printer first
    unlink(printer_file_.c_str());
}

std::string HeadlessMachine::printed() const {
    std::ifstream in(printer_file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void HeadlessMachine::clear_printed() {
    // The job is ended before the file is emptied, so that output belonging to it does not turn up
    // after the truncation.
    machine_->printer().end_job();
    std::ofstream(printer_file_, std::ios::binary | std::ios::trunc);
}

// The status stays 0 when the script runs out. Exceptions other than these two pass through to the
// test, and then the refresh is skipped.
RunOutcome HeadlessMachine::run_body(const std::function<int()>& program) {
    RunOutcome outcome;
    try {
        outcome.status = program();
        outcome.end = RunOutcome::End::returned;
    } catch (const ProgramExit& exit) {
        outcome.status = exit.status;
        outcome.end = RunOutcome::End::ended;
    } catch (const ScriptExhausted&) {
        outcome.end = RunOutcome::End::script_used_up;
    }
    machine_->refresh();
    return outcome;
}

// Cells off the screen are left out, not padded, so the result can be shorter than width, and is
// empty for a row outside the screen.
std::string HeadlessMachine::bytes(int column, int row, int width) const {
    std::string out;
    for (int c = column; c < column + width && c <= Screen::columns; ++c)
        if (Screen::on_screen(c, row)) out += static_cast<char>(cell(c, row).ch);
    return out;
}

std::string HeadlessMachine::text(int column, int row, int width) const {
    return cp437_to_utf8(bytes(column, row, width));
}

std::string HeadlessMachine::row(int row) const { return text(1, row, Screen::columns); }

std::string HeadlessMachine::screen_text() const {
    std::string out;
    for (int r = 1; r <= Screen::rows; ++r) {
        if (r > 1) out += '\n';
        out += row(r);
    }
    return out;
}

std::string HeadlessMachine::dump() const {
    std::ostringstream out;
    for (int r = 1; r <= Screen::rows; ++r) {
        // Blanks are trimmed while the row is still one byte per cell; NUL cells count as blanks
        // too.
        std::string b = bytes(1, r, Screen::columns);
        while (!b.empty() && (b.back() == ' ' || b.back() == '\0')) b.pop_back();
        out << (r < 10 ? " " : "") << r << " |" << cp437_to_utf8(b) << "\n";
    }
    return out.str();
}

std::string HeadlessMachine::text_mismatch(int column, int row, const std::vector<std::string>& expected) const {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int r = row + static_cast<int>(i);
        // Converting first makes the size a count of cells: "é" is two bytes in UTF-8 but one
        // cell. A line that runs past the right edge fails, since fewer bytes come back than
        // wanted.
        const std::string want = cp437_from_utf8(expected[i]);
        const std::string got = bytes(column, r, static_cast<int>(want.size()));
        if (got != want) {
            std::ostringstream out;
            out << "row " << r << " from column " << column << ":\n  expected \"" << expected[i]
                << "\"\n  found    \"" << cp437_to_utf8(got) << "\"\nscreen:\n"
                << dump();
            return out.str();
        }
    }
    return "";
}

namespace {
std::string describe_cell(int column, int row, std::uint8_t want, std::uint8_t got) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "cell (%d,%d): expected attribute %02X (text %d on %d), found %02X (text %d on %d)", column, row,
                  want, text_colour_of(want), background_of(want), got, text_colour_of(got), background_of(got));
    return text;
}
}  // namespace

std::string HeadlessMachine::attribute_mismatch(int column, int row, const std::vector<std::string>& expected,
                                                const std::map<char, std::uint8_t>& legend) const {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int r = row + static_cast<int>(i);
        for (std::size_t j = 0; j < expected[i].size(); ++j) {
            const int c = column + static_cast<int>(j);
            const auto it = legend.find(expected[i][j]);
            // The legend is asked before the position is checked, so wildcard characters may lie
            // off the screen while named ones may not.
            if (it == legend.end()) continue;
            if (!Screen::on_screen(c, r)) return "cell (" + std::to_string(c) + "," + std::to_string(r) + ") is off the screen";
            if (attribute(c, r) != it->second) return describe_cell(c, r, it->second, attribute(c, r)) + "\nscreen:\n" + dump();
        }
    }
    return "";
}

// The first cell of `area` that `good` refuses, described with `what`.
template <typename Good>
std::string first_bad_cell(const HeadlessMachine& hm, const Rect& area, Good good,
                           const std::function<std::string(int, int)>& what) {
    // The edges are inclusive and the scan goes row by row, so the topmost, then leftmost, bad
    // cell is reported. Parts of the area off the screen are skipped, and an area with no cells on
    // it passes.
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c)
            if (Screen::on_screen(c, r) && !good(hm.cell(c, r))) return what(c, r) + "\nscreen:\n" + hm.dump();
    return "";
}

std::string HeadlessMachine::attribute_mismatch(const Rect& area, std::uint8_t want) const {
    return first_bad_cell(*this, area, [&](const Cell& cell) { return cell.attribute == want; },
                          [&](int c, int r) { return describe_cell(c, r, want, attribute(c, r)); });
}

std::string HeadlessMachine::background_mismatch(const Rect& area, int colour) const {
    return first_bad_cell(*this, area, [&](const Cell& cell) { return background_of(cell.attribute) == colour; },
                          [&](int c, int r) {
                              return "cell (" + std::to_string(c) + "," + std::to_string(r) +
                                     "): expected background " + std::to_string(colour) + ", found " +
                                     std::to_string(background(c, r));
                          });
}

}  // namespace pc
