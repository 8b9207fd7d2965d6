// Tests of the code page 437 encoding of page text: glyphs that must come
// through, and characters that must be refused at the right column.
#include "pages/cp437_encoder.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Encoder, GlyphsBecomeTheirBytes) {
    pages::Cp437Encoder encoder;
    std::string out;
    pages::EncodeFailure failure;
    ASSERT_TRUE(encoder.encode("┌─┐│└┘ é ß £ ░▒▓█ ½ α ² \u00a0~", out, failure)) << failure.reason;
    EXPECT_EQ(out, "\xda\xc4\xbf\xb3\xc0\xd9 \x82 \xe1 \x9c \xb0\xb1\xb2\xdb \xab \xe0 \xfd \xff~");
}

TEST(Cp437Encoder, RefusesWhatCannotBeShownAtItsColumn) {
    struct Case {
        std::string text;
        int column;
        std::string reason_part;
    };
    const Case cases[] = {
        {"ab\tc", 3, "tab"},
        {"é\x1b", 2, "control character U+001B"},
        {"x\x7f", 2, "control character U+007F"},
        {"\u0085", 1, "control character U+0085"},
        {"ok ✓", 4, "U+2713"},
        {"\u263a", 1, "U+263A"},  // the picture of byte 1 would be the control code itself
        {"a\xc3", 2, "not valid UTF-8"},
        {"\xc0\xaf", 1, "not valid UTF-8"},  // overlong "/"
        {"\xed\xa0\x80", 1, "not valid UTF-8"},  // a surrogate
    };
    pages::Cp437Encoder encoder;
    for (const Case& c : cases) {
        std::string out;
        pages::EncodeFailure failure;
        EXPECT_FALSE(encoder.encode(c.text, out, failure)) << c.text;
        EXPECT_EQ(failure.column, c.column) << c.text;
        EXPECT_NE(failure.reason.find(c.reason_part), std::string::npos) << failure.reason;
    }
}

}  // namespace
