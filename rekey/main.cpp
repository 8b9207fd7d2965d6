// main.cpp - rekey FILE: changes the keys of a keyed file, in the terminal
// it was started from. The first argument names the file; without one the
// program asks for it. Later arguments are ignored.
#include "pc/terminal/terminal.h"
#include "rekey.h"

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : nullptr;
    return pc::run_in_terminal([name] { return rekey::run_rekey(name); });
}
