/*
 * damaged_file_test.cpp - hand-made damaged files: an inconsistent header or
 * key definition table is refused at open, a bad block stops a walk with 18,
 * and nothing is ever written to a file that was only read.
 */
#include <cstring>

#include "kf_internal.h"
#include "test_files.h"

namespace {

class Damaged : public ScratchDir {
protected:
    // A small good file: two keys, records in it, a node or two.
    bytes good_file() {
        int16_t h = create_and_open("good", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}}, 1);
        for (const char *r : {"ABCD12", "ABCE13", "QQQQ77"}) EXPECT_EQ(kf_add(h, r, 6), 1);
        kf_close(h);
        return read_file("good.fil");
    }
    // Opens `content` read-only, runs every reading entry point over it and
    // checks that none changed a byte. Returns the open's error, or 0.
    int16_t exercise(const bytes &content) {
        write_file("bad.fil", content);
        int16_t h = kf_open("bad", 0, 0);
        if (h == 0) return kf_error;
        char buf[40000];
        for (int i = 0; i < 50 && kf_next_physical(h, buf) != 0; i++) {}
        for (int i = 0; i < 50 && kf_prev_physical(h, buf) != 0; i++) {}
        kf_count_records(h, 0);
        for (int16_t key = 0; key < 2; key++) {
            if (!kf_select_key(h, key)) continue;
            for (int i = 0; i < 50 && kf_next(h, buf) != 0; i++) {}
            for (int i = 0; i < 50 && kf_prev(h, buf) != 0; i++) {}
            kf_find(h, buf, "ABCD", "12");
            kf_find_ge(h, buf, "ABCC", "00");
            kf_find_le(h, buf, "ZZZZ", "99");
            kf_exists(h, "QQQQ", "77");
            if (kf_find_prefix(h, buf, "AB", nullptr)) kf_next_prefix(h, buf);
            kf_next_continuation(h, buf);
        }
        kf_close(h);
        EXPECT_EQ(read_file("bad.fil"), content);
        return 0;
    }
};

TEST_F(Damaged, InconsistentHeadersAreRefusedAtOpen) {
    bytes good = good_file();
    auto with = [&](size_t at, int16_t word) {
        bytes b = good;
        b[at] = static_cast<uint8_t>(word);
        b[at + 1] = static_cast<uint8_t>(word >> 8);
        return b;
    };
    const struct { const char *what; bytes content; int16_t error; } cases[] = {
        {"key count 0", with(2, 0), KF_E_NOT_KEYED_FILE},
        {"key count 11", with(2, 11), KF_E_NOT_KEYED_FILE},
        {"key count disagrees with T", with(2, 1), KF_E_KEY_TABLE},
        {"T past the end", with(4, 30000), KF_E_KEY_TABLE},
        {"T negative", with(4, -2), KF_E_KEY_TABLE},
        {"T odd", with(4, 25), KF_E_KEY_TABLE},
        {"part count disagrees with T", with(6 + 4, 2), KF_E_KEY_TABLE},
        {"type 7", with(6 + 2, 7), KF_E_KEY_TABLE},
        {"root outside the file", with(6, 30000), KF_E_KEY_TABLE},
        {"root inside the table", with(6, 8), KF_E_KEY_TABLE},
        {"part length 0", with(6 + 12, 0), KF_E_KEY_TABLE},
        {"part start negative", with(6 + 14, -5), KF_E_KEY_TABLE},
        {"cut inside the table", bytes(good.begin(), good.begin() + 12), KF_E_KEY_TABLE},
        {"cut inside the header", bytes(good.begin(), good.begin() + 4), KF_E_NOT_KEYED_FILE},
        {"cut inside a root", bytes(good.begin(), good.begin() + 40), KF_E_KEY_TABLE},
    };
    for (auto &c : cases) EXPECT_EQ(exercise(c.content), c.error) << c.what;
}

TEST_F(Damaged, BadBlocksStopWalksWithError18) {
    bytes good = good_file();
    write_file("g.fil", good);
    int16_t h = kf_open("g", 0, 0);
    int32_t data_start = handle_table[h - 1]->data_start;
    kf_close(h);
    // Kept out of line: inlined into the table below, one compiler takes
    // the copied file for possibly empty and warns of the stores.
    auto set16 = [&](bytes b, size_t at, int16_t v) __attribute__((noinline)) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
        return b;
    };
    size_t first = static_cast<size_t>(data_start);  // the first record block
    size_t length_field = first + 1 + 8;
    const struct { const char *what; bytes content; } cases[] = {
        {"data length 0", set16(good, length_field, 0)},
        {"data length negative", set16(good, length_field, -4)},
        {"spare runs past the end", set16(good, length_field + 2, 30000)},
        {"last trailer 0", set16(good, good.size() - 2, 0)},
        {"last trailer negative", set16(good, good.size() - 2, -9)},
        {"last trailer too long", set16(good, good.size() - 2, 20000)},
        {"first block's trailer wrong", set16(good, first + 21 - 2, 99)},
        {"torn last block", bytes(good.begin(), good.end() - 3)},
        {"a node tag of no key", [&] { bytes b = good; b[first] = '7'; return b; }()},
    };
    char buf[40000];
    for (auto &c : cases) {
        EXPECT_EQ(exercise(c.content), 0) << c.what;
        write_file("bad.fil", c.content);
        h = kf_open("bad", 0, 0);
        ASSERT_GT(h, 0) << c.what;
        int16_t n, error = 0;
        int guard = 0;
        while ((n = kf_next_physical(h, buf)) != 0 && guard++ < 10) {}
        error = kf_error;
        while ((n = kf_prev_physical(h, buf)) != 0 && guard++ < 20) {}
        EXPECT_LT(guard, 20) << c.what;
        EXPECT_TRUE(error == KF_E_READ || kf_error == KF_E_READ) << c.what << " " << error << " " << kf_error;
        kf_close(h);
    }
}

// Slot values at the far end of the 32-bit range (a node "at" 2 GiB, a
// parent link of the lowest value) end walks with 18; nothing overflows.
TEST_F(Damaged, ExtremeSlotValuesStopWalks) {
    bytes good = good_file();
    const size_t root0 = 6 + 20;  // two keys of one part each: T = 20
    // The two records that share ABC (21 bytes each), key 1's node for the shared 1 (55), then key 0's first node.
    const size_t first_node = 204 + 21 + 21 + 55;
    ASSERT_EQ(good[first_node], '0');
    auto with32 = [&](size_t at, uint32_t v) {
        bytes b = good;
        for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    const size_t slot_a = 1 + 4 * 4;  // ALPHABETIC digit of 'A' is 4
    const struct { const char *what; bytes content; } cases[] = {
        {"root slot of the lowest value", with32(root0 + slot_a, 0x80000000u)},
        {"root slot of the highest value", with32(root0 + slot_a, 0x7FFFFFFFu)},
        {"parent link of the lowest value", with32(first_node + 1, 0x80000000u)},
        {"child slot of the lowest value", with32(first_node + 1 + 4 * ('B' - 61), 0x80000000u)},
    };
    char buf[40000];
    for (auto &c : cases) {
        EXPECT_EQ(exercise(c.content), 0) << c.what;
        write_file("bad.fil", c.content);
        int16_t h = kf_open("bad", 0, 0);
        ASSERT_GT(h, 0) << c.what;
        EXPECT_EQ(kf_find(h, buf, "ABCD"), 0) << c.what;
        EXPECT_EQ(kf_error, KF_E_READ) << c.what;
        int guard = 0;
        while (kf_next(h, buf) != 0 && guard++ < 10) {}
        EXPECT_EQ(kf_error, KF_E_READ) << c.what;
        kf_close(h);
    }
}

// An entry in the slot of another digit (slots A and C of the root swapped)
// is not pushed down by an add that meets it: moving it to its own digit
// would overwrite the entry there. The add is refused and nothing changes.
TEST_F(Damaged, AnEntryUnderAnotherDigitIsNotPushedDown) {
    int16_t h = create_and_open("swap", {{ALPHABETIC, 4, 0}});
    ASSERT_EQ(kf_add(h, "ADAM", 4), 1);
    ASSERT_EQ(kf_add(h, "CARR", 4), 1);
    kf_close(h);
    bytes b = read_file("swap.fil");
    const size_t root = 6 + 10, slot_a = root + 1 + 4 * 4, slot_c = root + 1 + 4 * 6;
    for (size_t i = 0; i < 4; i++) std::swap(b[slot_a + i], b[slot_c + i]);
    write_file("swap.fil", b);
    h = kf_open("swap", 1, 0);
    EXPECT_EQ(kf_add(h, "CZZZ", 4), 0);
    EXPECT_EQ(kf_error, KF_E_READ);
    kf_close(h);
    EXPECT_EQ(read_file("swap.fil"), b);
}

// Every single-byte change and every cut of a good file: no crash, no hang,
// no write; the sanitizers watch every read.
TEST_F(Damaged, EveryFlippedByteAndEveryCut) {
    bytes good = good_file();
    for (size_t at = 0; at < good.size(); at++) {
        bytes b = good;
        b[at] ^= 0x5A;
        exercise(b);
        exercise(bytes(good.begin(), good.begin() + static_cast<long>(at)));
    }
}

}  // namespace
