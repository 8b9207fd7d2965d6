// interrupt_vectors.h - the interrupt vectors a DOS program may hook.
//
// A program saves a vector (DOS function 35h), installs its own handler
// (25h) and puts the saved one back before it ends. Four vectors matter to
// our programs:
//   05h  Print Screen: the BIOS keyboard calls it for the Print Screen key.
//   1Bh  Ctrl-Break (BIOS): called for the Ctrl+Break key; its DOS handler,
//        the default, passes the break on to INT 23h.
//   23h  Ctrl-Break (DOS): called through 1Bh, and for SIGINT, which the
//        terminal session forwards with raise_ctrl_break(). Its default ends
//        the program, as DOS does.
//   24h  critical error: called when a device (the printer) fails; the
//        handler answers what the failing call does next.
// Handlers are called synchronously, from the call that raises them (there
// are no threads): like interrupt handlers they should only set flags that
// the program's main loop reads. This object does no I/O.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

using InterruptHandler = void (*)();

namespace vector {
inline constexpr std::uint8_t print_screen = 0x05;
inline constexpr std::uint8_t bios_break = 0x1B;
inline constexpr std::uint8_t ctrl_break = 0x23;
}  // namespace vector

// What a critical-error handler answers (AL on return from INT 24h).
enum class CriticalErrorAction : std::uint8_t {
    ignore = 0,  // the call goes on as if it had worked (the data is lost)
    retry = 1,   // the call tries the operation again
    abort = 2,   // the program ends (DOS ends it with the Ctrl-Break path)
    fail = 3,    // the call returns an error to the program
};

// DOS's error codes for device errors (low byte of DI in INT 24h).
namespace critical_error {
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical_error

struct CriticalError {
    std::uint8_t code = critical_error::general_failure;
    bool writing = true;
    const char* device = "PRN";  // the character device that failed
    int os_error = 0;            // the errno behind it, for diagnostics
};

using CriticalErrorHandler = CriticalErrorAction (*)(const CriticalError&);

class InterruptVectors {
public:
    // Vectors 05h, 1Bh and 23h. A null handler means the default: 05h does
    // nothing (there is no screen to print from here), 1Bh raises 23h, 23h
    // runs the break action below. Other numbers are kept and raised too.
    // (INT 24h has a handler of another kind: its own pair below.)
    InterruptHandler get_vector(std::uint8_t number) const;
    void set_vector(std::uint8_t number, InterruptHandler handler);
    // Call the handler of a vector now (or its default).
    void raise(std::uint8_t number);

    // INT 23h from outside the keyboard: SIGINT, forwarded by the terminal
    // session from its main loop (never from the signal handler itself).
    void raise_ctrl_break() { raise(vector::ctrl_break); }

    // What the default INT 23h does: end the program. The machine sets an
    // action that restores the terminal before it exits; without one the
    // process exits with status 130 (as for SIGINT) through std::exit.
    void set_default_break_action(std::function<void()> action);

    // INT 24h. With no handler installed the failing call fails (DOS would
    // ask "Abort, Retry, Ignore, Fail?"; a program that wants to ask
    // installs a handler that does).
    CriticalErrorHandler get_critical_error_handler() const { return critical_error_handler_; }
    void set_critical_error_handler(CriticalErrorHandler handler) { critical_error_handler_ = handler; }
    // Ask the handler; `abort` runs the default break action and, if that
    // returns, is answered as `fail`.
    CriticalErrorAction raise_critical_error(const CriticalError& error);

private:
    static constexpr int vector_count = 256;
    InterruptHandler handlers_[vector_count] = {};
    std::function<void()> default_break_action_;
    CriticalErrorHandler critical_error_handler_ = nullptr;
};

}  // namespace pc
