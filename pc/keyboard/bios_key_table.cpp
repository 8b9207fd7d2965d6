// bios_key_table.cpp - the key words of a US-keyboard enhanced BIOS.
//
// Each row gives the word stored for a key plain, with Shift, with Ctrl and
// with Alt; 0 means the key stores nothing in that state. For the keypad
// keys "plain" is the cursor key (Num Lock off) and "Shift" the digit.
// Words with character 0F0h are the keys only an enhanced BIOS reports.
#include "pc/keyboard/bios_key_table.h"

#include <array>

#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

struct KeyColumns {
    std::uint16_t plain, shift, ctrl, alt;
};

// Keys without the 0xE0 prefix, by make code 0x00-0x58.
constexpr std::array<KeyColumns, 0x59> main_keys = {{
    /* 00 */ {0, 0, 0, 0},
    /* 01 Esc */ {0x011B, 0x011B, 0x011B, 0x01F0},
    /* 02 1! */ {0x0231, 0x0221, 0, 0x7800},
    /* 03 2@ */ {0x0332, 0x0340, 0x0300, 0x7900},
    /* 04 3# */ {0x0433, 0x0423, 0, 0x7A00},
    /* 05 4$ */ {0x0534, 0x0524, 0, 0x7B00},
    /* 06 5% */ {0x0635, 0x0625, 0, 0x7C00},
    /* 07 6^ */ {0x0736, 0x075E, 0x071E, 0x7D00},
    /* 08 7& */ {0x0837, 0x0826, 0, 0x7E00},
    /* 09 8* */ {0x0938, 0x092A, 0, 0x7F00},
    /* 0A 9( */ {0x0A39, 0x0A28, 0, 0x8000},
    /* 0B 0) */ {0x0B30, 0x0B29, 0, 0x8100},
    /* 0C -_ */ {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    /* 0D =+ */ {0x0D3D, 0x0D2B, 0, 0x8300},
    /* 0E Backspace */ {0x0E08, 0x0E08, 0x0E7F, 0x0EF0},
    /* 0F Tab */ {0x0F09, 0x0F00, 0x9400, 0xA500},
    /* 10 q */ {0x1071, 0x1051, 0x1011, 0x1000},
    /* 11 w */ {0x1177, 0x1157, 0x1117, 0x1100},
    /* 12 e */ {0x1265, 0x1245, 0x1205, 0x1200},
    /* 13 r */ {0x1372, 0x1352, 0x1312, 0x1300},
    /* 14 t */ {0x1474, 0x1454, 0x1414, 0x1400},
    /* 15 y */ {0x1579, 0x1559, 0x1519, 0x1500},
    /* 16 u */ {0x1675, 0x1655, 0x1615, 0x1600},
    /* 17 i */ {0x1769, 0x1749, 0x1709, 0x1700},
    /* 18 o */ {0x186F, 0x184F, 0x180F, 0x1800},
    /* 19 p */ {0x1970, 0x1950, 0x1910, 0x1900},
    /* 1A [{ */ {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0},
    /* 1B ]} */ {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},
    /* 1C Enter */ {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},
    /* 1D left Ctrl */ {0, 0, 0, 0},
    /* 1E a */ {0x1E61, 0x1E41, 0x1E01, 0x1E00},
    /* 1F s */ {0x1F73, 0x1F53, 0x1F13, 0x1F00},
    /* 20 d */ {0x2064, 0x2044, 0x2004, 0x2000},
    /* 21 f */ {0x2166, 0x2146, 0x2106, 0x2100},
    /* 22 g */ {0x2267, 0x2247, 0x2207, 0x2200},
    /* 23 h */ {0x2368, 0x2348, 0x2308, 0x2300},
    /* 24 j */ {0x246A, 0x244A, 0x240A, 0x2400},
    /* 25 k */ {0x256B, 0x254B, 0x250B, 0x2500},
    /* 26 l */ {0x266C, 0x264C, 0x260C, 0x2600},
    /* 27 ;: */ {0x273B, 0x273A, 0, 0x27F0},
    /* 28 '" */ {0x2827, 0x2822, 0, 0x28F0},
    /* 29 `~ */ {0x2960, 0x297E, 0, 0x29F0},
    /* 2A left Shift */ {0, 0, 0, 0},
    /* 2B \| */ {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},
    /* 2C z */ {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    /* 2D x */ {0x2D78, 0x2D58, 0x2D18, 0x2D00},
    /* 2E c */ {0x2E63, 0x2E43, 0x2E03, 0x2E00},
    /* 2F v */ {0x2F76, 0x2F56, 0x2F16, 0x2F00},
    /* 30 b */ {0x3062, 0x3042, 0x3002, 0x3000},
    /* 31 n */ {0x316E, 0x314E, 0x310E, 0x3100},
    /* 32 m */ {0x326D, 0x324D, 0x320D, 0x3200},
    /* 33 ,< */ {0x332C, 0x333C, 0, 0x33F0},
    /* 34 .> */ {0x342E, 0x343E, 0, 0x34F0},
    /* 35 /? */ {0x352F, 0x353F, 0, 0x35F0},
    /* 36 right Shift */ {0, 0, 0, 0},
    /* 37 keypad * */ {0x372A, 0x372A, 0x9600, 0x37F0},
    /* 38 left Alt */ {0, 0, 0, 0},
    /* 39 Space */ {0x3920, 0x3920, 0x3920, 0x3920},
    /* 3A Caps Lock */ {0, 0, 0, 0},
    /* 3B F1 */ {0x3B00, 0x5400, 0x5E00, 0x6800},
    /* 3C F2 */ {0x3C00, 0x5500, 0x5F00, 0x6900},
    /* 3D F3 */ {0x3D00, 0x5600, 0x6000, 0x6A00},
    /* 3E F4 */ {0x3E00, 0x5700, 0x6100, 0x6B00},
    /* 3F F5 */ {0x3F00, 0x5800, 0x6200, 0x6C00},
    /* 40 F6 */ {0x4000, 0x5900, 0x6300, 0x6D00},
    /* 41 F7 */ {0x4100, 0x5A00, 0x6400, 0x6E00},
    /* 42 F8 */ {0x4200, 0x5B00, 0x6500, 0x6F00},
    /* 43 F9 */ {0x4300, 0x5C00, 0x6600, 0x7000},
    /* 44 F10 */ {0x4400, 0x5D00, 0x6700, 0x7100},
    /* 45 Num Lock */ {0, 0, 0, 0},
    /* 46 Scroll Lock */ {0, 0, 0, 0},
    // The keypad: Alt with a digit key composes a character instead.
    /* 47 keypad 7 Home */ {0x4700, 0x4737, 0x7700, 0},
    /* 48 keypad 8 Up */ {0x4800, 0x4838, 0x8D00, 0},
    /* 49 keypad 9 PgUp */ {0x4900, 0x4939, 0x8400, 0},
    /* 4A keypad - */ {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},
    /* 4B keypad 4 Left */ {0x4B00, 0x4B34, 0x7300, 0},
    /* 4C keypad 5 */ {0x4CF0, 0x4C35, 0x8F00, 0},
    /* 4D keypad 6 Right */ {0x4D00, 0x4D36, 0x7400, 0},
    /* 4E keypad + */ {0x4E2B, 0x4E2B, 0x9000, 0x4EF0},
    /* 4F keypad 1 End */ {0x4F00, 0x4F31, 0x7500, 0},
    /* 50 keypad 2 Down */ {0x5000, 0x5032, 0x9100, 0},
    /* 51 keypad 3 PgDn */ {0x5100, 0x5133, 0x7600, 0},
    /* 52 keypad 0 Ins */ {0x5200, 0x5230, 0x9200, 0},
    /* 53 keypad . Del */ {0x5300, 0x532E, 0x9300, 0},
    /* 54 SysRq */ {0, 0, 0, 0},
    /* 55 */ {0, 0, 0, 0},
    /* 56 (no such key on a US keyboard) */ {0, 0, 0, 0},
    /* 57 F11 */ {0x8500, 0x8700, 0x8900, 0x8B00},
    /* 58 F12 */ {0x8600, 0x8800, 0x8A00, 0x8C00},
}};

struct ExtendedKey {
    std::uint8_t make;
    KeyColumns columns;
};

// Keys behind the 0xE0 prefix that store words. (Print Screen, Break and
// Pause are system keys, handled by the keyboard service itself.)
constexpr std::array<ExtendedKey, 12> extended_keys = {{
    {0x1C, {0xE00D, 0xE00D, 0xE00A, 0xA600}},  // keypad Enter
    {0x35, {0xE02F, 0xE02F, 0x9500, 0xA400}},  // keypad /
    {0x47, {0x47E0, 0x47E0, 0x77E0, 0x9700}},  // Home
    {0x48, {0x48E0, 0x48E0, 0x8DE0, 0x9800}},  // Up
    {0x49, {0x49E0, 0x49E0, 0x84E0, 0x9900}},  // PgUp
    {0x4B, {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}},  // Left
    {0x4D, {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}},  // Right
    {0x4F, {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}},  // End
    {0x50, {0x50E0, 0x50E0, 0x91E0, 0xA000}},  // Down
    {0x51, {0x51E0, 0x51E0, 0x76E0, 0xA100}},  // PgDn
    {0x52, {0x52E0, 0x52E0, 0x92E0, 0xA200}},  // Insert
    {0x53, {0x53E0, 0x53E0, 0x93E0, 0xA300}},  // Delete
}};

const KeyColumns* columns_of(PcKey key) {
    if (!key.extended) {
        return key.make < main_keys.size() ? &main_keys[key.make] : nullptr;
    }
    for (const auto& entry : extended_keys) {
        if (entry.make == key.make) return &entry.columns;
    }
    return nullptr;
}

bool is_letter_key(PcKey key) {
    if (key.extended || key.make >= main_keys.size()) return false;
    std::uint8_t plain = main_keys[key.make].plain & 0xFF;
    return plain >= 'a' && plain <= 'z';
}

}  // namespace

bool is_keypad_digit_key(PcKey key) { return keypad_digit(key) >= 0; }

int keypad_digit(PcKey key) {
    if (key.extended) return -1;
    switch (key.make) {
        case 0x52: return 0;
        case 0x4F: return 1;
        case 0x50: return 2;
        case 0x51: return 3;
        case 0x4B: return 4;
        case 0x4C: return 5;
        case 0x4D: return 6;
        case 0x47: return 7;
        case 0x48: return 8;
        case 0x49: return 9;
        default: return -1;
    }
}

std::optional<std::uint16_t> bios_key_word(PcKey key, const BiosShiftState& state) {
    const KeyColumns* columns = columns_of(key);
    if (columns == nullptr) return std::nullopt;
    std::uint16_t word;
    if (state.alt) {
        word = columns->alt;
    } else if (state.ctrl) {
        word = columns->ctrl;
    } else {
        bool shifted = state.shift;
        if (is_letter_key(key)) shifted = shifted != state.caps_lock;
        if (is_keypad_digit_key(key) || key == keys::keypad_period) shifted = shifted != state.num_lock;
        word = shifted ? columns->shift : columns->plain;
    }
    if (word == 0) return std::nullopt;
    return word;
}

std::uint16_t enhanced_function_word(std::uint16_t stored) {
    if ((stored & 0xFF) == enhanced_only_mark && (stored >> 8) != 0) return stored & 0xFF00;
    return stored;
}

std::optional<std::uint16_t> standard_function_word(std::uint16_t stored) {
    std::uint8_t scan = stored >> 8;
    std::uint8_t ch = stored & 0xFF;
    if (scan == grey_key_code) {
        // Keypad Enter and keypad / as the keys an old keyboard had.
        scan = (ch == '\r' || ch == '\n') ? keys::enter.make : keys::slash.make;
    } else if (scan > 0x84) {
        return std::nullopt;
    } else if (scan != 0 && ch == enhanced_only_mark) {
        return std::nullopt;
    } else if (scan != 0 && ch == grey_key_code) {
        ch = 0;
    }
    return static_cast<std::uint16_t>(scan << 8 | ch);
}

std::optional<UsKeystroke> us_keystroke_for(char32_t character) {
    if (character < 0x20 || character > 0x7E) return std::nullopt;
    // Main block only, so that digits and + - * / . come from the keys a
    // typist uses for them, not from the keypad.
    for (std::uint8_t make = keys::digit_1.make; make <= keys::space.make; ++make) {
        if (make == keys::keypad_multiply.make) continue;
        const KeyColumns& columns = main_keys[make];
        if (columns.plain != 0 && (columns.plain & 0xFF) == character) return UsKeystroke{{make, false}, false};
        if (columns.shift != 0 && (columns.shift & 0xFF) == character) return UsKeystroke{{make, false}, true};
    }
    return std::nullopt;
}

}  // namespace pc
