// Tests of the printer device: the setting, the status from the real state
// of a file, FIFO or command, whole jobs for commands, and the critical
// error raised by each way of failing, with the handler's three answers;
// a command's job that failed, kept until it is delivered or discarded.
#include "pc/dos/printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/dos/tests/scratch_directory.h"

namespace pc {
namespace {

std::vector<CriticalErrorAction> answers;  // given in turn; fail when used up
std::vector<CriticalError> errors_seen;
CriticalErrorAction scripted_handler(const CriticalError& error) {
    errors_seen.push_back(error);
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
    PrinterDestination file(const std::string& name) { return {PrinterDestination::Kind::file, dir + "/" + name}; }
    PrinterDestination command(const std::string& text) { return {PrinterDestination::Kind::command, text}; }

    testing_support::ScratchDirectory scratch;
    std::string dir = scratch.path();
    InterruptVectors vectors;
};

TEST(PrinterSetting, NamesAFileOrACommandOrTheDefault) {
    using K = PrinterDestination::Kind;
    EXPECT_EQ(printer_destination_from_setting("/tmp/out.prn", true), (PrinterDestination{K::file, "/tmp/out.prn"}));
    EXPECT_EQ(printer_destination_from_setting("|lp -d PDF", false), (PrinterDestination{K::command, "lp -d PDF"}));
    EXPECT_EQ(printer_destination_from_setting("|  cat", false), (PrinterDestination{K::command, "cat"}));
    EXPECT_EQ(printer_destination_from_setting(nullptr, true), (PrinterDestination{K::command, "lp"}));
    EXPECT_EQ(printer_destination_from_setting("", true), (PrinterDestination{K::command, "lp"}));
    EXPECT_EQ(printer_destination_from_setting("|", false), (PrinterDestination{K::file, "printout.txt"}));
    EXPECT_EQ(printer_destination_from_setting(nullptr, false), (PrinterDestination{K::file, "printout.txt"}));
}

TEST_F(PrinterTest, AFileGetsTheBytesUnchangedAndAppended) {
    std::ofstream(dir + "/prn") << "before\n";
    {
        Printer printer(file("prn"), vectors);
        EXPECT_EQ(printer.status(), printer_status::ready);
        EXPECT_TRUE(printer.write("page 1\r\n"));
        EXPECT_TRUE(printer.write(std::string("\f\r\0x", 4)));
        EXPECT_TRUE(printer.job_open());
        EXPECT_TRUE(printer.end_job());
        EXPECT_TRUE(printer.write("page 2"));  // a second job; the destructor ends it
    }
    EXPECT_EQ(read_file(dir + "/prn"), std::string("before\npage 1\r\n\f\r\0xpage 2", 25));
    EXPECT_TRUE(errors_seen.empty());
}

TEST_F(PrinterTest, StatusOfFilesThatCannotBeWritten) {
    EXPECT_EQ(Printer(file("new-file"), vectors).status(), printer_status::ready);  // created when written
    EXPECT_EQ(Printer(file("no-dir/prn"), vectors).status(), printer_status::fault);
    EXPECT_EQ(Printer({PrinterDestination::Kind::file, dir}, vectors).status(), printer_status::fault);
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Printer({PrinterDestination::Kind::file, fifo}, vectors).status(), printer_status::fault);  // nobody reads
}

TEST_F(PrinterTest, AFifoThatIsFullIsBusyUntilItsReaderReads) {
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Printer printer({PrinterDestination::Kind::file, fifo}, vectors);
    EXPECT_EQ(printer.status(), printer_status::ready);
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
    answers = {CriticalErrorAction::retry, CriticalErrorAction::retry, CriticalErrorAction::fail};
    EXPECT_FALSE(full.write("text"));
    ASSERT_EQ(errors_seen.size(), 3u);  // tried three times
    EXPECT_EQ(errors_seen[0].code, critical_error::write_fault);
    EXPECT_STREQ(errors_seen[0].device, "PRN");
    EXPECT_FALSE(full.last_failure().empty());
    answers = {CriticalErrorAction::ignore};
    EXPECT_TRUE(full.write("text"));  // dropped, and the program goes on

    errors_seen.clear();
    Printer nowhere(file("no-dir/prn"), vectors);
    EXPECT_FALSE(nowhere.write("text"));
    ASSERT_EQ(errors_seen.size(), 1u);
    EXPECT_EQ(errors_seen[0].code, critical_error::not_ready);
}

TEST_F(PrinterTest, ARetryAfterTheCauseIsMendedWritesTheBytes) {
    // The directory appears between the failure and the retry.
    static std::string directory;
    directory = dir + "/later";
    vectors.set_critical_error_handler([](const CriticalError&) {
        mkdir(directory.c_str(), 0700);
        return CriticalErrorAction::retry;
    });
    Printer printer(file("later/prn"), vectors);
    EXPECT_TRUE(printer.write("hello"));
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(directory + "/prn"), "hello");
}

TEST_F(PrinterTest, ACommandGetsEachJobWholeWhenTheJobEnds) {
    std::string out = dir + "/spool";
    std::string runs = dir + "/runs";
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
    EXPECT_EQ(read_file(runs), "run\nrun\n");
}

// The command fails until the file "mended" appears in the directory; each
// run is counted, and what a run that works reads goes to "spool".
class FailingCommandTest : public PrinterTest {
protected:
    PrinterDestination failing_until_mended() {
        const std::string d = dir + "/";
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
    EXPECT_EQ(runs(), "run\nrun\n");
    EXPECT_EQ(printer.last_failure(), "printer on fire");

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
    EXPECT_FALSE(printer.end_job());
    mend();
    EXPECT_TRUE(printer.end_job());
    EXPECT_FALSE(printer.job_open());
    EXPECT_EQ(spool(), "screen 1\r\nscreen 2\f\r");
    EXPECT_EQ(runs(), "run\nrun\nrun\n");
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(runs(), "run\nrun\nrun\n") << "a delivered job is not sent again";
}

TEST_F(FailingCommandTest, ADiscardedJobIsNeitherRunNorPartOfTheNextJob) {
    {
        Printer printer(failing_until_mended(), vectors);
        EXPECT_TRUE(printer.write("given up"));
        EXPECT_FALSE(printer.end_job());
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
    EXPECT_EQ(runs(), "run\nrun\n");
}

TEST_F(PrinterTest, DiscardingAFilesJobClosesItAndKeepsWhatWasWritten) {
    Printer printer(file("prn"), vectors);
    EXPECT_TRUE(printer.write("written"));
    printer.discard_job();
    EXPECT_FALSE(printer.job_open());
    EXPECT_EQ(read_file(dir + "/prn"), "written");
    EXPECT_TRUE(printer.write(" again"));
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(read_file(dir + "/prn"), "written again");
}

TEST_F(PrinterTest, AMissingCommandIsAFaultBeforeAnythingIsWritten) {
    Printer printer(command("no-such-print-command-here -d x"), vectors);
    EXPECT_EQ(printer.status(), printer_status::fault);
    EXPECT_FALSE(printer.write("text"));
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
    testing::internal::CaptureStdout();
    EXPECT_TRUE(printer.end_job());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(out), "x");
}

}  // namespace
}  // namespace pc
