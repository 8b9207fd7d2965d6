// Tests of the screen record layout: the bytes the viewers read, and refusing
// bytes that are no screen record.
#include "pages/screen_record.h"

#include <gtest/gtest.h>

namespace {

using pages::ScreenRecord;

TEST(ScreenRecord, BytesFollowTheLayout) {
    const std::string bytes = pages::encode_screen_record({7, {12, -1, 999}, "A\r\nB"});
    const std::string expected("007\0" "\x03\x00" "\x0c\x00" "\xff\xff" "\xe7\x03" "A\r\nB\0", 4 + 2 + 6 + 5);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), pages::screen_record_size(3, 4));
}

TEST(ScreenRecord, DecodeReversesEncode) {
    const ScreenRecord cases[] = {{0, {}, ""}, {999, {1, 2, 3}, "text with %%"}, {42, {997}, "\r"}};
    for (const ScreenRecord& record : cases) {
        auto back = pages::decode_screen_record(pages::encode_screen_record(record));
        ASSERT_TRUE(back.has_value()) << record.page;
        EXPECT_EQ(back->page, record.page);
        EXPECT_EQ(back->options, record.options);
        EXPECT_EQ(back->text, record.text);
    }
}

TEST(ScreenRecord, DecodeRefusesWhatIsNoRecord) {
    const std::string cases[] = {
        std::string("00", 2),                          // shorter than a header
        std::string("0a0\0\0\0x\0", 8),                // key not three digits
        std::string("0001\0\0x\0", 8),                 // no NUL after the key
        std::string("000\0\xff\xff" "x\0", 8),         // negative option count
        std::string("000\0\x05\0\x01\0\0", 9),         // table past the end
        std::string("000\0\0\0text", 10),              // text without its NUL
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(pages::decode_screen_record(bytes)) << bytes.size();
}

TEST(ScreenRecord, PercentPairsExpandToOne) {
    EXPECT_EQ(pages::expand_percent_pairs("100%% sure"), "100% sure");
    EXPECT_EQ(pages::expand_percent_pairs("%%%%"), "%%");
    EXPECT_EQ(pages::expand_percent_pairs("%%%"), "%%");  // a lone last "%" stays
    EXPECT_EQ(pages::page_key(5), "005");
}

}  // namespace
