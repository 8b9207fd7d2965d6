// console_device.cpp - teletype output at the hardware cursor, and the
// unechoed console read, for the programs' standard streams.
#include "pc/console_device.h"

#include "pc/format.h"

#include <cstdarg>

namespace pc {

ConsoleDevice::ConsoleDevice(Screen& screen, Services services)
    : screen_(screen), services_(std::move(services)) {}

void ConsoleDevice::teletype(std::uint8_t byte) {
    int x = screen_.cursor_column(), y = screen_.cursor_row();
    switch (byte) {
        case '\a':
            if (services_.bell) services_.bell();
            return;
        case '\b':
            if (x > 1) --x;
            break;
        case '\n':
            ++y;
            break;
        case '\r':
            x = 1;
            break;
        default: {
            // A teletype writes the character only: the cell keeps its colours.
            const Cell old = screen_.at(x, y);
            screen_.put(x, y, Cell{byte, old.attribute});
            ++x;
            break;
        }
    }
    if (x > Screen::columns) {
        x = 1;
        ++y;
    }
    if (y > Screen::rows) {
        // The new bottom row takes the colours of the cell the cursor stood on.
        screen_.scroll(Screen::whole, 1, screen_.at(x, Screen::rows).attribute);
        y = Screen::rows;
    }
    screen_.set_cursor(x, y);
}

void ConsoleDevice::write(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') teletype('\r');  // a text stream ends its lines CR LF
        teletype(static_cast<std::uint8_t>(c));
    }
    screen_.output_done();
}

void ConsoleDevice::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write(vformat(format, args));
    va_end(args);
}

void ConsoleDevice::flush() {
    if (services_.show) services_.show();
}

std::uint8_t ConsoleDevice::read_char() {
    if (pending_scan_ >= 0) {
        const auto scan = static_cast<std::uint8_t>(pending_scan_);
        pending_scan_ = -1;
        return scan;
    }
    const std::uint16_t key = services_.read_key();
    const auto ch = static_cast<std::uint8_t>(key & 0xFF);
    if (ch == 0) pending_scan_ = key >> 8;
    return ch;
}

bool ConsoleDevice::char_waiting() { return pending_scan_ >= 0 || (services_.key_waiting && services_.key_waiting()); }

}  // namespace pc
