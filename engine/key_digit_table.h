/*
 * key_digit_table.h - the digit of a byte under each key type: the order and
 * equality of keys as the engine itself sees them (case folded or not,
 * bytes with no digit of their own). Pure functions of the type and the
 * byte, touching no file or handle, implemented in keys.cpp. Besides the
 * engine, libraries that must agree with it about keys (a key column built
 * from a record's bytes) may include this header, through the
 * kf_key_digits target; kf_internal.h is not for them.
 */
#ifndef ORVANEL_ENGINE_KEY_DIGIT_TABLE_H
#define ORVANEL_ENGINE_KEY_DIGIT_TABLE_H

#include <stdint.h>

// The digit of byte c under key type t, touching nothing.
int16_t digit_of(int16_t type, uint8_t c);
// The digits of all 256 bytes under key type t.
const int16_t *digit_table(int16_t type);

#endif
