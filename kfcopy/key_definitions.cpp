// key_definitions.cpp - reading an open file's key definition table into key
// definitions, and writing them back as a kf_create definition list.
#include "key_definitions.h"

namespace kfcopy {

std::vector<KeyDefinition> key_definitions(const kf_handle_record& file) {
    std::vector<KeyDefinition> keys(static_cast<std::size_t>(file.key_count));
    // The pairs begin after the three words of every key.
    int pair_word = 3 * file.key_count;
    for (int k = 0; k < file.key_count; ++k) {
        KeyDefinition& key = keys[static_cast<std::size_t>(k)];
        key.type = file.key_table[3 * k + 1];
        const int parts = file.key_table[3 * k + 2];
        for (int p = 0; p < parts; ++p, pair_word += 2)
            key.parts.push_back({file.key_table[pair_word], file.key_table[pair_word + 1]});
    }
    return keys;
}

void append_entry(std::vector<std::int16_t>& list, const KeyDefinition& key) {
    list.push_back(key.type);
    for (const KeyPart& part : key.parts) {
        list.push_back(part.length);
        list.push_back(part.start);
    }
    list.push_back(-1);
}

std::vector<std::int16_t> definition_list(const std::vector<KeyDefinition>& keys) {
    std::vector<std::int16_t> list;
    for (const KeyDefinition& key : keys) append_entry(list, key);
    return list;
}

}  // namespace kfcopy
