// main.cpp - look in the terminal it was started from. The command line
// holds only --help and --version; other arguments are not read: `manual`
// starts look with the argument MANUAL, which changes nothing.
#include "cmdline/standard_options.h"
#include "look/look_program.h"
#include "pc/terminal/terminal.h"

namespace {

constexpr cmdline::ProgramText look_text{
    "look",
    "Usage: look [OPTION]\n"
    "Shows, for every key combination typed, the BIOS scan code, character code,\n"
    "glyph and name a program built with the Orvanel Toolbox receives in this\n"
    "terminal, with the Shift, Ctrl and Alt indicators and the lock states.\n"
    "\n"
    "  F1             help\n"
    "  Esc            asks \"All done? [Y/N]\"; Y quits\n"
    "\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Terminals that speak the kitty keyboard protocol show modifiers pressed\n"
    "alone, their sides, releases and lock states; see look(1).\n",
    true};

}  // namespace

int main(int argc, char** argv) {
    const cmdline::StandardOptions options = cmdline::read_standard_options(argc, argv, look_text);
    if (options.exit_status) return *options.exit_status;
    return pc::run_in_terminal(look::run_look);
}
