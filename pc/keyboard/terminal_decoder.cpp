// terminal_decoder.cpp - reading key events out of terminal input.
//
// pending_ holds bytes that do not yet make a whole key: a lone Esc, the
// start of an escape sequence, part of a UTF-8 character. Decoding stops
// there until more bytes come or the escape timeout settles it: a lone Esc
// is the Esc key, Esc with one more byte is Alt with that key, a broken
// sequence gives up its first two bytes that way and the rest is read
// again. Invariant: pending_ never starts with a byte sequence that could
// be decoded now.
#include "pc/keyboard/terminal_decoder.h"

#include <utility>

#include "pc/cp437.h"
#include "pc/keyboard/bios_key_table.h"
#include "pc/keyboard/pc_keys.h"
#include "pc/keyboard/terminal_sequences.h"

namespace pc {
namespace {

using terminal::SequenceForm;
namespace mod_bit = terminal::mod_bit;

constexpr char esc_byte = '\x1b';
constexpr std::size_t longest_sequence = 64;  // anything longer is noise, not a key
constexpr int absent = -1;

// One CSI or SS3 sequence, cut into its parts:
// ESC [ <marker> field;field:sub;... <final>.
struct Sequence {
    bool ss3 = false;
    char marker = 0;   // '?', '>', '<' or '=' before the parameters
    std::vector<std::vector<int>> fields;
    char final_byte = 0;

    int value(std::size_t field, std::size_t sub = 0, int fallback = absent) const {
        if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] == absent) return fallback;
        return fields[field][sub];
    }
};

enum class Scan { complete, incomplete, broken };

// Reads a CSI (s[pos] is ESC, s[pos+1] '[') or SS3 (s[pos+1] 'O') sequence.
Scan scan_sequence(std::string_view s, std::size_t pos, Sequence& out, std::size_t& length) {
    out = Sequence{};
    out.ss3 = s[pos + 1] == 'O';
    std::size_t i = pos + 2;
    std::vector<int> field{absent};
    auto digit_into = [&](char c) {
        int& v = field.back();
        v = (v == absent ? 0 : v) * 10 + (c - '0');
        if (v > 0xFFFFF) v = 0xFFFFF;
    };
    if (!out.ss3 && i < s.size() && (s[i] == '?' || s[i] == '>' || s[i] == '<' || s[i] == '=')) {
        out.marker = s[i++];
    }
    for (; i < s.size(); ++i) {
        if (i - pos > longest_sequence) return Scan::broken;
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digit_into(c);
        } else if (c == ':' && !out.ss3) {
            field.push_back(absent);
        } else if (c == ';' && !out.ss3) {
            out.fields.push_back(field);
            field = {absent};
        } else if (c >= 0x20 && c <= 0x2F && !out.ss3) {
            // intermediate bytes: no key of ours has them, but they belong to the sequence
        } else if (c >= 0x40 && c <= 0x7E) {
            out.fields.push_back(field);
            out.final_byte = c;
            length = i + 1 - pos;
            return Scan::complete;
        } else {
            return Scan::broken;
        }
    }
    return Scan::incomplete;
}

// Length of the UTF-8 character starting with `lead`, 0 for a byte that
// cannot start one.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t utf8_decode(std::string_view s, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (byte(i) & 0x3F);
    }
    return c;
}

std::uint8_t cp437_text(char32_t c) {
    if (c < 0x20 || c == 0x7F) return 0;  // controls type no text of their own
    int byte = unicode_to_cp437(c);
    return byte > 0 ? static_cast<std::uint8_t>(byte) : 0;
}

KeyAction action_of(int event_type) {
    switch (event_type) {
        case 2: return KeyAction::repeat;
        case 3: return KeyAction::release;
        default: return KeyAction::press;
    }
}

// A key as the decoder found it, before the modifier state is attached.
struct FoundKey {
    PcKey key;
    int mods = 0;             // mod_bit set
    bool mods_reported = false;  // the terminal sent a modifier field (kitty: the whole state)
    KeyAction action = KeyAction::press;
    std::uint8_t text = 0;
};

// The US key for a character, with the Shift it needs and the text it types.
FoundKey character_key(char32_t c) {
    FoundKey found;
    if (auto stroke = us_keystroke_for(c)) {
        found.key = stroke->key;
        if (stroke->shift) found.mods |= mod_bit::shift;
    }
    found.text = cp437_text(c);
    return found;
}

}  // namespace

TerminalDecoder::TerminalDecoder(InputMillis escape_timeout_ms) : escape_timeout_(escape_timeout_ms) {}

std::string TerminalDecoder::start_sequence() {
    mode_ = KeyboardMode::negotiating;
    return "\x1b[?u\x1b[c";
}

std::string TerminalDecoder::leave_sequence() const {
    switch (mode_) {
        case KeyboardMode::kitty: return "\x1b[<u";
        case KeyboardMode::legacy: return "\x1b[>4m\x1b>";
        default: return {};
    }
}

std::string TerminalDecoder::reenter_sequence() const {
    switch (mode_) {
        case KeyboardMode::kitty: return "\x1b[>" + std::to_string(kitty_flags) + "u";
        case KeyboardMode::legacy: return "\x1b[>4;2m\x1b=";
        default: return {};
    }
}

std::string TerminalDecoder::take_output() { return std::exchange(output_, {}); }

InputMillis TerminalDecoder::deadline() const {
    return pending_.empty() ? -1 : pending_since_ + escape_timeout_;
}

void TerminalDecoder::reset_input() { pending_.clear(); }

std::vector<KeyEvent> TerminalDecoder::feed(std::string_view bytes, InputMillis now) {
    std::vector<KeyEvent> events = advance(now);
    pending_.append(bytes);
    pending_since_ = now;
    std::vector<KeyEvent> more = decode_available(false);
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

std::vector<KeyEvent> TerminalDecoder::advance(InputMillis now) {
    if (pending_.empty() || now - pending_since_ < escape_timeout_) return {};
    return decode_available(true);
}

void TerminalDecoder::track_kitty_state(KeyEvent& event, int reported_mods) {
    bool reported = reported_mods != absent;
    bool down = event.action != KeyAction::release;
    PcKey k = event.key;
    if (is_modifier_key(k)) {
        // The event's own modifier field may describe the moment before it
        // (kitty 0.26) or after it (later kitty): believe the key itself.
        held_.set(k, down);
    } else if (reported) {
        // Any other key's field is the truth: it mends a press or release
        // that happened while the terminal did not have the focus.
        auto sync = [](bool wanted, bool& left, bool& right) {
            if (!wanted) left = right = false;
            else if (!left && !right) left = true;
        };
        sync(reported_mods & mod_bit::shift, held_.left_shift, held_.right_shift);
        sync(reported_mods & mod_bit::ctrl, held_.left_ctrl, held_.right_ctrl);
        sync(reported_mods & mod_bit::alt, held_.left_alt, held_.right_alt);
    }
    if (is_lock_key(k)) {
        // Kitty has no Scroll Lock bit, and the lock's own event has the
        // same before-or-after doubt: the lock keys toggle what is known.
        if (event.action == KeyAction::press) {
            if (k == keys::caps_lock) caps_ = !caps_;
            else if (k == keys::num_lock) num_ = !num_;
            else scroll_ = !scroll_;
        }
    } else if (reported) {
        caps_ = reported_mods & mod_bit::caps_lock;
        num_ = reported_mods & mod_bit::num_lock;
    }
    KeyMods& m = event.mods;
    m = KeyMods{};
    held_.put_into(m);
    m.locks_known = true;
    m.caps_lock = caps_, m.num_lock = num_, m.scroll_lock = scroll_;
}

std::vector<KeyEvent> TerminalDecoder::decode_available(bool settle) {
    std::vector<KeyEvent> events;
    std::string_view s = pending_;

    auto emit = [&](FoundKey found) {
        if (found.key.make == 0 && found.text == 0) return;  // nothing a PC keyboard has
        if (found.key == keys::pause && (found.mods & mod_bit::ctrl)) found.key = keys::break_key;
        KeyEvent event;
        event.key = found.key;
        event.action = found.action;
        event.text = found.text;
        event.mods.shift = found.mods & mod_bit::shift;
        event.mods.ctrl = found.mods & mod_bit::ctrl;
        event.mods.alt = found.mods & mod_bit::alt;
        if (mode_ == KeyboardMode::kitty) track_kitty_state(event, found.mods_reported ? found.mods : absent);
        events.push_back(event);
    };

    // The kitty form: CSI code[:shifted[:base]] ; mods[:event] ; text u.
    auto kitty_event = [&](const Sequence& seq) {
        int code = seq.value(0, 0, 0);
        FoundKey found;
        if (auto key = terminal::kitty_key(code)) {
            found.key = *key;
        } else {
            int base = seq.value(0, 2, code);  // the key's place on a US layout
            FoundKey typed = character_key(static_cast<char32_t>(base));
            found.key = typed.key;
            found.mods = typed.mods;
            int shifted = seq.value(0, 1, absent);
            found.text = cp437_text(static_cast<char32_t>(code));
            if (shifted != absent && (seq.value(1, 0, 1) - 1) & mod_bit::shift)
                found.text = cp437_text(static_cast<char32_t>(shifted));
        }
        found.mods |= seq.value(1, 0, 1) - 1;
        found.mods_reported = true;
        found.action = action_of(seq.value(1, 1, 1));
        if (seq.fields.size() > 2) {
            // The text the key typed; a second character (an input method's
            // output) follows as a key of its own.
            found.text = cp437_text(static_cast<char32_t>(seq.value(2, 0, 0)));
            emit(found);
            for (std::size_t i = 1; i < seq.fields[2].size(); ++i) {
                FoundKey extra;
                extra.text = cp437_text(static_cast<char32_t>(seq.value(2, i, 0)));
                extra.mods_reported = false;
                emit(extra);
            }
            return;
        }
        if (found.mods & (mod_bit::ctrl | mod_bit::alt)) found.text = 0;
        emit(found);
    };

    // A whole CSI or SS3 sequence; `alt` when an Esc came before it.
    auto sequence_event = [&](const Sequence& seq, bool alt) {
        int alt_bit = alt ? mod_bit::alt : 0;
        if (seq.marker == '?') {
            if (seq.final_byte == 'u' && mode_ != KeyboardMode::kitty) {
                mode_ = KeyboardMode::kitty;  // the answer to the kitty query
                output_ += reenter_sequence();
            } else if (seq.final_byte == 'c' && mode_ == KeyboardMode::negotiating) {
                mode_ = KeyboardMode::legacy;  // device attributes without a kitty answer
                output_ += reenter_sequence();
            }
            return;
        }
        if (seq.marker != 0) return;  // other answers of the terminal
        if (seq.ss3) {
            int mods = seq.value(0, 0, 1) - 1;
            if (const auto* entry = terminal::find_sequence_key(SequenceForm::ss3, seq.final_byte, 0)) {
                FoundKey found{entry->key, entry->implied_mods | (mods > 0 ? mods : 0) | alt_bit};
                found.text = (found.mods & (mod_bit::ctrl | mod_bit::alt)) ? 0 : entry->text;
                emit(found);
            }
            return;
        }
        if (seq.final_byte == 'u') {
            kitty_event(seq);
            return;
        }
        int number = seq.value(0, 0, absent);
        int mods = seq.value(1, 0, 1) - 1;
        bool reported = seq.fields.size() > 1 || mode_ == KeyboardMode::kitty;
        KeyAction action = action_of(seq.value(1, 1, 1));
        if (seq.final_byte == '~' && number == 27) {
            // xterm's modifyOtherKeys: CSI 27 ; mods ; character ~
            FoundKey found;
            int code = seq.value(2, 0, 0);
            if (auto key = terminal::kitty_key(code)) found.key = *key;
            else found = character_key(static_cast<char32_t>(code));
            found.mods |= mods | alt_bit;
            found.mods_reported = true;
            if (found.mods & (mod_bit::ctrl | mod_bit::alt)) found.text = 0;
            emit(found);
            return;
        }
        int tilde_mods = terminal::tilde_final_mods(seq.final_byte);
        const terminal::SequenceKey* entry = nullptr;
        if (tilde_mods >= 0) {
            entry = terminal::find_sequence_key(SequenceForm::csi_tilde, '~', number);
        } else if (number == absent || number == 1) {
            entry = terminal::find_sequence_key(SequenceForm::csi_letter, seq.final_byte, 0);
        }
        if (entry == nullptr) return;  // paste markers, focus reports and keys we do not know
        FoundKey found{entry->key, entry->implied_mods | (tilde_mods > 0 ? tilde_mods : 0) | mods | alt_bit};
        found.mods_reported = reported;
        found.action = action;
        emit(found);
    };

    std::size_t pos = 0;
    while (pos < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[pos]);
        std::size_t rest = s.size() - pos;

        if (b == esc_byte) {
            if (rest == 1) {
                if (!settle) break;
                emit(FoundKey{keys::esc});
                pos += 1;
                continue;
            }
            // Esc Esc [ ... : Alt with a sequence (some terminals' Alt+cursor key).
            std::size_t seq_at = pos;
            bool alt = false;
            if (s[pos + 1] == esc_byte && rest >= 3 && (s[pos + 2] == '[' || s[pos + 2] == 'O')) {
                seq_at = pos + 1;
                alt = true;
            }
            char introducer = s[seq_at + 1];
            if (introducer == '[' || introducer == 'O') {
                Sequence seq;
                std::size_t length = 0;
                Scan scan;
                if (introducer == '[' && seq_at + 2 < s.size() && s[seq_at + 2] == '[') {
                    // The console's F1-F5: ESC [ [ letter.
                    if (seq_at + 3 < s.size()) {
                        if (const auto* entry = terminal::find_sequence_key(SequenceForm::console, s[seq_at + 3], 0)) {
                            emit(FoundKey{entry->key, alt ? mod_bit::alt : 0});
                            pos = seq_at + 4;
                            continue;
                        }
                        scan = Scan::broken;
                    } else {
                        scan = Scan::incomplete;
                    }
                } else {
                    scan = scan_sequence(s, seq_at, seq, length);
                }
                if (scan == Scan::complete) {
                    sequence_event(seq, alt);
                    pos = seq_at + length;
                    continue;
                }
                if (scan == Scan::incomplete && !settle) break;
                if (alt) {
                    emit(FoundKey{keys::esc});  // the first Esc was a key of its own
                    pos += 1;
                    continue;
                }
                // Not a sequence after all: Alt with the introducer, and the
                // bytes after it are read again.
                FoundKey found = character_key(static_cast<char32_t>(introducer));
                found.mods |= mod_bit::alt;
                emit(found);
                pos = seq_at + 2;
                continue;
            }
            // Esc and one more key: Alt with that key.
            unsigned char next = static_cast<unsigned char>(s[pos + 1]);
            if (next == esc_byte) {
                emit(FoundKey{keys::esc});  // Esc pressed twice
                pos += 1;
                continue;
            }
            if (auto control = terminal::control_key(next)) {
                emit(FoundKey{control->key, control->mods | mod_bit::alt});
                pos += 2;
                continue;
            }
            std::size_t length = utf8_length(next);
            if (length == 0) {
                pos += 2;  // not text: drop it with its Esc
                continue;
            }
            if (rest < 1 + length) {
                if (!settle) break;
                pos = s.size();  // a cut-off character: nothing to type
                continue;
            }
            FoundKey found = character_key(utf8_decode(s, pos + 1, length));
            found.mods |= mod_bit::alt;
            emit(found);
            pos += 1 + length;
            continue;
        }

        if (auto control = terminal::control_key(b)) {
            emit(FoundKey{control->key, control->mods});
            pos += 1;
            continue;
        }
        std::size_t length = utf8_length(b);
        if (length == 0) {
            pos += 1;  // a stray continuation byte
            continue;
        }
        if (rest < length) {
            if (!settle) break;
            pos = s.size();
            continue;
        }
        emit(character_key(utf8_decode(s, pos, length)));
        pos += length;
    }
    pending_.erase(0, pos);
    return events;
}

}  // namespace pc
