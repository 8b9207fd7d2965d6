// main.cpp - look in the terminal it was started from. The command line is
// not read: `manual` starts look with the argument MANUAL, which changes
// nothing.
#include "look/look_program.h"
#include "pc/terminal/terminal.h"

int main() { return pc::run_in_terminal(look::run_look); }
