// main.cpp - rekey FILE: changes the keys of a keyed file, in the terminal
// it was started from. The first operand names the file; without one the
// program asks for it. Later operands are ignored. --help and --version are
// answered, and an unknown option refused, before the terminal is taken.
#include <unistd.h>

#include <climits>

#include "cmdline/standard_options.h"
#include "kfcopy/removed_on_signal.h"
#include "pc/terminal/signals.h"
#include "pc/terminal/terminal.h"
#include "rekey.h"

namespace {

// A copy ended by a signal says which unfinished file it removed, once the
// terminal is given back, so that the line stays on the screen the user
// returns to (called from the signal handler).
void tell_removal(int signal_number, const char* file, bool lock_removed, bool file_removed) {
    pc::terminal_signals::restore_terminal_now();
    char line[2 * PATH_MAX + 128];
    const size_t length =
        kfcopy::removal_message(line, sizeof line, "rekey", signal_number, file, lock_removed, file_removed);
    if (write(STDERR_FILENO, line, length) < 0) return;  // nowhere else to say it
}

constexpr cmdline::ProgramText rekey_text{
    "rekey",
    "Usage: rekey [OPTION] [FILE]\n"
    "Gives the keyed file FILE a new set of keys, in the terminal.\n"
    "\n"
    "rekey shows each key of FILE and asks whether it stays, lets you add keys\n"
    "part by part, builds a new file under the new keys beside the old one,\n"
    "copies every live record into it (showing each record that a new key\n"
    "refuses as a duplicate) and offers to put it in the old file's place,\n"
    "keeping the old one as a backup with the extension .bak. A FILE whose name\n"
    "has no dot gets the extension .fil; without FILE, rekey asks for it.\n"
    "A copy that cannot be written whole (a full disk) is deleted, and the old\n"
    "file and its backup stay as they were.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of the options: a FILE named \"-x\" follows\n"
    "\n"
    "Exit status: 0 when the file was replaced or left as you chose, 1 when\n"
    "something failed, 2 for an option that is not understood.\n"
    "kfutil rebuild --keys makes the same copy without the dialogue; see rekey(1).\n",
    true};

}  // namespace

int main(int argc, char** argv) {
    const cmdline::StandardOptions options = cmdline::read_standard_options(argc, argv, rekey_text);
    if (options.exit_status) return *options.exit_status;
    const std::string name = options.operands.empty() ? std::string() : options.operands.front();
    const char* argument = options.operands.empty() ? nullptr : name.c_str();
    kfcopy::set_removal_teller(tell_removal);
    return pc::run_in_terminal([argument] { return rekey::run_rekey(argument); });
}
