// command_line.h - what rekey's command line asks for, read before the
// terminal is taken: --help and --version are answered on standard output
// with or without a terminal, an unknown option is an error that names it,
// and the first other argument names the keyed file (later ones are
// ignored, as they always were). "--" ends the options, so that a file
// whose name starts with "-" can be named.
#pragma once

#include <cstdio>
#include <string>

namespace rekey {

struct CommandLine {
    enum class Action { run, help, version, bad_option };
    Action action = Action::run;
    const char* file = nullptr;  // the keyed file, or none: then it is asked for
    std::string bad_option;      // the option not understood
};

CommandLine read_command_line(int argc, char** argv);

// Answers a command line that does not run the program: the help or the
// version on `out`, an unknown option on `err`. Returns the exit status: 0,
// or 2 for an unknown option.
int answer_command_line(const CommandLine& line, std::FILE* out, std::FILE* err);

}  // namespace rekey
