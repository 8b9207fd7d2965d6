// look_fixture.h - running look on the headless machine with scripted keys,
// and reading its fields back.
//
// Every key typed and every wait is followed by an empty step (a pause of
// no time), so that look polls once more before the next step and the
// key's effect, or the time, is on the screen: check points (check()) see
// what the user would see at that moment. The run starts with one pause, so that the first key is
// not typed ahead of the enhanced-keyboard test (which would consume it).
#pragma once

#include "look/look_program.h"
#include "pc/headless/headless.h"
#include "pc/keyboard/key_script.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace look::testing {

using namespace std::chrono_literals;

class LookRun {
public:
    explicit LookRun(pc::HeadlessOptions options = {}) : hm(options) { hm.script().pause(0ms); }

    // Keys in the key script notation ("a S-a A-KP6,KP5 LShift-down").
    LookRun& type(std::string_view keys) {
        for (const pc::KeyEvent& event : pc::parse_key_script(keys)) hm.script().key(event).pause(settle);
        return *this;
    }
    LookRun& wait(std::chrono::milliseconds duration) {
        hm.script().pause(duration).pause(settle);
        return *this;
    }
    LookRun& check(std::function<void()> check) {
        hm.script().then(std::move(check));
        return *this;
    }
    pc::RunOutcome run() { return hm.run(std::function<int()>(look::run_look)); }

    // ---- The fields of the key frame ----
    std::string key_name() const { return trimmed(hm.text(25, 9, 14)); }
    std::string scan_field() const { return trimmed(hm.text(8, 14, 3)); }
    std::string char_field() const { return trimmed(hm.text(20, 14, 3)); }
    std::string glyph() const { return hm.text(33, 14, 1); }
    // The five columns of an indicator (CTRL 7, ALT 13, SHIFT 19), rows 6-9.
    std::vector<std::string> indicator(int column) const {
        std::vector<std::string> rows;
        for (int row = 6; row <= 9; ++row) rows.push_back(hm.text(column, row, 5));
        return rows;
    }

    // ---- The character table ----
    struct Selection {
        int row = -1, column = -1;
        friend bool operator==(const Selection&, const Selection&) = default;
    };
    // The cell marked "▌c▐" in yellow on red, or {-1, -1}.
    Selection selected() const {
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 15; ++c)
                if (hm.bytes(45 + 2 * c, 3 + 2 * r, 1) == "\xDD" &&
                    hm.attribute(45 + 2 * c, 3 + 2 * r) == pc::make_attribute(pc::yellow, pc::red))
                    return {r, c};
        return {};
    }
    std::string decimal_field() const { return hm.text(46, 23, 5); }
    std::string hex_field() const { return hm.text(52, 23, 5); }
    std::string hint_field() const { return trimmed(hm.text(58, 23, 17)); }
    // The table area, rows 2-24, columns 45-75, as text.
    std::vector<std::string> table_area() const {
        std::vector<std::string> rows;
        for (int row = 2; row <= 24; ++row) rows.push_back(hm.text(45, row, 31));
        return rows;
    }
    // The text window's first rows, trimmed, as a reader sees them.
    std::string table_line(int row) const { return trimmed(hm.text(45, row, 31)); }

    static std::string trimmed(std::string text) {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string::npos) return {};
        const auto last = text.find_last_not_of(' ');
        return text.substr(first, last - first + 1);
    }

    static constexpr std::chrono::milliseconds settle{0};  // a step, not time: the clock stays where a test puts it
    pc::HeadlessMachine hm;
};

inline pc::HeadlessOptions standard_keyboard() {
    pc::HeadlessOptions options;
    options.enhanced_keyboard = false;
    return options;
}

}  // namespace look::testing
