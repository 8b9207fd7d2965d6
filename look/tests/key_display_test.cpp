// What the key frame shows for a key: its name, scan code, character code
// and glyph, the modifier indicators with their sides, the Alt-number
// marker, and the lock indicators; all as the BIOS keyboard of the machine
// reports them.
#include "look_fixture.h"

#include <gtest/gtest.h>

namespace look::testing {
namespace {

// Drives whole runs of look with scripted keys and reads the results off the screen. Each test
// builds a LookRun, queues keys with type, and calls run, which plays the script. A check callback
// is queued as well, so it sees the screen as it stands at its place in the script, while
// expectations outside a callback read what is left after the run. Screen fields are found by
// position: indicator(column) gives rows 6-9 of one modifier, from top to bottom.
struct KeyCase {
    const char* keys;  // key script notation
    const char* name;
    const char* scan;
    const char* ch;
    const char* glyph;
};

TEST(KeyDisplay, NameCodesAndGlyphOfEachKind) {
    // A character code of 0 shows a blank glyph, and so do 8, 10 and 13, which act when written; 9
    // and 127 have glyphs of their own. The 224 of the grey arrows is E0h, which code page 437
    // draws as α.
    const KeyCase cases[] = {
        {"a", "A", "30", "97", "a"},
        {"S-a", "A", "30", "65", "A"},
        {"A-a", "A", "30", "0", " "},
        {"A-KP6,KP5", "65", "0", "65", "A"},  // Alt with keypad digits
        {"KPEnter", "Enter", "28", "13", " "},  // E0h on the wire, named as Enter; CR acts
        {"KP/", "/", "53", "47", "/"},
        {"Up", "↑", "72", "224", "α"},  // the grey arrows carry E0h
        {"C-Up", "↑", "141", "224", "α"},
        {"A-KPEnter", "Enter", "166", "0", " "},
        {"Tab", "Tab", "15", "9", "○"},
        {"C-Backspace", "Backspace", "14", "127", "⌂"},
        {"Backspace", "Backspace", "14", "8", " "},  // the backspace acts, nothing shows
        {"C-Enter", "Enter", "28", "10", " "},
        {"S-F1", "F1", "84", "0", " "},
        {"F11", "F11", "133", "0", " "},
        {"A-F12", "F12", "140", "0", " "},
        {"A-1", "1", "120", "0", " "},
        {"KP5", "5", "76", "0", " "},  // Num Lock off
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh run for each case keeps the previous key's values and modifiers out of this one.
        LookRun look;
        look.type(c.keys).run();
        EXPECT_EQ(look.key_name(), c.name);
        EXPECT_EQ(look.scan_field(), c.scan);
        EXPECT_EQ(look.char_field(), c.ch);
        EXPECT_EQ(look.glyph(), c.glyph);
        // The row is compared with itself except at columns 15 and 27 (8 + 7 and 16 + 11), so the
        // check holds for whatever values are shown but fails if a carriage return, a backspace or
        // too wide a value overwrote a separator.
        EXPECT_EQ(look.hm.text(8, 14, 31), look.hm.text(8, 14, 7) + "│" + look.hm.text(16, 14, 11) + "│" +
                                                 look.hm.text(28, 14, 11))
            << "the frame's separators stay in columns 15 and 27";
    }
}

TEST(KeyDisplay, ValuesRowLayout) {
    LookRun look;
    look.type("a").run();
    // The text spans the frame's columns 3-39 and so pins the padding too: 30 stands in columns
    // 9-10, 97 in columns 21-22 and the glyph in column 33.
    EXPECT_EQ(look.hm.text(3, 14, 37), "║     30    │     97    │     a     ║");
}

TEST(KeyDisplay, BellCharacterRingsInsteadOfShowing) {
    LookRun look;
    look.type("C-g").run();
    EXPECT_EQ(look.char_field(), "7");
    EXPECT_EQ(look.glyph(), " ");
    // Ctrl+G is character 7, the bell. Exactly one beep also rules out the character being written
    // a second time by a later redraw.
    EXPECT_EQ(look.hm.beeps(), 1);
}

TEST(KeyDisplay, ShiftWithKeyShowsItsSide) {
    const std::vector<std::string> left = {"     ", "     ", "LEFT ", "SHIFT"};
    const std::vector<std::string> right = {"     ", "     ", "RIGHT", "SHIFT"};

    {
        LookRun plain;  // a terminal that tells only that Shift came with the key: the left one
        plain.type("S-a").run();
        EXPECT_EQ(plain.indicator(19), left);
    }
    LookRun sides;  // a terminal that reports modifier keys
    sides.type("RShift-down a").run();
    EXPECT_EQ(sides.indicator(19), right);
    EXPECT_EQ(sides.char_field(), "65");
    EXPECT_EQ(sides.hm.attribute(19, 9), pc::make_attribute(pc::light_grey, pc::magenta));
    // With one Shift held the colour must not reach row 7, which is used only when both sides are
    // down.
    EXPECT_EQ(sides.hm.attribute(19, 7), pc::make_attribute(pc::light_grey, pc::blue));
}

TEST(KeyDisplay, ModifiersShownAreThoseTheKeyCameWith) {
    // Whichever of a poll's keyboard calls takes in the key, the indicators
    // shown with it are the keyboard's state at that key, and the key stays
    // on show while that state lasts.
    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        LookRun look;
        // The Alt number comes straight after the shifted key, so a Shift state left over from S-a
        // would show in the checks below. The closing steps let the run go on after the last key,
        // so that a poll wiping it too early would be noticed.
        look.steps(offset).type("S-a").type("A-KP6,KP5").steps(8).run();
        EXPECT_EQ(look.key_name(), "65");
        EXPECT_EQ(look.indicator(13), (std::vector<std::string>{"     ", "     ", "     ", " ALT "}));
        EXPECT_EQ(look.indicator(19), std::vector<std::string>(4, "     "));
    }
    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        LookRun look;
        // The same offsets with a single key: here Shift has to stay on show, along with the name
        // and character it came with.
        look.steps(offset).type("S-a").steps(8).run();
        EXPECT_EQ(look.indicator(19), (std::vector<std::string>{"     ", "     ", "LEFT ", "SHIFT"}));
        EXPECT_EQ(look.key_name(), "A");
        EXPECT_EQ(look.char_field(), "65");
    }
}

TEST(KeyDisplay, ModifiersAloneAreLive) {
    LookRun look;
    // A key is shown first so that the modifier change has something to wipe.
    look.type("a")
        .type("LShift-down")
        .check([&] {
            EXPECT_EQ(look.indicator(19), (std::vector<std::string>{"     ", "     ", "LEFT ", "SHIFT"}));
            EXPECT_EQ(look.key_name(), "") << "the shown key's name is wiped";
            EXPECT_EQ(look.hm.text(8, 14, 31), "       │           │           ");
        })
        .type("LShift-up")
        .check([&] { EXPECT_EQ(look.indicator(19), std::vector<std::string>(4, "     ")); })
        .type("LCtrl-down RCtrl-down")
        .check([&] {
            // Both sides together fill all four rows. Once the left key is released, RIGHT moves
            // down to row 8, where a single side stands.
            EXPECT_EQ(look.indicator(7), (std::vector<std::string>{"RIGHT", "  &  ", "LEFT ", "CTRL "}));
            EXPECT_EQ(look.hm.attribute(7, 6), pc::make_attribute(pc::yellow, pc::red));
        })
        .type("LCtrl-up")
        .check([&] { EXPECT_EQ(look.indicator(7), (std::vector<std::string>{"     ", "     ", "RIGHT", "CTRL "})); })
        .type("RCtrl-up RAlt-down")
        .check([&] {
            EXPECT_EQ(look.indicator(7), std::vector<std::string>(4, "     "));
            EXPECT_EQ(look.indicator(13), (std::vector<std::string>{"     ", "     ", "RIGHT", " ALT "}));
            EXPECT_EQ(look.hm.attribute(13, 9), pc::make_attribute(pc::light_grey, pc::green));
        });
    // A run that ended early could leave queued checks unplayed and the test passing without them,
    // so the script must be used up.
    EXPECT_TRUE(look.run().script_used_up());
}

// The sides of Ctrl and Alt come from the extended shift state of function 12h, which a standard
// keyboard lacks; function 02h tells only that they are held, so the label stands alone.
TEST(KeyDisplay, StandardKeyboardTellsNoSideOfCtrlAndAlt) {
    LookRun look(standard_keyboard());
    look.type("RCtrl-down RAlt-down")
        .check([&] {
            EXPECT_EQ(look.indicator(7), (std::vector<std::string>{"     ", "     ", "     ", "CTRL "}));
            EXPECT_EQ(look.indicator(13), (std::vector<std::string>{"     ", "     ", "     ", " ALT "}));
        });
    look.run();
}

TEST(KeyDisplay, AltNumberMarker) {
    LookRun look;
    look.type("LAlt-down")
        .check([&] { EXPECT_EQ(look.indicator(13), (std::vector<std::string>{"     ", "     ", "LEFT ", " ALT "})); })
        .type("KP6 KP5 LAlt-up")
        .run();
    EXPECT_EQ(look.key_name(), "65");
    EXPECT_EQ(look.hm.text(13, 6, 5) + look.hm.text(13, 8, 5), "          ") << "Alt is up: no side";
    // The label outlasts the Alt key because a composed character has scan code 0, for which the
    // main loop writes ALT itself after drawing the modifiers.
    EXPECT_EQ(look.hm.text(13, 9, 5), " ALT ");
    EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{13, 9, 17, 9}, pc::make_attribute(pc::light_grey, pc::green)), "");
}

TEST(KeyDisplay, ACharacterNoKeyTypesHasNoAltNumberMarker) {
    // The terminal sent é, which no US key types: scan code 0 as for a
    // composed character, but nothing was composed. Nor does an Alt tapped
    // alone before it make it one.
    for (const char* keys : {"\"\xc3\xa9\"", "LAlt-down LAlt-up \"\xc3\xa9\""}) {
        SCOPED_TRACE(keys);
        LookRun look;
        look.type(keys).steps(8).run();
        EXPECT_EQ(look.char_field(), "130");
        EXPECT_EQ(look.hm.text(13, 9, 5), "     ");
    }
}

TEST(KeyDisplay, LockIndicatorsFollowTheKeyboardWithoutAKey) {
    LookRun look;
    look.type("NumLock")
        .check([&] {
            EXPECT_EQ(look.hm.text(26, 6, 13), "  NUM LOCK   ");
            EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{26, 6, 38, 6}, pc::make_attribute(pc::white, pc::red)), "");
            // Lock keys put no key in the buffer, so the indicator must have been drawn while look
            // was still waiting, with the key fields untouched.
            EXPECT_EQ(look.key_name(), "");
            EXPECT_EQ(look.scan_field(), "");
        })
        .type("CapsLock ScrollLock")
        .check([&] {
            EXPECT_EQ(look.hm.text(26, 7, 13), " CAPS LOCK   ");
            EXPECT_EQ(look.hm.text(26, 8, 13), " SCRL LOCK   ");
            EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{26, 7, 38, 8}, pc::make_attribute(pc::white, pc::green)), "");
        })
        .type("NumLock CapsLock ScrollLock")
        .check([&] {
            EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{26, 6, 38, 8}, pc::make_attribute(pc::white, pc::blue)), "");
            // Each lock was pressed a second time and is off again; three fields of 13 columns
            // (26-38) make the 39 blanks.
            EXPECT_EQ(look.hm.text(26, 6, 13) + look.hm.text(26, 7, 13) + look.hm.text(26, 8, 13), std::string(39, ' '));
        });
    EXPECT_TRUE(look.run().script_used_up());
}

TEST(KeyDisplay, NumLockMakesTheKeypadType) {
    LookRun look;
    look.type("NumLock KP8").run();
    // The name goes by the scan code, which Num Lock does not change, so it is still the arrow;
    // only the character becomes the digit 8, code 56.
    EXPECT_EQ(look.key_name(), "↑");
    EXPECT_EQ(look.char_field(), "56");
    EXPECT_EQ(look.glyph(), "8");
}

}  // namespace
}  // namespace look::testing
