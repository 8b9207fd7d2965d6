// key_display.h - showing the key just read in the key frame.
#pragma once

#include "look/look_state.h"

namespace look {

// The name of look.last_scan in the key-name field, the scan code,
// character code and glyph in the values row, then the key goes on to the
// character table.
void show_key(LookState& look);

}  // namespace look
