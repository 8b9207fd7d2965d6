// Tests of the printer device: the setting, the status from the real state
// of a file, FIFO or command, whole jobs for commands, and the critical
// error raised by each way of failing, with the handler's three answers;
// a command's job that failed, kept until it is delivered or discarded.
#include "pc/dos/printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos/tests/scratch_directory.h"

namespace pc {
namespace {

// The tests run a Printer against real files, FIFOs, devices and shell commands, mostly inside a
// scratch directory, and check the return values, the bytes that arrived and the critical errors
// raised. A scripted handler answers those errors from this list and records each one in
// errors_seen. Both lists live outside the fixture and outlast a test, so SetUp has to empty them.
std::vector<CriticalErrorAction> answers;  // given in turn; fail when used up
std::vector<CriticalError> errors_seen;
CriticalErrorAction scripted_handler(const CriticalError& error) {
    errors_seen.push_back(error);
    // With no answer left the handler says fail, so a run of scripted retries always comes to an
    // end, and a test that scripts nothing gets one error and a false return.
    if (answers.empty()) return CriticalErrorAction::fail;
    CriticalErrorAction a = answers.front();
    answers.erase(answers.begin());
    return a;
}

std::string read_file(const std::string& path) { return testing_support::read_whole_file(path); }

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        answers.clear();
        errors_seen.clear();
        vectors.set_critical_error_handler(scripted_handler);
    }
    // Raw unless told: most tests here follow the program's bytes.
    PrinterDestination file(const std::string& name, PrinterEncoding encoding = PrinterEncoding::cp437) {
        // The two members left out keep their defaults: symbolic links are followed and there is
        // no fallback query, as for a path the user set. An empty name gives the directory itself
        // with a trailing slash, which one test uses on purpose.
        return {PrinterDestination::Kind::file, dir + "/" + name, encoding};
    }
    PrinterDestination command(const std::string& text, PrinterEncoding encoding = PrinterEncoding::cp437) {
        return {PrinterDestination::Kind::command, text, encoding};
    }

    testing_support::ScratchDirectory scratch;
    // Members are initialised in the order they are declared, so scratch has to stand above dir,
    // which is read from it.
    std::string dir = scratch.path();
    // The printers are locals of the test bodies and are destroyed before the fixture, so this
    // outlives them, as the Printer constructor requires.
    InterruptVectors vectors;
};

TEST(PrinterSetting, NamesAFileOrACommandOrTheDefault) {
    using K = PrinterDestination::Kind;
    // The comparison covers every member, so the ones not written here are checked too: UTF-8,
    // links followed, no fallback query.
    EXPECT_EQ(printer_destination_from_setting("/tmp/out.prn", true), (PrinterDestination{K::file, "/tmp/out.prn"}));
    // A command the user names is taken even when lp is not available, and it carries no query, so
    // a failed job of it is never diverted to printout.txt.
    EXPECT_EQ(printer_destination_from_setting("|lp -d PDF", false), (PrinterDestination{K::command, "lp -d PDF"}));
    EXPECT_EQ(printer_destination_from_setting("|  cat", false), (PrinterDestination{K::command, "cat"}));
    // The default lp falls back to printout.txt when lpstat names no printer.
    const PrinterDestination lp{K::command, "lp", PrinterEncoding::utf8, true, "LC_ALL=C lpstat -d 2>/dev/null"};
    EXPECT_EQ(printer_destination_from_setting(nullptr, true), lp);
    EXPECT_EQ(printer_destination_from_setting("", true), lp);
    // The default file is not followed through a symbolic link; a file the user named is.
    const PrinterDestination here{K::file, "printout.txt", PrinterEncoding::utf8, false};
    // A bar with no command after it counts as unset, so without lp it names the default file and
    // not an empty command.
    EXPECT_EQ(printer_destination_from_setting("|", false), here);
    EXPECT_EQ(printer_destination_from_setting(nullptr, false), here);
    // The same name as the default, but given by the user: only where the name came from decides
    // whether a link is followed.
    EXPECT_TRUE(printer_destination_from_setting("printout.txt", false).follow_symlink);
}

TEST(PrinterSetting, TheEncodingIsUtf8UnlessCp437IsAskedFor) {
    EXPECT_EQ(printer_encoding_from_setting(nullptr), PrinterEncoding::utf8);
    EXPECT_EQ(printer_encoding_from_setting(""), PrinterEncoding::utf8);
    EXPECT_EQ(printer_encoding_from_setting("utf-8"), PrinterEncoding::utf8);
    // An unknown encoding name is not an error; it falls back to UTF-8.
    EXPECT_EQ(printer_encoding_from_setting("latin1"), PrinterEncoding::utf8);
    EXPECT_EQ(printer_encoding_from_setting("cp437"), PrinterEncoding::cp437);
    EXPECT_EQ(printer_encoding_from_setting("CP437"), PrinterEncoding::cp437);
}

TEST(PrinterEncodingTest, Utf8TextHasGlyphsAndLfLineEndsAndKeepsFormFeeds) {
    // The strings are std::string so that one can hold a NUL: "x\0y" needs its explicit length of
    // 3, or it would stop after the x. In UTF-8 text the NUL and the carriage returns vanish, so
    // "\f\r" leaves only the form feed.
    struct Case {
        std::string program_wrote, printed;
    } cases[] = {
        {"page 1\r\n", "page 1\n"},
        {"end of screen\n\n\r", "end of screen\n\n"},
        {"\f\r", "\f"},
        {"\xDA\xC4\xBF\r\n\xB3\x82t\x82\xB3\r\n", "┌─┐\n│été│\n"},  // box lines, accented letters
        {"a\tb\x01\x7F\xFF", "a\tb☺⌂\u00A0"},                           // a tab stays; pictures of the controls
        {std::string("x\0y", 3), "xy"},
        {"100%", "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printer_bytes(c.program_wrote, PrinterEncoding::utf8), c.printed);
        // The same inputs pass through cp437 untouched, carriage returns, NUL and high bytes
        // included.
        EXPECT_EQ(printer_bytes(c.program_wrote, PrinterEncoding::cp437), c.program_wrote);
    }
}

TEST_F(PrinterTest, AFileGetsTheBytesUnchangedAndAppended) {
    // The temporary stream is closed at the end of this statement, so its text is on disk before
    // the printer opens the file.
    std::ofstream(dir + "/prn") << "before\n";
    {
        Printer printer(file("prn"), vectors);
        EXPECT_EQ(printer.status(), printer_status::ready);
        EXPECT_TRUE(printer.write("page 1\r\n"));
        // The length of 4 keeps the NUL and the x behind it: form feed, carriage return, NUL, x.
        EXPECT_TRUE(printer.write(std::string("\f\r\0x", 4)));
        EXPECT_TRUE(printer.job_open());
        EXPECT_TRUE(printer.end_job());
        EXPECT_TRUE(printer.write("page 2"));  // a second job; the destructor ends it
    }
    // 25 bytes: 7 from before, 8 of page 1, 4 with the NUL, 6 of page 2. The count is needed
    // because of the NUL in the middle, and the read comes after the inner scope so that the
    // destructor has ended the second job.
    EXPECT_EQ(read_file(dir + "/prn"), std::string("before\npage 1\r\n\f\r\0xpage 2", 25));
    EXPECT_TRUE(errors_seen.empty());
}

TEST_F(PrinterTest, StatusOfFilesThatCannotBeWritten) {
    EXPECT_EQ(Printer(file("new-file"), vectors).status(), printer_status::ready);  // created when written
    EXPECT_EQ(Printer(file("no-dir/prn"), vectors).status(), printer_status::fault);
    EXPECT_EQ(Printer({PrinterDestination::Kind::file, dir}, vectors).status(), printer_status::fault);
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open for writing would block here until a reader came, so the status has to be
    // found without waiting.
    EXPECT_EQ(Printer({PrinterDestination::Kind::file, fifo}, vectors).status(), printer_status::fault);  // nobody reads
}

TEST_F(PrinterTest, AFifoThatIsFullIsBusyUntilItsReaderReads) {
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end comes first: opened non-blocking it succeeds without a writer, and with it
    // in place a writer can open the FIFO.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Printer printer({PrinterDestination::Kind::file, fifo}, vectors);
    EXPECT_EQ(printer.status(), printer_status::ready);
    // A second writing end fills the pipe behind the printer's back. It is non-blocking, so the
    // loop below ends with an error when the pipe is full instead of hanging.
    int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(printer.status(), printer_status::busy);
    char sink[4096];
    while (read(reader, sink, sizeof sink) > 0) {
    }
    EXPECT_EQ(printer.status(), printer_status::ready);
    close(filler);
    close(reader);
}

TEST_F(PrinterTest, WriteFailuresRaiseTheCriticalErrorAndTheAnswerDecides) {
    // /dev/full takes the open and refuses every byte.
    Printer full({PrinterDestination::Kind::file, "/dev/full"}, vectors);
    // Each retry is one more attempt, so two retries and a fail make three attempts and three
    // errors.
    answers = {CriticalErrorAction::retry, CriticalErrorAction::retry, CriticalErrorAction::fail};
    EXPECT_FALSE(full.write("text"));
    ASSERT_EQ(errors_seen.size(), 3u);  // tried three times
    EXPECT_EQ(errors_seen[0].code, critical_error::write_fault);
    EXPECT_STREQ(errors_seen[0].device, "PRN");
    EXPECT_FALSE(full.last_failure().empty());
    answers = {CriticalErrorAction::ignore};
    EXPECT_TRUE(full.write("text"));  // dropped, and the program goes on

    errors_seen.clear();
    // Here the open fails, not the write, and the code differs: not_ready instead of write_fault.
    // The answers are used up, so the handler says fail after one error.
    Printer nowhere(file("no-dir/prn"), vectors);
    EXPECT_FALSE(nowhere.write("text"));
    ASSERT_EQ(errors_seen.size(), 1u);
    EXPECT_EQ(errors_seen[0].code, critical_error::not_ready);
}

TEST_F(PrinterTest, ARetryAfterTheCauseIsMendedWritesTheBytes) {
    // The directory appears between the failure and the retry.
    static std::string directory;
    // The path is static because the handler below captures nothing and can still name a static
    // variable.
    directory = dir + "/later";
    vectors.set_critical_error_handler([](const CriticalError&) {
        mkdir(directory.c_str(), 0700);
        return CriticalErrorAction::retry;
    });
    Printer printer(file("later/prn"), vectors);
    // The first attempt finds no directory, the handler creates it and answers retry, and the
    // second attempt opens the file and writes the bytes once.
    EXPECT_TRUE(printer.write("hello"));
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(directory + "/prn"), "hello");
}

TEST_F(PrinterTest, ACommandGetsEachJobWholeWhenTheJobEnds) {
    std::string out = dir + "/spool";
    std::string runs = dir + "/runs";
    // The runs file counts how often the command ran, apart from the bytes, so a run with an empty
    // job would show up too.
    Printer printer(command("cat >> '" + out + "'; echo run >> '" + runs + "'"), vectors);
    EXPECT_EQ(printer.status(), printer_status::ready);
    EXPECT_TRUE(printer.write("screen 1\r\n"));
    EXPECT_TRUE(printer.write("screen 2\f\r"));
    EXPECT_EQ(read_file(out), "");  // nothing until the job ends
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(out), "screen 1\r\nscreen 2\f\r");
    EXPECT_TRUE(printer.end_job());  // no job: nothing runs
    EXPECT_TRUE(printer.write("next"));
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(out), "screen 1\r\nscreen 2\f\rnext");
    // Two runs for three calls of end_job(): the one without an open job started nothing.
    EXPECT_EQ(read_file(runs), "run\nrun\n");
}

// The command fails until the file "mended" appears in the directory; each
// run is counted, and what a run that works reads goes to "spool".
class FailingCommandTest : public PrinterTest {
protected:
    PrinterDestination failing_until_mended() {
        const std::string d = dir + "/";
        // The run is counted before the test for "mended", so failed runs count as well. The
        // braces group without a subshell, so exit 3 ends the whole command before cat, and a
        // failed run leaves nothing in "spool".
        return command("echo run >> '" + d + "runs' && { test -e '" + d + "mended' || " +
                       "{ echo 'printer on fire' >&2; exit 3; }; } && cat >> '" + d + "spool'");
    }
    void mend() { std::ofstream(dir + "/mended") << ""; }
    std::string runs() { return read_file(dir + "/runs"); }
    std::string spool() { return read_file(dir + "/spool"); }
};

TEST_F(FailingCommandTest, TheCriticalErrorComesAtTheJobsEndAndRetryRunsTheWholeJobAgain) {
    Printer printer(failing_until_mended(), vectors);
    EXPECT_TRUE(printer.write("text"));
    answers = {CriticalErrorAction::retry, CriticalErrorAction::fail};
    EXPECT_FALSE(printer.end_job());
    EXPECT_EQ(errors_seen.size(), 2u);
    EXPECT_EQ(errors_seen[0].code, critical_error::write_fault);
    // One end_job() with a retry and then a fail runs the command twice.
    EXPECT_EQ(runs(), "run\nrun\n");
    EXPECT_EQ(printer.last_failure(), "printer on fire (exit status 3)");

    // The job was kept after the fail, so this end_job() runs the command a third time; ignore
    // then drops the bytes.
    answers = {CriticalErrorAction::ignore};  // the bytes are given up, and that counts as done
    EXPECT_TRUE(printer.end_job());
    EXPECT_FALSE(printer.job_open());
    EXPECT_TRUE(printer.end_job()) << "nothing left to deliver";
    EXPECT_EQ(runs(), "run\nrun\nrun\n");
}

TEST_F(FailingCommandTest, AJobThatFailedIsKeptUntilALaterEndDeliversItOnce) {
    Printer printer(failing_until_mended(), vectors);
    EXPECT_TRUE(printer.write("screen 1\r\n"));
    EXPECT_TRUE(printer.write("screen 2\f\r"));
    EXPECT_FALSE(printer.end_job());  // the handler's answer runs out: fail
    EXPECT_TRUE(printer.job_open()) << "kept for a retry";
    // A second failure does not lose the job either.
    EXPECT_FALSE(printer.end_job());
    mend();
    EXPECT_TRUE(printer.end_job());
    EXPECT_FALSE(printer.job_open());
    EXPECT_EQ(spool(), "screen 1\r\nscreen 2\f\r");
    // Two failed runs and the delivery; the spool holds the job once because the failed runs never
    // reached cat.
    EXPECT_EQ(runs(), "run\nrun\nrun\n");
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(runs(), "run\nrun\nrun\n") << "a delivered job is not sent again";
}

TEST_F(FailingCommandTest, ADiscardedJobIsNeitherRunNorPartOfTheNextJob) {
    {
        Printer printer(failing_until_mended(), vectors);
        EXPECT_TRUE(printer.write("given up"));
        EXPECT_FALSE(printer.end_job());
        // Forget the error of the failed end_job(), so that the check below sees only what
        // discard_job() raises.
        errors_seen.clear();
        printer.discard_job();
        EXPECT_FALSE(printer.job_open());
        EXPECT_TRUE(errors_seen.empty());
        mend();
        EXPECT_TRUE(printer.write("next"));
        EXPECT_TRUE(printer.end_job());
        EXPECT_TRUE(printer.write("last"));
        printer.discard_job();
    }  // the destructor finds no job to deliver
    EXPECT_EQ(spool(), "next");
    // One failed run for the first job and one delivery of "next"; the job "last" was discarded
    // before its end and never ran.
    EXPECT_EQ(runs(), "run\nrun\n");
}

TEST_F(PrinterTest, DiscardingAFilesJobClosesItAndKeepsWhatWasWritten) {
    Printer printer(file("prn"), vectors);
    EXPECT_TRUE(printer.write("written"));
    printer.discard_job();
    EXPECT_FALSE(printer.job_open());
    EXPECT_EQ(read_file(dir + "/prn"), "written");
    // The next write opens the file again and appends to it.
    EXPECT_TRUE(printer.write(" again"));
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(dir + "/prn"), "written again");
}

TEST_F(PrinterTest, AMissingCommandIsAFaultBeforeAnythingIsWritten) {
    Printer printer(command("no-such-print-command-here -d x"), vectors);
    EXPECT_EQ(printer.status(), printer_status::fault);
    EXPECT_FALSE(printer.write("text"));
    // One error in all: status() reported the fault without raising any, and write() raised this
    // one.
    ASSERT_EQ(errors_seen.size(), 1u);
    EXPECT_EQ(errors_seen[0].code, critical_error::not_ready);
    EXPECT_FALSE(printer.job_open());
    EXPECT_NE(printer.last_failure().find("no-such-print-command-here"), std::string::npos);
}

TEST_F(PrinterTest, TheCommandsOutputStaysOffTheScreen) {
    // A spooler's "request id is ..." goes nowhere; the job's bytes only
    // reach the command's standard input.
    std::string out = dir + "/spool";
    Printer printer(command("echo request id is 1; cat > '" + out + "'"), vectors);
    EXPECT_TRUE(printer.write("x"));
    // The capture works on the descriptor itself, so output of a child that inherited standard
    // output would be caught too.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(out), "x");
}

TEST_F(PrinterTest, AFileAndACommandGetUtf8TextByDefault) {
    const std::string program_wrote = " Fen\x88tre \xC9\r\n\xC9\xCD\xBB\n\n\r\f\r";
    const std::string text = " Fenêtre ╔\n╔═╗\n\n\f";
    {
        Printer printer(file("prn", PrinterEncoding::utf8), vectors);
        EXPECT_TRUE(printer.write(program_wrote));
        EXPECT_TRUE(printer.end_job());
    }
    EXPECT_EQ(read_file(dir + "/prn"), text);
    Printer spooler(command("cat > '" + dir + "/spool'", PrinterEncoding::utf8), vectors);
    // The cut falls after the blank, at byte 9, so the second piece starts with the box corner
    // 0xC9.
    EXPECT_TRUE(spooler.write(program_wrote.substr(0, 9)));  // a job in pieces reads as one
    EXPECT_TRUE(spooler.write(program_wrote.substr(9)));
    EXPECT_TRUE(spooler.end_job());
    EXPECT_EQ(read_file(dir + "/spool"), text);
}

TEST_F(PrinterTest, TheDefaultFileIsNotFollowedThroughAPlantedLink) {
    // Someone plants printout.txt in the directory where the user prints,
    // pointing at a file of the user's.
    const std::string victim = dir + "/profile";
    std::ofstream(victim) << "untouched\n";
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/printout.txt").c_str()), 0);
    // A link to a missing file: a create that followed it would make "not-yet".
    ASSERT_EQ(symlink((dir + "/not-yet").c_str(), (dir + "/dangling").c_str()), 0);
    const std::filesystem::path here = std::filesystem::current_path();
    // The default target is a relative name, so the working directory has to be the scratch
    // directory while these printers are used.
    std::filesystem::current_path(dir);
    PrinterDestination planted = printer_destination_from_setting(nullptr, false);
    Printer printer(planted, vectors);
    EXPECT_EQ(printer.status(), printer_status::fault);
    EXPECT_NE(printer.last_failure().find("printout.txt: a symbolic link"), std::string::npos) << printer.last_failure();
    EXPECT_FALSE(printer.write("page text\r\n"));
    printer.discard_job();
    // The printer above holds its own copy of the destination, so only the next one sees this
    // change; links stay refused.
    planted.target = "dangling";  // a link to nowhere is not created through either
    Printer dangling(planted, vectors);
    EXPECT_FALSE(dangling.write("page text\r\n"));
    dangling.discard_job();
    std::filesystem::current_path(here);
    EXPECT_EQ(read_file(victim), "untouched\n");
    EXPECT_FALSE(std::ifstream(dir + "/not-yet").good());

    // A link the user names is the user's own.
    Printer named({PrinterDestination::Kind::file, dir + "/printout.txt"}, vectors);
    EXPECT_TRUE(named.write("page\r\n"));
    EXPECT_TRUE(named.end_job());
    // Followed this time and appended to the link's target, with "\r\n" turned into "\n" by the
    // default encoding.
    EXPECT_EQ(read_file(victim), "untouched\npage\n");
}

TEST_F(PrinterTest, EveryFailureSaysWhyInWords) {
    // The reason is the system's text for a file, or the command's error output with its lines
    // joined by "; " and then its exit status. A command that says nothing is called "the print
    // command", and one killed by SIGTERM reports signal 15.
    struct Case {
        PrinterDestination destination;
        std::string reason;
    } cases[] = {
        {file("no-dir/prn"), dir + "/no-dir/prn: No such file or directory"},
        {file(""), dir + "/: Is a directory"},
        {command("no-such-print-command-here -d x"), "no such command: no-such-print-command-here"},
        {command("echo 'lp: Error - Scheduler Not Responding.' >&2; exit 1"),
         "lp: Error - Scheduler Not Responding. (exit status 1)"},
        {command("echo one >&2; echo two >&2; exit 2"), "one; two (exit status 2)"},
        {command("cat >/dev/null; exit 4"), "the print command (exit status 4)"},
        {command("kill -TERM $$"), "the print command (ended by signal 15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.target);
        Printer printer(c.destination, vectors);
        // Files that cannot be opened and missing commands fail in write(), the commands that do
        // run only in end_job(), so either call may be the one that fails.
        if (!printer.write("x") || !printer.end_job()) {
            EXPECT_EQ(printer.last_failure(), c.reason);
        } else {
            ADD_FAILURE() << "printed";
        }
        // A failed command's job is kept, and the destructor would run it again.
        printer.discard_job();
    }
}

TEST_F(PrinterTest, TheProgramMayShowItsScreenBeforeACommandKeepsItWaiting) {
    Printer printer(command("cat >/dev/null"), vectors);
    std::vector<std::string> seen;
    // The callback notes whether the job is still open at the moment it is called.
    printer.set_before_waiting([&] { seen.push_back(printer.job_open() ? "job" : "none"); });
    EXPECT_TRUE(printer.write("x"));
    EXPECT_TRUE(seen.empty()) << "a job is only collected while it is written";
    EXPECT_TRUE(printer.end_job());
    // Called exactly once, while the job was still open, so before it was delivered.
    EXPECT_EQ(seen, std::vector<std::string>{"job"});
}

}  // namespace
}  // namespace pc
