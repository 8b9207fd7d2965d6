// backend.h - what shows the machine's screen and brings it keys.
//
// A backend is the outside of the PC: the terminal backend draws the screen
// in a terminal and decodes its keyboard; the headless backend keeps both in
// memory for tests. The machine calls it to show the screen, to take input
// and to ring the bell; the backend hands input to the machine's keyboard
// through an InputSink. Nothing here knows which programs run.
#pragma once

#include "pc/dos/dos_clock.h"
#include "pc/dos/terminal_handoff.h"
#include "pc/key_event.h"
#include "pc/screen.h"

#include <cstdint>

namespace pc {

// Where a backend delivers input: the keyboard hardware interrupt of the
// machine (INT 9). A key event goes through the BIOS's translation into
// scan and character codes and the shift flags; a BIOS pair goes straight
// into the type-ahead buffer, as INT 16h function 05h stores one.
class InputSink {
public:
    virtual void key_event(const KeyEvent& event) = 0;
    virtual void bios_key(std::uint8_t scan, std::uint8_t ch) = 0;
    // Ctrl-Break from outside the keyboard (SIGINT): raises INT 23h.
    virtual void ctrl_break() = 0;

protected:
    ~InputSink() = default;
};

// How long the machine is prepared to wait for input.
enum class Wait : std::uint8_t {
    poll,     // the program only looks: take what is there, do not wait
    idle,     // the program polls in a loop and found nothing for a while: a short wait is fine
    for_key,  // the program waits for a key: wait until something arrives
};

class Backend {
public:
    virtual ~Backend() = default;

    // Shows the screen as it stands. Called often; a backend draws only what
    // changed since it last drew.
    virtual void present(const Screen& screen) = 0;

    // Hands the input that has arrived to `sink`, waiting for it as `wait`
    // allows. Returns true when anything was delivered. A for_key wait may
    // return false (a resize, a timer of the decoder); the machine asks again.
    virtual bool pump(Wait wait, InputSink& sink) = 0;

    virtual void beep() = 0;

    // The program is ending: give the outside back as it was found.
    virtual void shutdown() {}

    // How a child program gets the terminal; nullptr where there is none
    // to lend (the machine then runs children through the test's fake).
    virtual TerminalHandoff* handoff() { return nullptr; }

    // Where the DOS clock reads the time: empty for the system clock.
    virtual DosClock::TimeSource time_source() { return {}; }
};

}  // namespace pc
