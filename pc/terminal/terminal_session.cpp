// terminal_session.cpp - termios, the alternate screen, and byte I/O with
// the terminal, restored on every way out through signals.h.
#include "pc/terminal/terminal_session.h"

#include "pc/terminal/renderer.h"
#include "pc/terminal/signals.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {
namespace {

// Primary device attributes: every terminal answers it.
constexpr const char* device_attributes_request = "\x1b[c";
// How long a terminal is given to answer it when the program lets the
// terminal go; only a terminal that never answers makes this wait.
constexpr auto answer_patience = std::chrono::milliseconds(1000);

}  // namespace

TerminalSession::TerminalSession(int in, int out) : in_(in), out_(out) {
    have_saved_ = tcgetattr(in_, &saved_) == 0;
}

TerminalSession::~TerminalSession() { leave(); }

bool TerminalSession::is_terminal(int in, int out) { return isatty(in) && isatty(out); }

std::string TerminalSession::restore_bytes() const {
    // The keyboard modes belong to the alternate screen (kitty keeps a mode
    // stack per screen): undone there. The cursor and modes after leaving it,
    // so that they hold on the screen the user goes back to.
    std::string bytes = keyboard_restore_;
    bytes += sequences::leave_alternate_screen;
    bytes += sequences::reset_attributes;
    bytes += sequences::default_cursor_shape;
    bytes += sequences::show_cursor;
    bytes += sequences::autowrap_on;
    return bytes;
}

std::string TerminalSession::resume_bytes() const {
    std::string bytes = sequences::enter_alternate_screen;
    bytes += sequences::autowrap_off;
    bytes += sequences::hide_cursor;
    bytes += sequences::reset_attributes;
    bytes += sequences::clear_screen;
    bytes += keyboard_resume_;
    return bytes;
}

void TerminalSession::enter(std::string_view extra) {
    if (entered_) return;
    termios raw{};
    if (have_saved_) {
        raw = saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_, TCSAFLUSH, &raw);
    }
    terminal_signals::install(out_, saved_, restore_bytes());
    terminal_signals::set_resume(have_saved_ ? &raw : nullptr, resume_bytes());
    entered_ = true;
    std::string start = sequences::enter_alternate_screen;
    start += sequences::autowrap_off;
    start += sequences::hide_cursor;
    start += sequences::reset_attributes;
    start += sequences::clear_screen;
    start += extra;
    write(start);
}

void TerminalSession::leave(bool answer_on_its_way) {
    if (!entered_) return;
    entered_ = false;
    if (keyboard_restore_.empty() && answer_on_its_way) {
        // The terminal has not yet answered what was asked at the start:
        // the answer would reach the shell as text.
        discard_input_until_device_attributes();
    } else if (!keyboard_restore_.empty()) {
        // Keys the terminal reported in the program's keyboard mode (kitty's
        // key releases, modifyOtherKeys sequences) may still be on their way,
        // and would reach the shell as text. The modes are undone first and
        // a device attributes request follows: once its answer is in, the
        // terminal has sent everything from before, and it is thrown away.
        write(keyboard_restore_ + device_attributes_request);
        discard_input_until_device_attributes();
        keyboard_restore_.clear();
        terminal_signals::set_restore_bytes(restore_bytes());
    }
    terminal_signals::restore_terminal_now();  // the same bytes and settings a signal would restore
    terminal_signals::uninstall();
}

void TerminalSession::discard_input_until_device_attributes() {
    // The answer is CSI ? digits and semicolons c; only it has that form.
    // Read a byte at a time, so that what the user types after it stays
    // for the shell.
    std::string tail;  // the bytes since the last ESC
    const auto deadline = std::chrono::steady_clock::now() + answer_patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{in_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) return;
        char byte = 0;
        const ssize_t n = ::read(in_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (byte == '\x1b') tail.clear();
        tail += byte;
        if (tail.size() > 2 && tail.compare(0, 3, "\x1b[?") == 0) {
            if (byte == 'c') return;
            if (!std::isdigit(static_cast<unsigned char>(byte)) && byte != ';' && tail.size() > 3) tail.clear();
        } else if (tail.size() >= 3 || (tail.size() == 2 && tail[1] != '[')) {
            tail.clear();
        }
    }
}

void TerminalSession::set_keyboard_restore(std::string keyboard_restore, std::string keyboard_resume) {
    keyboard_restore_ = std::move(keyboard_restore);
    keyboard_resume_ = std::move(keyboard_resume);
    if (entered_) {
        terminal_signals::set_restore_bytes(restore_bytes());
        terminal_signals::set_resume(nullptr, resume_bytes());
    }
}

void TerminalSession::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd p{out_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
            continue;
        }
        if (n <= 0) return;  // the terminal is gone: nothing more to show
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string TerminalSession::read(int timeout_ms) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wake_descriptor(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms);
    if (count == 2 && (fds[1].revents & POLLIN)) terminal_signals::drain_wake();
    std::string bytes;
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && bytes.empty()) gone_ = true;  // readable, yet nothing to read: hung up
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    return bytes;
}

void TerminalSession::size(int& columns, int& rows) const {
    winsize w{};
    if (ioctl(out_, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
        columns = w.ws_col;
        rows = w.ws_row;
    } else {
        columns = 80;
        rows = 25;
    }
}

}  // namespace pc
