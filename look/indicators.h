// indicators.h - the live parts of look's screen: the clock, the lock and
// modifier indicators, and the polling pass that keeps them current while
// it waits for a key.
#pragma once

#include "look/look_state.h"

#include <cstdint>

namespace look {

// One pass: the clock, the shift flags and the indicators they drive, then
// a key if one waits (into look.last_char and look.last_scan), then any
// Print Screen or Ctrl-Break reported since the last pass. Returns true
// when no key was read in this pass, false when one was; the caller calls
// it again until it returns false. A key read in the same pass as a
// Print Screen or Break report is dropped.
bool poll_keyboard(LookState& look);

// The time, at row 23, column 4.
void show_clock(LookState& look);

// The CTRL, ALT and SHIFT indicators from the shift flags of the last
// poll; sets live_modifiers.
void show_modifiers(LookState& look);

// One indicator in the five columns from `column`: the label on row 9,
// above it the side held (`side` 0: not told, 1 right, 2 left, 3 both), all
// in `text_colour` on `colour`; blank when not pressed.
void show_modifier(LookState& look, int column, bool pressed, int side, int text_colour, int colour,
                   const char* label);

// The DOS-key explanation shown for Print Screen and Ctrl-Break.
extern const char* const dos_key_text;

}  // namespace look
