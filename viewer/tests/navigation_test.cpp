// Tests of show_page: the key loop's rules, the status line, paging at both
// ends, nesting and the return to the same screen, pages that cannot be
// read, and the bound on nesting.
#include "viewer/navigation.h"
#include "viewer/page_record.h"
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// A menu (page 000) of `count` options leading to pages 100, 101, ..., each
// of which says which it is; the menu has `screens` screens.
std::vector<FixturePage> menu_of(int count, int screens = 1) {
    // The menu is always element 0 of the book. For example, menu_of(2, 2) gives page 0 with
    // options 100 and 101 and the screens " Menu screen 0" and " Menu screen 1", followed by pages
    // 100 and 101. Option n therefore leads to page 100 + n, which the selection tests rely on.
    FixturePage menu{0, {}, {}};
    std::vector<FixturePage> book{menu};
    for (int i = 0; i < count; ++i) {
        // The menu is reached through book[0] each time, because push_back may move the elements
        // and leave a kept reference dangling.
        book[0].options.push_back(static_cast<std::int16_t>(100 + i));
        book.push_back({100 + i, {}, {" Page " + std::to_string(100 + i)}});
    }
    for (int s = 0; s < screens; ++s) book[0].screens.push_back(" Menu screen " + std::to_string(s));
    return book;
}

class NavigationTest : public ViewerTest {};

// The compiled fixture: a menu, a page of three screens, three levels deep.
TEST_F(NavigationTest, PagesThroughScreensAndComesBackToTheSameScreenFromThreeLevelsDeep) {
    // The fixture is copied under the name the manual opens, so the viewer finds it as its own
    // page file.
    fs::copy_file(fs::path(VIEWER_FIXTURES) / "navigation.fil", "manualp.fil");
    const std::string tail = " <Esc> - quit or <P> - print";
    script()
        .then([&] {
            // This step comes before any key, so it sees the page the viewer opens by itself. The
            // upper number in the status line is the option count less one: two options give [0 -
            // 1].
            EXPECT_EQ(page_row(1), " Main menu");
            EXPECT_EQ(page_row(3), " 0  Topics, three screens");
            EXPECT_EQ(status(), " Select an option [0 - 1] :" + tail);
        })
        .bios_words({key_digit('0')})
        .then([&] {
            EXPECT_EQ(page_row(1), " Topics: screen one");
            EXPECT_EQ(status(), " Select an option [0 - 0] : <PgDn> :" + tail);
        })
        .bios_words({key_page_up})  // nothing before the first screen
        .then([&] { EXPECT_EQ(page_row(1), " Topics: screen one"); })
        .bios_words({key_page_down})
        .then([&] {
            EXPECT_EQ(page_row(1), " Topics: screen two");
            EXPECT_EQ(status(), " Select an option [0 - 0] : <PgUp> or <PgDn> :" + tail);
        })
        .bios_words({key_page_down})
        .then([&] {
            EXPECT_EQ(page_row(1), " Topics: screen three");
            EXPECT_EQ(status(), " Select an option [0 - 0] : <PgUp> :" + tail);
        })
        .bios_words({key_page_down})  // nothing after the last
        .then([&] { EXPECT_EQ(page_row(1), " Topics: screen three"); })
        .bios_words({key_digit('0')})
        .then([&] { EXPECT_EQ(page_row(1), " Second level"); })
        .bios_words({key_digit('0')})
        .then([&] { EXPECT_EQ(page_row(1), " Third level, 100% deep"); })
        .bios_words({key_esc})
        .then([&] { EXPECT_EQ(page_row(1), " Second level"); })
        .bios_words({key_esc})
        .then([&] {
            // Two Esc presses lead back from the third level to the topics page. It must reappear
            // at screen three, where it was left, with its options and paging hints, and not at
            // screen one.
            EXPECT_EQ(page_row(1), " Topics: screen three");
            EXPECT_EQ(page_row(2), " 0  On to the second level");
            EXPECT_EQ(status(), " Select an option [0 - 0] : <PgUp> :" + tail);
        })
        .bios_words({key_page_up})
        .then([&] { EXPECT_EQ(page_row(1), " Topics: screen two"); })
        .bios_words({key_page_up})
        .then([&] {
            EXPECT_EQ(page_row(1), " Topics: screen one");
            EXPECT_EQ(status(), " Select an option [0 - 0] : <PgDn> :" + tail);
        })
        .bios_words({key_esc})
        .then([&] { EXPECT_EQ(page_row(1), " Main menu"); })
        .bios_words({key_esc});
    // The last Esc is pressed on the first page, which has no page to go back to, so it ends the
    // viewer and the run returns.
    const pc::RunOutcome outcome = run_manual();
    EXPECT_TRUE(outcome.returned());
    EXPECT_TRUE(script().used_up());
    // The search finds no character other than blanks and line ends, so title box, page and status
    // line have all been cleared.
    EXPECT_EQ(hm().screen_text().find_first_not_of(" \n"), std::string::npos) << "the screen is left cleared";
}

struct SelectionCase {
    const char* name;
    int options;
    std::vector<std::uint16_t> keys;
    const char* shown;  // page row 1 afterwards
};

class SelectionTest : public ViewerTest, public ::testing::WithParamInterface<SelectionCase> {};

// The keys are queued one at a time and the page is looked at after the last. Whether the
// selection was taken, ignored or dropped, the prompt area in row 2 must be blank again.
TEST_P(SelectionTest, DigitsChooseAsTheOptionCountAllows) {
    const SelectionCase& c = GetParam();
    write_page_file("manualp", menu_of(c.options));
    for (std::uint16_t key : c.keys) script().bios_words({key});
    script().then([&] {
        EXPECT_EQ(page_row(1), c.shown) << hm().dump();
        EXPECT_EQ(trimmed(hm().text(65, 2, 16)), "") << "the two-digit prompt is cleared";
    });
    EXPECT_TRUE(run_manual().script_used_up());
}

// A digit chooses at once unless it could begin a valid two-digit option. With 11 options (0 to
// 10), 1 waits because 10 exists, while 2 goes straight to page 102. With 25 options (0 to 24), 2
// waits: a following 4 gives page 124, but 27 is out of range and is dropped, leaving the menu.
// Enter after the first digit takes that digit alone. After a drop the next digit starts a new
// selection, so 2, 7, 5 ends at page 105.
INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionTest,
    ::testing::Values(
        SelectionCase{"OneOptionZero", 1, {key_digit('0')}, " Page 100"},
        SelectionCase{"OneOptionOneIgnored", 1, {key_digit('1')}, " Menu screen 0"},
        SelectionCase{"NoOptionsDigitsIgnored", 0, {key_digit('0')}, " Menu screen 0"},
        SelectionCase{"TenOptionsNineAtOnce", 10, {key_digit('9')}, " Page 109"},
        SelectionCase{"TenOptionsOneAtOnce", 10, {key_digit('1')}, " Page 101"},
        SelectionCase{"ElevenOneThenZero", 11, {key_digit('1'), key_digit('0')}, " Page 110"},
        SelectionCase{"ElevenOneThenEnter", 11, {key_digit('1'), key_enter}, " Page 101"},
        SelectionCase{"ElevenOneOneDropped", 11, {key_digit('1'), key_digit('1')}, " Menu screen 0"},
        SelectionCase{"ElevenPromptIgnoresOtherKeys", 11, {key_digit('1'), key_space, key_page_down, key_digit('0')},
                      " Page 110"},
        SelectionCase{"ElevenTwoAtOnce", 11, {key_digit('2')}, " Page 102"},
        SelectionCase{"TwentyFiveThreeAtOnce", 25, {key_digit('3')}, " Page 103"},
        SelectionCase{"TwentyFiveTwoSevenDropped", 25, {key_digit('2'), key_digit('7')}, " Menu screen 0"},
        SelectionCase{"TwentyFiveTwoFour", 25, {key_digit('2'), key_digit('4')}, " Page 124"},
        SelectionCase{"DroppedThenChosen", 25, {key_digit('2'), key_digit('7'), key_digit('5')}, " Page 105"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavigationTest, TwoDigitPromptShowsTheFirstDigitWithTheCursorAndEscLeavesThePage) {
    // The menu leads to a page of eleven options; Esc at its prompt goes back.
    std::vector<FixturePage> book = menu_of(11);
    // The new page copies the menu's eleven options before the next line replaces them with the
    // single option 50. Placed second, it keeps the book in ascending page order: 0, 50, 100 and
    // so on.
    book.insert(book.begin() + 1, FixturePage{50, book[0].options, {" Eleven options"}});
    book[0].options = {50};
    write_page_file("manualp", book);
    script()
        .bios_words({key_digit('0'), key_digit('1')})
        .then([&] {
            // The prompt fills 16 columns from column 65. "Selection : " takes twelve of them, so
            // the digit stands in column 77 and the cursor waits in column 78 for the second
            // digit.
            EXPECT_EQ(hm().text(65, 2, 16), "Selection : 1   ");
            EXPECT_EQ(hm().cursor_shape(), pc::CursorShape::normal);
            EXPECT_EQ(hm().cursor_row(), 2);
            EXPECT_EQ(hm().cursor_column(), 78);
            EXPECT_EQ(hm().attribute(65, 2), pc::make_attribute(pc::light_grey, pc::black));
        })
        .bios_words({key_esc})
        .then([&] {
            // Esc at the prompt does more than cancel the digit: it leaves the page of eleven
            // options for the menu, and the cursor is hidden again.
            EXPECT_EQ(page_row(1), " Menu screen 0");
            EXPECT_EQ(trimmed(hm().text(65, 2, 16)), "");
            EXPECT_EQ(hm().cursor_shape(), pc::CursorShape::hidden);
        });
    EXPECT_TRUE(run_manual().script_used_up());
}

// The last option is 24, so 29 is dropped. Two screens are used so that the paging hint has to
// survive as well as the option range.
TEST_F(NavigationTest, DroppedSelectionLeavesTheStatusLineAsItWas) {
    write_page_file("manualp", menu_of(25, 2));
    std::string before;
    // The steps run inside run_manual, not here, so this local is filled by the first step and
    // read by the second. Capturing it by reference is sound because it outlives the run.
    script()
        .then([&] { before = status(); })
        .bios_words({key_digit('2'), key_digit('9')})
        .then([&] {
            EXPECT_EQ(status(), before);
            EXPECT_EQ(before, " Select an option [0 - 24] : <PgDn> : <Esc> - quit or <P> - print");
        });
    EXPECT_TRUE(run_manual().script_used_up());
}

// The manual flag picks both the page file's name and the configuration. The keys are those
// pressed after the examples' introduction, which the test passes by itself.
struct StatusCase {
    const char* name;
    bool manual;
    std::vector<FixturePage> book;
    std::vector<std::uint16_t> keys;
    const char* expected;
};

class StatusLineTest : public ViewerTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, ShowsTheOptionsThePagingAndTheKeys) {
    const StatusCase& c = GetParam();
    write_page_file(c.manual ? "manualp" : "examples", c.book);
    if (!c.manual) script().bios_words({key_space});  // past the introduction
    for (std::uint16_t key : c.keys) script().bios_words({key});
    script().then([&] {
        // The expected text is filled with blanks to 80 columns, so leftovers of a longer earlier
        // message would show. "  <Esc> - quit" has 14 characters and gets 66 blanks.
        EXPECT_EQ(hm().row(25), std::string(c.expected) + std::string(80 - std::string(c.expected).size(), ' '));
        // A message takes at most 79 characters, so column 80 shows that the row itself was
        // cleared in the frame colours.
        EXPECT_EQ(hm().attribute(80, 25), pc::make_attribute(pc::light_grey, pc::blue));
    });
    EXPECT_TRUE(run(c.manual ? viewer::manual_config : viewer::examples_config).script_used_up());
}

const std::vector<FixturePage> plain_menu{{0, {}, {" Only screen"}}};
const std::vector<FixturePage> menu_to_plain_page{{0, {5}, {" Menu"}}, {5, {}, {" Example five"}}};

// The manual offers <P> on every page, as "print". Examples leaves it out on its first page,
// whether or not that page has options or more screens, and offers it as "output" on the others.
// <PgUp> and <PgDn> appear only where there is a screen in that direction, joined by "or" in the
// middle of a page.
INSTANTIATE_TEST_SUITE_P(
    Variants, StatusLineTest,
    ::testing::Values(
        StatusCase{"ManualNoOptions", true, plain_menu, {}, "  <Esc> - quit or <P> - print"},
        StatusCase{"ExamplesFirstPage", false, plain_menu, {}, "  <Esc> - quit"},
        StatusCase{"ExamplesOtherPage", false, menu_to_plain_page, {key_digit('0')}, "  <Esc> - quit or <P> - output"},
        StatusCase{"ExamplesMenu", false, menu_to_plain_page, {}, " Select an option [0 - 0] : <Esc> - quit"},
        StatusCase{"OneOption", true, menu_to_plain_page, {}, " Select an option [0 - 0] : <Esc> - quit or <P> - print"},
        StatusCase{"FirstOfThree", true, menu_of(25, 3), {},
                   " Select an option [0 - 24] : <PgDn> : <Esc> - quit or <P> - print"},
        StatusCase{"SecondOfThree", true, menu_of(25, 3), {key_page_down},
                   " Select an option [0 - 24] : <PgUp> or <PgDn> : <Esc> - quit or <P> - print"},
        StatusCase{"LastOfThree", true, menu_of(25, 3), {key_page_down, key_page_down},
                   " Select an option [0 - 24] : <PgUp> : <Esc> - quit or <P> - print"},
        StatusCase{"ExamplesPaging", false, menu_of(2, 2), {key_page_down},
                   " Select an option [0 - 1] : <PgUp> : <Esc> - quit"}),
    [](const auto& info) { return std::string(info.param.name); });

// With Num Lock on, keypad 9 and 3 give the PgUp and PgDn scan codes with the
// characters '9' and '3'.
constexpr std::uint16_t keypad_9 = 0x4939;
// A key word holds the scan code in its high byte and the character in its low byte: here 51h and
// 33h, the character '3'.
constexpr std::uint16_t keypad_3 = 0x5133;

// The menu has two screens, so both keys could also page: 3 forward from the first screen and 9
// back from the second. In manual the character wins, and with ten options each digit chooses at
// once, giving pages 103 and 109.
TEST_F(NavigationTest, KeypadDigitsAreDigitsInManual) {
    write_page_file("manualp", menu_of(10, 2));
    script()
        .bios_words({keypad_3})
        .then([&] { EXPECT_EQ(page_row(1), " Page 103"); })
        .bios_words({key_esc, key_page_down, keypad_9})
        .then([&] { EXPECT_EQ(page_row(1), " Page 109"); });
    EXPECT_TRUE(run_manual().script_used_up());
}

// In examples the scan code wins as long as there is a screen to go to. Keypad 3 first turns to
// the second screen and, pressed again there, chooses option 3. Keypad 9 does the same in the
// other direction.
TEST_F(NavigationTest, KeypadDigitsPageInExamplesWhereTheyCanAndAreDigitsElsewhere) {
    write_page_file("examples", menu_of(10, 2));
    script()
        .bios_words({key_space, keypad_3})
        .then([&] { EXPECT_EQ(page_row(1), " Menu screen 1"); })
        .bios_words({keypad_3})  // no screen further: the digit 3
        .then([&] { EXPECT_EQ(page_row(1), " Page 103"); })
        .bios_words({key_esc})
        .then([&] { EXPECT_EQ(page_row(1), " Menu screen 1"); })
        .bios_words({keypad_9})
        .then([&] { EXPECT_EQ(page_row(1), " Menu screen 0"); })
        .bios_words({keypad_9})  // no screen before: the digit 9
        .then([&] { EXPECT_EQ(page_row(1), " Page 109"); });
    EXPECT_TRUE(run_examples().script_used_up());
}

// The target is the page number put in the menu's option table, and the message is the text
// expected on the third row of the page area.
struct MissingCase {
    const char* name;
    bool manual;
    std::int16_t target;
    const char* message;
};

class MissingPageTest : public ViewerTest, public ::testing::WithParamInterface<MissingCase> {};

// The option is chosen on the second screen, so that coming back to the page that offered it also
// means coming back to the right screen.
TEST_P(MissingPageTest, ShowsTheMessageAndAfterAKeyThePageThatOfferedIt) {
    const MissingCase& c = GetParam();
    // Page 100 exists, so a key cut to three characters would find it.
    write_page_file(c.manual ? "manualp" : "examples",
                    {{0, {c.target}, {" Menu", " Menu, second screen"}}, {100, {}, {" Page 100"}}});
    if (!c.manual) script().bios_words({key_space});
    script()
        .bios_words({key_page_down, key_digit('0')})
        .then([&] {
            EXPECT_EQ(page_row(3), c.message);
            EXPECT_EQ(status(), " Press any key to continue");
        })
        .bios_words({key_page_down})  // any key, an extended one too
        .then([&] {
            EXPECT_EQ(page_row(1), " Menu, second screen");
            // The first 29 characters end with the "<" that opens the paging hint. What follows
            // differs between the two viewers, so it is left out of the comparison.
            EXPECT_EQ(status().substr(0, 29), " Select an option [0 - 0] : <");
        });
    EXPECT_TRUE(run(c.manual ? viewer::manual_config : viewer::examples_config).script_used_up());
}

// Number 997 is an action in manual but an ordinary page number in examples, where it can
// therefore be missing. Numbers are filled with zeros to at least three characters, the sign
// included, so -1 reads "-01", while 1000 keeps all four digits and must not be shortened to the
// existing page 100.
INSTANTIATE_TEST_SUITE_P(
    Targets, MissingPageTest,
    ::testing::Values(MissingCase{"Missing", true, 500, "  CAN'T READ PAGE 500 OF MANUAL FILE"},
                      MissingCase{"ExamplesSameWording", false, 500, "  CAN'T READ PAGE 500 OF MANUAL FILE"},
                      MissingCase{"ExamplesActionIsAPage", false, 997, "  CAN'T READ PAGE 997 OF MANUAL FILE"},
                      MissingCase{"FourDigits", true, 1000, "  CAN'T READ PAGE 1000 OF MANUAL FILE"},
                      MissingCase{"Negative", true, -1, "  CAN'T READ PAGE -01 OF MANUAL FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same option number that starts a child program in manual opens a page here, when the file
// has one.
TEST_F(NavigationTest, ExamplesShowsPage997AsAPage) {
    write_page_file("examples", {{0, {997}, {" Menu"}}, {997, {}, {" Page 997"}}});
    script().bios_words({key_space, key_digit('0')}).then([&] { EXPECT_EQ(page_row(1), " Page 997"); });
    EXPECT_TRUE(run_examples().script_used_up());
}

// Makes the first screen's record of a page whose text is one repeated letter, so that a test can
// choose the length of the record exactly.
std::string record_with_text(int page, std::vector<std::int16_t> options, std::size_t text_bytes) {
    return screen_record({page, std::move(options), {std::string(text_bytes, 'x')}}, 0);
}

TEST_F(NavigationTest, RecordsTheBufferCannotHoldAreNotFound) {
    // Page 1 is longer than the buffer; page 2's count runs its table past its
    // end; page 3 has no NUL.
    std::string bad_count = record_with_text(2, {}, 10);
    // The option count lies in bytes 4 and 5, low byte first, so E8h and 03h read as 03E8h, which
    // is 1000. At two bytes an entry the table would need 2000 bytes, far more than this short
    // record has.
    bad_count[4] = static_cast<char>(0xE8);  // 1000 options
    bad_count[5] = 0x03;
    std::string no_nul = record_with_text(3, {}, 10);
    no_nul.pop_back();
    write_raw_page_file("manualp", {{record_with_text(0, {1, 2, 3}, 10)},
                                    {record_with_text(1, {}, 3200)},
                                    {bad_count},
                                    {no_nul}});
    // Options 0, 1 and 2 lead to pages 1, 2 and 3, so the digit in the message is the option's
    // character plus one: '0' gives "001". The option is captured by value because the steps run
    // only after this loop has ended.
    for (char option : {'0', '1', '2'}) {
        script()
            .bios_words({key_digit(option)})
            .then([&, option] {
                EXPECT_EQ(page_row(3), "  CAN'T READ PAGE 00" + std::string(1, static_cast<char>(option + 1)) +
                                           " OF MANUAL FILE");
            })
            .bios_words({key_space});
    }
    // After three refused records the menu is still shown with its own text, so a failed read does
    // not spoil the page that offered it.
    script().then([&] { EXPECT_EQ(page_row(1).substr(0, 4), "xxxx"); });
    EXPECT_TRUE(run_manual().script_used_up());
}

TEST_F(NavigationTest, AScreenTooLongForTheBufferEndsThePageAndPgUpStillGoesBackOne) {
    const auto screen = [](const std::string& text) { return screen_record({0, {}, {text}}, 0); };
    // All three records belong to page 0, as its successive screens. The last, with 3100
    // characters of text, does not fit the 3000-byte buffer.
    write_raw_page_file("manualp", {{screen(" First"), screen(" Second"), screen(std::string(3100, 'y'))}});
    script()
        .bios_words({key_page_down})
        .then([&] {
            EXPECT_EQ(page_row(1), " Second");
            // No <PgDn> is offered on the second screen, since the screen after it cannot be read.
            // Pressing it anyway changes nothing.
            EXPECT_EQ(status(), " <PgUp> : <Esc> - quit or <P> - print");
        })
        .bios_words({key_page_down})
        .then([&] { EXPECT_EQ(page_row(1), " Second"); })
        .bios_words({key_page_up})
        .then([&] {
            // One <PgUp> reaches the first screen, so the failed attempts to read further have not
            // shifted the viewer's place in the file.
            EXPECT_EQ(page_row(1), " First");
            EXPECT_EQ(status(), " <PgDn> : <Esc> - quit or <P> - print");
        });
    EXPECT_TRUE(run_manual().script_used_up());
}

TEST_F(NavigationTest, NestingStopsAtItsBoundWithAMessageAndUnwindsToTheMenu) {
    // Page 1 offers itself, so each 0 opens one more level without the file needing many pages.
    // Were the bound 4, three presses would fill levels two to four and the next would be refused.
    write_page_file("manualp", {{0, {1}, {" Menu"}}, {1, {1}, {" Page one leads to itself"}}});
    // Page 000 is the first level: max_page_depth - 1 more fit.
    for (int i = 1; i < viewer::max_page_depth; ++i) script().bios_words({key_digit('0')});
    script()
        .then([&] { EXPECT_EQ(page_row(1), " Page one leads to itself"); })
        .bios_words({key_digit('0')})
        .then([&] {
            // The message differs from that of a page that cannot be read, because page 1 exists
            // and only the depth stands in the way. A key then brings back the page that was open.
            EXPECT_EQ(page_row(3), "  TOO MANY PAGES OPEN TO SHOW PAGE 001");
            EXPECT_EQ(status(), " Press any key to continue");
        })
        .bios_words({key_space})
        .then([&] { EXPECT_EQ(page_row(1), " Page one leads to itself"); });
    // The refused page took up no level, so as many Esc presses as there were successful openings
    // lead back to the menu. One more Esc there ends the run.
    for (int i = 1; i < viewer::max_page_depth; ++i) script().bios_words({key_esc});
    script().then([&] { EXPECT_EQ(page_row(1), " Menu"); }).bios_words({key_esc});
    EXPECT_TRUE(run_manual().returned());
    EXPECT_TRUE(script().used_up());
}

}  // namespace
}  // namespace viewer_test
