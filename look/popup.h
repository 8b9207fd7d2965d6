// popup.h - text windows over the character table: the help text and the
// DOS-key explanation.
#pragma once

#include "look/look_state.h"

namespace look {

// Shows `text` (code page 437) in the table's area until Esc, then puts
// back what was there. While it is open the polling goes on (clock,
// indicators, reports of Print Screen and Ctrl-Break, which open a window
// over this one); other keys are swallowed. Leaves last_scan 0, so that
// the closing Esc counts as no key. At max_popup_depth open windows it
// opens none.
void show_popup(LookState& look, const char* text);

}  // namespace look
