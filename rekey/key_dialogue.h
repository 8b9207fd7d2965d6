// key_dialogue.h - the key definition dialogue: each key of the old file
// shown and kept or dropped, then new keys entered part by part. Its result
// is the definition list that kf_create takes.
//
// Runs in the work window (columns 1-80, rows 5-22) and reads the old file's
// handle record (rekey::old_handle); asks through the console kit.
#pragma once

#include <cstdint>

namespace rekey {

constexpr int new_key_list_words = 200;
constexpr int most_keys = 10;  // the engine's limit of keys in a file

// The new key definitions, from the start: per key its type, its (length,
// start) pairs and -1. Kept keys first, in the old file's order, then the
// added ones.
extern std::int16_t new_key_list[new_key_list_words];
extern std::int16_t new_key_count;
extern const char* const key_type_names[4];

// Fills new_key_list and new_key_count. Returns 1 to go on, 0 when the user
// pressed Esc. A key that would not fit new_key_list, or an eleventh key, is
// refused with a message rather than left for kf_create to refuse.
std::int16_t define_keys();

// Words of new_key_list in use after define_keys.
int new_key_words();

}  // namespace rekey
