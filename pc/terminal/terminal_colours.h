// terminal_colours.h - how the PC's 16 colours are named to a terminal.
//
// A terminal that says it has 24-bit colour gets the PC palette's own RGB
// values (pc/palette.h, the table the web manual draws with too); one with
// 256 colours the nearest colours of its 6 x 6 x 6 cube and grey ramp; any
// other the 16 ANSI colours, which each terminal shows in its own palette;
// and with NO_COLOR none at all (the renderer then uses reverse and bold).
#pragma once

#include <functional>
#include <string>

namespace pc {

enum class ColourMode { none, ansi16, cube256, truecolor };

// The mode for an environment: `lookup` returns a variable's value or
// nullptr. ORVANEL_COLOURS (16, 256, 24bit) decides where set; then
// NO_COLOR (set and not empty) means none; COLORTERM truecolor or 24bit,
// or xterm itself (XTERM_VERSION with a TERM of xterm's), means truecolor;
// a TERM naming 256 colours cube256; anything else ansi16.
ColourMode colour_mode_from(const std::function<const char*(const char*)>& lookup);

// The ANSI colour number (0-7) of a PC colour's dark half (PC blue 1 is ANSI 4).
int ansi_colour(int pc_colour);

// The 256-colour palette index nearest to a PC colour (16-255: the cube and
// the grey ramp, whose values are fixed, never the 16 the terminal sets).
int cube_colour(int pc_colour);

// The SGR parameters ";fg;bg" (with the leading semicolons) for text and
// background PC colours in a mode with colours.
std::string sgr_colours(ColourMode mode, int text, int background);

// How bright a PC colour looks (0-255, from its palette RGB weighted as the
// eye sees it): used to tell light from dark when there are no colours.
int perceived_brightness(int pc_colour);

}  // namespace pc
