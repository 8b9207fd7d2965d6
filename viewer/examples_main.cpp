// examples_main.cpp - the examples: Pascal programs that use the toolbox,
// shown in the terminal by the page viewer, printed or written out. The
// command line holds only --help and --version; anything else that is not
// an option is not read.
#include "cmdline/standard_options.h"
#include "pc/dos/child_program.h"
#include "pc/terminal/terminal.h"
#include "viewer/startup.h"

namespace {

constexpr cmdline::ProgramText examples_text{
    "examples",
    "Usage: examples [OPTION]\n"
    "Shows the Orvanel Toolbox's example programs in Pascal on an 80 x 25 PC text\n"
    "screen in the terminal, and prints them or writes them out.\n"
    "\n"
    "  digits         choose an option of the page\n"
    "  PgDn, PgUp     the next and the previous screen of the example\n"
    "  Esc            back to the page that offered this one; on the first page, quit\n"
    "  P              on an example: Y prints it, N writes it to SAMPLEnn.PAS in the\n"
    "                 current directory\n"
    "\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The examples are the page file examples.fil: the one in the current directory,\n"
    "else the one beside the program or in share/orvanel of its installation.\n"
    "ORVANEL_PRINTER names the printer, ORVANEL_VIDEO_MODE the video mode,\n"
    "NO_COLOR turns the colours off; see examples(1).\n",
    true};

}  // namespace

int main(int argc, char** argv) {
    const cmdline::StandardOptions options = cmdline::read_standard_options(argc, argv, examples_text);
    if (options.exit_status) return *options.exit_status;
    return pc::run_in_terminal([] { return viewer::run_viewer(viewer::examples_config, pc::own_executable_path()); });
}
