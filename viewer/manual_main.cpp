// manual_main.cpp - the manual: the toolbox's manual pages, shown in the
// terminal by the page viewer.
#include "pc/dos/child_program.h"
#include "pc/terminal/terminal.h"
#include "viewer/startup.h"

int main() {
    return pc::run_in_terminal([] { return viewer::run_viewer(viewer::manual_config, pc::own_executable_path()); });
}
