// key_list.h - key definitions written on a command line, and back.
//
// A key list names the keys of a file, key 0 first, separated by
// commas; each key is its type (ALPHABETIC, NUMERIC, ALPHANUMERIC or ASCII,
// in any case, or its number 0 to 3), a colon, and its parts joined by "+",
// each part LENGTH@START (START bytes of the record before it):
//   ALPHABETIC:20@0,NUMERIC:6@20+2@30
#ifndef ORVANEL_KFUTIL_KEY_LIST_H
#define ORVANEL_KFUTIL_KEY_LIST_H

#include <string>
#include <vector>

#include "kfcopy/key_definitions.h"

namespace kfutil {

// The keys a key list names; false with `error` saying what is wrong.
bool parse_key_list(const std::string& text, std::vector<kfcopy::KeyDefinition>& keys, std::string& error);

// The key list of the keys, as parse_key_list reads it.
std::string key_list_text(const std::vector<kfcopy::KeyDefinition>& keys);

}  // namespace kfutil

#endif
