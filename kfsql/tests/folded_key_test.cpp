// folded_key_test.cpp - the folded form of keys: which bytes each key type
// keeps, folds or lumps together, how a short part ends, and the parts that
// find a folded key again.
#include <gtest/gtest.h>

#include "kf.h"
#include "kfsql/folded_key.h"

namespace {

using kfcopy::KeyDefinition;

struct FoldCase {
    int16_t type;
    std::string data;
    std::string folded;
};

TEST(FoldedKey, EachTypeKeepsWhatItTellsApart) {
    const FoldCase cases[] = {
        {KF_ALPHABETIC, "Smith-", "SMITH\x02"},
        {KF_ALPHABETIC, "smith1", "SMITH\x02"},  // the same key to the engine
        {KF_ALPHABETIC, "a b\xe9zz", "A B\x02ZZ"},
        {KF_NUMERIC, "12a 4x", "12\x02\x02" "4\x02"},
        {KF_ALPHANUMERIC, "ab 9\x80z", "AB 9\x02Z"},
        {KF_ASCII, "aB~\x7f\x1f\xff", "aB~\x7f\x02\x02"},
        {KF_ALPHABETIC, std::string("ab\0zzz", 6), "AB"},  // the fill after a short key is left off
        {KF_ALPHABETIC, "ab", "AB"},                       // so is the data's end
    };
    for (const FoldCase& c : cases) {
        const KeyDefinition key{c.type, {{6, 0}}};
        EXPECT_EQ(kfsql::folded_key(c.data, key), c.folded) << "type " << c.type << " data " << c.data;
    }
}

TEST(FoldedKey, AShortPartEndsBeforeTheNext) {
    const KeyDefinition key{KF_ASCII, {{3, 0}, {2, 3}}};
    EXPECT_EQ(kfsql::folded_key(std::string("a\0\0xy", 5), key), std::string("a\x01xy"));
    EXPECT_EQ(kfsql::folded_key("abcxy", key), "abcxy");
    EXPECT_EQ(kfsql::folded_key(std::string("abc\0y", 5), key), "abc");
    // "a" then "xy" sorts before "aa" then anything: the end is the lowest.
    EXPECT_LT(kfsql::folded_key(std::string("a\0\0xy", 5), key), kfsql::folded_key("aa\0\0\0", key));
}

TEST(FoldedKey, PartsFindTheFoldedKeyAgain) {
    const KeyDefinition key{KF_ASCII, {{3, 0}, {2, 3}}};
    using Parts = std::vector<std::string>;
    EXPECT_EQ(kfsql::parts_of_folded("a\x01xy", key), (Parts{"a", "xy"}));
    EXPECT_EQ(kfsql::parts_of_folded("abcxy", key), (Parts{"abc", "xy"}));
    EXPECT_EQ(kfsql::parts_of_folded("ab", key), (Parts{"ab", ""}));
    EXPECT_EQ(kfsql::parts_of_folded("abcxyz", key), std::nullopt);
    EXPECT_EQ(kfsql::folded_text("smith-\x01", KF_ALPHABETIC), "SMITH\x02\x01");
}

}  // namespace
