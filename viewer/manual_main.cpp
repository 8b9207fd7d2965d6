// manual_main.cpp - the manual: the toolbox's manual pages, shown in the
// terminal by the page viewer. The command line holds only --help and
// --version; anything else that is not an option is not read.
#include "cmdline/standard_options.h"
#include "pc/dos/child_program.h"
#include "pc/terminal/terminal.h"
#include "viewer/startup.h"

namespace {

constexpr cmdline::ProgramText manual_text{
    "manual",
    "Usage: manual [OPTION]\n"
    "Shows the Orvanel Toolbox manual on an 80 x 25 PC text screen in the terminal.\n"
    "\n"
    "  digits         choose an option of the page\n"
    "  PgDn, PgUp     the next and the previous screen of the page\n"
    "  Esc            back to the page that offered this one; on the first page, quit\n"
    "  P              print the screen\n"
    "\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The manual is the page file manualp.fil: the one in the current directory,\n"
    "else the one beside the program or in share/orvanel of its installation.\n"
    "ORVANEL_PRINTER names the printer, ORVANEL_VIDEO_MODE the video mode,\n"
    "NO_COLOR turns the colours off; see manual(1).\n",
    true};

}  // namespace

int main(int argc, char** argv) {
    const cmdline::StandardOptions options = cmdline::read_standard_options(argc, argv, manual_text);
    if (options.exit_status) return *options.exit_status;
    return pc::run_in_terminal([] { return viewer::run_viewer(viewer::manual_config, pc::own_executable_path()); });
}
