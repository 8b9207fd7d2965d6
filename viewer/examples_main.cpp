// examples_main.cpp - the examples: Pascal programs that use the toolbox,
// shown in the terminal by the page viewer, printed or written out.
#include "pc/dos/child_program.h"
#include "pc/terminal/terminal.h"
#include "viewer/startup.h"

int main() {
    return pc::run_in_terminal([] { return viewer::run_viewer(viewer::examples_config, pc::own_executable_path()); });
}
