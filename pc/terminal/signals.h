// signals.h - signals while a program has the terminal.
//
// Every way out must give the terminal back: SIGTERM, SIGHUP, SIGQUIT and
// SIGINT (when the program has not hooked Ctrl-Break), and the crash
// signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Their handler writes
// the restore bytes the session keeps here, puts the terminal settings
// back (both async-signal-safe), reinstalls the handler that was there
// before and raises the signal again, so the process ends as it would have.
// SIGINT while INT 23h is hooked only marks a Ctrl-Break for the machine's
// next keyboard call; SIGWINCH marks a resize. SIGTSTP gives the terminal
// back (the restore bytes, the settings found) and stops the process; when
// SIGCONT lets it go on, the terminal is taken again (the settings and the
// resume bytes given by set_resume) and a redraw is marked. All three wake
// a wait through a pipe. One terminal at a time.
#pragma once

#include <string_view>
#include <termios.h>

namespace pc::terminal_signals {

// Installs the handlers. `tty` is the terminal's descriptor, `saved` its
// settings to put back, `restore` the bytes that undo what the session did.
void install(int tty, const termios& saved, std::string_view restore);
// Replaces the restore bytes (the keyboard mode changes after start-up).
void set_restore_bytes(std::string_view restore);
// How to take the terminal again after a stop: the raw settings (nullptr:
// keep those given before), and the bytes that bring back the alternate screen and the
// keyboard modes.
void set_resume(const termios* taken, std::string_view resume);
// Puts the previous handlers back; the terminal is no longer ours.
void uninstall();

// The restore itself, as the handlers do it: for atexit and for errors.
// Safe to call more than once; does nothing when not installed.
void restore_terminal_now();

// Whether SIGINT should be a Ctrl-Break (true) or end the program.
void set_break_hooked_query(bool (*query)());

// Taken by the session's wait: true once per resize / SIGINT-as-break.
bool take_resize();
// True once after the process was stopped and continued: the terminal's
// screen is unknown, redraw all of it.
bool take_continued();
// The same question, leaving the answer for take_continued().
bool continued();
bool take_break();
// Readable after any of the signals above; the session drains it.
int wake_descriptor();
void drain_wake();

}  // namespace pc::terminal_signals
