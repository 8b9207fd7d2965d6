// Tests of <P> in examples: the question box, printing an example three
// screens to a sheet with the closing form feed, writing SAMPLEnn.PAS byte
// for byte (replacing an old file, never writing through a link), <Esc>,
// and the box shown when the file cannot be written.
#include "viewer/tests/viewer_harness.h"
#include "viewer/write_example.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that "\r\n" reaches the comparisons unchanged. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The menu leads to example 5 (two screens) and example 7 (three screens).
std::vector<FixturePage> examples_book() {
    // Option 0 of page 0 leads to page 5 and option 1 to page 7, so key_digit('1') opens example
    // 7. The stored "100%%" has to come out as "100%" on paper and in the written file.
    return {{0, {5, 7}, {" Examples"}},
            {5, {}, {"program five;\r\nbegin\r", "  writeln('100%%');\r\nend.\r"}},
            {7, {}, {"S1\r", "S2\r", "S3\r"}}};
}

// The box for a two-digit example: 32 columns by 4 rows. With its corner at column 24, row 12 it
// covers columns 24 to 55 and rows 12 to 15.
const std::vector<std::string> question_box{
    "┌──────────────────────────────┐",
    "│ Do you want to print?    <Y> │",
    "│ or write to SAMPLE05.PAS <N> │",
    "└──────────────────────────────┘",
};

class OutputExampleTest : public ViewerTest {
protected:
    void SetUp() override {
        write_page_file("examples", examples_book());
        // Queued ahead of the keys a test adds, so each test's own first key is meant for the
        // first page.
        script().bios_words({key_space});  // past the introduction
    }
};

// Two digits is the least width, not a limit: 5 is padded to "05", while 123 keeps all three
// digits.
TEST(ExampleFileName, IsTheTwoDigitPageNumber) {
    EXPECT_EQ(viewer::example_file_name(5), "SAMPLE05.PAS");
    EXPECT_EQ(viewer::example_file_name(12), "SAMPLE12.PAS");
    EXPECT_EQ(viewer::example_file_name(123), "SAMPLE123.PAS");
}

TEST_F(OutputExampleTest, WritesEveryScreenFromTheFirstWhileTheSecondIsOnDisplay) {
    // Page down puts screen two on display before <P>. The file must still begin with "program
    // five;", so the writer has to go back to the first screen rather than start from the one
    // shown.
    script()
        .bios_words({key_digit('0'), key_page_down, key_p})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(24, 12, question_box), "");
            EXPECT_EQ(hm().attribute_mismatch(pc::Rect{24, 12, 55, 15}, pc::make_attribute(pc::light_grey, pc::red)),
                      "");
            // The question is not a fault, so it must appear without the bell.
            EXPECT_EQ(hm().beeps(), 0);
        })
        .bios_words({key_n})
        .then([&] {
            EXPECT_EQ(page_row(1), " Examples") << "back on the page that offered the example";
            // Each stored screen ends in a bare "\r" and the file has "\r\n" there, so the two
            // screens join as whole lines.
            EXPECT_EQ(contents("SAMPLE05.PAS"), "program five;\r\nbegin\r\n  writeln('100%');\r\nend.\r\n");
        });
    EXPECT_TRUE(run_examples().script_used_up());
    EXPECT_EQ(hm().printed(), "");
}

TEST_F(OutputExampleTest, WritingAgainReplacesTheFileAndNeverWritesThroughALink) {
    {
        std::ofstream old("victim", std::ios::binary);
        old << "not to be touched";
    }
    // If the writer opened the existing name and wrote to it, the bytes would land in "victim".
    // The link itself has to give way to a regular file.
    fs::create_symlink("victim", "SAMPLE05.PAS");
    script().bios_words({key_digit('0'), key_p, key_n}).then([&] {
        EXPECT_FALSE(fs::is_symlink("SAMPLE05.PAS"));
        EXPECT_EQ(contents("victim"), "not to be touched");
        EXPECT_EQ(contents("SAMPLE05.PAS"), "program five;\r\nbegin\r\n  writeln('100%');\r\nend.\r\n");
        // Makes the old file 500 bytes longer than the new text, so a rewrite that did not drop
        // the old contents would leave a tail of 'x'.
        std::ofstream longer("SAMPLE05.PAS", std::ios::binary | std::ios::app);
        longer << std::string(500, 'x');
    });
    script().bios_words({key_digit('0'), key_p, key_n}).then([&] {
        EXPECT_EQ(contents("SAMPLE05.PAS"), "program five;\r\nbegin\r\n  writeln('100%');\r\nend.\r\n");
    });
    EXPECT_TRUE(run_examples().script_used_up());
}

TEST_F(OutputExampleTest, PrintsThreeScreensAFormFeedAndTheClosingFormFeed) {
    script().bios_words({key_digit('1'), key_page_down, key_page_down, key_p, key_y}).then([&] {
        EXPECT_EQ(page_row(1), " Examples");
        // No critical-error handler may remain installed once printing is over.
        EXPECT_EQ(hm().machine().vectors().get_critical_error_handler(), nullptr);
    });
    EXPECT_TRUE(run_examples().script_used_up());
    // Each screen is followed by "\n\n\r". The third fills the sheet and brings one "\f\r", and
    // the end of the example brings another, so exactly three screens give two form feeds in a
    // row.
    EXPECT_EQ(hm().printed(), "S1\r\n\n\rS2\r\n\n\rS3\r\n\n\r\f\r\f\r");
    EXPECT_FALSE(fs::exists("SAMPLE07.PAS"));
}

TEST_F(OutputExampleTest, PrintsTwoScreensAndOneFormFeed) {
    script().bios_words({key_digit('0'), key_p, key_y});
    EXPECT_TRUE(run_examples().script_used_up());
    // Two screens do not fill a sheet, so only the closing form feed appears.
    EXPECT_EQ(hm().printed(), "program five;\r\nbegin\r\n\n\r  writeln('100%');\r\nend.\r\n\n\r\f\r");
}

// The printer is switched twice while a box waits for a key: first to /dev/full, where every write
// fails for want of space, then to an ordinary file. This works because the printing code asks the
// machine for its printer afresh at each step.
TEST_F(OutputExampleTest, EscAtTheFaultBoxStillSendsTheClosingFormFeed) {
    const std::string prn = (scratch_.path() / "prn").string();
    script()
        .bios_words({key_digit('1'), key_p})
        .then([&] {
            hm().machine().set_printer(pc::PrinterDestination{pc::PrinterDestination::Kind::file, "/dev/full"});
        })
        .bios_words({key_y})
        .then([&] {
            EXPECT_EQ(hm().text(28, 13, 32), "│ Fix printer and press a key! │");
            hm().machine().set_printer(
                pc::PrinterDestination{pc::PrinterDestination::Kind::file, prn, pc::PrinterEncoding::cp437});
        })
        .bios_words({key_esc})  // gives up the first screen; the closing form feed goes out
        .then([&] { EXPECT_EQ(page_row(1), " Examples"); });
    EXPECT_TRUE(run_examples().script_used_up());
    // Nothing of S1 to S3 may be here: <Esc> gives up the whole example, and the form feed alone
    // reaches the second printer.
    EXPECT_EQ(contents(prn), "\f\r");
}

TEST_F(OutputExampleTest, EscAtTheQuestionNeitherPrintsNorWritesAndReturnsToTheCallingPage) {
    // Space and Enter are no answers to the question, so the box has to stay up until <Esc>.
    script().bios_words({key_digit('0'), key_p, key_space, key_enter, key_esc}).then([&] {
        EXPECT_EQ(page_row(1), " Examples");
        // Row 13 held the first line of the question; blank again means the screen under the box
        // was put back.
        EXPECT_EQ(trimmed(hm().text(24, 13, 32)), "");
    });
    EXPECT_TRUE(run_examples().script_used_up());
    EXPECT_EQ(hm().printed(), "");
    EXPECT_FALSE(fs::exists("SAMPLE05.PAS"));
}

TEST_F(OutputExampleTest, PIsIgnoredOnTheFirstPage) {
    script().bios_words({key_p}).then([&] {
        EXPECT_EQ(trimmed(hm().text(24, 13, 32)), "") << "no question box";
        EXPECT_EQ(page_row(1), " Examples");
    });
    EXPECT_TRUE(run_examples().script_used_up());
}

// The page on using the examples is prose: <P> there offers nothing, and
// the status line does not say it would.
TEST(OutputExampleHelpPage, IsNeitherOfferedNorWrittenOut) {
    // Needs a page file of its own, with the help page 99 as option 0 and a real example as option
    // 1 for contrast.
    ScratchDirectory scratch;
    pc::HeadlessMachine hm;
    write_page_file("examples", {{0, {99, 5}, {" Examples"}}, {99, {}, {"Using these examples\r"}},
                                 {5, {}, {"program five;\r"}}});
    hm.script().bios_words({key_space, key_digit('0')}).then([&] {
        EXPECT_EQ(hm.row(25).find("<P>"), std::string::npos) << hm.row(25);
    });
    hm.script().bios_words({key_p}).then([&] {
        EXPECT_EQ(hm.text(24, 13, 32).find("write to"), std::string::npos) << "no question box";
        EXPECT_NE(hm.row(5).find("Using these examples"), std::string::npos) << hm.dump();
    });
    // The same run then opens example 5, which shows that the missing offer belongs to page 99 and
    // not to the status line in general.
    hm.script().bios_words({key_esc, key_digit('1')}).then([&] {
        EXPECT_NE(hm.row(25).find("<P> - output"), std::string::npos) << hm.row(25);
    });
    hm.script().bios_words({key_esc});
    // The program path names a directory that does not exist, so the page file has to be found in
    // the current directory.
    hm.run([&] { return viewer::run_viewer(viewer::examples_config, "/nonexistent/examples"); });
    EXPECT_FALSE(fs::exists("SAMPLE99.PAS"));
}

TEST_F(OutputExampleTest, AFileThatCannotBeCreatedIsReportedInABox) {
    // A directory with something in it holds the name: it cannot be opened as a file for writing,
    // and a plain remove fails because it is not empty.
    fs::create_directories("SAMPLE05.PAS/in-the-way");
    script()
        .bios_words({key_digit('0'), key_p, key_n})
        .then([&] {
            // Sixteen columns centred on an 80-column screen: (80 - 16) / 2 + 1 = 33.
            EXPECT_EQ(hm().text_mismatch(33, 12, {"┌──────────────┐", "│ CAN'T WRITE  │", "│ SAMPLE05.PAS │",
                                                  "└──────────────┘"}),
                      "");
            EXPECT_EQ(hm().beeps(), 1);
        })
        .bios_words({key_space})
        .then([&] { EXPECT_EQ(page_row(1), " Examples"); });
    EXPECT_TRUE(run_examples().script_used_up());
}

TEST(OutputExampleThreeDigits, WidensTheQuestionBoxForTheLongerName) {
    ScratchDirectory scratch;
    pc::HeadlessMachine hm;
    write_page_file("examples", {{0, {123}, {" Examples"}}, {123, {}, {"big\r"}}});
    hm.script().bios_words({key_space, key_digit('0'), key_p}).then([&] {
        // The longer name makes the box 33 columns wide instead of 32. Its left edge stays at
        // column 24, and the <Y> row takes an extra blank so that both answers line up.
        EXPECT_EQ(hm.text_mismatch(24, 12, {"┌───────────────────────────────┐", "│ Do you want to print?     <Y> │",
                                             "│ or write to SAMPLE123.PAS <N> │", "└───────────────────────────────┘"}),
                  "");
    });
    hm.script().bios_words({key_n});
    EXPECT_TRUE(hm.run([&] { return viewer::run_viewer(viewer::examples_config, "/nonexistent/examples"); })
                    .script_used_up());
    EXPECT_EQ(contents("SAMPLE123.PAS"), "big\r\n");
}

}  // namespace
}  // namespace viewer_test
