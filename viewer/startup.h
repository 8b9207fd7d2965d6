// startup.h - a viewer's run from start to end: the display test and the
// frame colours, the title box, the introduction (examples), opening the
// page file, page "000", closing, and leaving the screen as a command line
// expects it.
#pragma once

#include "viewer/viewer_config.h"

#include <string>

namespace viewer {

// Runs the viewer on the running machine. `program_path` is the running
// executable, beside which the page file and the other programs are found.
// Returns the program's exit status.
int run_viewer(const ViewerConfig& config, const std::string& program_path);

}  // namespace viewer
