// child_program.h - starting a child program and waiting for it (EXEC).
//
// A DOS program names its child as a DOS file, "LOOK.EXE". Here that names
// the sibling executable `look` in the directory of the running program's
// own executable: never the current directory or PATH, so a file planted
// there cannot be run in its place, and the tool set works wherever it is
// installed. The name must be a plain file name (letters, digits, '_' and
// '-', with an optional .EXE or .COM extension); anything else is refused.
//
// The child gets the terminal through a TerminalHandoff, runs with the
// arguments given (argument 0 is the DOS name, as DOS passes it), and the
// parent waits, ignoring SIGINT and SIGQUIT meanwhile (a Ctrl-C in the
// child belongs to the child), then takes the terminal back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/terminal_handoff.h"

namespace pc {

// DOS error codes of a failed EXEC (AX with the carry flag set).
namespace exec_error {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t file_not_found = 0x02;  // no such program
inline constexpr std::uint16_t access_denied = 0x05;   // there, but not executable
inline constexpr std::uint16_t not_enough_memory = 0x08;
inline constexpr std::uint16_t bad_format = 0x0B;      // the name is not a plain program name
}  // namespace exec_error

struct ChildResult {
    std::uint16_t error = exec_error::none;  // not none: the child never ran
    int exit_status = 0;  // the child's exit code, or 128 + signal if a signal ended it
    bool started() const { return error == exec_error::none; }
};

// The executable a DOS program name stands for, beside `own_executable`
// ("LOOK.EXE" beside /opt/orvanel/bin/manual is /opt/orvanel/bin/look);
// empty when the name is not a plain program name.
std::string sibling_program_path(std::string_view dos_name, std::string_view own_executable);

// The running program's own executable (from /proc/self/exe).
std::string own_executable_path();

// Start `dos_name` with `arguments` (argv[1...]) and wait for it to end.
// The terminal is lent only once the program is known to exist, so a
// missing child costs no flicker.
ChildResult run_child_program(std::string_view dos_name, const std::vector<std::string>& arguments,
                              TerminalHandoff& terminal);

// The same for a program at an explicit path (tests, and the form above
// once the name is resolved).
ChildResult run_program_at(const std::string& path, std::string_view argument0,
                           const std::vector<std::string>& arguments, TerminalHandoff& terminal);

}  // namespace pc
