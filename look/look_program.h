// look_program.h - look's program body: start-up, the main loop and the
// question that ends it.
#pragma once

#include "look/look_state.h"

namespace look {

// The whole run on the running machine; returns the exit status (0) once
// the user has answered Y to "All done? [Y/N]".
int run_look();

// INT 16h 05h stores the key word FFFFh; a BIOS with the enhanced functions
// gives it back through 10h within 16 reads (after any keys typed ahead,
// which are consumed).
bool detect_enhanced_keyboard(pc::Machine& m);

// The question box over rows 2-4, columns 2-20; true for Y, false for N.
bool ask_all_done(LookState& look);

}  // namespace look
