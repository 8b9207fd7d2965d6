// Tests of the console kit's key routines through the headless machine:
// get_key and its push-back, yes_no, the echo, and input_line's editing.
#include "console/keys.h"

#include "pc/headless/headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace console;

// BIOS key words (AH scan, AL character) of the keys the tests type.
constexpr std::uint16_t key_a = 0x1E61, key_b = 0x3062, key_c = 0x2E63;
constexpr std::uint16_t key_1 = 0x0231, key_2 = 0x0332, key_3 = 0x0433;
// Backspace and Ctrl+H carry the same character, 8, and differ in the scan code alone (0x0E
// against 0x23), so a test can tell which of the two codes the editor goes by.
constexpr std::uint16_t enter = 0x1C0D, esc = 0x011B, backspace = 0x0E08, ctrl_h = 0x2308;
constexpr std::uint16_t left = 0x4B00, right = 0x4D00, home = 0x4700, f1 = 0x3B00, tab = 0x0F09;
// The last two have no letter in the low byte: alt_y carries 0 and ctrl_n 0x0E. Only the scan
// codes, 0x15 and 0x31, still name the Y and N keys.
constexpr std::uint16_t space = 0x3920, key_y = 0x1579, shift_n = 0x314E, alt_y = 0x1500, ctrl_n = 0x310E;

struct KeysTest : ::testing::Test {
    pc::HeadlessMachine hm;
    char buffer[64];
    void SetUp() override {
        reset_keys();
        // Filled with a letter rather than zeros, so that a terminator found later must have been
        // stored by input_line.
        std::memset(buffer, 'Z', sizeof buffer);
        hm.machine().window().set_window(1, 5, 80, 19);
    }
    // Types the keys into input_line with `max` and returns what it returned.
    int edit(std::initializer_list<std::uint16_t> keys, int max) {
        hm.script().bios_words(keys);
        // Stays -1 if the run stops before input_line returns, a value no line length can have.
        int n = -1;
        auto outcome = hm.run([&] { n = input_line(buffer, static_cast<std::int16_t>(max)); });
        EXPECT_TRUE(outcome.returned()) << "input_line wanted more keys than were typed";
        return n;
    }
};

TEST_F(KeysTest, GetKeyKeepsBothCodesAndPeekPushesBack) {
    hm.script().bios_words({key_a, left, esc});
    hm.run([&] {
        EXPECT_EQ(get_key(), 'a');
        EXPECT_EQ(last_scan, 0x1E);
        EXPECT_EQ(peek_key(), 0);  // Left arrow: an extended key
        EXPECT_EQ(pending_scan, 0x4B);
        EXPECT_EQ(hm.script().steps_left(), 1u) << "peek_key read the key from the BIOS";
        // Wiped so that the 0x4B checked after the next get_key can only come from the pushed-back
        // key, not from what peek_key left behind.
        last_scan = 0;
        EXPECT_EQ(get_key(), 0);
        EXPECT_EQ(last_scan, 0x4B) << "the pushed-back key's scan code is restored";
        EXPECT_EQ(hm.script().steps_left(), 1u) << "without a BIOS call";
        EXPECT_EQ(pending_char | pending_scan, 0);
        EXPECT_EQ(get_key(), 27);
        EXPECT_EQ(last_scan, 1);
    });
}

TEST_F(KeysTest, ScanCodesAbove127StayPositive) {
    // The scan code 0x84 is 132; taken as a signed byte it would come out as -124.
    hm.script().bios_words({0x8400});  // Ctrl+PgUp
    hm.run([&] { get_key(); });
    EXPECT_EQ(last_scan, 0x84);
}

TEST_F(KeysTest, EscFirstGivesAnEmptyTerminatedLine) {
    EXPECT_EQ(edit({esc}, 59), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(last_scan, 1);
}

TEST_F(KeysTest, AFullFieldEndsOnTheNextKeyWhichIsNotStored) {
    EXPECT_EQ(edit({key_1, key_2, key_3}, 2), 2);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(last_scan, 0x04) << "the key that ended the field, not Enter";
    EXPECT_EQ(hm.text(1, 5, 3), "12 ");
}

TEST_F(KeysTest, ControlKeysAlsoEndAFullField) {
    EXPECT_EQ(edit({key_1, key_2, tab}, 2), 2);
    EXPECT_EQ(last_char, 9);
}

TEST_F(KeysTest, LeftCutsTheLineAtTheCursorAndRightRetypesIt) {
    // Two Lefts bring the cursor from behind the c to behind the a, and Enter ends the line there:
    // length 1, though b and c are still on the screen.
    EXPECT_EQ(edit({key_a, key_b, key_c, left, left, enter}, 59), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(last_char, 13);
    EXPECT_EQ(hm.text(1, 5, 3), "abc") << "Left moves back without erasing";

    // Takes the old abc off the screen and the cursor back to the window's corner, so that column
    // 4 below is three characters on from column 1.
    hm.machine().window().clear();

    EXPECT_EQ(edit({key_a, key_b, key_c, left, left, right, right, enter}, 59), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(hm.cursor_column(), 4);
}

TEST_F(KeysTest, RightPastTheTextAddsSpacesUpToMax) {
    // Zeros replace the fill from SetUp, so that no earlier text lies behind the a for Right to
    // bring back.
    std::memset(buffer, 0, sizeof buffer);
    // The a and two spaces reach the limit of 3, so the third Right has no room to add another.
    EXPECT_EQ(edit({key_a, right, right, right, enter}, 3), 3);
    EXPECT_STREQ(buffer, "a  ");
}

TEST_F(KeysTest, BackspaceRubsOutAndDoesNothingOnAnEmptyLine) {
    EXPECT_EQ(edit({backspace, key_a, key_b, backspace, key_c, enter}, 10), 2);
    EXPECT_STREQ(buffer, "ac");
    EXPECT_EQ(hm.text(1, 5, 3), "ac ");
    EXPECT_EQ(hm.cursor_column(), 3);

    hm.machine().window().clear();
    // The X puts the cursor in column 2 with a character to its left, which a Backspace wrongly
    // acting on the empty line would wipe out.
    hm.machine().window().print("X");
    EXPECT_EQ(edit({backspace, enter}, 10), 0);
    EXPECT_EQ(hm.text(1, 5, 2), "X ") << "nothing written for Backspace on an empty line";
    EXPECT_EQ(hm.cursor_column(), 2);
}

TEST_F(KeysTest, OnlyTheBackspaceKeyRubsOutOtherKeysAreIgnored) {
    // Ctrl+H shares its character with Backspace and Ctrl+Enter its scan code with Enter, yet
    // neither acts like that key: the a stays and the line goes on to the real Enter.
    EXPECT_EQ(edit({key_a, ctrl_h, home, f1, 0x1C0A /* Ctrl+Enter */, enter}, 10), 1);
    EXPECT_STREQ(buffer, "a");
}

TEST_F(KeysTest, CharactersAbove127AreAccepted) {
    EXPECT_EQ(edit({0x0082, 0x00C9, 0x00FF, enter}, 10), 3);  // Alt+keypad characters: scan 0
    EXPECT_EQ(std::string(buffer), "\x82\xC9\xFF");
    // The screen text comes back as UTF-8: bytes 0x82 and 0xC9 are these two characters in code
    // page 437. The third, 0xFF, shows as a blank there and is left out.
    EXPECT_EQ(hm.text(1, 5, 2), "é╔");
}

TEST_F(KeysTest, CtrlMEndsTheLineLikeEnter) {
    // Character 13 with the scan code of M: the character ends the line, and last_scan keeps 0x32
    // instead of Enter's 0x1C.
    EXPECT_EQ(edit({key_a, 0x320D}, 10), 1);
    EXPECT_EQ(last_scan, 0x32);
}

TEST_F(KeysTest, YesNoWaitsForYNOrEscByScanCodeAndEchoesNothing) {
    struct Case {
        std::initializer_list<std::uint16_t> keys;
        int answer;
        int scan;
    };
    // In the first case Enter, space and A must be passed over before Y answers, so Enter is no
    // default. N and Esc both give 0; only last_scan tells them apart.
    const Case cases[] = {
        {{enter, space, key_a, key_y}, 1, 0x15},
        {{shift_n}, 0, 0x31},
        {{alt_y}, 1, 0x15},
        {{ctrl_n}, 0, 0x31},
        {{tab, esc}, 0, 1},
    };
    for (const Case& c : cases) {
        hm.script().bios_words(c.keys);
        int answer = -1;
        hm.run([&] { answer = yes_no(); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(last_scan, c.scan);
        EXPECT_TRUE(hm.script().used_up());
    }
    EXPECT_EQ(hm.text(1, 5, 5), "     ");
}

TEST_F(KeysTest, EchoGoesThroughTheConsoleAtTheCursor) {
    hm.machine().window().print("name: ");
    echo_char('x');
    echo_separator();
    echo_char('y');
    echo_rubout();
    // After the six characters of the prompt, x lands in column 7, the separator in 8 and y in 9;
    // the rub-out blanks column 9 and leaves the cursor on it.
    EXPECT_EQ(hm.text(1, 5, 9), "name: x/ ");
    EXPECT_EQ(hm.cursor_column(), 9);
}

TEST_F(KeysTest, WaitingForAKeyAfterTheScriptEndsStopsTheRun) {
    hm.script().bios_words({key_a});
    const auto outcome = hm.run([&] { input_line(buffer, 10); });
    EXPECT_TRUE(outcome.script_used_up());
    EXPECT_EQ(hm.text(1, 5, 2), "a ");
}

}  // namespace
