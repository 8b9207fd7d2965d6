// Tests of the BIOS keyboard service: what 00h/10h deliver for typed keys,
// shift flags live and derived, locks, Alt+keypad composition, the full
// buffer, 05h, the system keys and the register-level entry.
#include "pc/keyboard/bios_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard/key_script.h"
#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

int print_screens = 0, bios_breaks = 0, dos_breaks = 0;
void count_print_screen() { ++print_screens; }
void count_bios_break() { ++bios_breaks; }
void count_dos_break() { ++dos_breaks; }

class BiosKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { print_screens = bios_breaks = dos_breaks = 0; }

    void type(std::string_view script) {
        for (const KeyEvent& e : parse_key_script(script)) keyboard.deliver(e);
    }
    // Every word 10h gives, in order, emptying the buffer.
    std::vector<std::uint16_t> enhanced_words() {
        std::vector<std::uint16_t> words;
        while (auto w = keyboard.read_enhanced_key()) words.push_back(*w);
        return words;
    }
    std::vector<std::uint16_t> standard_words() {
        std::vector<std::uint16_t> words;
        while (auto w = keyboard.read_key()) words.push_back(*w);
        return words;
    }

    InterruptVectors vectors;
    BiosKeyboard keyboard{vectors};
};

using Words = std::vector<std::uint16_t>;

KeyEvent press(PcKey key) { return KeyEvent{key, KeyAction::press, {}, 0}; }

TEST_F(BiosKeyboardTest, TypedKeysAsEnhancedAndStandardFunctionsGiveThem) {
    struct Case {
        const char* script;
        Words enhanced, standard;
    };
    const Case cases[] = {
        {"a S-a C-a A-a", {0x1E61, 0x1E41, 0x1E01, 0x1E00}, {0x1E61, 0x1E41, 0x1E01, 0x1E00}},
        {"Enter Esc Backspace Tab S-Tab", {0x1C0D, 0x011B, 0x0E08, 0x0F09, 0x0F00},
         {0x1C0D, 0x011B, 0x0E08, 0x0F09, 0x0F00}},
        {"F1 S-F1 C-F1 A-F1", {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3B00, 0x5400, 0x5E00, 0x6800}},
        {"F11 a S-F12 C-F11 A-F12", {0x8500, 0x1E61, 0x8800, 0x8900, 0x8C00}, {0x1E61}},
        {"Up Home C-Left", {0x48E0, 0x47E0, 0x73E0}, {0x4800, 0x4700, 0x7300}},
        {"C-Up A-Home A-Left", {0x8DE0, 0x9700, 0x9B00}, {}},
        {"KPEnter KP/ C-KPEnter", {0xE00D, 0xE02F, 0xE00A}, {0x1C0D, 0x352F, 0x1C0A}},
        {"KP8 KP5 C-KP5", {0x4800, 0x4C00, 0x8F00}, {0x4800}},
        {"A-Backspace A-Enter A-; A-Esc", {0x0E00, 0x1C00, 0x2700, 0x0100}, {}},
        {"A-1 A-0 A-- A-= C-PgUp", {0x7800, 0x8100, 0x8200, 0x8300, 0x84E0},
         {0x7800, 0x8100, 0x8200, 0x8300, 0x8400}},
        {"C-Tab A-Tab", {0x9400, 0xA500}, {}},
        {"C-2 C-6 C-- C-\\ C-[", {0x0300, 0x071E, 0x0C1F, 0x2B1C, 0x1A1B},
         {0x0300, 0x071E, 0x0C1F, 0x2B1C, 0x1A1B}},
        {"Space C-Space A-Space", {0x3920, 0x3920, 0x3920}, {0x3920, 0x3920, 0x3920}},
    };
    for (const auto& c : cases) {
        type(c.script);
        EXPECT_EQ(enhanced_words(), c.enhanced) << c.script;
        type(c.script);
        EXPECT_EQ(standard_words(), c.standard) << c.script;
        EXPECT_EQ(keyboard.keys_waiting(), 0) << c.script;
    }
}

TEST_F(BiosKeyboardTest, StandardStatusSkipsEnhancedOnlyKeysAndRemovesThem) {
    type("F11 C-Up a");
    ASSERT_EQ(keyboard.keys_waiting(), 3);
    EXPECT_EQ(keyboard.peek_key(), 0x1E61);
    EXPECT_EQ(keyboard.keys_waiting(), 1);  // the two an old BIOS never had are gone
    EXPECT_EQ(keyboard.read_key(), 0x1E61);
    type("F12");
    EXPECT_EQ(keyboard.read_key(), std::nullopt);
    EXPECT_EQ(keyboard.keys_waiting(), 0);
}

TEST_F(BiosKeyboardTest, ShiftFlagsFollowModifierKeysLeftAndRight) {
    type("LShift-down");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::left_shift);
    type("RShift-down");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::left_shift | shift_flag::right_shift);
    type("LShift-up RShift-up RCtrl-down LAlt-down");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::ctrl | shift_flag::alt);
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, extended_shift_flag::right_ctrl | extended_shift_flag::left_alt);
    type("LCtrl-down RAlt-down");
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, 0x0F);
    type("a");  // a key pressed meanwhile carries all of them
    EXPECT_EQ(enhanced_words(), Words{0x1E00});
    type("RCtrl-up LAlt-up LCtrl-up RAlt-up");
    EXPECT_EQ(keyboard.enhanced_shift_flags(), 0);
    EXPECT_EQ(keyboard.keys_waiting(), 0);  // modifiers alone store nothing
}

TEST_F(BiosKeyboardTest, ShiftFlagsDerivedFromAKeysModifiersLastUntilTheNextKey) {
    // A terminal that tells modifiers only with keys: the flags show the
    // last key's modifiers (as the left keys) until another key comes.
    type("S-a");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::left_shift);
    type("C-A-x");
    EXPECT_EQ(keyboard.enhanced_shift_flags(),
              (extended_shift_flag::left_ctrl | extended_shift_flag::left_alt) << 8 | shift_flag::ctrl | shift_flag::alt);
    type("b");
    EXPECT_EQ(keyboard.shift_flags(), 0);
}

TEST_F(BiosKeyboardTest, LockKeysToggleAndChangeWhatKeysType) {
    type("CapsLock a S-a 1");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::caps_lock);
    EXPECT_EQ(enhanced_words(), (Words{0x1E41, 0x1E61, 0x0231}));
    type("CapsLock NumLock KP1 S-KP1 KP.");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock);
    EXPECT_EQ(enhanced_words(), (Words{0x4F31, 0x4F00, 0x532E}));
    type("ScrollLock");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock | shift_flag::scroll_lock);
    type("CapsLock-down");
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, extended_shift_flag::caps_lock_down);
    type("CapsLock-up");
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, 0);
}

TEST_F(BiosKeyboardTest, TerminalLockStatesOverrideTheToggles) {
    KeyEvent event = press(keys::a);
    event.mods.locks_known = true;
    event.mods.caps_lock = true;
    event.mods.num_lock = true;
    keyboard.deliver(event);
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::caps_lock | shift_flag::num_lock);
    type("NumLock");  // a toggle the terminal did not confirm
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::caps_lock);
}

TEST_F(BiosKeyboardTest, InsertTogglesItsFlagButNotAsADigit) {
    type("Ins");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::insert);
    type("KP0");  // keypad Ins with Num Lock off
    EXPECT_EQ(keyboard.shift_flags(), 0);
    type("NumLock KP0 C-Ins");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock | shift_flag::ctrl);  // Ctrl came with Ins
    EXPECT_EQ(enhanced_words(), (Words{0x52E0, 0x5200, 0x5230, 0x92E0}));
}

TEST_F(BiosKeyboardTest, AltWithKeypadDigitsComposesACharacterOnRelease) {
    struct Case {
        const char* script;
        Words words;
    };
    const Case cases[] = {
        {"A-KP6,KP5", {0x0041}},
        {"A-KP2,KP0,KP1", {0x00C9}},
        {"A-KP2,KP2,KP4", {0x00E0}},       // α, which 00h leaves alone: scan 0
        {"A-KP3,KP2,KP1", {0x0041}},       // 321 kept in one byte: 65
        {"A-KP0", {}},                     // 0 types nothing
        {"A-KP6,a,KP5", {0x1E00, 0x0005}}, // another key starts the number again
        {"A-KP6 A-KP5 b", {0x0041, 0x3062}},  // Alt only with each key: its absence is the release
        {"LAlt-down KP6 RAlt-down KP6 LAlt-up", {}},
    };
    for (const auto& c : cases) {
        type(c.script);
        EXPECT_EQ(enhanced_words(), c.words) << c.script;
        type("RAlt-up LAlt-up");
        enhanced_words();
    }
    type("LAlt-down KP6 RAlt-down KP6 LAlt-up RAlt-up");
    EXPECT_EQ(enhanced_words(), Words{0x0042});  // composed until the last Alt came up
}

TEST_F(BiosKeyboardTest, FullBufferDropsTheKeyAndAsksForABeep) {
    type("\"abcdefghijklmnop\"");  // 16 keys
    EXPECT_EQ(keyboard.keys_waiting(), BiosKeyboard::buffer_capacity);
    EXPECT_EQ(keyboard.take_beeps(), 1);
    EXPECT_EQ(keyboard.take_beeps(), 0);
    EXPECT_FALSE(keyboard.store_key(0x1234));  // 05h: refused, no beep
    EXPECT_EQ(keyboard.take_beeps(), 0);
    Words words = enhanced_words();
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(words.front(), 0x1E61);
    EXPECT_EQ(words.back(), 0x186F);  // 'o': 'p' was the one lost
}

TEST_F(BiosKeyboardTest, StoredKeysComeOutAfterTypedOnes) {
    type("a");
    EXPECT_TRUE(keyboard.store_key(0xFFFF));
    EXPECT_EQ(enhanced_words(), (Words{0x1E61, 0xFFFF}));
}

TEST_F(BiosKeyboardTest, CtrlBreakEmptiesTheBufferAndRaisesTheBreak) {
    vectors.set_vector(vector::ctrl_break, count_dos_break);
    type("a b C-Break");
    EXPECT_EQ(dos_breaks, 1);  // through DOS's INT 1Bh handler
    EXPECT_EQ(enhanced_words(), Words{0x0000});
    vectors.set_vector(vector::bios_break, count_bios_break);
    type("C-ScrollLock");  // the 84-key keyboard's Ctrl-Break
    EXPECT_EQ(bios_breaks, 1);
    EXPECT_EQ(dos_breaks, 1);
    EXPECT_EQ(keyboard.shift_flags() & shift_flag::scroll_lock, 0);
}

TEST_F(BiosKeyboardTest, PrintScreenRaisesInt05AndItsCombinationsDoNot) {
    vectors.set_vector(vector::print_screen, count_print_screen);
    type("PrtSc S-PrtSc");
    EXPECT_EQ(print_screens, 2);
    type("C-PrtSc");
    EXPECT_EQ(enhanced_words(), Words{0x7200});
    type("LAlt-down PrtSc-down");  // SysRq
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, extended_shift_flag::left_alt | extended_shift_flag::sys_req_down);
    type("PrtSc-up LAlt-up Pause C-A-Del");
    EXPECT_EQ(print_screens, 2);
    EXPECT_EQ(keyboard.keys_waiting(), 0);
}

TEST_F(BiosKeyboardTest, TerminalTextIsTakenUnlessCtrlOrAltDecide) {
    KeyEvent o_umlaut = press(keys::semicolon);
    o_umlaut.text = 0x94;  // ö on a layout that has it where US has ;
    keyboard.deliver(o_umlaut);
    KeyEvent e_acute = press(keys::none);
    e_acute.text = 0x82;  // no US key
    keyboard.deliver(e_acute);
    KeyEvent alt_semicolon = o_umlaut;
    alt_semicolon.mods.alt = true;
    keyboard.deliver(alt_semicolon);
    EXPECT_EQ(enhanced_words(), (Words{0x2794, 0x0082, 0x2700}));
}

TEST_F(BiosKeyboardTest, FunctionsByNumber) {
    type("Up");
    Int16Reply status = keyboard.call({0x1100});
    EXPECT_FALSE(status.zero_flag);
    EXPECT_EQ(status.ax, 0x48E0);
    EXPECT_EQ(keyboard.call({0x0100}).ax, 0x4800);
    EXPECT_EQ(keyboard.call({0x0000}).ax, 0x4800);
    Int16Reply empty = keyboard.call({0x0000});
    EXPECT_TRUE(empty.must_wait);
    EXPECT_TRUE(keyboard.call({0x0100}).zero_flag);
    type("LShift-down RCtrl-down");
    EXPECT_EQ(keyboard.call({0x0200}).ax & 0xFF, shift_flag::left_shift | shift_flag::ctrl);
    EXPECT_EQ(keyboard.call({0x1200}).ax, (extended_shift_flag::right_ctrl << 8) | shift_flag::left_shift | shift_flag::ctrl);
    EXPECT_EQ(keyboard.call({0x0500, 0x2C7A}).ax & 0xFF, 0);
    EXPECT_EQ(keyboard.call({0x1000}).ax, 0x2C7A);
    EXPECT_EQ(keyboard.call({0x0300}).ax, 0x0300);  // no such function here
}

// How a program finds out whether the enhanced functions exist: store
// 0FFFFh with 05h and look for it with 10h.
bool enhanced_keyboard_detected(BiosKeyboard& keyboard) {
    keyboard.call({0x0500, 0xFFFF});
    for (int i = 0; i < 16; ++i) {
        Int16Reply reply = keyboard.call({0x1000});
        if (reply.ax == 0xFFFF) return true;
        if (reply.must_wait) return false;
    }
    return false;
}

TEST_F(BiosKeyboardTest, EnhancedFunctionsAreFoundOnlyWhereTheyExist) {
    type("x");  // typed ahead: consumed by the test, as on a PC
    EXPECT_TRUE(enhanced_keyboard_detected(keyboard));
    EXPECT_EQ(keyboard.keys_waiting(), 0);

    BiosKeyboard old_bios(vectors, false);
    EXPECT_FALSE(enhanced_keyboard_detected(old_bios));
    old_bios.deliver(press(keys::a));
    EXPECT_EQ(old_bios.call({0x1000}).ax, 0x1000);  // AX unchanged
    EXPECT_EQ(old_bios.call({0x0000}).ax, 0x1E61);
}

}  // namespace
}  // namespace pc
