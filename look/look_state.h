// look_state.h - what look keeps for its whole run: the keyboard functions
// chosen at start-up, the key last read, the shift state of the last poll,
// what the indicators show, the character table's selection and the text
// windows open on the right.
//
// One LookState lives in the program body; every part of look (polling,
// indicators, key display, table, text windows) works on it and on the
// machine it names. Only the two interrupt flags live apart
// (interrupts.h), since an interrupt handler has no state handed to it.
#pragma once

#include "pc/dos/dos_clock.h"
#include "pc/machine.h"
#include "pc/text_window.h"

#include <cstdint>

namespace look {

// INT 16h function bases: the standard functions 00h-02h, or the enhanced
// ones 10h-12h of a keyboard that has them.
inline constexpr std::uint8_t standard_functions = 0x00;
inline constexpr std::uint8_t enhanced_functions = 0x10;

// Text windows open over the character table (help, or a Print Screen or
// Ctrl-Break report over it, and so on). A report while this many are open
// still shows in the key frame, but opens no further window: the window on
// top already holds the same text, and held keys could otherwise nest
// windows, and the copies of the area under them, without end.
inline constexpr int max_popup_depth = 8;

struct CharTableState {
    int selected_row = 0;     // 0-9, kept for the whole run
    int selected_column = 0;  // 0-14
    // The Right Alt hint is true only of an enhanced keyboard.
    bool right_alt_hint = true;
};

struct LookState {
    explicit LookState(pc::Machine& m) : machine(m), window(m.window()) {}

    pc::Machine& machine;
    pc::TextWindow& window;

    std::uint8_t key_function_base = standard_functions;
    bool enhanced() const { return key_function_base == enhanced_functions; }

    // The key last read. scan is set to 0 when a text window closes, so
    // that the Esc that closed it counts as no key.
    std::uint8_t last_char = 0;
    std::uint8_t last_scan = 0;
    static constexpr std::uint8_t esc_scan = 1;  // the scan code that closes windows and asks to end
    // The key last read was a character composed with Alt and keypad digits
    // (scan code 0 after Alt was seen held). A character the terminal sent
    // that no key of the keyboard types has scan code 0 as well, with no
    // Alt held: it is no composition.
    bool last_composed = false;
    // Alt has been seen held since the last key was read (the composition
    // ends with Alt's release, so the flags no longer show it by then).
    bool alt_seen = false;

    // INT 16h 02h (AL) and, with the enhanced functions, 12h's AH.
    std::uint8_t shift_flags = 0;
    std::uint8_t extended_shift = 0;
    // Ctrl, Alt and the two Shifts (the low four shift flag bits) at the
    // previous poll.
    std::uint8_t last_modifiers = 0;
    // Set once a modifier changed while waiting for a key: from then on each
    // poll redraws the modifier indicators, so that releases show too.
    bool live_modifiers = false;

    // The lock indicators as last drawn.
    bool num_lock_drawn = false;
    bool caps_lock_drawn = false;
    bool scroll_lock_drawn = false;

    pc::DosDate date;  // read once, at start-up

    // Rows 2-4, columns 2-20 as first drawn: put back after the question
    // box and after DOS has echoed a Ctrl-C mark there.
    pc::SavedArea corner_copy;

    CharTableState table;
    int popup_depth = 0;
};

}  // namespace look
