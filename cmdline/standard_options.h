// standard_options.h - the options every program of the tool set answers
// alike, before it takes the terminal: --help (or -h) and --version print on
// standard output and end the program with status 0; any other argument
// that starts with '-' is refused by name with status 2 ("manual:
// unrecognized option '--frob'" and "Try 'manual --help' for more
// information." on standard error). "--" ends the options; what follows it,
// and every argument not starting with '-' ("-" alone included), is an
// operand, handed back to the program in order.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cmdline {

struct ProgramText {
    const char* name;  // the program's name, as the messages give it
    const char* help;  // the whole --help text, ending with a line end
    // A program that draws on the terminal: its --help ends with
    // terminal_help.
    bool in_terminal = false;
};

// What every program that draws on the terminal says of terminals in its
// --help: the multiplexers' wait after an Esc and its settings, and what
// the screen needs.
extern const char* const terminal_help;

struct StandardOptions {
    // Set when the program is to end at once with this status: an option
    // was answered (0), refused (2), or its answer could not be written (1).
    std::optional<int> exit_status;
    std::vector<std::string> operands;
};

// Reads argv[1..argc-1]. The --version line is "NAME (Orvanel Toolbox)
// VERSION". Answers go to `out`, refusals to `err`; a write to `out` that
// fails (a full disk, a closed pipe) is reported on `err` with the
// system's reason and gives status 1.
StandardOptions read_standard_options(int argc, const char* const* argv, const ProgramText& program,
                                      std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace cmdline
