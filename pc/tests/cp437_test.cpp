// Tests of the code page 437 table: the glyphs a PC screen shows, and the way
// back from Unicode for typed and literal text.
#include "pc/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, ControlCodesShowTheirPictures) {
    EXPECT_EQ(pc::cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(pc::cp437_to_unicode(0x01), U'☺');
    EXPECT_EQ(pc::cp437_to_unicode(0x07), U'•');
    EXPECT_EQ(pc::cp437_to_unicode(0x0A), U'◙');
    EXPECT_EQ(pc::cp437_to_unicode(0x1B), U'←');
    EXPECT_EQ(pc::cp437_to_unicode(0x1F), U'▼');
    EXPECT_EQ(pc::cp437_to_unicode(0x7F), U'⌂');
}

TEST(Cp437, UpperHalfGlyphs) {
    const std::pair<std::uint8_t, char32_t> cases[] = {
        {0x80, U'Ç'}, {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'},
        {0xE0, U'α'}, {0xE1, U'ß'}, {0xED, U'φ'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (auto [byte, glyph] : cases) EXPECT_EQ(pc::cp437_to_unicode(byte), glyph) << int(byte);
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
    // Starts at 1 because byte 0 cannot make the round trip: it shows as a space, and a space
    // leads back to 0x20.
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << b;
    }
}

TEST(Cp437, ControlsStandForThemselvesAndUnknownsHaveNoByte) {
    EXPECT_EQ(pc::unicode_to_cp437(U'\t'), 9);
    EXPECT_EQ(pc::unicode_to_cp437(U'\x7F'), 0x7F);
    EXPECT_EQ(pc::unicode_to_cp437(U' '), 0x20);
    // The table has one glyph at 0xE1, the ß, so the look-alike β is accepted on the way back
    // only; 0xE1 still reads out as ß.
    EXPECT_EQ(pc::unicode_to_cp437(U'β'), 0xE1);
    EXPECT_EQ(pc::unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(pc::unicode_to_cp437(U'\U0001F600'), -1);
}

TEST(Cp437, Utf8BothWays) {
    EXPECT_EQ(pc::cp437_from_utf8("┌─ Ä ─┐"), "\xDA\xC4 \x8E \xC4\xBF");
    EXPECT_EQ(pc::cp437_from_utf8("a€b"), "a?b");
    // The literal is split because a hex escape takes every hex digit that follows, so an unsplit
    // b would become part of the \xC3 escape.
    EXPECT_EQ(pc::cp437_from_utf8("a\xC3" "b", '#'), "a#b");          // cut sequence
    EXPECT_EQ(pc::cp437_from_utf8("\xC0\x80", '#'), "#");             // overlong NUL
    // The explicit length keeps the NUL in the middle, where a plain literal would end the string.
    // Byte 0 comes out as a space.
    EXPECT_EQ(pc::cp437_to_utf8(std::string("\x01\x00\xDB", 3)), "☺ █");
    EXPECT_EQ(pc::cp437_glyph_utf8(0xC4), "─");
}

}  // namespace
