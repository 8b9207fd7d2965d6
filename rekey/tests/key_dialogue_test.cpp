// key_dialogue_test.cpp - define_keys through the headless machine: how the
// old keys are shown, the answers to the number of parts, a part asked
// again, the key numbering, numbers as typed, and the limits of ten keys and
// of the 200-word list, each refused with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "key_dialogue.h"
#include "kf.h"
#include "pc/headless/headless.h"
#include "rekey.h"
#include "test_files.h"

namespace {

// Plays scripted keystrokes to define_keys on a headless machine, then compares the screen and the
// resulting definition list with what is expected. A test makes the old file with make_old, queues
// keys and checks on hm.script(), and calls define(), which plays them; the checks given to then()
// see the screen as it stands between two groups of keys. The list and the count are globals that
// define_keys resets when it starts, so they are read after define().
class KeyDialogueTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        console::reset_keys();
    }
    // The old file, made with the keys of `list` and opened as rekey opens it.
    void make_old(int16_t key_count, const std::vector<int16_t>& list) {
        ASSERT_EQ(kf_create("old.fil", 0, key_count, list.data()), 1) << kf_error;
        // define_keys finds the old file through this global, as handle_table[old_handle - 1], so
        // it must be above 0 before define() runs.
        rekey::old_handle = kf_open("old.fil", 0, 0);
        ASSERT_GT(rekey::old_handle, 0);
    }
    // Runs define_keys on the script; its result, or -1 when it wanted more keys.
    int define() {
        int result = -1;
        // define_keys draws its first screens in whatever window is set, so the caller sets it.
        // The rows the tests expect count from row 5: two line feeds put the first text on row 7.
        hm.machine().window().set_window(1, 5, 80, 22);
        const pc::RunOutcome out = hm.run([&] { result = rekey::define_keys(); });
        EXPECT_TRUE(out.returned()) << hm.dump();
        return result;
    }
    std::vector<int16_t> new_list() const {
        return std::vector<int16_t>(rekey::new_key_list, rekey::new_key_list + rekey::new_key_words());
    }
    bool shows(const std::string& text) const { return hm.screen_text().find(text) != std::string::npos; }

    pc::HeadlessMachine hm;
};

// A key of `parts` parts of one byte each, at 0, 1, 2, ...
std::vector<int16_t> many_parts(int16_t type, int parts) {
    // The entry takes 2 * parts + 2 words: the type, a length and start for each part, and the
    // closing -1. 96 parts make 194 words.
    std::vector<int16_t> list{type};
    for (int16_t p = 0; p < parts; ++p) list.insert(list.end(), {1, p});
    list.push_back(-1);
    return list;
}

TEST_F(KeyDialogueTest, AnOldKeyOfSeveralPartsIsListedPartByPartAndKeptAsItWas) {
    make_old(1, {NUMERIC, 3, 4, 12, 10, -1});
    hm.script().then([&] {
        EXPECT_EQ(hm.text(3, 7, 24), "Key 1 is of type NUMERIC");
        EXPECT_EQ(hm.text(3, 9, 56), "It consists of the following parts : length  start pos'n");
        // Each part line also begins with a line feed, so row 10 stays blank and the parts land on
        // rows 11 and 12.
        EXPECT_EQ(hm.row(10), std::string(80, ' ')) << "the heading ends in a line feed of its own";
        EXPECT_EQ(hm.text(1, 11, 54), std::string(40, ' ') + "  3          4");
        EXPECT_EQ(hm.text(41, 12, 14), " 12         10");
    }).keys("y n");
    EXPECT_EQ(define(), 1);
    EXPECT_EQ(rekey::new_key_count, 1);
    EXPECT_EQ(new_list(), (std::vector<int16_t>{NUMERIC, 3, 4, 12, 10, -1}));
}

TEST_F(KeyDialogueTest, ANumberOfPartsIsAskedAgainUntilItIsPositiveAndAPartUntilConfirmed) {
    make_old(3, {ALPHABETIC, 4, 0, -1, NUMERIC, 3, 4, -1, ASCII, 2, 7, -1});
    // The first "n y n" keeps just the second old key. At the number of parts 0, -3 and x (read as
    // 0) are all refused, and a bare Enter means one part. The "n" after 10 and 5 discards both
    // numbers, so they are typed again.
    hm.script()
        .keys("n y n y 7 a Enter 2")  // keys other than 0-3 at the type do nothing
        .then([&] {
            // The number is the old file's key count plus one, 3 + 1, although a single key was
            // kept.
            EXPECT_EQ(hm.text(3, 9, 28), "What type is key 4 [0 - 3] ?") << "numbered on from the old keys";
            EXPECT_EQ(hm.text(30, 13, 1), "2") << "the digit echoed";
        })
        .keys("0 Enter")
        .then([&] { EXPECT_EQ(hm.text(39, 15, 4), "    ") << "the field blanked for another answer"; })
        .keys("\"-3\" Enter x Enter Enter \"10\" Enter 5 Enter n")
        .then([&] { EXPECT_EQ(hm.text(3, 17, 34), "Enter length of part 1 of key 4 : ") << hm.dump(); })
        .keys("\"10\" Enter 5 Enter y n");
    EXPECT_EQ(define(), 1);
    EXPECT_EQ(rekey::new_key_count, 2);
    EXPECT_EQ(new_list(), (std::vector<int16_t>{NUMERIC, 3, 4, -1, ALPHANUMERIC, 10, 5, -1}));
}

TEST_F(KeyDialogueTest, TwelvePartsAndNumbersTakenAsTypedOrMinusOneBeyondSixteenBits) {
    make_old(1, {ALPHABETIC, 4, 0, -1});
    hm.script().keys("n y 3 \"12\" Enter");
    std::vector<int16_t> expected{ASCII};
    for (int p = 1; p <= 12; ++p) {
        const std::string start = p == 1 ? "\"-5\"" : "\"" + std::to_string(p) + "\"";
        // 99999 is above 32767, the most a 16-bit word holds, so list_word stores -1; the -5 typed
        // as the first start fits and is kept as it is.
        hm.script().keys((p == 12 ? "\"99999\" Enter " : "1 Enter ") + start + " Enter y");
        expected.insert(expected.end(), {int16_t(p == 12 ? -1 : 1), int16_t(p == 1 ? -5 : p)});
    }
    hm.script().keys("n");
    expected.push_back(-1);
    EXPECT_EQ(define(), 1);
    EXPECT_EQ(new_list(), expected);
}

TEST_F(KeyDialogueTest, TenKeysAreTheMostAndEscAtTheMessageAbandons) {
    std::vector<int16_t> ten;
    // Ten one-part keys take 40 of the 200 words, so it is the limit on keys that stops the
    // adding, not the length of the list.
    for (int16_t k = 0; k < 10; ++k) ten.insert(ten.end(), {ALPHABETIC, 1, k, -1});
    for (const char* answer : {"Enter", "Esc"}) {
        SCOPED_TRACE(answer);
        make_old(10, ten);
        hm.script().keys("y y y y y y y y y y").then([&] {
            EXPECT_EQ(hm.text(3, 7, 52), "THE NEW FILE HAS 10 KEYS, AS MANY AS A FILE CAN HOLD") << hm.dump();
            EXPECT_EQ(hm.text(3, 9, 41), "Press any key to continue (<Esc> to quit)");
            EXPECT_FALSE(shows("add any more keys"));
        }).keys(answer);
        EXPECT_EQ(define(), answer == std::string("Enter") ? 1 : 0);
        // Esc changes the result to 0 but does not clear the keys already kept, so the count is 10
        // in both rounds.
        EXPECT_EQ(rekey::new_key_count, 10);
        kf_close(rekey::old_handle);
        std::remove("old.fil");
    }
}

TEST_F(KeyDialogueTest, NoMorePartsOrKeysThanTheListHoldsAreTaken) {
    // With 6 words left, the new key's type takes one and the closing -1 another, leaving room for
    // (200 - 195 - 1) / 2 = 2 parts: 3 is refused and 2 is taken.
    make_old(1, many_parts(ALPHABETIC, 96));  // 194 words of the 200
    hm.script()
        .keys("y y 0 3 Enter")
        .then([&] { EXPECT_EQ(hm.text(3, 16, 50), "THERE IS ROOM FOR NO MORE THAN 2 PARTS IN THIS KEY") << hm.dump(); })
        .keys("2 Enter")
        .then([&] { EXPECT_FALSE(shows("ROOM FOR NO MORE")) << "the message goes once the number is taken"; })
        .keys("1 Enter 0 Enter y 1 Enter 1 Enter y")
        .then([&] { EXPECT_TRUE(shows("THERE IS NO ROOM FOR ANY MORE KEYS")) << hm.dump(); })
        .keys("Enter");
    EXPECT_EQ(define(), 1);
    EXPECT_EQ(rekey::new_key_count, 2);
    // 194 + 6 fills the list to its last word, which shows that the check allows an exact fit.
    EXPECT_EQ(rekey::new_key_words(), rekey::new_key_list_words);
}

TEST_F(KeyDialogueTest, AKeptKeyThatWouldNotFitIsDroppedWithAMessage) {
    std::vector<int16_t> list = many_parts(ALPHABETIC, 60);  // 122 words each
    const std::vector<int16_t> second = many_parts(NUMERIC, 60);
    list.insert(list.end(), second.begin(), second.end());
    make_old(2, list);
    // The second key would bring the list to 244 words, so its "y" leads to the message. Enter
    // passes that, and "n" answers the question about more keys, which still comes because 78
    // words are free.
    hm.script().keys("y y").then([&] {
        EXPECT_TRUE(shows("NO ROOM FOR THIS KEY IN THE NEW FILE")) << hm.dump();
    }).keys("Enter n");
    EXPECT_EQ(define(), 1);
    EXPECT_EQ(rekey::new_key_count, 1);
    EXPECT_EQ(new_list(), many_parts(ALPHABETIC, 60));
}

}  // namespace
