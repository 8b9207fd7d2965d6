// key_script.cpp - reading the key script notation (see key_script.h).
//
// The parser keeps the set of modifier keys held down by "-down" words and
// comma lists, so that every event it makes carries the whole state, as a
// keyboard that reports modifier keys would.
#include "pc/keyboard/key_script.h"

#include <algorithm>
#include <stdexcept>

#include "pc/cp437.h"
#include "pc/keyboard/bios_key_table.h"
#include "pc/keyboard/modifier_keys.h"
#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

// Modifiers named by the S-, C- and A- prefixes of a single word; they do not outlast it, unlike a
// key pressed with "-down".
struct ComboMods {
    bool shift = false, ctrl = false, alt = false;
};

// Each word ends in one or more calls of add(), which appends an event and updates held. When
// word() returns false, error is set but events and held may already be half changed, so the
// caller has to go back to an earlier copy.
class ScriptReader {
public:
    std::vector<KeyEvent> events;
    std::string error;

    // The word must not be empty, because front() is read first. Quoted text is tested before
    // everything else so that dashes and commas inside it stay plain characters.
    bool word(std::string_view w) {
        if (w.front() == '"') return quoted(w);
        if (held_key_word(w)) return true;
        ComboMods combo;
        std::string_view body = w;
        // At least one character is left over as the key: "C-S-a" gives Ctrl and Shift with "a",
        // and "S--" gives Shift with "-".
        while (body.size() > 2 && body[1] == '-' && (body[0] == 'S' || body[0] == 'C' || body[0] == 'A')) {
            (body[0] == 'S' ? combo.shift : body[0] == 'C' ? combo.ctrl : combo.alt) = true;
            body.remove_prefix(2);
        }
        // A lone comma is the comma key, not a list, so "C-," means Ctrl with a comma.
        if (body.size() > 1 && body.find(',') != std::string_view::npos) return key_list(body, combo, w);
        return single(body, combo, w);
    }

private:
    HeldModifierKeys held;

    bool fail(std::string_view w, std::string_view why) {
        error = "key script: " + std::string(why) + " \"" + std::string(w) + "\"";
        return false;
    }

    void add(PcKey key, KeyAction action, ComboMods combo, std::uint8_t text = 0) {
        bool modifier_event = held.set(key, action != KeyAction::release);
        KeyEvent event;
        event.key = key;
        event.action = action;
        event.text = text;
        KeyMods& m = event.mods;
        // Releasing the last held modifier leaves held empty, yet that event must still report the
        // state, hence the test of modifier_event too.
        if (modifier_event || held.any()) held.put_into(m);
        // Added to this event only; held is not touched, so the next event does not inherit them.
        m.shift = m.shift || combo.shift;
        m.ctrl = m.ctrl || combo.ctrl;
        m.alt = m.alt || combo.alt;
        events.push_back(event);
    }

    // "Name-down", "Name-up", "Name-repeat".
    bool held_key_word(std::string_view w) {
        static constexpr std::pair<std::string_view, KeyAction> suffixes[] = {
            {"-down", KeyAction::press}, {"-up", KeyAction::release}, {"-repeat", KeyAction::repeat}};
        for (const auto& [suffix, action] : suffixes) {
            if (w.size() <= suffix.size() || !w.ends_with(suffix)) continue;
            // An unknown name is no error yet: the word falls through and is read as an ordinary
            // key.
            if (auto key = key_by_name(w.substr(0, w.size() - suffix.size()))) {
                add(*key, action, {});
                return true;
            }
        }
        return false;
    }

    // A character typed: its US key (with Shift if it needs it), or a key
    // event with only the character when no US key types it.
    bool character(char32_t c, ComboMods combo, std::string_view w) {
        if (auto stroke = us_keystroke_for(c)) {
            // The text field stays 0, so the keyboard looks the word up by key and Shift: "!"
            // becomes key 02 with Shift, stored as 0221h when Ctrl and Alt are up.
            if (stroke->shift) combo.shift = true;
            add(stroke->key, KeyAction::press, combo);
            return true;
        }
        int byte = unicode_to_cp437(c);
        // Zero is refused as well, since a text of 0 in an event means that it has no text.
        if (byte <= 0) return fail(w, "no code page 437 character for");
        add(keys::none, KeyAction::press, combo, static_cast<std::uint8_t>(byte));
        return true;
    }

    bool single(std::string_view name, ComboMods combo, std::string_view w) {
        // One-character names go through character() instead, which works out Shift: "A" needs it,
        // "a" does not.
        if (auto key = key_by_name(name); key && name.size() > 1) {
            add(*key, KeyAction::press, combo);
            // Tapped at once, so that a bare modifier name does not stay in held for the following
            // words.
            if (is_modifier_key(*key) || is_lock_key(*key)) add(*key, KeyAction::release, combo);
            return true;
        }
        std::u32string chars = decode_utf8(name);
        if (chars.size() != 1) return fail(w, "unknown key");
        return character(chars[0], combo, w);
    }

    // A-x,y,z: the modifiers go down before x and come up after z.
    bool key_list(std::string_view body, ComboMods combo, std::string_view w) {
        std::vector<PcKey> pressed;
        auto down = [&](bool wanted, PcKey key) {
            if (!wanted) return;
            add(key, KeyAction::press, {});
            pressed.push_back(key);
        };
        down(combo.shift, keys::left_shift);
        down(combo.ctrl, keys::left_ctrl);
        down(combo.alt, keys::left_alt);
        while (!body.empty()) {
            std::size_t comma = body.find(',');
            std::string_view name = body.substr(0, comma);
            if (name.empty()) return fail(w, "empty key in list");
            // Names in a list get no prefixes of their own; add() supplies the modifiers from
            // held. "A-x,y" makes four events: Alt press, x, y, Alt release.
            if (!single(name, {}, w)) return false;
            body = comma == std::string_view::npos ? std::string_view{} : body.substr(comma + 1);
        }
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) add(*it, KeyAction::release, {});
        return true;
    }

    bool quoted(std::string_view w) {
        std::string text;
        std::size_t i = 1;
        for (; i < w.size() && w[i] != '"'; ++i) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // text.
            if (w[i] == '\\' && i + 1 < w.size()) ++i;
            text += w[i];
        }
        // The closing quote must be the last character; with an open quote i has already reached
        // w.size().
        if (i + 1 != w.size()) return fail(w, "unterminated text");
        for (char32_t c : decode_utf8(text)) {
            if (!character(c, {}, w)) return false;
        }
        return true;
    }

    static std::u32string decode_utf8(std::string_view s) {
        std::u32string out;
        for (std::size_t i = 0; i < s.size();) {
            unsigned char lead = static_cast<unsigned char>(s[i]);
            std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The mask strips the length bits from the lead byte: for C3 A9 it is 1F, leaving 3,
            // and 3 << 6 | 29h gives E9h.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
                c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            out.push_back(c);
            i += length;
        }
        return out;
    }
};

// Splits a script into words at blanks, keeping "quoted text" whole (a
// quote left open runs to the end, and is refused as a word).
std::vector<std::string_view> split_words(std::string_view script) {
    // The words are views into script, which must outlive them.
    std::vector<std::string_view> words;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t i = 0;
    while (i < script.size()) {
        if (blank(script[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (script[i] == '"') {
            for (++i; i < script.size() && script[i] != '"'; ++i) {
                // Escapes are skipped just as quoted() reads them, or the two would disagree on
                // where the text ends.
                if (script[i] == '\\') ++i;
            }
            // Steps past the closing quote; with an open quote i may already lie beyond the end,
            // so it is clamped.
            i = std::min(i + 1, script.size());
        } else {
            while (i < script.size() && !blank(script[i])) ++i;
        }
        words.push_back(script.substr(start, i - start));
    }
    return words;
}

}  // namespace

KeyScriptResult try_parse_key_script(std::string_view script) {
    KeyScriptResult result;
    ScriptReader reader;
    for (std::string_view w : split_words(script)) {
        // The copy covers held as well as events, so a list that fails midway leaves no modifier
        // down.
        ScriptReader before = reader;
        if (!reader.word(w)) {
            // Taken before the reader is restored, which would wipe the message. Events of the
            // earlier words are still returned along with the error.
            result.error = reader.error;
            reader = before;  // a word that fails adds nothing
            break;
        }
    }
    result.events = std::move(reader.events);
    return result;
}

std::vector<KeyEvent> parse_key_script(std::string_view script) {
    KeyScriptResult result = try_parse_key_script(script);
    if (!result.error.empty()) throw std::invalid_argument(result.error);
    return result.events;
}

}  // namespace pc
