// keys.cpp - get_key with its push-back, yes_no, and the echo routines.
//
// Keys come from the running machine's BIOS keyboard, function 00h, without
// translation; echo goes to its console device, which writes at the
// hardware cursor and is shown at once.
#include "console/keys.h"

#include "pc/machine.h"

namespace console {

std::int16_t last_scan = 0;
std::uint8_t last_char = 0;
std::uint8_t pending_char = 0;
std::uint8_t pending_scan = 0;

std::uint8_t get_key() {
    if (pending_char != 0 || pending_scan != 0) {
        last_char = pending_char;
        last_scan = pending_scan;
        pending_char = 0;
        pending_scan = 0;
        return last_char;
    }
    const std::uint16_t key = pc::machine().read_key();
    last_scan = static_cast<std::int16_t>(key >> 8);
    last_char = static_cast<std::uint8_t>(key & 0xFF);
    return last_char;
}

std::uint8_t peek_key() {
    get_key();
    pending_char = last_char;
    pending_scan = static_cast<std::uint8_t>(last_scan);
    return last_char;
}

std::int16_t yes_no() {
    for (;;) {
        get_key();
        if (last_scan == scan_y) return 1;
        if (last_scan == scan_n || last_scan == scan_esc) return 0;
    }
}

void echo_char(char ch) {
    auto& console = pc::machine().console();
    console.put(ch);
    console.flush();
}

void echo_separator() { echo_char('/'); }

void echo_rubout() {
    auto& console = pc::machine().console();
    console.write("\b \b");
    console.flush();
}

void reset_keys() {
    last_scan = 0;
    last_char = 0;
    pending_char = 0;
    pending_scan = 0;
}

}  // namespace console
