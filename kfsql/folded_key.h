// folded_key.h - a record's key as SQL sees it: the text a key column holds,
// whose byte order (COLLATE "C" in PostgreSQL, BINARY in SQLite) is the
// order the engine keeps the key in, and which two records share exactly
// when the engine counts their keys as the same.
//
// The folded key is the assembled key with each byte replaced by one chosen
// byte of its digit: letters upper case where the key type folds case,
// spaces, decimal digits and (for ASCII keys) printable bytes as they are,
// every byte the key type does not tell apart as U+0002, the end of a part
// shorter than its length as U+0001. The zero bytes that fill the assembled
// key out to its length are left off, which keeps the order (they are the
// lowest digit). The text is plain ASCII with no zero byte, so that every
// SQL text type can hold it.
#ifndef ORVANEL_KFSQL_FOLDED_KEY_H
#define ORVANEL_KFSQL_FOLDED_KEY_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kfcopy/key_definitions.h"

namespace kfsql {

constexpr char folded_end = '\x01';    // a short part's end
constexpr char folded_other = '\x02';  // a byte the key type does not tell apart

// The folded key of a record's data under a key (bytes past the data count
// as zero, as the engine fills short records).
std::string folded_key(std::string_view data, const kfcopy::KeyDefinition& key);

// Text folded byte by byte as a key column holds it, U+0001 kept as a part's
// end: what a value given in SQL must equal to match a record's key.
std::string folded_text(std::string_view text, int key_type);

// The key parts, as kf_find takes them, of a folded key (or of a beginning
// of one): each part up to its length or its U+0001; none when the text is
// longer than the key.
std::optional<std::vector<std::string>> parts_of_folded(std::string_view folded, const kfcopy::KeyDefinition& key);

}  // namespace kfsql

#endif
