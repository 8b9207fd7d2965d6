/*
 * key_test.cpp - digits of bytes under each key type, assembled keys, and the
 * orders and equalities they give.
 */
#include <cstring>

#include "kf_internal.h"
#include "test_files.h"

namespace {

// Checks keys from the bottom up: the digit each byte gets under a key type, the packing of parts
// into a key, the order that comparing digits gives, and the C and C++ interfaces on top. The Keys
// tests open a file with the key definition under test and then call the engine's internal
// functions, which work on current_file, so open_key comes before the other helpers. Expected
// orders follow from the digit table, where a 0 byte ranks lowest and bytes a type doesn't
// distinguish share digit 2.
TEST(KeyDigits, TableOfBytesUnderEveryType) {
    const struct { uint8_t byte; int16_t alpha, numeric, alnum, ascii; } rows[] = {
        {0, 1, 1, 1, 1},       {' ', 3, 2, 3, 3},     {'0', 2, 3, 4, 19},   {'9', 2, 12, 13, 28},
        {'A', 4, 2, 14, 36},   {'Z', 29, 2, 39, 61},  {'a', 4, 2, 14, 68},  {'z', 29, 2, 39, 93},
        {'-', 2, 2, 2, 16},    {'!', 2, 2, 2, 4},     {127, 2, 2, 2, 98},   {1, 2, 2, 2, 2},
        {31, 2, 2, 2, 2},      {128, 2, 2, 2, 2},     {200, 2, 2, 2, 2},    {255, 2, 2, 2, 2},
        {'@', 2, 2, 2, 35},    {'[', 2, 2, 2, 62},    {'`', 2, 2, 2, 67},   {'{', 2, 2, 2, 94},
    };
    for (auto &r : rows) {
        EXPECT_EQ(digit_of(ALPHABETIC, r.byte), r.alpha) << int(r.byte);
        EXPECT_EQ(digit_of(NUMERIC, r.byte), r.numeric) << int(r.byte);
        EXPECT_EQ(digit_of(ALPHANUMERIC, r.byte), r.alnum) << int(r.byte);
        EXPECT_EQ(digit_of(ASCII, r.byte), r.ascii) << int(r.byte);
    }
    // Every digit a node has is used: 1 ... N - 1.
    for (int16_t t = 0; t < 4; t++) {
        std::vector<bool> seen(slots_per_node[t], false);
        // The checked at() throws on a digit outside the node's slots, so such a digit ends the
        // test instead of writing past the vector.
        for (int c = 0; c < 256; c++) seen.at(digit_of(t, static_cast<uint8_t>(c))) = true;
        for (int16_t d = 1; d < slots_per_node[t]; d++) EXPECT_TRUE(seen[d]) << t << " " << d;
        EXPECT_FALSE(seen[0]);
    }
}

class Keys : public ScratchDir {
protected:
    // Opens a file whose key 0 has the given type and parts.
    void open_key(std::initializer_list<int16_t> def) {
        // The definition is a type followed by length and offset pairs: {ALPHABETIC, 6, 0, 3, 6}
        // takes 6 bytes at offset 0 and 3 at offset 6, a key of 9 bytes.
        handle_ = create_and_open("keys", {def});
        validate_handle(handle_);
    }
    std::string assembled(const char *a, const char *b = nullptr, const char *c = nullptr) {
        // Parts left out stay null, and the first null ends the list, so one helper serves keys of
        // one to three parts.
        const char *parts[] = {a, b, c};
        std::vector<uint8_t> key(current_file->key_length);
        key_arg_source args = key_args_from_array(parts, 3);
        assemble_argument_key(key.data(), &args);
        return std::string(key.begin(), key.end());
    }
    // Reduces the result to -1, 0 or 1, so a test can negate the expected order for swapped
    // arguments. It also holds compare_keys to leaving current_digit as it was, unlike key_digit,
    // which sets it.
    int compare(const char *a, const char *b) {
        std::string ka = assembled(a), kb = assembled(b);
        int16_t before = current_file->current_digit;
        int r = compare_keys(reinterpret_cast<const uint8_t *>(ka.data()), reinterpret_cast<const uint8_t *>(kb.data()));
        EXPECT_EQ(current_file->current_digit, before);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    int16_t handle_ = 0;
};

TEST_F(Keys, AssemblyPacksPartsAndCutsLongText) {
    open_key({ALPHABETIC, 6, 0, 3, 6});
    // A part shorter than its length is closed by a single 0 byte and the next part follows at
    // once, so XY starts at byte 4, not 6. A part that fills its length, as ABCDEF does below,
    // gets no 0.
    EXPECT_EQ(assembled("ABC", "XY"), std::string("ABC\0XY\0\0\0", 9));
    EXPECT_EQ(assembled("ABCDEF", "XYZ"), "ABCDEFXYZ");
    EXPECT_EQ(assembled("", "XY"), std::string("\0XY\0\0\0\0\0\0", 9));
    EXPECT_EQ(assembled("SMITHSONIAN", "XYZW"), "SMITHSXYZ");
    // From record data: the same layout, parts taken at their starts.
    std::vector<uint8_t> key(9);
    const char data[] = {'A', 'B', 'C', 0, 0, 0, 'X', 'Y', 0};
    assemble_record_key(key.data(), reinterpret_cast<const uint8_t *>(data), 9);
    EXPECT_EQ(std::string(key.begin(), key.end()), std::string("ABC\0XY\0\0\0", 9));
    // A null part ends the list early.
    const char *parts[] = {"AB", nullptr};
    // The key still holds ABC, 0, XY from the record above, so this also checks that assembly
    // clears the bytes after the last part.
    key_arg_source args = key_args_from_array(parts, 2);
    EXPECT_EQ(assemble_argument_key(key.data(), &args), 0);
    EXPECT_EQ(std::string(key.begin(), key.end()), std::string("AB\0\0\0\0\0\0\0", 9));
}

TEST_F(Keys, OrderAndEqualityUnderEachType) {
    // For example, O-NEIL sorts before O NEIL because '-' has digit 2 and a space 3, and NUMERIC
    // "10" sorts before "9" because digits are compared from the left, 4 against 12. AB comes
    // before ABC since the 0 byte after AB has digit 1.
    const struct { int16_t type; const char *a, *b; int order; } cases[] = {
        {ALPHABETIC, "O-NEIL", "O.NEIL", 0},   {ALPHABETIC, "O-NEIL", "O NEIL", -1},
        {ALPHABETIC, "SMITH1", "smith-", 0},   {ALPHABETIC, "Smith2", "SMITH1", 0},
        {ALPHABETIC, "AB", "ABC", -1},         {ALPHABETIC, "ZZ", "AAA", 1},
        {NUMERIC, "12/03", "12-03", 0},        {NUMERIC, "10", "9", -1},
        {NUMERIC, "1", "10", -1},              {ALPHANUMERIC, "abc1", "ABC1", 0},
        {ALPHANUMERIC, "ABC 1", "ABC1", -1},   {ALPHANUMERIC, "9", "A", -1},
        {ASCII, "abc", "ABC", 1},              {ASCII, "a\xc8", "a\x07", 0},
        {ASCII, "a b", "a!b", -1},             {ASCII, "same", "same", 0},
    };
    for (auto &c : cases) {
        open_key({c.type, 6, 0});
        EXPECT_EQ(compare(c.a, c.b), c.order) << c.type << " " << c.a << " " << c.b;
        EXPECT_EQ(compare(c.b, c.a), -c.order);
        // Each case reuses the file name with another key type, so the file is closed and removed
        // before the next one creates it.
        kf_close(handle_);
        unlink("keys.fil");
    }
}

TEST_F(Keys, RecordDataComparesAsItsAssembledKey) {
    // Two parts, the first longer than a word, so that runs of equal bytes,
    // 0 bytes inside a run, case folding and data too short for a part all
    // meet; the answer must be that of comparing with the assembled key.
    open_key({ALPHANUMERIC, 12, 0, 4, 12});
    // Within a part, data after a 0 byte doesn't count: ABC, 0, DEFGHIJK equals the argument ABC.
    // Data that ends early reads as 0 from there on, so ten bytes equal a key of ABCDEFGHIJ with
    // an empty second part, while ABCDEFGHIJK sorts after them.
    const struct { const char *first, *second; std::string data; int order; } cases[] = {
        {"ABCDEFGHIJKL", "WXYZ", "ABCDEFGHIJKLWXYZ", 0},
        {"ABCDEFGHIJKL", "WXYZ", "abcdefghijklwxyz", 0},
        {"ABCDEFGHIJKL", "WXYZ", "ABCDEFGHIJKMWXYZ", -1},
        {"ABCDEFGHIJKL", "WXYZ", "ABCDEFGHIJKLWXYA", 1},
        {"ABCDEFGH", "WXYZ", std::string("ABCDEFGH\0\0\0\0WXYZ", 16), 0},
        {"ABCDEFGH", "WXYZ", std::string("ABCDEFGHI\0\0\0WXYZ", 16), -1},
        {"ABC", "WXYZ", std::string("ABC\0DEFGHIJKWXYZ", 16), 0},
        {"ABCDEFGHIJ", "", "ABCDEFGHIJ", 0},
        {"ABCDEFGHIJK", "", "ABCDEFGHIJ", 1},
        {"ABCDEFGHIJ", "", "ABCDEFGHIJKL", -1},
        {"ABCDEFGHIJKL", "WXY", std::string("ABCDEFGHIJKLWX\0\0", 16), 1},
        {"", "", "", 0},
        {"", "A", std::string("\0\0\0\0\0\0\0\0\0\0\0\0A", 13), 0},
        {"ABCDEFGHIJKL", "WXYZ", "ABCDEFG HIJKWXYZ", 1},
    };
    const int16_t length = current_file->key_length;
    for (auto &c : cases) {
        std::string key = assembled(c.first, c.second);
        const auto *k = reinterpret_cast<const uint8_t *>(key.data());
        const auto *data = reinterpret_cast<const uint8_t *>(c.data.data());
        const auto size = static_cast<int32_t>(c.data.size());
        std::vector<uint8_t> built(length);
        assemble_record_key(built.data(), data, size);
        auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
        // The expected order is checked along both paths, through a key built from the data and by
        // comparing the data directly, so a difference between the two fails here.
        EXPECT_EQ(sign(compare_keys(k, built.data())), c.order) << c.first << "/" << c.second << " " << c.data;
        EXPECT_EQ(sign(compare_record_key(k, data, size)), c.order) << c.first << "/" << c.second << " " << c.data;
    }
}

TEST_F(Keys, KeyDigitRecordsTheDigit) {
    open_key({ALPHABETIC, 4, 0});
    // 'Q' is 81, which gives digit 20, in line with 'A' (65) at 4 in the table above.
    EXPECT_EQ(key_digit('Q'), 'Q' - 61);
    EXPECT_EQ(current_file->current_digit, 'Q' - 61);
}

}  // namespace

// C linkage keeps the name unmangled, so that it matches a definition compiled as C.
extern "C" int kf_c_interface_round_trip(const char *name);

namespace {
using CInterface = ScratchDir;
TEST_F(CInterface, HeaderWorksFromC) { EXPECT_EQ(kf_c_interface_round_trip("cfile"), 0); }

using CppLayer = ScratchDir;
TEST_F(CppLayer, PartsAsArgumentsEndedForTheEngine) {
    int16_t h = create_and_open("cpp", {{ALPHABETIC, 4, 0, 4, 4}});
    ASSERT_EQ(kf_add(h, "SMITJOHN", 8), 1);
    char buf[16];
    // The lower-case parts match SMITJOHN because ALPHABETIC gives both cases the same digits; the
    // result 8 is the record's length.
    EXPECT_EQ(kf::find(h, buf, "smit", "john"), 8);
    // An exact find needs both parts of this key, whereas the prefix, ge and le searches below
    // accept only the first.
    EXPECT_EQ(kf::find(h, buf, "smit"), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
    EXPECT_EQ(kf::exists(h, "SMIT", "JOHN"), 8);
    EXPECT_EQ(kf::find_prefix(h, buf, "SM"), 8);
    EXPECT_EQ(kf::find_ge(h, buf, "A"), 8);
    EXPECT_EQ(kf::find_le(h, buf, "Z"), 8);
}
}  // namespace
