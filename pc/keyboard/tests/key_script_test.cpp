// Tests of the key script notation: what each form of word gives.
#include "pc/keyboard/key_script.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

// A press with default modifiers, so comparing a whole event against it also covers the modifier
// state; cases that expect modifiers look at single fields instead.
KeyEvent press(PcKey key) { return KeyEvent{key, KeyAction::press, {}, 0}; }

TEST(KeyScript, CharactersAndNamedKeys) {
    auto events = parse_key_script("a A ; ? F1 KP5 kp5 Enter PgUp");
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0], press(keys::a));
    EXPECT_EQ(events[1].key, keys::a);
    EXPECT_TRUE(events[1].mods.shift);
    // A capital letter implies Shift but not which Shift key, so the side stays unknown.
    EXPECT_FALSE(events[1].mods.sides_known);
    EXPECT_EQ(events[2], press(keys::semicolon));
    // On the US layout ? is Shift with the slash key, so the script character is split into a key
    // and a modifier.
    EXPECT_EQ(events[3].key, keys::slash);
    EXPECT_TRUE(events[3].mods.shift);
    EXPECT_EQ(events[4], press(keys::f1));
    EXPECT_EQ(events[5], press(keys::keypad_5));
    EXPECT_EQ(events[6], press(keys::keypad_5));  // names ignore case
    EXPECT_EQ(events[7], press(keys::enter));
    EXPECT_EQ(events[8], press(keys::page_up));
}

TEST(KeyScript, CombinationsCarryModifiersWithoutModifierKeys) {
    auto events = parse_key_script("S-F1 C-A-Del A-- C-Down S-,");
    // Five words give five events: a prefix such as C-A- only sets modifier bits on the key's own
    // event and adds no press or release of Ctrl or Alt.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].key, keys::f1);
    EXPECT_TRUE(events[0].mods.shift);
    EXPECT_EQ(events[1].key, keys::del);
    EXPECT_TRUE(events[1].mods.ctrl && events[1].mods.alt && !events[1].mods.shift);
    // In A-- the first hyphen ends the prefix and the second is the key itself.
    EXPECT_EQ(events[2].key, keys::minus);
    EXPECT_TRUE(events[2].mods.alt);
    EXPECT_EQ(events[3].key, keys::down);
    EXPECT_TRUE(events[3].mods.ctrl);
    EXPECT_EQ(events[4].key, keys::comma);
    EXPECT_TRUE(events[4].mods.shift);
}

TEST(KeyScript, HeldModifiersAndListsGoDownAndUpWithSides) {
    auto events = parse_key_script("RCtrl-down x RCtrl-up A-KP6,KP5");
    // Three events come from the RCtrl words and x, four from the list: left Alt down, keypad 6,
    // keypad 5, left Alt up. The listed keys get no release events.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].key, keys::right_ctrl);
    EXPECT_TRUE(events[0].mods.right_ctrl && events[0].mods.ctrl && events[0].mods.sides_known);
    EXPECT_EQ(events[1].key, keys::x);
    EXPECT_TRUE(events[1].mods.right_ctrl && !events[1].mods.left_ctrl);
    // A modifier's own event carries the state after it, so Ctrl is set on the press and already
    // clear on the release.
    EXPECT_EQ(events[2].action, KeyAction::release);
    EXPECT_FALSE(events[2].mods.ctrl);
    EXPECT_EQ(events[3].key, keys::left_alt);
    EXPECT_EQ(events[4].key, keys::keypad_6);
    EXPECT_TRUE(events[4].mods.left_alt);
    EXPECT_EQ(events[5].key, keys::keypad_5);
    EXPECT_EQ(events[6].key, keys::left_alt);
    EXPECT_EQ(events[6].action, KeyAction::release);
    EXPECT_FALSE(events[6].mods.alt);
}

TEST(KeyScript, ModifierAndLockKeysNamedAloneAreTapped) {
    auto events = parse_key_script("LShift CapsLock Pause-repeat");
    // LShift and CapsLock give a press and a release each; Pause-repeat names its action and gives
    // one event, hence 2 + 2 + 1.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].action, KeyAction::press);
    EXPECT_TRUE(events[0].mods.left_shift);
    EXPECT_EQ(events[1].action, KeyAction::release);
    EXPECT_FALSE(events[1].mods.shift);
    EXPECT_EQ(events[2].key, keys::caps_lock);
    EXPECT_EQ(events[3].action, KeyAction::release);
    EXPECT_EQ(events[4].key, keys::pause);
    EXPECT_EQ(events[4].action, KeyAction::repeat);
}

TEST(KeyScript, QuotedTextTypesEachCharacter) {
    auto events = parse_key_script("\"Hi é\\\"\"");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].key, keys::h);
    EXPECT_TRUE(events[0].mods.shift);
    EXPECT_EQ(events[1], press(keys::i));
    EXPECT_EQ(events[2], press(keys::space));
    // No US key types é, so the event has no key and carries the character as its code page 437
    // byte.
    EXPECT_EQ(events[3].key, keys::none);
    EXPECT_EQ(events[3].text, 0x82);
    EXPECT_EQ(events[4].key, keys::apostrophe);
    EXPECT_TRUE(events[4].mods.shift);
}

TEST(KeyScript, UnknownWordsAreNamed) {
    // The two list words fail after a valid KP6, yet only the event of the leading a remains: a
    // bad word adds none of its events.
    for (const char* bad : {"F13", "Shft-down", "\"open", "A-KP6,,KP5", "A-KP6,Nope", "☃"}) {
        KeyScriptResult result = try_parse_key_script(std::string("a ") + bad);
        EXPECT_FALSE(result.error.empty()) << bad;
        EXPECT_EQ(result.events.size(), 1u) << bad;  // what came before is kept
    }
    EXPECT_THROW(parse_key_script("Enter Bogus"), std::invalid_argument);
}

}  // namespace
}  // namespace pc
