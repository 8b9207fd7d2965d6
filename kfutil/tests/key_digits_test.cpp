// key_digits_test.cpp - the checker's own digit mapping and key assembly,
// against the orders and equalities keys are defined to have.
#include <gtest/gtest.h>

#include <string>

#include "key_digits.h"

namespace {

using kfcheck::key_digit;

// Views the text as unsigned bytes and returns its digits as a vector. Vectors compare element by
// element, so EXPECT_LT on two results tests the order of the keys themselves.
std::vector<uint8_t> digits(int type, const std::string& text) {
    return kfcheck::key_digits(type, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Digit 2 gathers the bytes a type has no place for, such as '7' in type 0. Type 2 folds case: 'a'
// is 14 and 'Z' is 14 + 25 = 39. From the space on, type 3 is the byte less 29, so 'A' is 65 - 29
// = 36.
TEST(KeyDigit, FixedPointsOfEveryType) {
    struct Case { int type; uint8_t byte; int digit; };
    const Case cases[] = {
        {0, 0, 1},   {0, '-', 2}, {0, ' ', 3},  {0, 'A', 4},   {0, 'z', 29}, {0, '7', 2}, {0, 200, 2},
        {1, 0, 1},   {1, 'A', 2}, {1, ' ', 2},  {1, '0', 3},   {1, '9', 12}, {1, 200, 2},
        {2, 0, 1},   {2, '.', 2}, {2, ' ', 3},  {2, '0', 4},   {2, '9', 13}, {2, 'a', 14}, {2, 'Z', 39},
        {3, 0, 1},   {3, 7, 2},   {3, 200, 2},  {3, ' ', 3},   {3, '!', 4},  {3, 'A', 36}, {3, 'a', 68},
        {3, 127, 98},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_digit(c.type, c.byte), c.digit) << "type " << c.type << " byte " << int{c.byte};
    }
}

// A digit is used as a slot number in a node. Slot 0 holds the parent link, so no byte may map to
// 0, and the largest digit must stay below the slot count.
TEST(KeyDigit, EveryDigitFitsItsNode) {
    for (int type = 0; type < 4; ++type) {
        for (int b = 0; b < 256; ++b) {
            const int d = key_digit(type, static_cast<uint8_t>(b));
            EXPECT_GE(d, 1);
            EXPECT_LT(d, kfcheck::slots_per_node(type));
        }
    }
}

TEST(KeyDigit, SameAndDifferentKeys) {
    EXPECT_EQ(digits(0, "O-NEIL"), digits(0, "O.NEIL"));
    EXPECT_LT(digits(0, "O-NEIL"), digits(0, "O NEIL"));
    EXPECT_EQ(digits(1, "12/03"), digits(1, "12-03"));
    // Digits are compared from the left, not as a number: '1' is 4 and '9' is 12, so "10" sorts
    // first.
    EXPECT_LT(digits(1, "10"), digits(1, "9"));
    EXPECT_EQ(digits(2, "abc1"), digits(2, "ABC1"));
    EXPECT_LT(digits(2, "ABC 1"), digits(2, "ABC1"));
    EXPECT_LT(digits(3, "ABC"), digits(3, "abc"));
}

// Parts are (length, start). "ABC" falls short of 6 bytes, so one zero ends it and "XY" follows at
// once; zeros then fill the key to 6 + 3 = 9 bytes.
TEST(AssembleKey, PartsPackWithOneZeroAfterAShortPart) {
    kfcheck::KeyDefinition key;
    key.parts = {{6, 0}, {3, 6}};
    const std::string data("ABC\0\0\0XY\0", 9);
    const auto assembled = kfcheck::assemble_key(key, std::span(reinterpret_cast<const uint8_t*>(data.data()), 9));
    EXPECT_EQ(std::string(assembled.begin(), assembled.end()), std::string("ABC\0XY\0\0\0", 9));

    key.parts = {{5, 0}};  // a part is cut to its length
    const std::string longer = "SMITHSON";
    const auto cut = kfcheck::assemble_key(key, std::span(reinterpret_cast<const uint8_t*>(longer.data()), 8));
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "SMITH");
}

// The first part finds only "AB" before the data ends, and the second starts at 10, wholly past
// it. The key still has its full 4 + 2 bytes.
TEST(AssembleKey, BytesPastTheDataCountAsZero) {
    kfcheck::KeyDefinition key;
    key.parts = {{4, 2}, {2, 10}};
    const std::string data = "xxAB";
    const auto assembled = kfcheck::assemble_key(key, std::span(reinterpret_cast<const uint8_t*>(data.data()), 4));
    EXPECT_EQ(std::string(assembled.begin(), assembled.end()), std::string("AB\0\0\0\0", 6));
}

}  // namespace
