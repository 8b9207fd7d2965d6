// printer.cpp - PRN: a file or a command, its status, jobs and failures.
#include "pc/dos/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pc/dos/spawn_process.h"

namespace pc {
namespace {

// The program a shell command starts with, when it can be told without a
// shell: the first word, if it holds nothing the shell would expand.
std::string first_command_word(std::string_view command) {
    std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    std::size_t end = command.find_first_of(" \t;|&<>()", start);
    std::string word(command.substr(start, end == std::string_view::npos ? end : end - start));
    if (word.find_first_of("$`'\"\\*?[~=") != std::string::npos) return "?";  // leave it to the shell
    return word;
}

bool command_available(const std::string& command) {
    std::string word = first_command_word(command);
    if (word == "?") return true;
    return !process::find_executable(word).empty();
}

std::string parent_directory(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Status of an open descriptor: a regular file always takes bytes; a
// device or FIFO may not, at the moment.
std::uint8_t descriptor_status(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return printer_status::fault;
    if (S_ISREG(st.st_mode)) return printer_status::ready;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return printer_status::fault;
    return (p.revents & POLLOUT) ? printer_status::ready : printer_status::busy;
}

// Opens the destination file for appending without waiting for a FIFO's
// reader (a FIFO nobody reads fails with ENXIO: a printer that is off).
int open_destination(const PrinterDestination& destination, bool create) {
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
    if (!destination.follow_symlink) flags |= O_NOFOLLOW;
    return open(destination.target.c_str(), flags, 0666);
}

// The exit status of a shell command in words.
std::string ending_of(int exit_status) {
    if (exit_status > 128) return "ended by signal " + std::to_string(exit_status - 128);
    return "exit status " + std::to_string(exit_status);
}

// A command's error output as one line for the screen: its lines joined.
std::string one_line(const std::string& text) {
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        while (!part.empty() && (part.back() == '\r' || part.back() == ' ' || part.back() == '\t')) part.pop_back();
        if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
        at = end + 1;
    }
    return line;
}

// write() of all bytes, with SIGPIPE held back: a FIFO whose reader has
// gone gives EPIPE here instead of ending the program.
bool write_all(int fd, std::string_view bytes, std::size_t& done, int& error) {
    sigset_t pipe_only, old_mask;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool pipe_was_pending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, -1};
            poll(&p, 1, -1);  // a slow device: wait for it, as DOS would
            continue;
        }
        error = n < 0 ? errno : EIO;
        ok = false;
        break;
    }
    if (!ok && error == EPIPE && !pipe_was_pending) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok;
}

std::string read_all(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

PrinterDestination printer_destination_from_setting(const char* setting, bool lp_available) {
    // The default file is where the program happens to run, not a place the
    // user chose: a symbolic link found there is not followed.
    std::string_view value = setting != nullptr ? setting : "";
    if (!value.empty() && value.front() == '|') {
        value.remove_prefix(1);
        std::size_t start = value.find_first_not_of(" \t");
        if (start != std::string_view::npos) return {PrinterDestination::Kind::command, std::string(value.substr(start))};
        value = {};
    }
    if (!value.empty()) return {PrinterDestination::Kind::file, std::string(value)};
    if (lp_available) {
        PrinterDestination lp{PrinterDestination::Kind::command, "lp"};
        lp.no_destination_query = "LC_ALL=C lpstat -d 2>/dev/null";
        return lp;
    }
    PrinterDestination here{PrinterDestination::Kind::file, default_printer_file};
    here.follow_symlink = false;
    return here;
}

PrinterDestination printer_destination_from_environment() {
    PrinterDestination destination = printer_destination_from_setting(
        std::getenv(printer_setting_variable), !process::find_executable("lp").empty());
    destination.encoding = printer_encoding_from_setting(std::getenv(printer_encoding_variable));
    return destination;
}

Printer::Printer(PrinterDestination destination, InterruptVectors& vectors)
    : destination_(std::move(destination)), vectors_(vectors) {}

Printer::~Printer() { end_job(); }

std::uint8_t Printer::status() {
    last_failure_.clear();
    if (destination_.kind == PrinterDestination::Kind::command) {
        if (command_available(destination_.target)) return printer_status::ready;
        last_failure_ = "no such command: " + first_command_word(destination_.target);
        return printer_status::fault;
    }
    const auto described = [this](std::uint8_t status) {
        if (status == printer_status::busy) last_failure_ = destination_.target + ": busy, takes no bytes now";
        if (status == printer_status::fault) last_failure_ = destination_.target + ": nobody reads it";
        return status;
    };
    if (file_fd_ >= 0) return described(descriptor_status(file_fd_));
    int fd = open_file(false);
    if (fd >= 0) {
        std::uint8_t status = descriptor_status(fd);
        close(fd);
        return described(status);
    }
    int error = errno;
    if (error == ENOENT) {
        // Not there yet: it will be created if its directory takes files.
        std::string dir = parent_directory(destination_.target);
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0)
            return printer_status::ready;
    }
    note_file_failure(error);
    return printer_status::fault;
}

int Printer::open_file(bool create) {
    if (destination_.kind == PrinterDestination::Kind::file && !destination_.follow_symlink) {
        // O_NOFOLLOW says ELOOP for a link; say what it is instead.
        struct stat st {};
        if (lstat(destination_.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
    }
    return open_destination(destination_, create);
}

void Printer::note_file_failure(int error) {
    if (error == ELOOP && !destination_.follow_symlink)
        last_failure_ = destination_.target + ": a symbolic link; not followed for the default printer file";
    else if (error == ENXIO)
        last_failure_ = destination_.target + ": nobody reads it";
    else
        last_failure_ = destination_.target + ": " + std::strerror(error);
}

void Printer::about_to_wait() {
    if (before_waiting_) before_waiting_();
}

CriticalErrorAction Printer::report(std::uint8_t code, int os_error) {
    CriticalError error;
    error.code = code;
    error.writing = true;
    error.device = "PRN";
    error.os_error = os_error;
    return vectors_.raise_critical_error(error);
}

bool Printer::write_to_file(std::string_view bytes) {
    std::size_t done = 0;
    while (true) {
        int error = 0;
        if (file_fd_ < 0) {
            file_fd_ = open_file(true);
            if (file_fd_ < 0) error = errno;
        }
        // A device or FIFO may make the write wait.
        if (file_fd_ >= 0 && descriptor_status(file_fd_) != printer_status::ready) about_to_wait();
        if (file_fd_ >= 0 && write_all(file_fd_, bytes, done, error)) return true;
        note_file_failure(error);
        std::uint8_t code = file_fd_ < 0 ? critical_error::not_ready : critical_error::write_fault;
        switch (report(code, error)) {
            case CriticalErrorAction::retry: continue;  // the bytes not yet written, again
            case CriticalErrorAction::ignore: return true;
            default: return false;
        }
    }
}

bool Printer::write(std::string_view program_bytes) {
    last_failure_.clear();
    const std::string converted = printer_bytes(program_bytes, destination_.encoding);
    const std::string_view bytes = converted;
    if (destination_.kind == PrinterDestination::Kind::file) {
        job_open_ = true;
        return write_to_file(bytes);
    }
    while (!command_available(destination_.target)) {
        last_failure_ = "no such command: " + first_command_word(destination_.target);
        switch (report(critical_error::not_ready, 0)) {
            case CriticalErrorAction::retry: continue;
            case CriticalErrorAction::ignore: return true;
            default: return false;
        }
    }
    job_open_ = true;
    job_.append(bytes);
    return true;
}

bool Printer::run_job_command() {
    int input = memfd_create("print-job", MFD_CLOEXEC);
    int errors = memfd_create("print-job-errors", MFD_CLOEXEC);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    bool ok = false;
    std::size_t done = 0;
    int error = 0;
    if (input < 0 || errors < 0 || nowhere < 0) {
        last_failure_ = std::string("cannot hold the print job: ") + std::strerror(errno);
    } else if (!write_all(input, job_, done, error)) {
        last_failure_ = std::string("cannot hold the print job: ") + std::strerror(error);
    } else {
        lseek(input, 0, SEEK_SET);
        process::SpawnSetup setup;
        setup.stdin_fd = input;
        setup.stdout_fd = nowhere;  // a spooler's "request id is ..." must not reach the screen
        setup.stderr_fd = errors;
        about_to_wait();
        process::SpawnOutcome outcome =
            process::spawn_and_wait("/bin/sh", {"sh", "-c", destination_.target}, setup);
        if (outcome.start_error != 0) {
            last_failure_ = std::string("cannot start /bin/sh: ") + std::strerror(outcome.start_error);
        } else if (outcome.exit_status != 0) {
            // What the command said, and how it ended.
            const std::string said = one_line(read_all(errors));
            last_failure_ = (said.empty() ? "the print command" : said) + " (" + ending_of(outcome.exit_status) + ")";
        } else {
            ok = true;
        }
    }
    for (int fd : {input, errors, nowhere}) {
        if (fd >= 0) close(fd);
    }
    return ok;
}

// lp with nothing to print on: the job goes to the default file, and so do
// the later ones. -1 when lp has a printer (its failure stands); else 1 when
// the file took the job, 0 when it did not (the file's fault was reported
// through the critical-error handler as for any file).
int Printer::fall_back_to_file() {
    if (destination_.no_destination_query.empty()) return -1;
    int output = memfd_create("print-destination", MFD_CLOEXEC);
    if (output < 0) return -1;
    process::SpawnSetup setup;
    setup.stdout_fd = output;
    const process::SpawnOutcome outcome =
        process::spawn_and_wait("/bin/sh", {"sh", "-c", destination_.no_destination_query}, setup);
    const std::string answer = outcome.start_error == 0 ? read_all(output) : std::string();
    close(output);
    if (answer.rfind("no system default destination", 0) != 0) return -1;
    PrinterDestination file{PrinterDestination::Kind::file, default_printer_file, destination_.encoding};
    file.follow_symlink = false;
    destination_ = file;
    const std::string job = std::exchange(job_, {});
    last_failure_.clear();
    const bool written = write_to_file(job);
    if (file_fd_ >= 0 && close(file_fd_) != 0 && written) {
        const int error = errno;
        file_fd_ = -1;
        note_file_failure(error);
        if (report(critical_error::write_fault, error) != CriticalErrorAction::ignore) return 0;
    }
    file_fd_ = -1;
    if (!written) return 0;
    notice_ = std::string("No printer is set up for lp: printed to ") + default_printer_file + " instead";
    return 1;
}

bool Printer::end_job() {
    if (!job_open_) return true;
    last_failure_.clear();
    bool delivered = true;
    if (destination_.kind == PrinterDestination::Kind::file) {
        if (file_fd_ >= 0 && close(file_fd_) != 0) {
            const int error = errno;
            note_file_failure(error);
            delivered = report(critical_error::write_fault, error) == CriticalErrorAction::ignore;
        }
        file_fd_ = -1;
    } else {
        while (!run_job_command()) {
            if (const int fell_back = fall_back_to_file(); fell_back >= 0) {
                delivered = fell_back == 1;
                break;
            }
            CriticalErrorAction action = report(critical_error::write_fault, 0);
            if (action == CriticalErrorAction::retry) continue;
            if (action != CriticalErrorAction::ignore) return false;  // kept for a retry or a discard
            break;
        }
        job_.clear();
    }
    job_open_ = false;
    return delivered;
}

void Printer::discard_job() {
    if (file_fd_ >= 0) close(file_fd_);
    file_fd_ = -1;
    job_.clear();
    job_open_ = false;
}

}  // namespace pc
