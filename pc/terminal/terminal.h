// terminal.h - running a program of the PC layer in the terminal it was
// started from.
//
// run_in_terminal takes the terminal (raw input, the alternate screen, the
// kitty keyboard protocol where the terminal speaks it), starts a machine
// on it, runs the program body and gives the terminal back as it found it:
// on return, on end_program, on an exception, and on SIGINT, SIGTERM,
// SIGHUP or a crash signal (as far as a signal handler can). When standard
// input or output is not a terminal, or the terminal cannot be drawn on (a
// locale without UTF-8, TERM=dumb: terminal_profile.h), it prints a
// one-line message and returns 1 before drawing anything.
//
// TerminalMachine is the same frame without the body: the terminal is taken
// when it is made and given back when it goes, for a program that decides
// itself when it runs on the PC screen (a C or Pascal program through the
// console library).
#pragma once

#include "pc/machine.h"

#include <functional>
#include <memory>

namespace pc {

// Returns the program's exit status (its result, or what it gave end_program).
int run_in_terminal(const std::function<int()>& program,
                    MachineOptions options = MachineOptions::from_environment());

// True when standard input and standard output are both the terminal.
bool standard_streams_are_terminal();

// The terminal on standard input and output taken, and a machine running on
// it, for the lifetime of this object; the destructor shows the screen a
// last time and gives the terminal back as it was found (as do exit() and
// the signals run_in_terminal names, meanwhile). Needs
// standard_streams_are_terminal(); one at a time, and never while another
// machine runs. A ProgramExit thrown by the machine (Ctrl-Break, a hang-up)
// is for the owner to catch.
class TerminalMachine {
public:
    explicit TerminalMachine(MachineOptions options = MachineOptions::from_environment());
    ~TerminalMachine();
    TerminalMachine(const TerminalMachine&) = delete;
    TerminalMachine& operator=(const TerminalMachine&) = delete;

    Machine& machine() { return *machine_; }

private:
    std::unique_ptr<Machine> machine_;
};

}  // namespace pc
