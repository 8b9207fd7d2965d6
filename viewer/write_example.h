// write_example.h - <P> in examples: the example on display, printed or
// written to SAMPLEnn.PAS in the current directory.
#pragma once

#include "viewer/viewer.h"

#include <string>

namespace viewer {

// The file an example is written to: "SAMPLE%02d.PAS" of its page number.
std::string example_file_name(int page);

// Asks print or write (<Esc>: neither), then prints every screen of the
// example from its first, or writes their texts to the example file. The
// caller leaves the page afterwards.
void output_example(Viewer& v);

}  // namespace viewer
