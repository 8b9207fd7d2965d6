// terminal.h - running a program of the PC layer in the terminal it was
// started from.
//
// run_in_terminal takes the terminal (raw input, the alternate screen, the
// kitty keyboard protocol where the terminal speaks it), starts a machine
// on it, runs the program body and gives the terminal back as it found it:
// on return, on end_program, on an exception, and on SIGINT, SIGTERM,
// SIGHUP or a crash signal (as far as a signal handler can). When standard
// input or output is not a terminal it prints a message and returns 1.
#pragma once

#include "pc/machine.h"

#include <functional>

namespace pc {

// Returns the program's exit status (its result, or what it gave end_program).
int run_in_terminal(const std::function<int()>& program,
                    MachineOptions options = MachineOptions::from_environment());

}  // namespace pc
