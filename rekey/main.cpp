// main.cpp - rekey FILE: changes the keys of a keyed file, in the terminal
// it was started from. The first argument names the file; without one the
// program asks for it. Later arguments are ignored. --help and --version
// are answered before the terminal is taken.
#include <cstdio>

#include "command_line.h"
#include "pc/terminal/terminal.h"
#include "rekey.h"

int main(int argc, char** argv) {
    const rekey::CommandLine line = rekey::read_command_line(argc, argv);
    if (line.action != rekey::CommandLine::Action::run) return rekey::answer_command_line(line, stdout, stderr);
    const char* name = line.file;
    return pc::run_in_terminal([name] { return rekey::run_rekey(name); });
}
