// pc_keys.cpp - the names of the keys, as the script notation writes them.
#include "pc/keyboard/pc_keys.h"

#include <array>
#include <cctype>

namespace pc {
namespace {

// One row of the lookup table. Several rows may share a key, and both lookups scan from the top,
// so row order decides which name key_name reports: Esc before Escape, "-" before Minus.
struct NamedKey {
    std::string_view name;
    PcKey key;
};

// The first name of a key is the one key_name gives; later ones are
// accepted as well.
constexpr std::array<NamedKey, 116> named_keys = {{
    {"Esc", keys::esc}, {"Escape", keys::esc},
    {"1", keys::digit_1}, {"2", keys::digit_2}, {"3", keys::digit_3}, {"4", keys::digit_4},
    {"5", keys::digit_5}, {"6", keys::digit_6}, {"7", keys::digit_7}, {"8", keys::digit_8},
    {"9", keys::digit_9}, {"0", keys::digit_0},
    {"-", keys::minus}, {"Minus", keys::minus}, {"=", keys::equals},
    {"Backspace", keys::backspace}, {"BS", keys::backspace}, {"Tab", keys::tab},
    {"q", keys::q}, {"w", keys::w}, {"e", keys::e}, {"r", keys::r}, {"t", keys::t},
    {"y", keys::y}, {"u", keys::u}, {"i", keys::i}, {"o", keys::o}, {"p", keys::p},
    {"[", keys::left_bracket}, {"]", keys::right_bracket}, {"Enter", keys::enter},
    {"LCtrl", keys::left_ctrl}, {"Ctrl", keys::left_ctrl},
    {"a", keys::a}, {"s", keys::s}, {"d", keys::d}, {"f", keys::f}, {"g", keys::g},
    {"h", keys::h}, {"j", keys::j}, {"k", keys::k}, {"l", keys::l},
    {";", keys::semicolon}, {"'", keys::apostrophe}, {"`", keys::grave},
    {"LShift", keys::left_shift}, {"Shift", keys::left_shift}, {"\\", keys::backslash},
    {"z", keys::z}, {"x", keys::x}, {"c", keys::c}, {"v", keys::v}, {"b", keys::b},
    {"n", keys::n}, {"m", keys::m},
    {",", keys::comma}, {"Comma", keys::comma}, {".", keys::period}, {"/", keys::slash},
    {"RShift", keys::right_shift}, {"KP*", keys::keypad_multiply},
    {"LAlt", keys::left_alt}, {"Alt", keys::left_alt}, {"Space", keys::space},
    {"CapsLock", keys::caps_lock},
    {"F1", keys::f1}, {"F2", keys::f2}, {"F3", keys::f3}, {"F4", keys::f4}, {"F5", keys::f5},
    {"F6", keys::f6}, {"F7", keys::f7}, {"F8", keys::f8}, {"F9", keys::f9}, {"F10", keys::f10},
    {"F11", keys::f11}, {"F12", keys::f12},
    {"NumLock", keys::num_lock}, {"ScrollLock", keys::scroll_lock},
    {"KP7", keys::keypad_7}, {"KP8", keys::keypad_8}, {"KP9", keys::keypad_9},
    {"KP-", keys::keypad_minus}, {"KP4", keys::keypad_4}, {"KP5", keys::keypad_5},
    {"KP6", keys::keypad_6}, {"KP+", keys::keypad_plus}, {"KP1", keys::keypad_1},
    {"KP2", keys::keypad_2}, {"KP3", keys::keypad_3}, {"KP0", keys::keypad_0},
    {"KP.", keys::keypad_period}, {"SysRq", keys::sys_req},
    {"KPEnter", keys::keypad_enter}, {"RCtrl", keys::right_ctrl}, {"KP/", keys::keypad_divide},
    {"PrtSc", keys::print_screen}, {"PrintScreen", keys::print_screen}, {"RAlt", keys::right_alt},
    {"Break", keys::break_key}, {"Pause", keys::pause},
    {"Home", keys::home}, {"Up", keys::up}, {"PgUp", keys::page_up}, {"Left", keys::left},
    {"Right", keys::right}, {"End", keys::end}, {"Down", keys::down}, {"PgDn", keys::page_down},
    {"Ins", keys::insert}, {"Insert", keys::insert}, {"Del", keys::del}, {"Delete", keys::del},
    {"LWin", keys::left_windows}, {"RWin", keys::right_windows}, {"Menu", keys::menu},
}};

// Compares whole names, never prefixes: the length test keeps "F1" from matching "F10" and makes
// the shared index in the loop valid for both views.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() == 1) return a == b;  // "a" is a key, "A" is Shift+a
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values other than EOF,
        // which a plain char holding a UTF-8 byte can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// A linear scan of the table. "kp5" finds keypad_5 through the case-blind comparison, while "A"
// finds nothing, since Shift+a is a keystroke and not a key. An empty name matches no row and
// gives nullopt.
std::optional<PcKey> key_by_name(std::string_view name) {
    for (const auto& entry : named_keys) {
        if (same_name(entry.name, name)) return entry.key;
    }
    return std::nullopt;
}

// The view points into a string literal of the table, so it stays valid for the whole run. Passing
// the result back to key_by_name gives the same key.
std::string_view key_name(PcKey key) {
    for (const auto& entry : named_keys) {
        if (entry.key == key) return entry.name;
    }
    // Reached for keys::none and for codes without a row; the key probe tests for this empty view
    // and prints the make code in hex instead.
    return {};
}

// Names the same six keys that HeldModifierKeys::set accepts, so the two lists must change
// together: the terminal decoder asks here first and then calls set without looking at its result.
bool is_modifier_key(PcKey key) {
    return key == keys::left_shift || key == keys::right_shift || key == keys::left_ctrl ||
           key == keys::right_ctrl || key == keys::left_alt || key == keys::right_alt;
}

// The terminal decoder toggles its own lock state for these keys on a press, and treats one that
// is neither Caps Lock nor Num Lock as Scroll Lock, so a fourth key here would flip the wrong
// state.
bool is_lock_key(PcKey key) {
    return key == keys::caps_lock || key == keys::num_lock || key == keys::scroll_lock;
}

}  // namespace pc
