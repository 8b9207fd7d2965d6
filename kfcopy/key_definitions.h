// key_definitions.h - key definitions read off an open keyed file's key
// definition table, and written as the definition list kf_create takes.
//
// The table (as kf_open reads it into key_table) holds for each key three
// words (root position, type, part count) and after them the (length, start)
// pairs of every key, key after key. A definition list holds for each key its
// type, its pairs and a terminator -1. Reads the handle record only.
#pragma once

#include <cstdint>
#include <vector>

#include "kf.h"

namespace kfcopy {

struct KeyPart {
    std::int16_t length = 0;
    std::int16_t start = 0;  // bytes of the record before the part
    bool operator==(const KeyPart&) const = default;
};

struct KeyDefinition {
    std::int16_t type = ALPHABETIC;
    std::vector<KeyPart> parts;
    bool operator==(const KeyDefinition&) const = default;
};

// Words one key takes in a definition list: its type, two per part and the
// terminator.
constexpr int entry_words(int parts) { return 2 + 2 * parts; }

// Every key of an open file, in key order.
std::vector<KeyDefinition> key_definitions(const kf_handle_record& file);

// Appends the key's entry (type, pairs, -1) to a definition list.
void append_entry(std::vector<std::int16_t>& list, const KeyDefinition& key);

// The definition list of all the keys given, for kf_create.
std::vector<std::int16_t> definition_list(const std::vector<KeyDefinition>& keys);

}  // namespace kfcopy
