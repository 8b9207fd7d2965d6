// The character table: which cell a typed character selects, how the
// cursor keys move the selection (wrapping within the row or column), and
// the fields of row 23 for the selected cell.
#include "look_fixture.h"

#include <gtest/gtest.h>

namespace look::testing {
namespace {

using Selection = LookRun::Selection;

struct SelectCase {
    const char* keys;
    Selection cell;
    const char* decimal;
    const char* hex;
    const char* hint;
};

TEST(CharTable, TypedCharacterSelectsItsCell) {
    const SelectCase cases[] = {
        {"Tab", {8, 11}, " 009 ", " 09h ", "Ctrl I"},
        {"C-Backspace", {1, 14}, " 127 ", " 7Fh ", "Ctrl Backspace"},
        {"C-a", {0, 0}, " 001 ", " 01h ", "Ctrl A"},
        {"C-]", {8, 5}, " 029 ", " 1Dh ", "Ctrl ]"},
        {"A-KP2,KP0,KP1", {1, 3}, " 201 ", " C9h ", ""},
        {"A-KP2,KP2,KP1", {4, 14}, " 221 ", " DDh ", "Right Alt `"},
        {"Up", {5, 0}, " 224 ", " E0h ", ""},  // a grey arrow types α on an enhanced keyboard
        {"C-y C-a 5 z", {0, 0}, " 001 ", " 01h ", "Ctrl A"},  // letters and digits leave it
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.keys);
        LookRun look;
        look.type(c.keys).run();
        EXPECT_EQ(look.selected(), c.cell);
        EXPECT_EQ(look.decimal_field(), c.decimal);
        EXPECT_EQ(look.hex_field(), c.hex);
        EXPECT_EQ(look.hint_field(), c.hint);
        EXPECT_EQ(look.hm.attribute(46, 23), pc::make_attribute(pc::yellow, pc::red));
    }
}

TEST(CharTable, UnmarkedCellIsDrawnBack) {
    LookRun look;
    look.type("Tab").run();
    EXPECT_EQ(look.hm.text(45, 3, 4), "│☺│☻");
    EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{45, 3, 47, 3}, pc::make_attribute(pc::light_grey, pc::blue)), "");
    EXPECT_EQ(look.hm.text(67, 19, 3), "▌○▐");
}

TEST(CharTable, KeypadArrowsMoveAndWrap) {
    // On an enhanced keyboard the keypad's arrows (Num Lock off) move; each
    // step from the top left corner wraps.
    struct Move {
        const char* keys;
        Selection cell;
    };
    const Move moves[] = {
        {"KP4", {0, 14}}, {"KP8", {9, 14}}, {"KP6", {9, 0}}, {"KP2", {0, 0}}, {"KP2 KP6", {1, 1}},
    };
    LookRun look;
    for (const Move& m : moves) {
        look.type(m.keys).check([&look, m] { EXPECT_EQ(look.selected(), m.cell) << m.keys; });
    }
    look.run();
}

TEST(CharTable, StandardKeyboardGreyArrowsMoveAndRightAltHintIsBlank) {
    LookRun look(standard_keyboard());
    look.type("Up").check([&] { EXPECT_EQ(look.selected(), (Selection{9, 0})); })
        .type("A-KP2,KP2,KP1")
        .check([&] {
            EXPECT_EQ(look.selected(), (Selection{4, 14}));
            EXPECT_EQ(look.hint_field(), "");
            EXPECT_EQ(look.hm.attribute(58, 23), pc::make_attribute(pc::light_grey, pc::blue));
        });
    look.run();
}

}  // namespace
}  // namespace look::testing
