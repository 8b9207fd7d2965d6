// interrupts.h - look's Print Screen (INT 05h) and Ctrl-Break (INT 23h)
// handlers and the flags they set.
//
// While look runs, Print Screen prints nothing and Ctrl-Break ends nothing:
// each handler only sets its flag, and the polling pass reads and clears
// it and tells the user what happened. The flags are the only data the
// handlers share with the rest of the program.
#pragma once

#include "pc/dos/interrupt_vectors.h"

#include <cstdint>

namespace look {

extern volatile std::uint16_t break_flag;
extern volatile std::uint16_t print_screen_flag;

// True when the flag was set; clears it.
bool take_flag(volatile std::uint16_t& flag);

// Installs both handlers for as long as it lives, keeping the vectors it
// found and putting them back when it goes. Both flags start clear.
class DosKeyHandlers {
public:
    explicit DosKeyHandlers(pc::InterruptVectors& vectors);
    ~DosKeyHandlers();
    DosKeyHandlers(const DosKeyHandlers&) = delete;
    DosKeyHandlers& operator=(const DosKeyHandlers&) = delete;

private:
    pc::InterruptVectors& vectors_;
    pc::InterruptHandler previous_break_;
    pc::InterruptHandler previous_print_screen_;
};

}  // namespace look
