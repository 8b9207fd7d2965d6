// Esc and the question "All done? [Y/N]": its values are shown first, N
// goes on, Y ends the program with the screen cleared and the interrupt
// vectors it found put back; every other key is ignored.
#include "look_fixture.h"

#include <gtest/gtest.h>

namespace look::testing {
namespace {

const std::vector<std::string> question_box = {"┌─────────────────┐", "│ All done? [Y/N] │", "└─────────────────┘"};

TEST(Exit, EscAsksNGoesOnYEnds) {
    LookRun look;
    std::vector<std::string> corner_before;
    look.check([&] {
            for (int row = 2; row <= 4; ++row) corner_before.push_back(look.hm.text(2, row, 19));
        })
        .type("Esc")
        .check([&] {
            EXPECT_EQ(look.key_name(), "Esc");
            EXPECT_EQ(look.scan_field(), "1");
            EXPECT_EQ(look.char_field(), "27");
            EXPECT_EQ(look.glyph(), "←");
            EXPECT_EQ(look.selected(), (LookRun::Selection{1, 13}));
            EXPECT_EQ(look.hint_field(), "Ctrl [");
            EXPECT_EQ(look.hm.text_mismatch(2, 2, question_box), "");
            EXPECT_EQ(look.hm.attribute_mismatch(pc::Rect{2, 2, 20, 4}, pc::make_attribute(pc::light_grey, pc::red)), "");
        })
        .type("x Enter A-2 A-F7")  // Alt+2 (79h) and Alt+F7 (6Eh) are no y or n
        .check([&] { EXPECT_EQ(look.hm.text_mismatch(2, 2, question_box), ""); })
        .type("n")
        .check([&] {
            for (int row = 2; row <= 4; ++row) EXPECT_EQ(look.hm.text(2, row, 19), corner_before[row - 2]);
        })
        .type("a")
        .check([&] { EXPECT_EQ(look.key_name(), "A") << "the program went on"; })
        .type("Esc S-y");
    const pc::RunOutcome outcome = look.run();
    ASSERT_TRUE(outcome.returned());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(look.hm.attribute_mismatch(pc::Screen::whole, pc::make_attribute(pc::light_grey, pc::black)), "");
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(look.hm.row(row), std::string(80, ' ')) << look.hm.dump();
    EXPECT_EQ(look.hm.cursor_shape(), pc::CursorShape::normal);
}

TEST(Exit, VectorsArePutBack) {
    LookRun look;
    pc::InterruptVectors& vectors = look.hm.machine().vectors();
    look.check([&] {
            EXPECT_NE(vectors.get_vector(pc::vector::print_screen), nullptr);
            EXPECT_NE(vectors.get_vector(pc::vector::ctrl_break), nullptr);
        })
        .type("Esc y");
    ASSERT_TRUE(look.run().returned());
    EXPECT_EQ(vectors.get_vector(pc::vector::print_screen), nullptr);
    EXPECT_EQ(vectors.get_vector(pc::vector::ctrl_break), nullptr);
}

}  // namespace
}  // namespace look::testing
