// records_not_copied.cpp - show_records_not_copied: the screen that names
// the live records of the old file that the copy did not deliver, each
// with its position and why the file-order walk missed it, before the
// program ends without offering the new file in the old one's place.
//
// The window holds 18 rows: as many records are named as fit between the
// message at the top and the lines at the bottom that say what became of
// the two files; the rest are counted. A reason longer than a row breaks
// at a blank.
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen_frame.h"
#include "delivery_tally.h"
#include "pc/machine.h"
#include "rekey.h"

namespace rekey {

namespace {

// Writing the 80th column moves the cursor on at once, so rows hold 79.
constexpr std::size_t row_width = 79;

// The text in rows of at most row_width columns, broken at the last blank
// that fits (a word longer than a row is cut).
std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (text.size() - start > row_width) {
        std::size_t cut = text.rfind(' ', start + row_width);
        if (cut == std::string::npos || cut <= start) cut = start + row_width;
        rows.push_back(text.substr(start, cut - start));
        start = cut < text.size() && text[cut] == ' ' ? cut + 1 : cut;
    }
    rows.push_back(text.substr(start));
    return rows;
}

}  // namespace

void show_records_not_copied(const kfcheck::DeliveryTally& tally) {
    const std::vector<const kfcheck::FoundRecord*> missing = tally.missing();
    if (missing.empty()) return;
    auto& w = pc::machine().window();
    w.clear();
    const int window_rows = w.window().bottom - w.window().top + 1;
    w.print("\n\n\r%lld OF THE %lld LIVE RECORDS WERE NOT COPIED\n\n", static_cast<long long>(missing.size()),
            static_cast<long long>(tally.held()));

    std::vector<std::string> closing{""};
    for (const std::string& row : rows_of(std::string("THE NEW FILE IS DELETED; ") + console::file_name +
                                          " IS AS IT WAS"))
        closing.push_back(row);
    closing.push_back("kfutil salvage recovers what the file still holds; rekey can then copy it.");

    int rows_left = window_rows - w.row() + 1 - static_cast<int>(closing.size());
    std::size_t shown = 0;
    for (; shown < missing.size(); ++shown) {
        const kfcheck::FoundRecord& r = *missing[shown];
        const std::vector<std::string> rows =
            rows_of("Record at " + std::to_string(r.position) + ": " + kfcheck::missed_reason(tally.salvage(), r));
        // The last row is kept for the count of the others when some are left.
        const int room = rows_left - (shown + 1 < missing.size() ? 1 : 0);
        if (static_cast<int>(rows.size()) > room) break;
        for (const std::string& row : rows) w.print("\r%s\n", row.c_str());
        rows_left -= static_cast<int>(rows.size());
    }
    if (shown < missing.size())
        w.print("\rAND %lld MORE\n", static_cast<long long>(missing.size() - shown));
    // The last row without a line feed, which would scroll the window.
    for (std::size_t i = 0; i < closing.size(); ++i)
        w.print("\r%s%s", closing[i].c_str(), i + 1 < closing.size() ? "\n" : "");
    console::get_key();
}

}  // namespace rekey
