// page_record.cpp - reading the fields of a screen record and checking that
// a record read from the page file holds together before it is used.
#include "viewer/page_record.h"

#include <cstdio>
#include <cstring>

namespace viewer {

namespace {

// Assembles the little-endian value byte by byte. The unsigned casts stop a low byte of 0x80 or
// more from sign-extending over the high byte: 2C 01 gives 300, FF FF gives -1.
std::int16_t read_int16(const char* at) {
    const auto low = static_cast<unsigned char>(at[0]);
    const auto high = static_cast<unsigned char>(at[1]);
    return static_cast<std::int16_t>(low | high << 8);
}

}  // namespace

bool record_sound(const char* record, int length) {
    // Must come first: the option count is read from bytes 4 and 5, which a shorter record would
    // not have.
    if (length < smallest_record || length > record_buffer_size) return false;
    const int options = option_count(record);
    if (options < 0) return false;
    const int text_offset = option_table_offset + 2 * options;
    // At least one byte must follow the table, for the text's NUL: 3 options put the text at 12,
    // so a length of 12 is refused.
    if (text_offset >= length) return false;
    return std::memchr(record + text_offset, 0, static_cast<std::size_t>(length - text_offset)) != nullptr;
}

std::int16_t option_count(const char* record) { return read_int16(record + option_count_offset); }

std::int16_t option_target(const char* record, int i) { return read_int16(record + option_table_offset + 2 * i); }

const char* screen_text(const char* record, int options) { return record + option_table_offset + 2 * options; }

// Stops at the first byte that is not a digit; a key that starts with none gives 0.
int page_number(const char* record) {
    int number = 0;
    for (int i = 0; i < 3 && record[i] >= '0' && record[i] <= '9'; ++i) number = number * 10 + (record[i] - '0');
    return number;
}

void format_page_key(int target, char (&key)[page_key_size]) { std::snprintf(key, sizeof key, "%03d", target); }

std::string expand_percent_pairs(std::string_view stored) {
    std::string shown;
    shown.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        shown += stored[i];
        // Skips the second half of a pair, so pairs are taken from the left: "%%%" becomes "%%",
        // and a lone "%" stays.
        if (stored[i] == '%' && i + 1 < stored.size() && stored[i + 1] == '%') ++i;
    }
    return shown;
}

}  // namespace viewer
