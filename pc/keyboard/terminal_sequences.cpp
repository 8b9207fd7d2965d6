// terminal_sequences.cpp - the key tables of terminal input.
#include "pc/keyboard/terminal_sequences.h"

#include <array>

#include "pc/keyboard/pc_keys.h"

namespace pc::terminal {
namespace {

using F = SequenceForm;
// Bits from mod_bit, so they combine with OR: C | S is 4 | 1 = 5. They leave out the 1 that a
// terminal adds when it sends the set as a parameter, where Ctrl+Shift is 6.
constexpr int S = mod_bit::shift, C = mod_bit::ctrl;

// Form, final byte and number together identify an entry, and no two entries share all three. The
// form matters because letters repeat: CSI 'a' is Shift+Up but SS3 'a' is Ctrl+Up. The array size
// has to grow with each added entry; a size set too large would still compile and leave
// zero-filled entries at the end.
constexpr std::array<SequenceKey, 67> sequence_keys = {{
    // CSI letter: cursor keys, Home/End, F1-F4, Shift+Tab (xterm, tmux, kitty).
    {F::csi_letter, 'A', 0, keys::up, 0, 0},
    {F::csi_letter, 'B', 0, keys::down, 0, 0},
    {F::csi_letter, 'C', 0, keys::right, 0, 0},
    {F::csi_letter, 'D', 0, keys::left, 0, 0},
    {F::csi_letter, 'H', 0, keys::home, 0, 0},
    {F::csi_letter, 'F', 0, keys::end, 0, 0},
    {F::csi_letter, 'E', 0, keys::keypad_5, 0, 0},
    {F::csi_letter, 'P', 0, keys::f1, 0, 0},
    {F::csi_letter, 'Q', 0, keys::f2, 0, 0},
    {F::csi_letter, 'R', 0, keys::f3, 0, 0},
    {F::csi_letter, 'S', 0, keys::f4, 0, 0},
    {F::csi_letter, 'Z', 0, keys::tab, S, 0},
    // rxvt's Shift+cursor keys.
    {F::csi_letter, 'a', 0, keys::up, S, 0},
    {F::csi_letter, 'b', 0, keys::down, S, 0},
    {F::csi_letter, 'c', 0, keys::right, S, 0},
    {F::csi_letter, 'd', 0, keys::left, S, 0},
    // CSI number ~: editing keys and function keys (VT220 numbering).
    {F::csi_tilde, '~', 1, keys::home, 0, 0},
    {F::csi_tilde, '~', 2, keys::insert, 0, 0},
    {F::csi_tilde, '~', 3, keys::del, 0, 0},
    {F::csi_tilde, '~', 4, keys::end, 0, 0},
    {F::csi_tilde, '~', 5, keys::page_up, 0, 0},
    {F::csi_tilde, '~', 6, keys::page_down, 0, 0},
    {F::csi_tilde, '~', 7, keys::home, 0, 0},
    {F::csi_tilde, '~', 8, keys::end, 0, 0},
    {F::csi_tilde, '~', 11, keys::f1, 0, 0},
    {F::csi_tilde, '~', 12, keys::f2, 0, 0},
    {F::csi_tilde, '~', 13, keys::f3, 0, 0},
    {F::csi_tilde, '~', 14, keys::f4, 0, 0},
    {F::csi_tilde, '~', 15, keys::f5, 0, 0},
    {F::csi_tilde, '~', 17, keys::f6, 0, 0},
    {F::csi_tilde, '~', 18, keys::f7, 0, 0},
    {F::csi_tilde, '~', 19, keys::f8, 0, 0},
    {F::csi_tilde, '~', 20, keys::f9, 0, 0},
    {F::csi_tilde, '~', 21, keys::f10, 0, 0},
    {F::csi_tilde, '~', 23, keys::f11, 0, 0},
    {F::csi_tilde, '~', 24, keys::f12, 0, 0},
    // SS3: cursor keys in application mode, F1-F4, the keypad in
    // application mode.
    {F::ss3, 'A', 0, keys::up, 0, 0},
    {F::ss3, 'B', 0, keys::down, 0, 0},
    {F::ss3, 'C', 0, keys::right, 0, 0},
    {F::ss3, 'D', 0, keys::left, 0, 0},
    {F::ss3, 'H', 0, keys::home, 0, 0},
    {F::ss3, 'F', 0, keys::end, 0, 0},
    {F::ss3, 'E', 0, keys::keypad_5, 0, 0},
    {F::ss3, 'P', 0, keys::f1, 0, 0},
    {F::ss3, 'Q', 0, keys::f2, 0, 0},
    {F::ss3, 'R', 0, keys::f3, 0, 0},
    {F::ss3, 'S', 0, keys::f4, 0, 0},
    {F::ss3, 'M', 0, keys::keypad_enter, 0, 0},
    {F::ss3, 'j', 0, keys::keypad_multiply, 0, '*'},
    {F::ss3, 'k', 0, keys::keypad_plus, 0, '+'},
    {F::ss3, 'm', 0, keys::keypad_minus, 0, '-'},
    {F::ss3, 'n', 0, keys::keypad_period, 0, '.'},
    {F::ss3, 'o', 0, keys::keypad_divide, 0, '/'},
    {F::ss3, 'p', 0, keys::keypad_0, 0, '0'},
    {F::ss3, 'q', 0, keys::keypad_1, 0, '1'},
    {F::ss3, 'r', 0, keys::keypad_2, 0, '2'},
    {F::ss3, 's', 0, keys::keypad_3, 0, '3'},
    {F::ss3, 't', 0, keys::keypad_4, 0, '4'},
    {F::ss3, 'u', 0, keys::keypad_5, 0, '5'},
    {F::ss3, 'v', 0, keys::keypad_6, 0, '6'},
    {F::ss3, 'w', 0, keys::keypad_7, 0, '7'},
    {F::ss3, 'x', 0, keys::keypad_8, 0, '8'},
    {F::ss3, 'y', 0, keys::keypad_9, 0, '9'},
    // rxvt's Ctrl+cursor keys.
    {F::ss3, 'a', 0, keys::up, C, 0},
    {F::ss3, 'b', 0, keys::down, C, 0},
    {F::ss3, 'c', 0, keys::right, C, 0},
    {F::ss3, 'd', 0, keys::left, C, 0},
}};

// The letters A to E mean cursor and other keys in the forms above, so these entries carry a form
// of their own.
constexpr std::array<SequenceKey, 5> console_keys = {{
    {F::console, 'A', 0, keys::f1, 0, 0},
    {F::console, 'B', 0, keys::f2, 0, 0},
    {F::console, 'C', 0, keys::f3, 0, 0},
    {F::console, 'D', 0, keys::f4, 0, 0},
    {F::console, 'E', 0, keys::f5, 0, 0},
}};

// CSI 25~ to 34~: the VT220's F13-F20, which rxvt sends for Shift+F3-F10
// (its Shift+F1 and F2 are CSI 23~ and 24~, the same as F11 and F12) and
// the Linux console for Shift+F1-F8.
constexpr std::array<SequenceKey, 8> rxvt_shifted_function_keys = {{
    {F::csi_tilde, '~', 25, keys::f3, S, 0}, {F::csi_tilde, '~', 26, keys::f4, S, 0},
    {F::csi_tilde, '~', 28, keys::f5, S, 0}, {F::csi_tilde, '~', 29, keys::f6, S, 0},
    {F::csi_tilde, '~', 31, keys::f7, S, 0}, {F::csi_tilde, '~', 32, keys::f8, S, 0},
    {F::csi_tilde, '~', 33, keys::f9, S, 0}, {F::csi_tilde, '~', 34, keys::f10, S, 0},
}};
// Same numbers as the rxvt table, also without 27 and 30, but each names a key two lower: 25 is
// Shift+F3 there and Shift+F1 here. The sequence alone can't tell the two apart, so the caller has
// to know the terminal.
constexpr std::array<SequenceKey, 8> console_shifted_function_keys = {{
    {F::csi_tilde, '~', 25, keys::f1, S, 0}, {F::csi_tilde, '~', 26, keys::f2, S, 0},
    {F::csi_tilde, '~', 28, keys::f3, S, 0}, {F::csi_tilde, '~', 29, keys::f4, S, 0},
    {F::csi_tilde, '~', 31, keys::f5, S, 0}, {F::csi_tilde, '~', 32, keys::f6, S, 0},
    {F::csi_tilde, '~', 33, keys::f7, S, 0}, {F::csi_tilde, '~', 34, keys::f8, S, 0},
}};

// Unlike SequenceKey it holds no modifiers and no text, just the number and the key.
struct KittyKey {
    int code;
    PcKey key;
};

// Several numbers may lead to one key: 57399 and 57425 both give keypad_0, so whether the keypad
// sent a digit or a cursor key is lost here. Codes are unique, so the order of the entries has no
// effect.
constexpr std::array<KittyKey, 51> kitty_keys = {{
    {9, keys::tab}, {13, keys::enter}, {27, keys::esc}, {127, keys::backspace},
    {57358, keys::caps_lock}, {57359, keys::scroll_lock}, {57360, keys::num_lock},
    {57361, keys::print_screen}, {57362, keys::pause}, {57363, keys::menu},
    {57399, keys::keypad_0}, {57400, keys::keypad_1}, {57401, keys::keypad_2},
    {57402, keys::keypad_3}, {57403, keys::keypad_4}, {57404, keys::keypad_5},
    {57405, keys::keypad_6}, {57406, keys::keypad_7}, {57407, keys::keypad_8},
    {57408, keys::keypad_9}, {57409, keys::keypad_period}, {57410, keys::keypad_divide},
    {57411, keys::keypad_multiply}, {57412, keys::keypad_minus}, {57413, keys::keypad_plus},
    {57414, keys::keypad_enter}, {57415, keys::equals}, {57416, keys::keypad_period},
    // The keypad's cursor keys (Num Lock off): the same physical keys.
    {57417, keys::keypad_4}, {57418, keys::keypad_6}, {57419, keys::keypad_8},
    {57420, keys::keypad_2}, {57421, keys::keypad_9}, {57422, keys::keypad_3},
    {57423, keys::keypad_7}, {57424, keys::keypad_1}, {57425, keys::keypad_0},
    {57426, keys::keypad_period}, {57427, keys::keypad_5},
    {57441, keys::left_shift}, {57442, keys::left_ctrl}, {57443, keys::left_alt},
    {57444, keys::left_windows},
    {57447, keys::right_shift}, {57448, keys::right_ctrl}, {57449, keys::right_alt},
    {57450, keys::right_windows},
    // AltGr, where the layout makes right Alt a third-level shift.
    {57453, keys::right_alt},
    // Super/Hyper/Meta on their own: the Windows keys are the nearest.
    {57445, keys::left_windows}, {57446, keys::left_windows}, {57451, keys::right_windows},
}};

}  // namespace

// The result points into a constant table that lives as long as the program, so the caller never
// frees it; nullptr means no such key.
const SequenceKey* find_sequence_key(SequenceForm form, char final_byte, int number) {
    if (form == F::console) {
        for (const auto& entry : console_keys) {
            if (entry.final_byte == final_byte) return &entry;
        }
        // The number plays no part in the console form, and a letter outside A to E ends here
        // without trying the other table.
        return nullptr;
    }
    // All three values must match exactly. For the letter forms that means passing number 0, even
    // when the terminal sent CSI 1;5A: with 1 the cursor key would not be found. For csi_tilde, 15
    // finds F5 while 16 finds nothing.
    for (const auto& entry : sequence_keys) {
        if (entry.form == form && entry.final_byte == final_byte && entry.number == number) return &entry;
    }
    return nullptr;
}

// Takes no final byte: the tables list this form under '~' alone, and what '$', '^' or '@' add
// comes from tilde_final_mods.
const SequenceKey* find_tilde_key(int number, bool linux_console) {
    // Both tables need the same length, since the conditional expression picks between two objects
    // of one array type.
    for (const auto& entry : linux_console ? console_shifted_function_keys : rxvt_shifted_function_keys) {
        if (entry.number == number) return &entry;
    }
    // Numbers outside the shifted set go to the general table: 23 gives F11 on either terminal,
    // while 27 and 30 are in neither table and give nullptr.
    return find_sequence_key(F::csi_tilde, '~', number);
}

// 0 is a valid answer, a plain '~' without modifiers, so a caller must compare with -1 to detect a
// foreign byte.
int tilde_final_mods(char final_byte) {
    switch (final_byte) {
        case '~': return 0;
        case '$': return S;
        case '^': return C;
        case '@': return C | S;
        default: return -1;
    }
}

// The order of the checks matters. 0x08, 0x09 and 0x0D also lie in the Ctrl+letter range, so
// Backspace, Tab and Enter must be settled first or they would come out as Ctrl+h, Ctrl+i and
// Ctrl+m. With the default `backspace`, 0x7F gives plain Backspace and 0x08 gives Ctrl+Backspace.
std::optional<ControlKey> control_key(std::uint8_t byte, std::uint8_t backspace) {
    if (byte == 0x08 || byte == 0x7F) {
        // Backspace sends one of them (DEL mostly, BS on some terminals);
        // xterm sends the other for Ctrl+Backspace (where Ctrl+H, with
        // modifyOtherKeys, comes as a sequence of its own).
        return ControlKey{keys::backspace, byte == backspace ? 0 : C};
    }
    // A control character is its ASCII character with just the low five bits kept: '\' is 0x5C,
    // and 0x5C & 0x1F is 0x1C.
    switch (byte) {
        case 0x00: return ControlKey{keys::digit_2, C};   // Ctrl+@
        case 0x09: return ControlKey{keys::tab, 0};
        case 0x0D: return ControlKey{keys::enter, 0};
        case 0x1C: return ControlKey{keys::backslash, C};
        case 0x1D: return ControlKey{keys::right_bracket, C};
        // '^' is 0x5E, which leaves 0x1E. On a US layout it sits on the 6 key, and the result
        // names that key with Ctrl alone, without Shift.
        case 0x1E: return ControlKey{keys::digit_6, C};  // Ctrl+^
        case 0x1F: return ControlKey{keys::minus, C};    // Ctrl+_
        default: break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        // Ctrl+a .. Ctrl+z: the letter key the control character comes from.
        static constexpr std::array<PcKey, 26> letters = {
            keys::a, keys::b, keys::c, keys::d, keys::e, keys::f, keys::g, keys::h, keys::i,
            keys::j, keys::k, keys::l, keys::m, keys::n, keys::o, keys::p, keys::q, keys::r,
            keys::s, keys::t, keys::u, keys::v, keys::w, keys::x, keys::y, keys::z};
        // 0x01 takes index 0, keys::a, and 0x1A index 25, keys::z. Line feed, 0x0A, has no case
        // above and so becomes Ctrl+j.
        return ControlKey{letters[byte - 1], C};
    }
    // Reached by Esc, by printable bytes from 0x20 to 0x7E and by bytes from 0x80 up.
    return std::nullopt;
}

// A code that stands for a character, such as 97 for 'a', is not in the table and gives nullopt.
std::optional<PcKey> kitty_key(int code) {
    for (const auto& entry : kitty_keys) {
        if (entry.code == code) return entry.key;
    }
    return std::nullopt;
}

// These are the codes kitty_keys maps to Caps Lock, Scroll Lock and Num Lock; the two places must
// agree.
bool is_kitty_lock_key(int code) { return code == 57358 || code == 57359 || code == 57360; }

}  // namespace pc::terminal
