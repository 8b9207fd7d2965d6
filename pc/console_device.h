// console_device.h - the DOS console device CON: the programs' standard
// output stream and the unechoed console read.
//
// Output is teletype output at the hardware cursor, which the text windows
// keep where their output stopped: each byte is written over the character
// at the cursor, keeping that cell's attribute (a PC teletype writes no
// colours); it wraps at column 80 and scrolls the whole screen at row 25.
// Bell rings, backspace moves one column back (not past column 1), carriage
// return goes to column 1, line feed down one row. The stream is a text
// stream, as a C program's standard output is: "\n" is sent as CR LF.
// Output is unbuffered: flush() only makes sure the screen is shown.
//
// Input reads keys through the machine's BIOS keyboard, without echo: a key
// that has no character (a function key, an arrow) comes as 0 and then, on
// the next read, its scan code.
#pragma once

#include "pc/screen.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace pc {

class ConsoleDevice {
public:
    // `bell` rings the bell, `show` shows the screen now, `read_key` waits for
    // a key and returns it as INT 16h function 00h does (AH scan, AL char),
    // `key_waiting` tells whether one is there without waiting.
    struct Services {
        std::function<void()> bell;
        std::function<void()> show;
        std::function<std::uint16_t()> read_key;
        std::function<bool()> key_waiting;
    };
    ConsoleDevice(Screen& screen, Services services);

    void write(std::string_view bytes);
    void put(char ch) { write(std::string_view(&ch, 1)); }
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();

    // One byte of console input without echo (DOS function 07h).
    std::uint8_t read_char();
    // True when read_char() would not wait (a byte is pending or a key is waiting).
    bool char_waiting();

private:
    void teletype(std::uint8_t byte);

    Screen& screen_;
    Services services_;
    int pending_scan_ = -1;  // second byte of an extended key, or -1
};

}  // namespace pc
