// key_entry.cpp - kf_input_key and kf_input_part: the user types a key of
// the current file's current key, part by part, while its trie is walked
// with every character. The walk stops as soon as it can: at a record slot
// (that record is read), or at an empty slot (no key goes on that way).
//
// Built in the console kit because it reads the keyboard and echoes; it
// walks the trie through the engine's internals (kf_internal.h) on the
// file that validate_handle made current. Trie positions follow the
// engine's encoding: a node as minus its file position, a record slot as
// the record block's position, slot 0 of a node its parent (0 at a root).
// The C entry points that reach this are in key_entry_c.cpp (programs on a
// machine of their own) and kf_console.cpp (the console library).
#include "console/key_entry.h"

#include "console/keys.h"

#include "kf_internal.h"

#include <cstring>

namespace {

constexpr std::int16_t max_parts = 100;  // more than a 200-word key definition list can hold

// The node from which a part began: where Backspace returns when it empties
// a part (for the first part, the root).
std::int32_t part_start_node = 0;

std::int16_t part_count() { return priv().keys[current_file->current_key].part_count; }

std::int16_t part_length(std::int16_t part) {
    return current_file->key_table[current_file->key_parts_index + 2 * part];
}

std::int16_t damaged() {
    set_error(KF_E_READ);
    return 0;
}

}  // namespace

namespace console {

std::int16_t input_part(std::int16_t part, void* buffer, char* text) {
    // Guards against calls the interface does not allow, which would
    // otherwise read outside the key table or write through nothing.
    if (current_file == nullptr) {
        set_error(KF_E_BAD_HANDLE);
        return 0;
    }
    if (part < 0 || part >= part_count() || buffer == nullptr) {
        set_error(KF_E_BAD_KEY_LIST);
        return 0;
    }
    kf_handle_record& f = *current_file;
    const std::int16_t length = part_length(part);
    if (text != nullptr) std::memset(text, 0, static_cast<std::size_t>(length));

    part_start_node = f.node_position;
    std::int32_t saved_node = 0;  // the parent of node_position: where the last character came from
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
            if (n == 0) {
                f.node_position = part_start_node;
            } else {
                f.node_position = saved_node;
                if (!load_node()) return 0;
                saved_node = priv().node_buffer[0];
            }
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

        if (!load_node()) return 0;
        const std::int32_t slot_value = priv().node_buffer[key_digit(ch)];
        if (slot_value > 0) {
            if (!valid_record_slot(slot_value)) return damaged();
            f.record_position = slot_value;
            __atomic_store_n(&key_found, 1, __ATOMIC_RELAXED);
            return read_current_record(buffer);
        }
        if (slot_value == 0) return end_of_key ? -1 : 0;
        if (-slot_value <= -f.node_position) return damaged();  // a child always lies after its parent
        saved_node = f.node_position;
        f.node_position = slot_value;
        if (end_of_key) return 1;
    }
    return 1;
}

std::int16_t input_key(std::int16_t handle, void* buffer, std::va_list text_buffers) {
    if (!validate_handle(handle)) return 0;
    kf_handle_record& f = *current_file;

    // The text buffers: one per part, the list ending at the first null.
    char* texts[max_parts] = {};
    const std::int16_t parts = part_count() < max_parts ? part_count() : max_parts;
    for (std::int16_t p = 0; p < parts; ++p) {
        texts[p] = va_arg(text_buffers, char*);
        if (texts[p] == nullptr) break;
        texts[p][0] = 0;
    }

    f.node_position = -current_root();
    f.last_direction = 0;
    f.prefix_digit = 0;
    f.record_position = 0;

    std::int16_t result = 1;
    for (std::int16_t p = 0; p < parts; ++p) {
        __atomic_store_n(&key_found, 0, __ATOMIC_RELAXED);
        result = input_part(p, buffer, texts[p]);
        if (__atomic_load_n(&key_found, __ATOMIC_RELAXED) || result <= 0) return result;
        echo_separator();
    }
    return result;
}

}  // namespace console
