// signals.h - signals while a program has the terminal.
//
// Every way out must give the terminal back: SIGTERM, SIGHUP, SIGQUIT and
// SIGINT (when the program has not hooked Ctrl-Break), and the crash
// signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Their handler writes
// the restore bytes the session keeps here, puts the terminal settings
// back (both async-signal-safe), reinstalls the handler that was there
// before and raises the signal again, so the process ends as it would have.
// SIGINT while INT 23h is hooked only marks a Ctrl-Break for the machine's
// next keyboard call; SIGWINCH marks a resize. Both wake a wait through a
// pipe. One terminal at a time.
#pragma once

#include <string_view>
#include <termios.h>

namespace pc::terminal_signals {

// Installs the handlers. `tty` is the terminal's descriptor, `saved` its
// settings to put back, `restore` the bytes that undo what the session did.
void install(int tty, const termios& saved, std::string_view restore);
// Replaces the restore bytes (the keyboard mode changes after start-up).
void set_restore_bytes(std::string_view restore);
// Puts the previous handlers back; the terminal is no longer ours.
void uninstall();

// The restore itself, as the handlers do it: for atexit and for errors.
// Safe to call more than once; does nothing when not installed.
void restore_terminal_now();

// Whether SIGINT should be a Ctrl-Break (true) or end the program.
void set_break_hooked_query(bool (*query)());

// Taken by the session's wait: true once per resize / SIGINT-as-break.
bool take_resize();
bool take_break();
// Readable after any of the signals above; the session drains it.
int wake_descriptor();
void drain_wake();

}  // namespace pc::terminal_signals
