// look_fixture.h - running look on the headless machine with scripted keys,
// and reading its fields back.
//
// Every key typed and every wait is followed by a few empty steps (pauses
// of no time). A pass of look's polling asks the keyboard up to three
// times (shift flags, key waiting, read), and each question takes one step
// of the script; three empty steps let look read and show the key before
// the next step, so check points (check()) see what the user would see at
// that moment. The run starts with as many empty steps as the
// enhanced-keyboard test takes (it stores a key, then reads until it comes
// back: once on an enhanced keyboard, 16 times in vain on another), so that
// the first key is not typed ahead of the test (which would consume it) and
// the first check point sees the screen drawn.
//
// The key script is parsed as one text, however many type() calls write
// it, so that modifiers held down ("LAlt-down") stay held until let up.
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
    explicit LookRun(pc::HeadlessOptions options = {}) : hm(options) {
        for (int step = 0, steps = options.enhanced_keyboard ? 2 : 17; step < steps; ++step) hm.script().pause(0ms);
    }

    // Keys in the key script notation ("a S-a A-KP6,KP5 LShift-down").
    LookRun& type(std::string_view keys) {
        script_text_ += ' ';
        script_text_ += keys;
        const std::vector<pc::KeyEvent> events = pc::parse_key_script(script_text_);
        for (std::size_t i = events_typed_; i < events.size(); ++i) {
            hm.script().key(events[i]);
            settle();
        }
        events_typed_ = events.size();
        return *this;
    }
    LookRun& wait(std::chrono::milliseconds duration) {
        hm.script().pause(duration);
        settle();
        return *this;
    }
    // Empty steps: they move the script on by that many keyboard calls.
    LookRun& steps(int count) {
        for (int i = 0; i < count; ++i) hm.script().pause(0ms);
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

    pc::HeadlessMachine hm;

private:
    // Steps, not time: the clock stays where a test puts it.
    void settle() { hm.script().pause(0ms).pause(0ms).pause(0ms); }

    std::string script_text_;
    std::size_t events_typed_ = 0;
};

inline pc::HeadlessOptions standard_keyboard() {
    pc::HeadlessOptions options;
    options.enhanced_keyboard = false;
    return options;
}

}  // namespace look::testing
