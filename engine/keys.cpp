/*
 * keys.cpp - key types, the digit of a byte under each type, the assembled
 * key built from a record's data or from the caller's key-part arguments, and
 * the comparison by digits of two assembled keys, or of an assembled key
 * with the key a record's data holds. Works on the current key of
 * the current file; touches no file.
 */
#include <string.h>

#include "kf_internal.h"

namespace {

constexpr int16_t compute_digit(int16_t type, uint8_t c) {
    if (c == 0) return 1;
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    bool number = c >= '0' && c <= '9';
    uint8_t folded = lower ? static_cast<uint8_t>(c - 'a' + 'A') : c;
    switch (type) {
    case KF_ALPHABETIC:
        if (c == ' ') return 3;
        if (upper || lower) return folded - 61;
        return 2;
    case KF_NUMERIC:
        if (number) return c - 45;
        return 2;
    case KF_ALPHANUMERIC:
        if (c == ' ') return 3;
        if (number) return c - 44;
        if (upper || lower) return folded - 51;
        return 2;
    default:  // ASCII
        if (c >= 32 && c <= 127) return c - 29;
        return 2;
    }
}

struct digit_tables {
    int16_t table[4][256];
};
constexpr digit_tables make_digit_tables() {
    digit_tables t{};
    for (int16_t type = 0; type < 4; type++)
        for (int c = 0; c < 256; c++) t.table[type][c] = compute_digit(type, static_cast<uint8_t>(c));
    return t;
}
constexpr digit_tables digits = make_digit_tables();

}  // namespace

const int16_t *digit_table(int16_t type) { return digits.table[type & 3]; }

int16_t digit_of(int16_t type, uint8_t c) { return digits.table[type & 3][c]; }

int16_t key_digit(uint8_t c) {
    int16_t d = digits.table[current_file->key_type & 3][c];
    current_file->current_digit = d;
    return d;
}

const char *take_key_arg(key_arg_source *args) {
    if (args->list) return va_arg(*args->list, const char *);
    if (args->array && args->index < args->count) return args->array[args->index++];
    return nullptr;
}

namespace {

uint64_t load_word(const uint8_t *at) {
    uint64_t w;
    memcpy(&w, at, sizeof w);
    return w;
}
// Whether any of the eight bytes of w is 0.
bool has_zero_byte(uint64_t w) { return ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) != 0; }

// Copies the bytes of text before its first 0 byte, at most limit of them,
// and returns their count: a word at a time where limit allows (the last
// word may overlap the one before), reading no byte past limit.
int32_t copy_text(uint8_t *out, const uint8_t *text, int32_t limit) {
    int32_t n = 0;
    if (limit >= 8) {
        for (; n + 8 <= limit; n += 8) {
            const uint64_t w = load_word(text + n);
            if (has_zero_byte(w)) break;
            memcpy(out + n, &w, sizeof w);
        }
        if (n == limit) return n;
        const uint64_t last = load_word(text + limit - 8);
        if (n + 8 > limit && !has_zero_byte(last)) {
            memcpy(out + limit - 8, &last, sizeof last);
            return limit;
        }
    }
    for (; n < limit && text[n] != 0; n++) out[n] = text[n];
    return n;
}

// How many of the first limit bytes of text are equal to key's and not 0:
// a word at a time, the last word overlapping, reading no byte past limit.
int32_t same_text(const uint8_t *key, const uint8_t *text, int32_t limit) {
    int32_t n = 0;
    if (limit >= 8) {
        for (; n + 8 <= limit; n += 8) {
            const uint64_t w = load_word(text + n);
            if (w != load_word(key + n) || has_zero_byte(w)) break;
        }
        if (n == limit) return n;
        const uint64_t last = load_word(text + limit - 8);
        if (n + 8 > limit && last == load_word(key + limit - 8) && !has_zero_byte(last)) return limit;
    }
    for (; n < limit && text[n] != 0 && text[n] == key[n]; n++) {
    }
    return n;
}

// Copies one part's text: up to `length` bytes until a 0 byte; returns the
// number of bytes the part occupies in the assembled key.
int32_t place_part(uint8_t *out, const uint8_t *text, int32_t available, int32_t length) {
    int32_t limit = available < length ? available : length;
    if (limit <= 0) return 1;
    const void *end = memchr(text, 0, static_cast<size_t>(limit));
    int32_t n = end ? static_cast<int32_t>(static_cast<const uint8_t *>(end) - text) : limit;
    memcpy(out, text, static_cast<size_t>(n));
    return n == length ? length : n + 1;
}

}  // namespace

void assemble_record_key(uint8_t *buffer, const uint8_t *data, int32_t data_length) {
    const kf_handle_record &f = *current_file;
    const int16_t *part = f.key_table + f.key_parts_index;
    const int16_t parts = priv().keys[f.current_key].part_count;
    const int32_t key_length = f.key_length;
    int32_t pos = 0;
    // place_part's layout, zeros written only where a part is cut short and
    // after the last part.
    for (int16_t p = 0; p < parts; p++, part += 2) {
        const int32_t length = part[0], start = part[1];
        const int32_t available = data_length > start ? data_length - start : 0;
        const int32_t limit = available < length ? available : length;
        const int32_t n = limit > 0 ? copy_text(buffer + pos, data + start, limit) : 0;
        if (n == length) {
            pos += length;
        } else {
            buffer[pos + n] = 0;
            pos += n + 1;
        }
    }
    if (pos < key_length) memset(buffer + pos, 0, static_cast<size_t>(key_length - pos));
}

int16_t assemble_argument_key(uint8_t *buffer, key_arg_source *args) {
    const kf_handle_record &f = *current_file;
    memset(buffer, 0, static_cast<size_t>(f.key_length));
    const int16_t *part = f.key_table + f.key_parts_index;
    int32_t pos = 0;
    for (int16_t p = 0; p < priv().keys[f.current_key].part_count; p++, part += 2) {
        const char *text = take_key_arg(args);
        if (text == nullptr) return 0;
        int32_t length = part[0];
        pos += place_part(buffer + pos, reinterpret_cast<const uint8_t *>(text), length, length);
    }
    return 1;
}

int16_t compare_keys(const uint8_t *a, const uint8_t *b) {
    const int16_t *table = digits.table[current_file->key_type & 3];
    const int32_t length = current_file->key_length;
    int32_t i = 0;
    // Equal bytes have equal digits: skip them eight at a time.
    for (; i + 8 <= length; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    for (; i < length; i++) {
        if (a[i] != b[i]) {
            int16_t r = static_cast<int16_t>(table[a[i]] - table[b[i]]);
            if (r != 0) return r;
        }
    }
    return 0;
}

int16_t compare_record_key(const uint8_t *key, const uint8_t *data, int32_t data_length) {
    const kf_handle_record &f = *current_file;
    const int16_t *table = digits.table[f.key_type & 3];
    const int16_t zero = table[0];
    const int16_t *part = f.key_table + f.key_parts_index;
    const int16_t parts = priv().keys[f.current_key].part_count;
    const int32_t key_length = f.key_length;
    int32_t pos = 0;
    // The record's key as assemble_record_key lays it out: each part's bytes
    // up to its first 0 byte, then one 0 byte when the part is cut short;
    // zeros after the last part.
    for (int16_t p = 0; p < parts; p++, part += 2) {
        const int32_t length = part[0], start = part[1];
        const int32_t available = data_length > start ? data_length - start : 0;
        const int32_t limit = available < length ? available : length;
        int32_t n = 0;
        if (limit > 0) {
            const uint8_t *text = data + start;
            // Equal bytes have equal digits; from the first other byte on, digit by digit.
            for (n = same_text(key + pos, text, limit); n < limit; n++) {
                const uint8_t b = text[n];
                if (b == 0) break;
                const uint8_t a = key[pos + n];
                if (a != b) {
                    int16_t r = static_cast<int16_t>(table[a] - table[b]);
                    if (r != 0) return r;
                }
            }
        }
        const int32_t occupied = limit <= 0 ? 1 : n == length ? length : n + 1;
        for (int32_t z = pos + n; z < pos + occupied; z++) {
            int16_t r = static_cast<int16_t>(table[key[z]] - zero);
            if (r != 0) return r;
        }
        pos += occupied;
    }
    for (; pos < key_length; pos++) {
        int16_t r = static_cast<int16_t>(table[key[pos]] - zero);
        if (r != 0) return r;
    }
    return 0;
}
