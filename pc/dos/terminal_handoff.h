// terminal_handoff.h - lending the terminal to a child program.
//
// A DOS program started with EXEC runs on the same screen and keyboard as
// its parent. Here the parent holds the terminal in raw mode, on the
// alternate screen, with keyboard modes of its own (kitty flags,
// modifyOtherKeys); before a child starts, the terminal must be as the
// user had it, and afterwards the parent must take it back and redraw,
// since the child drew over everything. The terminal session implements
// this interface; the DOS exec service (child_program.h) calls it around
// the child's run. An interface only: no state, no I/O here.
#pragma once

namespace pc {

class TerminalHandoff {
public:
    virtual ~TerminalHandoff() = default;

    // Give the terminal up: undo the keyboard modes (the decoder's
    // leave_sequence), leave the alternate screen, restore the terminal
    // settings found at start, show the cursor. Output still buffered is
    // written first.
    virtual void lend_terminal() = 0;

    // Take it back after the child ended: raw mode, alternate screen, the
    // keyboard modes again (reenter_sequence), forget half-read input, and
    // repaint the whole screen from the screen model.
    virtual void take_terminal_back() = 0;
};

}  // namespace pc
