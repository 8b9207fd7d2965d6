// key_digits.h - the digit of a key byte under each key type, and the
// assembled key of a record, as the structure checker computes them.
//
// Written apart from the engine's own mapping on purpose: the checker is an
// independent oracle for where the trie must keep each record. Pure functions
// over bytes; nothing here reads a file.
#ifndef ORVANEL_KFUTIL_KEY_DIGITS_H
#define ORVANEL_KFUTIL_KEY_DIGITS_H

#include <cstdint>
#include <span>
#include <vector>

#include "format_reader.h"

namespace kfcheck {

// The slot index that byte c maps to under key_type. Byte 0 (the end of a
// key) is digit 1 under every type; every digit lies in 1 ... slots - 1.
int key_digit(int key_type, uint8_t c);

// The assembled key of a record: the key's parts packed from byte 0, a part
// shorter than its length followed by one 0 byte, all later bytes 0; exactly
// key_length bytes. Bytes past the end of the data count as 0, so a damaged
// short record cannot make the checker read outside it.
std::vector<uint8_t> assemble_key(const KeyDefinition& key, std::span<const uint8_t> data);

// The digits of an assembled key, one per byte.
std::vector<uint8_t> key_digits(int key_type, std::span<const uint8_t> assembled);

}  // namespace kfcheck

#endif
