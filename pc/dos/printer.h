// printer.h - the DOS printer device PRN and its BIOS status (INT 17h).
//
// PRN is a setting: the environment variable ORVANEL_PRINTER names where
// printed bytes go.
//   ORVANEL_PRINTER=/path/file    bytes are appended to that file (or
//                                 written to that device or FIFO);
//   ORVANEL_PRINTER='|command'    each print job is piped, whole, into the
//                                 command, run by /bin/sh (for example
//                                 '|lp -d PDF');
//   unset or empty                the system's `lp` when it is on the PATH,
//                                 otherwise the file printout.txt in the
//                                 current directory, opened without
//                                 following a symbolic link (a link planted
//                                 there must not send pages into another
//                                 file; a path the user set is followed).
//                                 When lp fails because it has no printer
//                                 to print on (`lpstat -d` names none), the
//                                 job goes to printout.txt instead, from
//                                 then on, and notice() says so once.
// The setting is the user's own, like a pager or editor setting: the
// command runs with the user's rights and nothing from a document reaches
// it but the bytes on its standard input.
//
// Programs write "\r\n" and form feeds themselves; what reaches the
// destination is converted to UTF-8 text with LF line ends, or passed
// unchanged, as ORVANEL_PRINTER_ENCODING says (print_encoding.h). A print job runs from the first write to end_job(),
// which programs call after each print action (a screen, a whole document);
// destroying the Printer ends an open job too. A file gets the bytes as
// they are written; a command gets the whole job on its standard input
// when the job ends, so a spooler such as lp makes one print job of it.
//
// A failure to write, to start the command, or a command that fails raises
// the critical error (INT 24h) through the InterruptVectors; the handler's
// answer decides: retry tries again (for a command, the whole job),
// ignore drops the bytes and reports success, fail reports failure to the
// caller, abort ends the program.
//
// A command's job that could not be delivered is kept, whole, until a later
// end_job() delivers it or the program gives it up with discard_job(): a
// program that offers the user a retry calls end_job() again, and the job
// goes to the command once, complete. Bytes written before then join the
// kept job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pc/dos/interrupt_vectors.h"
#include "pc/dos/print_encoding.h"

#include <functional>

namespace pc {

inline constexpr const char* printer_setting_variable = "ORVANEL_PRINTER";
inline constexpr const char* default_printer_file = "printout.txt";

// Status byte of INT 17h function 02h. A program masks it with 0B9h and
// looks for ready (90h: not busy and selected).
namespace printer_status {
inline constexpr std::uint8_t not_busy = 0x80;
inline constexpr std::uint8_t acknowledge = 0x40;
inline constexpr std::uint8_t out_of_paper = 0x20;
inline constexpr std::uint8_t selected = 0x10;
inline constexpr std::uint8_t io_error = 0x08;
inline constexpr std::uint8_t time_out = 0x01;

inline constexpr std::uint8_t ready = not_busy | selected;  // can take bytes now
inline constexpr std::uint8_t busy = selected;              // a device that cannot take bytes yet
inline constexpr std::uint8_t fault = not_busy | io_error;  // cannot be written at all
}  // namespace printer_status

struct PrinterDestination {
    enum class Kind : std::uint8_t { file, command };
    Kind kind = Kind::file;
    std::string target;  // the file's path, or the shell command
    PrinterEncoding encoding = PrinterEncoding::utf8;
    bool follow_symlink = true;  // false: a file that is a symbolic link is refused
    // The default lp: a shell command whose standard output begins "no
    // system default destination" when there is nothing to print on; then
    // a failed job goes to the file default_printer_file. Empty: no fallback.
    std::string no_destination_query = {};
    friend bool operator==(const PrinterDestination&, const PrinterDestination&) = default;
};

// The destination a setting names (nullptr or "" for unset); `lp_available`
// says whether the default may use lp.
PrinterDestination printer_destination_from_setting(const char* setting, bool lp_available);
// The destination ORVANEL_PRINTER names on this system now, in the
// encoding ORVANEL_PRINTER_ENCODING names.
PrinterDestination printer_destination_from_environment();

class Printer {
public:
    // `vectors` supplies the critical-error handler; it must outlive this.
    Printer(PrinterDestination destination, InterruptVectors& vectors);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // INT 17h 02h for printer 0, from the destination's real state: ready
    // when the file can be appended to (or created) or the command exists;
    // busy when a device or FIFO cannot take bytes at this moment; fault
    // when it cannot be written (no such directory, not writable, a FIFO
    // nobody reads, no such command).
    std::uint8_t status();

    // Write to the printer stream. True when the bytes were taken (or the
    // critical-error handler answered ignore), false when it answered fail.
    bool write(std::string_view bytes);

    // End the print job: close the file, or run the command with the whole
    // job. False when the job could not be delivered and the handler
    // answered fail; a command's job then stays open, to be delivered by the
    // next end_job() or dropped by discard_job(). Without an open job there
    // is nothing to do: true.
    bool end_job();

    // Give the open job up without delivering it: a command's bytes are
    // dropped and the command is not run; a file is closed (what was
    // written to it is there already). Raises no critical error.
    void discard_job();

    // Called before anything that may keep the program waiting (a command's
    // run, a write to a device or FIFO): the machine shows its screen then,
    // so that a box drawn before printing is on the terminal while it waits.
    void set_before_waiting(std::function<void()> show) { before_waiting_ = std::move(show); }

    bool job_open() const { return job_open_; }
    const PrinterDestination& destination() const { return destination_; }
    // Why the destination failed last, in words for the user: the file and
    // the system's error text, the command's own error output and its exit
    // status, or that no such command exists. Set by every failure and by
    // a status() of fault; empty when nothing failed.
    const std::string& last_failure() const { return last_failure_; }
    // What the user should be told about a job that was delivered, once:
    // that it went to printout.txt because lp has no printer. Empty else.
    std::string take_notice() { return std::exchange(notice_, {}); }

private:
    bool write_to_file(std::string_view bytes);
    bool run_job_command();
    int fall_back_to_file();
    CriticalErrorAction report(std::uint8_t code, int os_error);
    int open_file(bool create);
    void note_file_failure(int error);
    void about_to_wait();

    PrinterDestination destination_;
    InterruptVectors& vectors_;
    bool job_open_ = false;
    int file_fd_ = -1;     // file destination: open while a job runs
    std::string job_;      // command destination: the job's bytes so far
    std::string last_failure_;
    std::string notice_;
    std::function<void()> before_waiting_;
};

}  // namespace pc
