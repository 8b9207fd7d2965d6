// Tests of interactive key entry: typing a key while its trie is walked,
// through the headless machine's keyboard and real keyed files.
#include "kf.h"

#include "console/keys.h"
#include "pc/headless/headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using console::last_scan;

// BIOS words of the keys typed.
std::uint16_t letter(char c) {
    static const std::uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return static_cast<std::uint16_t>(scans[(c | 0x20) - 'a'] << 8 | static_cast<std::uint8_t>(c));
}
constexpr std::uint16_t enter = 0x1C0D, esc = 0x011B, backspace = 0x0E08, left = 0x4B00, tab = 0x0F09;

class KeyEntryTest : public ::testing::Test {
protected:
    pc::HeadlessMachine hm;
    std::string dir;
    int16_t handle = 0;
    char record[200];

    void SetUp() override {
        console::reset_keys();
        char pattern[] = "/tmp/orvanel-key-entry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::memset(record, 0, sizeof record);
    }
    void TearDown() override {
        if (handle > 0) kf_close(handle);
        std::system(("rm -rf " + dir).c_str());
    }
    // A file with one key given as (type, length, start, ...) and these records.
    void make_file(std::vector<int16_t> key, const std::vector<std::string>& records) {
        key.push_back(-1);
        const std::string name = dir + "/names.fil";
        ASSERT_EQ(kf_create(name.c_str(), 0, 1, key.data()), 1) << kf_strerror(kf_error);
        handle = kf_open(name.c_str(), 1, 0);
        ASSERT_GT(handle, 0);
        for (const std::string& r : records)
            ASSERT_EQ(kf_add(handle, r.data(), static_cast<int16_t>(r.size())), 1) << r << ": " << kf_strerror(kf_error);
    }
    // Types the keys into kf_input_key with one text buffer per part.
    int input(std::initializer_list<std::uint16_t> keys, char* part0 = nullptr, char* part1 = nullptr) {
        hm.script().bios_words(keys);
        int result = -99;
        const auto outcome = hm.run([&] { result = kf_input_key(handle, record, part0, part1, nullptr); });
        EXPECT_TRUE(outcome.returned()) << "kf_input_key wanted more keys than were typed";
        EXPECT_TRUE(hm.script().used_up()) << "kf_input_key returned before the last key";
        return result;
    }
};

TEST_F(KeyEntryTest, TheFirstCharacterThatLeadsToOneRecordReadsIt) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS, John", "BAKER, Ann"});
    char text[6] = {'x', 'x', 'x', 'x', 'x', 0};
    EXPECT_EQ(input({letter('a')}, text), 11);
    EXPECT_EQ(key_found, 1);
    EXPECT_EQ(std::string(record, 11), "ADAMS, John");
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(hm.text(1, 1, 2), "a ") << "the character is echoed, no separator after a record";
    char next[200];
    EXPECT_GT(kf_next(handle, next), 0) << "the record reached is the current record";
    EXPECT_EQ(std::string(next, 5), "BAKER");
}

// A handle opened after another one wrote, whose first call is the key
// entry: the walk starts at the root, whatever the handle had to catch up on.
TEST_F(KeyEntryTest, AFreshHandleOnAFileOthersChangedWalksFromTheRoot) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS, John", "BAKER, Ann", "TAYLOR, Ruth"});
    const int16_t writer = handle;
    handle = kf_open((dir + "/names.fil").c_str(), 0, 0);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(kf_add(writer, "TURNER, Ian", 11), 1);
    char found[200];
    ASSERT_GT(kf_find(writer, found, "ADAMS"), 0);
    EXPECT_EQ(input({letter('t'), letter('a')}), 12);
    EXPECT_EQ(std::string(record, 12), "TAYLOR, Ruth");
    kf_close(writer);
}

TEST_F(KeyEntryTest, DeadEndsEscAndEnterAtTheRoot) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS", "BAKER"});
    EXPECT_EQ(input({letter('z')}), 0);
    EXPECT_EQ(key_found, 0);
    EXPECT_EQ(kf_error, 0) << "a dead end is no error";
    EXPECT_EQ(hm.text(1, 1, 1), "z") << "the character stays echoed";
    EXPECT_EQ(input({enter}), -1);
    EXPECT_EQ(input({esc}), 0);
    EXPECT_EQ(last_scan, 1);
}

TEST_F(KeyEntryTest, ControlsAndBytesAbove127ChangeNothing) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS", "ADLER", "BAKER"});
    hm.machine().window().move_to(1, 2);
    EXPECT_EQ(input({letter('a'), tab, 0x00E9, 0x4800 /* Up */, letter('d'), letter('l')}), 5);
    EXPECT_EQ(std::string(record, 5), "ADLER");
    EXPECT_EQ(hm.text(1, 2, 4), "adl ");
}

TEST_F(KeyEntryTest, BackspaceMovesTheWalkBackSoAnotherCharacterContinuesFromThere) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS", "ADLER", "ACORN"});
    char text[6] = {};
    EXPECT_EQ(input({letter('a'), letter('d'), backspace, letter('c')}, text), 5);
    EXPECT_EQ(std::string(record, 5), "ACORN");
    EXPECT_STREQ(text, "ac");
    EXPECT_EQ(hm.text(1, 1, 3), "ac ");
    // Left arrow rubs out too; and emptying the part goes back to the root.
    EXPECT_EQ(input({letter('a'), left, backspace, letter('b')}), 0) << "no key starts with B";
    EXPECT_EQ(input({letter('a'), backspace, letter('a'), letter('d'), letter('a')}), 5);
    EXPECT_EQ(std::string(record, 5), "ADAMS");
}

TEST_F(KeyEntryTest, KeysSharedToTheirEndTakeTheWholePartAndATerminatedText) {
    // Two records share all five letters of part 0: no slot before the
    // part's end holds a record, so the part is typed in full.
    make_file({ALPHABETIC, 5, 0, 2, 5}, {"SMITHAB", "SMITHCD"});
    char part0[6] = {1, 1, 1, 1, 1, 0};
    char part1[3] = {1, 1, 0};
    EXPECT_EQ(input({letter('s'), letter('m'), letter('i'), letter('t'), letter('h'), letter('c')}, part0, part1), 7);
    EXPECT_STREQ(part0, "smith");
    EXPECT_STREQ(part1, "c");
    EXPECT_EQ(std::string(record, 7), "SMITHCD");
    EXPECT_EQ(hm.text(1, 1, 8), "smith/c ") << "a separator between parts";
}

TEST_F(KeyEntryTest, EnterEndsAShortPartAndTheNextPartGoesOnFromThere) {
    make_file({ALPHABETIC, 3, 0, 2, 3},
              {std::string("AB\0XY", 5), std::string("AB\0XZ", 5), "ABCQQ"});
    char part0[4] = {}, part1[3] = {};
    // Backspace that empties part 1 returns to where part 1 began, not to the root.
    EXPECT_EQ(input({letter('a'), letter('b'), enter, letter('x'), backspace, letter('x'), letter('z')}, part0, part1), 5);
    EXPECT_EQ(std::string(record, 5), std::string("AB\0XZ", 5));
    EXPECT_EQ(std::string(part0, 3), std::string("ab\0", 3)) << "Enter stores a 0 at its place";
    EXPECT_EQ(std::string(part1, 2), "xz");
    EXPECT_EQ(hm.text(1, 1, 6), "ab/xz ");
}

TEST_F(KeyEntryTest, EnterWhereNoKeyEndsInALaterPartGivesMinusOne) {
    make_file({ALPHABETIC, 1, 0, 1, 1}, {"AB", "AC"});
    EXPECT_EQ(input({letter('a'), enter}), -1);
    EXPECT_EQ(key_found, 0);
    EXPECT_EQ(hm.text(1, 1, 3), "a/ ");
}

// Key entry walks with the checks of every other walk: a node whose parent
// link names another node stops it with 18, as it stops kf_find, and so
// does Backspace's climb out of a node whose parent link points after it.
TEST_F(KeyEntryTest, ADamagedParentLinkStopsTheWalkAsItStopsAFind) {
    make_file({ALPHABETIC, 5, 0}, {"SMITH", "SMYTH"});
    char found[200];
    ASSERT_EQ(kf_find(handle, found, "SMYTH"), 5);
    const int32_t deepest = -handle_table[handle - 1]->node_position;  // below S, M
    const int32_t root = 16;  // after the header and a one-part key's table
    const std::string name = dir + "/names.fil";
    kf_close(handle);
    FILE* f = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const int32_t wrong_parent = -root;  // the root, not the node of S
    std::fseek(f, deepest + 1, SEEK_SET);
    std::fwrite(&wrong_parent, 4, 1, f);
    std::fclose(f);
    handle = kf_open(name.c_str(), 1, 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(kf_find(handle, found, "SMYTH"), 0);
    EXPECT_EQ(kf_error, KF_E_READ);
    EXPECT_EQ(input({letter('s'), letter('m'), letter('y')}), 0);
    EXPECT_EQ(kf_error, KF_E_READ);
    EXPECT_EQ(key_found, 0);
    // Going down into it and back out climbs through the same damaged link.
    EXPECT_EQ(input({letter('s'), letter('m'), backspace}), 0);
    EXPECT_EQ(kf_error, KF_E_READ);
}

// Another program cuts the file while a key is being typed: the next step
// reads a node past the new end of the view, and the entry fails with 18
// instead of the program dying of the fault.
TEST_F(KeyEntryTest, AFileCutShortWhileAKeyIsTypedGivesAReadError) {
    // Names before them fill the first pages of the file, so that the nodes
    // below S lie on a page the cut takes away.
    std::vector<std::string> names;
    for (char a = 'A'; a <= 'H'; a++)
        for (char b = 'A'; b <= 'Z'; b++)
            for (char c = 'A'; c <= 'D'; c++) names.push_back(std::string{a, b, c, 'E', 'N'});
    names.insert(names.end(), {"SMITH", "SMYTH"});
    make_file({ALPHABETIC, 5, 0}, names);
    const std::string name = dir + "/names.fil";
    ASSERT_GT(kf_file_size(handle), 4 * 4096);
    const int32_t data_start = handle_table[handle - 1]->data_start;
    hm.script().bios_words({letter('s')}).then([&] { ASSERT_EQ(truncate(name.c_str(), data_start), 0); });
    hm.script().bios_words({letter('m')});
    int result = -99;
    const auto outcome = hm.run([&] { result = kf_input_key(handle, record, nullptr); });
    ASSERT_TRUE(outcome.returned());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kf_error, KF_E_READ);
    EXPECT_EQ(key_found, 0);
}

TEST_F(KeyEntryTest, AnInvalidHandleOrPartIsRefused) {
    make_file({ALPHABETIC, 5, 0}, {"ADAMS"});
    EXPECT_EQ(kf_input_key(0, record, nullptr), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
    EXPECT_EQ(kf_input_key(static_cast<int16_t>(handle + 5), record, nullptr), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
    ASSERT_EQ(kf_select_key(handle, 0), 1);
    EXPECT_EQ(kf_input_part(1, record, nullptr), 0) << "the key has one part";
    EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
    EXPECT_EQ(kf_input_part(0, nullptr, nullptr), 0) << "the record buffer is required";
    EXPECT_TRUE(hm.script().used_up()) << "nothing was read from the keyboard";
}

}  // namespace
