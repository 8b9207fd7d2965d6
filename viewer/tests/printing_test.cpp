// Tests of printing in manual: <P> on the screen on display, the whole
// manual (action 999) three screens to a sheet, the printer-fault box with
// its retry and <Esc>, a print command that fails when the job is handed to
// it, the critical-error handler installed only while the manual prints, and
// a busy printer waited for. The printer stream is compared byte for byte.
#include "pc/cp437.h"
#include "pc/dos/printer.h"
#include "viewer/page_record.h"
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// BIOS key words: the high byte is the scan code, 0x19 for the P key in all three, and the low
// byte the character. That is 0x50 with Shift, 0x10 with Ctrl and 0 with Alt, so a program that
// looked at the character alone would miss the last two.
constexpr std::uint16_t key_shift_p = 0x1950;
constexpr std::uint16_t key_ctrl_p = 0x1910;
constexpr std::uint16_t key_alt_p = 0x1900;

// Four rows of 32 columns. The tests look for it with its corner at column 28, row 12, so it
// covers columns 28 to 59 and rows 12 to 15. The strings are UTF-8, and their size() is therefore
// larger than the width on the screen.
const std::vector<std::string> fault_box{
    "┌──────────────────────────────┐",
    "│ Fix printer and press a key! │",
    "│     Press <Esc> to quit      │",
    "└──────────────────────────────┘",
};

// Tests that leave the printer alone read the stream back with hm().printed(); the others send it
// to a file, a device or a command and read it there.
class PrintingTest : public ViewerTest {
protected:
    // The whole screen, row by row: what a box must leave as it found it.
    std::vector<std::string> screen_rows() {
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row) rows.push_back(hm().row(row));
        return rows;
    }
    // The program's printer stream as it wrote it (code page 437, "\r\n").
    void point_printer_at(const std::string& path) {
        // The encoding is named so that the file receives the program's bytes and can be compared
        // with them directly. A script step may call this again in the middle of a print run to
        // move the printer elsewhere.
        hm().machine().set_printer(
            pc::PrinterDestination{pc::PrinterDestination::Kind::file, path, pc::PrinterEncoding::cp437});
    }
};

TEST_F(PrintingTest, PPrintsTheScreenOnDisplayWithEveryShiftStateAndNothingElse) {
    write_page_file("manualp", {{0, {}, {" First\r\n screen\r", " Second, 100%% of it\r"}}});
    std::string before;
    // The second screen is brought up first, so a print that took the page's keyed record instead
    // of the screen on display would show.
    script()
        .bios_words({key_page_down})
        .then([&] { before = hm().screen_text(); })
        .bios_words({key_p, key_shift_p, key_ctrl_p, key_alt_p})
        .then([&] {
            EXPECT_EQ(hm().screen_text(), before) << "nothing is redrawn";
            EXPECT_EQ(hm().beeps(), 0);
        });
    EXPECT_TRUE(run_manual().script_used_up());
    // The stored "%%" prints as one percent sign, and the screen is followed by "\n\n\r". There is
    // no form feed after a single screen; that belongs to the whole manual.
    const std::string one = " Second, 100% of it\r\n\n\r";
    EXPECT_EQ(hm().printed(), one + one + one + one);
}

// Pages of 1, 3 and 4 screens: the first three screens of a page share a
// sheet, and every page ends with a form feed.
std::vector<FixturePage> manual_to_print() {
    // The counts sit on the edges of the rule: three screens fill a sheet exactly and must not be
    // followed by an empty one, while a fourth needs a second sheet. Option 999 on page 0 is what
    // the key '0' chooses.
    return {{0, {999}, {"M"}}, {1, {}, {"A1", "A2", "A3"}}, {2, {}, {"B1", "B2", "B3", "B4"}}};
}
// Each screen is its text and "\n\n\r", each sheet ends with "\f\r". The 1, 3 and 4 screens give
// 1, 1 and 2 sheets, so four form feeds in all, the third of them between B3 and B4.
const std::string manual_printed =
    "M\n\n\r\f\r"
    "A1\n\n\rA2\n\n\rA3\n\n\r\f\r"
    "B1\n\n\rB2\n\n\rB3\n\n\r\f\rB4\n\n\r\f\r";

TEST_F(PrintingTest, Action999PrintsEveryPageInKeyOrderAndComesBackToTheScreenOnDisplay) {
    auto book = manual_to_print();
    // With a second screen the menu can be left on a screen other than its first, which tells
    // coming back to the screen on display from merely showing page 0 again.
    book[0].screens.push_back("M, second screen");
    write_page_file("manualp", book);
    script()
        .bios_words({key_page_down, key_digit('0')})
        .then([&] {
            EXPECT_EQ(page_row(1), "M, second screen");
            // The fixture's page has no text of its own on this row, so whatever is found here
            // would be left over from the box.
            EXPECT_EQ(trimmed(hm().text(35, 13, 12)), "") << "the printing box is gone";
            EXPECT_EQ(hm().machine().vectors().get_critical_error_handler(), nullptr);
        });
    EXPECT_TRUE(run_manual().script_used_up());
    EXPECT_EQ(hm().printed(), "M\n\n\rM, second screen\n\n\r\f\r"
                              "A1\n\n\rA2\n\n\rA3\n\n\r\f\r"
                              "B1\n\n\rB2\n\n\rB3\n\n\r\f\rB4\n\n\r\f\r");
}

TEST_F(PrintingTest, APrinterNotReadyBringsUpTheFaultBoxAndAKeyRetriesUntilItIs) {
    write_page_file("manualp", manual_to_print());
    // The file cannot be opened while its folder is missing, so the fault comes before a single
    // byte is written.
    point_printer_at((scratch_.path() / "spool" / "prn").string());  // no such directory yet
    script()
        .bios_words({key_digit('0')})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            EXPECT_EQ(hm().attribute_mismatch(pc::Rect{28, 12, 59, 15}, pc::make_attribute(pc::light_grey, pc::red)),
                      "");
            // One beep for each time the box comes up: the count goes to 2 when the retry fails as
            // well.
            EXPECT_EQ(hm().beeps(), 1);
        })
        .bios_words({key_space})  // still not ready
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            EXPECT_EQ(hm().beeps(), 2);
            // The folder is enough: the file itself is created by the retry that follows the next
            // key.
            fs::create_directory(scratch_.path() / "spool");
        })
        .bios_words({key_space})
        .then([&] { EXPECT_EQ(page_row(1), "M"); });
    EXPECT_TRUE(run_manual().script_used_up());
    std::ifstream in(scratch_.path() / "spool" / "prn", std::ios::binary);
    // Equality with the whole stream also shows that the two failed attempts left neither gaps nor
    // repeated bytes.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), manual_printed);
}

TEST_F(PrintingTest, AWriteThatFailsIsSentAgainFromItsFirstByteAfterAKey) {
    write_page_file("manualp", manual_to_print());
    point_printer_at("/dev/full");  // ready, but every write fails
    const std::string fixed = (scratch_.path() / "prn").string();
    script()
        .bios_words({key_digit('0')})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            EXPECT_NE(hm().machine().vectors().get_critical_error_handler(), nullptr) << "hooked while printing";
            // The destination changes while the box waits for its key. The retry then has to bring
            // the bytes that failed to the new file too, or the start of the manual would be
            // missing from it.
            point_printer_at(fixed);
        })
        .bios_words({key_space})
        .then([&] {
            EXPECT_EQ(hm().machine().vectors().get_critical_error_handler(), nullptr) << "put back";
            EXPECT_EQ(page_row(1), "M");
        });
    EXPECT_TRUE(run_manual().script_used_up());
    std::ifstream in(fixed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), manual_printed);
}

TEST_F(PrintingTest, EscAtTheFaultBoxEndsThePrintRunAndTheFaultBoxCoversThePrintingBox) {
    write_page_file("manualp", manual_to_print());
    point_printer_at("/dev/full");
    script()
        .bios_words({key_digit('0')})
        .then([&] { EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), ""); })
        .bios_words({key_esc})
        .then([&] {
            EXPECT_EQ(page_row(1), "M");
            // Columns 28 to 59 of this row take in the inside of the fault box and also the place
            // of the printing box, columns 35 to 46, so both must be gone.
            EXPECT_EQ(trimmed(hm().text(28, 13, 32)), "");
            EXPECT_EQ(hm().beeps(), 1) << "one fault, one box";
        });
    EXPECT_TRUE(run_manual().script_used_up());
}

// A printer that is selected but busy (a FIFO whose pipe is full) is asked
// again until it can take bytes; no fault box comes up meanwhile.
TEST_F(PrintingTest, ABusyPrinterIsWaitedForWithoutTheFaultBox) {
    write_page_file("manualp", {{0, {}, {"Only"}}});
    const std::string fifo = (scratch_.path() / "prn").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first because a non-blocking open for writing fails on a FIFO that
    // nobody reads. It also has to stay open, as the bytes in the pipe are lost once both ends are
    // closed.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::size_t filled = 0;
    const std::string block(4096, 'F');
    // Writes until the pipe refuses a block and counts what went in; a pipe of 65536 bytes takes
    // 16 blocks. The count later separates the filling from the program's own output.
    for (ssize_t n; (n = write(filler, block.data(), block.size())) > 0;) filled += static_cast<std::size_t>(n);
    close(filler);
    const std::string expected = "Only\n\n\r";
    std::string drained;
    // The printer stays busy until this reader starts, a while after the
    // print began.
    std::thread drain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buffer[8192];
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Only this thread touches `drained` until the join, so it needs no lock. The time limit
        // lets the join return even when the expected bytes never arrive.
        while (drained.size() < filled + expected.size() && std::chrono::steady_clock::now() < give_up) {
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n > 0) {
                drained.append(buffer, static_cast<std::size_t>(n));
            } else {
                // Zero means that no writer has the FIFO open, a negative result that one has but
                // the pipe is empty. Neither is the end of the job, so both just wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    point_printer_at(fifo);
    // Asked before <P> is played and while the reader still sleeps; once the pipe is being emptied
    // the printer would no longer be busy.
    script().then([&] { EXPECT_EQ(hm().machine().printer().status() & 0xB9, pc::printer_status::busy); })
        .bios_words({key_p})
        .then([&] { EXPECT_EQ(hm().beeps(), 0) << "no fault box"; });
    // An EXPECT and not an ASSERT: leaving the test here with the thread not yet joined would end
    // the whole process.
    EXPECT_TRUE(run_manual().script_used_up());
    drain.join();
    close(reader);
    // Must hold before the next line, since substr throws when `filled` lies beyond the end of the
    // string.
    ASSERT_EQ(drained.size(), filled + expected.size());
    EXPECT_EQ(drained.substr(filled), expected);
}

TEST_F(PrintingTest, PWithoutTheHandlerStillShowsAFailedWriteAsAFault) {
    write_page_file("manualp", {{0, {}, {"Only"}}});
    point_printer_at("/dev/full");
    script()
        .bios_words({key_p})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            // Unlike action 999, <P> hooks no handler, so here the fault has to be noticed without
            // one.
            EXPECT_EQ(hm().machine().vectors().get_critical_error_handler(), nullptr);
        })
        .bios_words({key_esc})
        .then([&] {
            EXPECT_EQ(page_row(1), "Only");
            EXPECT_EQ(status(), "  <Esc> - quit or <P> - print");
        });
    EXPECT_TRUE(run_manual().script_used_up());
}

// A print command (a spooler such as lp) that fails until the file "mended"
// appears in the scratch directory: each run is counted in "runs", and a run
// that works appends its job to "spool".
class PrintCommandTest : public PrintingTest {
protected:
    void SetUp() override {
        const std::string dir = scratch_.path().string() + "/";
        // The parts run in order: the run is counted even if it fails, then a missing "mended"
        // ends the command with a failure before cat has read the job. "spool" therefore gets a
        // whole job or nothing.
        hm().machine().set_printer(pc::PrinterDestination{
            pc::PrinterDestination::Kind::command,
            "echo run >> '" + dir + "runs' && test -e '" + dir + "mended' && cat >> '" + dir + "spool'",
            pc::PrinterEncoding::cp437});
    }
    void mend() { std::ofstream(scratch_.path() / "mended") << ""; }
    // A file that does not exist reads as empty, which is how "spool" looks until the first
    // delivery that works.
    std::string file(const char* name) {
        std::ifstream in(scratch_.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PrintCommandTest, AKeyAtTheFaultBoxAfterAFailedDeliveryDeliversTheWholeJobOnce) {
    write_page_file("manualp", manual_to_print());
    script()
        .bios_words({key_digit('0')})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            // One line although the manual has eight screens: the command is run once for the
            // whole job, not for each page or sheet.
            EXPECT_EQ(file("runs"), "run\n");
            EXPECT_EQ(file("spool"), "");
        })
        .bios_words({key_space})  // still failing
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
            mend();
        })
        .bios_words({key_space})
        .then([&] {
            EXPECT_EQ(page_row(1), "M");
            EXPECT_EQ(hm().beeps(), 2);
        });
    EXPECT_TRUE(run_manual().script_used_up());
    // Ends the machine before the files are read, so that a job still held back would show up as
    // an extra run or a second copy.
    hm_.reset();  // the machine's end delivers nothing more
    EXPECT_EQ(file("spool"), manual_printed);
    EXPECT_EQ(file("runs"), "run\nrun\nrun\n");
}

TEST_F(PrintCommandTest, EscAtTheFaultBoxAfterAFailedDeliveryGivesTheJobUp) {
    write_page_file("manualp", {{0, {}, {"Only"}}});
    script()
        .bios_words({key_p})
        .then([&] { EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), ""); })
        .bios_words({key_esc})
        .then([&] {
            EXPECT_EQ(status(), "  <Esc> - quit or <P> - print");
            // The command works from here on, so if the job given up were still waiting, the next
            // <P> or the machine's end would deliver it and "Only" would appear twice.
            mend();
        })
        .bios_words({key_p});
    EXPECT_TRUE(run_manual().script_used_up());
    hm_.reset();
    EXPECT_EQ(file("spool"), "Only\n\n\r") << "the job given up is not part of the next one";
    EXPECT_EQ(file("runs"), "run\nrun\n");
}

// The default lp with no printer set up: the job goes to printout.txt in
// the current folder, a box says so until a key, and the screen is then as
// it was; later jobs go there without a word.
TEST_F(PrintingTest, LpWithoutAPrinterPrintsToTheDefaultFileAndSaysSo) {
    // The command fails as lp does without a destination, and the query's answer confirms that
    // none is set up. This is what sends the job to printout.txt instead of bringing up the fault
    // box.
    pc::PrinterDestination lp{pc::PrinterDestination::Kind::command,
                              "echo 'lp: Error - No default destination.' >&2; exit 1", pc::PrinterEncoding::cp437};
    lp.no_destination_query = "echo no system default destination";
    hm().machine().set_printer(lp);
    write_page_file("manualp", {{0, {}, {"Only"}}});
    const std::vector<std::string> notice{
        "┌──────────────────────────────────────────────────────────────┐",
        "│ No printer is set up for lp: printed to printout.txt instead │",
        "│                         Press a key                          │",
        "└──────────────────────────────────────────────────────────────┘",
    };
    std::vector<std::string> before;
    script()
        .then([&] { before = screen_rows(); })
        .bios_words({key_p})
        .then([&] {
            EXPECT_EQ(hm().text_mismatch(9, 12, notice), "");
            EXPECT_EQ(hm().beeps(), 0) << "nothing failed";
        })
        .bios_words({key_space})
        .then([&] { EXPECT_EQ(screen_rows(), before); })
        .bios_words({key_p})
        .then([&] { EXPECT_EQ(screen_rows(), before); });
    EXPECT_TRUE(run_manual().script_used_up());
    std::ifstream in("printout.txt", std::ios::binary);
    // Both jobs are there: the second is added to the file and does not replace the first.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Only\n\n\rOnly\n\n\r");
}

TEST_F(PrintingTest, TheFaultBoxSaysWhyOnTheRowUnderIt) {
    // The four kinds of reason: the command's own message with its exit status, a command that is
    // not found (named without its arguments), the system's error for a file, and a message too
    // long for the row. The last one's 100 zeros are cut to 73 and "...", which with the blank at
    // each end makes 78 columns.
    struct Case {
        pc::PrinterDestination printer;
        std::string reason;
    } cases[] = {
        {{pc::PrinterDestination::Kind::command, "echo 'lp: Error - Scheduler Not Responding.' >&2; exit 1"},
         " lp: Error - Scheduler Not Responding. (exit status 1) "},
        {{pc::PrinterDestination::Kind::command, "no-such-spooler -d PDF"}, " no such command: no-such-spooler "},
        {{pc::PrinterDestination::Kind::file, "/no-such-dir/prn"}, " /no-such-dir/prn: No such file or directory "},
        {{pc::PrinterDestination::Kind::command, "printf '%0100d' 0 >&2; exit 1"},
         " " + std::string(73, '0') + "... "},
    };
    write_page_file("manualp", {{0, {}, {"Only"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer.target);
        // Every case starts on a new machine, so no screen content or pending job carries over
        // from the one before. The page file is written once and serves them all.
        hm_.reset();
        hm_ = std::make_unique<pc::HeadlessMachine>();
        hm().machine().set_printer(c.printer);
        std::vector<std::string> before;
        script()
            .then([&] { before = screen_rows(); })
            .bios_words({key_p})
            .then([&] {
                EXPECT_EQ(hm().text_mismatch(28, 12, fault_box), "");
                // The reason is centred with its blanks. The 34 characters of the missing command
                // give (80 - 34) / 2 + 1 = 24, the 78 of the shortened message give 2. size() can
                // serve as the width because the reasons are plain ASCII.
                const int left = (80 - static_cast<int>(c.reason.size())) / 2 + 1;
                EXPECT_EQ(pc::cp437_from_utf8(hm().text(left, 16, static_cast<int>(c.reason.size()))),
                          pc::cp437_from_utf8(c.reason));
                EXPECT_EQ(hm().attribute(left, 16), pc::make_attribute(pc::light_grey, pc::red));
            })
            .bios_words({key_esc})
            .then([&] { EXPECT_EQ(screen_rows(), before) << "the reason and the box go, and nothing of them stays"; });
        EXPECT_TRUE(run_manual().script_used_up());
    }
}

TEST_F(PrintingTest, MonochromeBoxesAreDarkGreyOnLightGrey) {
    use_video_mode(7);
    write_page_file("manualp", manual_to_print());
    point_printer_at("/dev/full");
    // The script stops with the box still up, since only its colours matter here; the text is
    // compared in the colour tests.
    script().bios_words({key_digit('0')}).then([&] {
        EXPECT_EQ(hm().attribute_mismatch(pc::Rect{28, 12, 59, 15}, pc::make_attribute(pc::dark_grey, pc::light_grey)),
                  "");
    });
    EXPECT_TRUE(run_manual().script_used_up());
}

}  // namespace
}  // namespace viewer_test
