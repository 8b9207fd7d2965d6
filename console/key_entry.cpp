// key_entry.cpp - kf_input_key and kf_input_part: the user types a key of
// the current file's current key, part by part, while its trie is walked
// with every character. The walk stops as soon as it can: at a record slot
// (that record is read), or at an empty slot (no key goes on that way).
//
// Built in the console kit because it reads the keyboard and echoes; the
// walk itself is the engine's (kf_key_entry_* in key_entry_walk.h, with the
// checks of every other walk), on the file of the thread's last call.
// The C entry points that reach this are in key_entry_c.cpp (programs on a
// machine of their own) and kf_console.cpp (the console library).
#include "console/key_entry.h"

#include "console/keys.h"

#include "kf.h"
#include "key_entry_walk.h"

#include <cstring>

namespace {

constexpr std::int16_t max_parts = 100;  // more than a 200-word key definition list can hold

}  // namespace

namespace console {

std::int16_t input_part(std::int16_t part, void* buffer, char* text) {
    // Guards against calls the interface does not allow, which would
    // otherwise read outside the key table or write through nothing.
    const std::int16_t length = kf_key_entry_part(part, buffer);
    if (length == 0) return 0;
    if (text != nullptr) std::memset(text, 0, static_cast<std::size_t>(length));

    std::int16_t n = 0;
    while (n < length) {
        std::uint8_t ch = console::get_key();
        const bool rubout =
            console::last_scan == console::scan_backspace || (ch == 0 && console::last_scan == console::scan_left);
        if (rubout) {
            if (n == 0) continue;  // editing never reaches back into an earlier part
            --n;
            if (text != nullptr) text[n] = 0;
            console::echo_rubout();
            // Every byte typed so far went down one node: taking it back goes up one.
            if (!kf_key_entry_back()) return 0;
            continue;
        }
        if (console::last_scan == console::scan_esc) return 0;
        const bool end_of_key = console::last_scan == console::scan_enter;
        if (end_of_key) {
            ch = 0;  // the end of a part shorter than its length; not echoed
        } else {
            if (static_cast<std::int8_t>(ch) < 32) continue;  // controls, extended keys, bytes 128-255
            console::echo_char(static_cast<char>(ch));
        }
        if (text != nullptr) text[n] = static_cast<char>(ch);
        ++n;

        std::int16_t record_length = 0;
        switch (kf_key_entry_step(ch, buffer, &record_length)) {
        case 2:
            __atomic_store_n(&key_found, static_cast<std::int16_t>(1), __ATOMIC_RELAXED);
            return record_length;
        case 0:
            return end_of_key ? -1 : 0;
        case -1:
            return 0;
        default:
            if (end_of_key) return 1;
        }
    }
    return 1;
}

std::int16_t input_key(std::int16_t handle, void* buffer, std::va_list text_buffers) {
    const std::int16_t part_count = kf_key_entry_begin(handle);
    if (part_count == 0) return 0;

    // The text buffers: one per part, the list ending at the first null.
    char* texts[max_parts] = {};
    const std::int16_t parts = part_count < max_parts ? part_count : max_parts;
    for (std::int16_t p = 0; p < parts; ++p) {
        texts[p] = va_arg(text_buffers, char*);
        if (texts[p] == nullptr) break;
        texts[p][0] = 0;
    }

    std::int16_t result = 1;
    for (std::int16_t p = 0; p < parts; ++p) {
        __atomic_store_n(&key_found, static_cast<std::int16_t>(0), __ATOMIC_RELAXED);
        result = input_part(p, buffer, texts[p]);
        if (__atomic_load_n(&key_found, __ATOMIC_RELAXED) || result <= 0) return result;
        echo_separator();
    }
    return result;
}

}  // namespace console
