// launch.h - manual's actions 997 and 998: look and examples started as
// child programs on the same screen, waited for, and the title box drawn
// again after them. A child that cannot be started brings up the
// "CAN'T RUN" box.
#pragma once

#include "viewer/viewer.h"

namespace viewer {

void run_look(Viewer& v);
void run_examples(Viewer& v);

}  // namespace viewer
