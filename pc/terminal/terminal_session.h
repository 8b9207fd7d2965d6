// terminal_session.h - holding the terminal: its settings, the alternate
// screen, and the raw bytes in and out.
//
// While the session is entered the terminal is raw (no echo, no line
// editing, no signals from keys: Ctrl-C and Ctrl-Z come as keys), on the
// alternate screen, without autowrap, with its own cursor hidden until the
// renderer shows it. leave() and the signal handlers (signals.h) put
// everything back as it was found; leave() also throws away what the
// terminal sent in the program's keyboard mode and nobody read, so that
// none of it reaches the shell. A stop (SIGTSTP) gives the terminal back
// and SIGCONT takes it again. The session knows nothing of screens or
// keys: it moves bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <termios.h>

namespace pc {

class TerminalSession {
public:
    // Takes the terminal on `in` / `out` (both must be terminals; see
    // is_terminal). The keyboard modes to undo are added later with
    // set_keyboard_restore.
    TerminalSession(int in, int out);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    static bool is_terminal(int in, int out);

    // Raw mode, the alternate screen, no autowrap, cursor hidden. `extra`
    // is sent right after (the keyboard decoder's start sequence).
    void enter(std::string_view extra = {});
    // `keyboard_restore` first (the decoder's leave sequence), then colours,
    // cursor, autowrap and the main screen back, and the settings found.
    // `answer_on_its_way`: a device attributes request sent earlier is not
    // answered yet; its answer is waited for and thrown away.
    void leave(bool answer_on_its_way = false);
    bool entered() const { return entered_; }

    // The bytes that undo the keyboard modes, for leave() and for a signal,
    // and those that turn them on again when a stopped program goes on.
    void set_keyboard_restore(std::string keyboard_restore, std::string keyboard_resume = {});

    void write(std::string_view bytes);

    // Waits up to `timeout_ms` (-1: no limit) for input or a signal, then
    // reads what there is. Returns the bytes; empty on timeout or signal.
    std::string read(int timeout_ms);

    // True once the terminal has hung up (reading gives end of file).
    bool gone() const { return gone_; }

    // The terminal's erase character as found (what its Backspace sends),
    // 0 when its settings could not be read.
    std::uint8_t erase_character() const { return have_saved_ ? static_cast<std::uint8_t>(saved_.c_cc[VERASE]) : 0; }

    // The terminal's size in columns and rows (80 x 25 if it does not say).
    void size(int& columns, int& rows) const;

private:
    std::string restore_bytes() const;
    std::string resume_bytes() const;
    void discard_input_until_device_attributes();

    int in_, out_;
    termios saved_{};
    bool have_saved_ = false;
    bool entered_ = false;
    bool gone_ = false;
    std::string keyboard_restore_, keyboard_resume_;
};

}  // namespace pc
