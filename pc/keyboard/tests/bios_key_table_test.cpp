// Tests of the BIOS key table: the words of the key-name table's
// combinations, the two ways the functions hand words out, and the US
// layout read backwards.
#include "pc/keyboard/bios_key_table.h"

#include <gtest/gtest.h>

#include <set>

#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

struct WordCase {
    const char* what;
    PcKey key;
    BiosShiftState state;
    std::uint16_t word;  // 0: the key stores nothing
};

constexpr BiosShiftState plain{}, shift{true}, ctrl{false, true}, alt{false, false, true};
constexpr BiosShiftState caps{false, false, false, true}, shift_caps{true, false, false, true};
constexpr BiosShiftState num{false, false, false, false, true}, shift_num{true, false, false, false, true};

TEST(BiosKeyTable, WordsOfKeyCombinations) {
    const WordCase cases[] = {
        {"a", keys::a, plain, 0x1E61},          {"Shift+a", keys::a, shift, 0x1E41},
        {"Ctrl+a", keys::a, ctrl, 0x1E01},      {"Alt+a", keys::a, alt, 0x1E00},
        {"Caps a", keys::a, caps, 0x1E41},      {"Caps Shift+a", keys::a, shift_caps, 0x1E61},
        {"Caps 1", keys::digit_1, caps, 0x0231}, {"Ctrl+1", keys::digit_1, ctrl, 0},
        {"Ctrl+2", keys::digit_2, ctrl, 0x0300}, {"Ctrl+6", keys::digit_6, ctrl, 0x071E},
        {"Alt+1", keys::digit_1, alt, 0x7800},  {"Alt+=", keys::equals, alt, 0x8300},
        {"Esc", keys::esc, plain, 0x011B},      {"Enter", keys::enter, plain, 0x1C0D},
        {"Ctrl+Enter", keys::enter, ctrl, 0x1C0A}, {"Backspace", keys::backspace, plain, 0x0E08},
        {"Ctrl+Backspace", keys::backspace, ctrl, 0x0E7F}, {"Shift+Tab", keys::tab, shift, 0x0F00},
        {"Ctrl+Tab", keys::tab, ctrl, 0x9400},  {"Alt+Tab", keys::tab, alt, 0xA500},
        {"F1", keys::f1, plain, 0x3B00},        {"Shift+F1", keys::f1, shift, 0x5400},
        {"Ctrl+F1", keys::f1, ctrl, 0x5E00},    {"Alt+F10", keys::f10, alt, 0x7100},
        {"F11", keys::f11, plain, 0x8500},      {"Shift+F12", keys::f12, shift, 0x8800},
        {"Ctrl+F11", keys::f11, ctrl, 0x8900},  {"Alt+F12", keys::f12, alt, 0x8C00},
        {"grey Up", keys::up, plain, 0x48E0},   {"Shift grey Up", keys::up, shift, 0x48E0},
        {"Ctrl grey Up", keys::up, ctrl, 0x8DE0}, {"Alt grey Home", keys::home, alt, 0x9700},
        {"Ctrl grey PgUp", keys::page_up, ctrl, 0x84E0}, {"Num grey Left", keys::left, num, 0x4BE0},
        {"keypad 1", keys::keypad_1, plain, 0x4F00}, {"Num keypad 1", keys::keypad_1, num, 0x4F31},
        {"Num Shift keypad 1", keys::keypad_1, shift_num, 0x4F00},
        {"Shift keypad 1", keys::keypad_1, shift, 0x4F31}, {"Num keypad .", keys::keypad_period, num, 0x532E},
        {"Alt keypad 1", keys::keypad_1, alt, 0}, {"Ctrl keypad 5", keys::keypad_5, ctrl, 0x8F00},
        {"keypad Enter", keys::keypad_enter, plain, 0xE00D}, {"Alt keypad Enter", keys::keypad_enter, alt, 0xA600},
        {"keypad /", keys::keypad_divide, plain, 0xE02F}, {"Ctrl keypad *", keys::keypad_multiply, ctrl, 0x9600},
        {"Left Shift", keys::left_shift, plain, 0}, {"Caps Lock", keys::caps_lock, plain, 0},
    };
    for (const auto& c : cases) {
        auto word = bios_key_word(c.key, c.state);
        EXPECT_EQ(word.value_or(0), c.word) << c.what;
    }
}

// Every scan code the key-name table names for combinations (84 up to
// 166) is the scan code of some key in some state, but for the three the
// table leaves empty; and nothing comes out above 166.
TEST(BiosKeyTable, CombinationScanCodesCoverTheKeyNameTable) {
    std::set<int> scans;
    const BiosShiftState states[] = {plain, shift, ctrl, alt, num, shift_num};
    for (int extended = 0; extended < 2; ++extended) {
        for (int make = 0; make < 0x80; ++make) {
            for (const auto& state : states) {
                if (auto word = bios_key_word({static_cast<std::uint8_t>(make), extended == 1}, state))
                    scans.insert(enhanced_function_word(*word) >> 8);
            }
        }
    }
    scans.insert(0x72);  // Ctrl+Print Screen, stored by the keyboard service itself
    for (int scan = 0x54; scan <= 0xA6; ++scan) {
        bool named = scan != 0x9A && scan != 0x9C && scan != 0x9E;
        EXPECT_EQ(scans.count(scan) == 1, named) << "scan code " << scan;
    }
    EXPECT_EQ(scans.erase(grey_key_code), 1u);  // keypad Enter and /
    EXPECT_LE(*scans.rbegin(), 0xA6);
}

TEST(BiosKeyTable, StandardAndEnhancedFunctionsHandWordsOut) {
    struct Case {
        std::uint16_t stored, enhanced, standard;  // standard 0: skipped
    };
    const Case cases[] = {
        {0x1E61, 0x1E61, 0x1E61},  // ordinary keys alike
        {0x48E0, 0x48E0, 0x4800},  // grey Up as the keypad's
        {0xE00D, 0xE00D, 0x1C0D},  // keypad Enter
        {0xE00A, 0xE00A, 0x1C0A},  // Ctrl+keypad Enter
        {0xE02F, 0xE02F, 0x352F},  // keypad /
        {0x0EF0, 0x0E00, 0},       // Alt+Backspace: enhanced only
        {0x4CF0, 0x4C00, 0},       // keypad 5 without Num Lock
        {0x8500, 0x8500, 0},       // F11
        {0x8DE0, 0x8DE0, 0},       // Ctrl+grey Up
        {0x8400, 0x8400, 0x8400},  // Ctrl+PgUp, the highest an old BIOS knew
        {0x00E0, 0x00E0, 0x00E0},  // Alt+keypad 224: a character, not a grey key
        {0x00F0, 0x00F0, 0x00F0},  // Alt+keypad 240
        {0xFFFF, 0xFFFF, 0},       // a word stored with 05h beyond the old codes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enhanced_function_word(c.stored), c.enhanced) << std::hex << c.stored;
        EXPECT_EQ(standard_function_word(c.stored).value_or(0), c.standard) << std::hex << c.stored;
    }
}

TEST(BiosKeyTable, UsKeystrokesForCharacters) {
    struct Case {
        char32_t c;
        PcKey key;
        bool shift;
    };
    const Case cases[] = {
        {'a', keys::a, false}, {'A', keys::a, true},     {'1', keys::digit_1, false},
        {'!', keys::digit_1, true}, {'*', keys::digit_8, true}, {'+', keys::equals, true},
        {'/', keys::slash, false}, {'.', keys::period, false}, {' ', keys::space, false},
        {'~', keys::grave, true}, {'|', keys::backslash, true}, {'"', keys::apostrophe, true},
    };
    for (const auto& c : cases) {
        auto stroke = us_keystroke_for(c.c);
        ASSERT_TRUE(stroke) << static_cast<char>(c.c);
        EXPECT_EQ(stroke->key, c.key) << static_cast<char>(c.c);
        EXPECT_EQ(stroke->shift, c.shift) << static_cast<char>(c.c);
    }
    EXPECT_FALSE(us_keystroke_for(U'é'));
    EXPECT_FALSE(us_keystroke_for('\t'));
}

}  // namespace
}  // namespace pc
