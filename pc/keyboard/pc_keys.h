// pc_keys.h - the keys of a US 101-key PC keyboard, by name.
//
// Each constant is the PcKey (scan code set 1 make code, 0xE0 prefix or not)
// of one physical key, so that code and tests can say keys::left_shift
// rather than {0x2A, false}. key_by_name and key_name map between keys and
// the names of the script notation (key_script.h) and the probe's output.
// Pure constants and lookups: no state, no I/O.
#pragma once

#include <optional>
#include <string_view>

#include "pc/key_event.h"

namespace pc::keys {

inline constexpr PcKey none{0x00, false};

// Main block, top row.
inline constexpr PcKey esc{0x01, false};
inline constexpr PcKey digit_1{0x02, false}, digit_2{0x03, false}, digit_3{0x04, false},
    digit_4{0x05, false}, digit_5{0x06, false}, digit_6{0x07, false}, digit_7{0x08, false},
    digit_8{0x09, false}, digit_9{0x0A, false}, digit_0{0x0B, false};
inline constexpr PcKey minus{0x0C, false}, equals{0x0D, false}, backspace{0x0E, false};
inline constexpr PcKey tab{0x0F, false};
inline constexpr PcKey q{0x10, false}, w{0x11, false}, e{0x12, false}, r{0x13, false},
    t{0x14, false}, y{0x15, false}, u{0x16, false}, i{0x17, false}, o{0x18, false},
    p{0x19, false};
inline constexpr PcKey left_bracket{0x1A, false}, right_bracket{0x1B, false};
inline constexpr PcKey enter{0x1C, false};
inline constexpr PcKey left_ctrl{0x1D, false};
inline constexpr PcKey a{0x1E, false}, s{0x1F, false}, d{0x20, false}, f{0x21, false},
    g{0x22, false}, h{0x23, false}, j{0x24, false}, k{0x25, false}, l{0x26, false};
inline constexpr PcKey semicolon{0x27, false}, apostrophe{0x28, false}, grave{0x29, false};
inline constexpr PcKey left_shift{0x2A, false}, backslash{0x2B, false};
inline constexpr PcKey z{0x2C, false}, x{0x2D, false}, c{0x2E, false}, v{0x2F, false},
    b{0x30, false}, n{0x31, false}, m{0x32, false};
inline constexpr PcKey comma{0x33, false}, period{0x34, false}, slash{0x35, false};
inline constexpr PcKey right_shift{0x36, false};
inline constexpr PcKey keypad_multiply{0x37, false};
inline constexpr PcKey left_alt{0x38, false}, space{0x39, false}, caps_lock{0x3A, false};

// Function keys.
inline constexpr PcKey f1{0x3B, false}, f2{0x3C, false}, f3{0x3D, false}, f4{0x3E, false},
    f5{0x3F, false}, f6{0x40, false}, f7{0x41, false}, f8{0x42, false}, f9{0x43, false},
    f10{0x44, false}, f11{0x57, false}, f12{0x58, false};

// Locks and the numeric keypad (Num Lock decides digit or cursor key).
inline constexpr PcKey num_lock{0x45, false}, scroll_lock{0x46, false};
inline constexpr PcKey keypad_7{0x47, false}, keypad_8{0x48, false}, keypad_9{0x49, false},
    keypad_minus{0x4A, false}, keypad_4{0x4B, false}, keypad_5{0x4C, false},
    keypad_6{0x4D, false}, keypad_plus{0x4E, false}, keypad_1{0x4F, false},
    keypad_2{0x50, false}, keypad_3{0x51, false}, keypad_0{0x52, false},
    keypad_period{0x53, false};
inline constexpr PcKey sys_req{0x54, false};  // Alt+Print Screen

// The keys behind the 0xE0 prefix.
inline constexpr PcKey keypad_enter{0x1C, true}, right_ctrl{0x1D, true};
inline constexpr PcKey keypad_divide{0x35, true};
inline constexpr PcKey print_screen{0x37, true}, right_alt{0x38, true};
inline constexpr PcKey break_key{0x46, true}, pause{0x45, true};
inline constexpr PcKey home{0x47, true}, up{0x48, true}, page_up{0x49, true},
    left{0x4B, true}, right{0x4D, true}, end{0x4F, true}, down{0x50, true},
    page_down{0x51, true}, insert{0x52, true}, del{0x53, true};
inline constexpr PcKey left_windows{0x5B, true}, right_windows{0x5C, true},
    menu{0x5D, true};

}  // namespace pc::keys

namespace pc {

// The key a name of the script notation stands for: "Esc", "F1", "KP5",
// "LShift", "PgUp", "PrtSc", "Break", ... (the full list is in key_script.h).
// Multi-letter names are matched without regard to case; a single character
// names the US key that types it unshifted ("a", "1", ";") and nothing else.
std::optional<PcKey> key_by_name(std::string_view name);

// The name of a key as key_by_name accepts it ("KP5", "RCtrl", "a"), or an
// empty view for a key that has no name.
std::string_view key_name(PcKey key);

// Modifier keys (the two Shifts, Ctrls and Alts) and lock keys.
bool is_modifier_key(PcKey key);
bool is_lock_key(PcKey key);

}  // namespace pc
