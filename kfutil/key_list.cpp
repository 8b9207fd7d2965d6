// key_list.cpp - reading and writing the key lists of the command line.
#include "key_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "format_reader.h"

namespace kfutil {

namespace {

// The same limit as kfcheck::max_keys, which read_layout applies to the key count in a file.
constexpr int most_keys = 10;
// The largest int16_t, the type in which lengths and starts are stored in a key definition.
constexpr int longest_part_end = 32767;

// Empty pieces are kept so that the caller can refuse them. getline yields nothing after a final
// separator, hence the extra piece: "a," gives "a" and "". An empty text gives no pieces at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator)) pieces.push_back(piece);
    if (!text.empty() && text.back() == separator) pieces.emplace_back();
    return pieces;
}

// The whole text must be a number: "20x" stops before the end and fails, as do a leading space, a
// plus sign and a value too large for int. A minus sign is accepted, so the caller checks the
// range.
bool number_in(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

// Takes the name by value because it is upper-cased in place. "numeric" and "1" both give type 1,
// while "01" matches nothing.
bool type_named(std::string name, int16_t& type) {
    // Through unsigned char, since toupper is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    for (int t = 0; t < kfcheck::key_type_count; ++t) {
        if (name == kfcheck::key_type_name(t) || name == std::to_string(t)) {
            type = static_cast<int16_t>(t);
            return true;
        }
    }
    return false;
}

}  // namespace

// Splits at commas, then at the first colon, then at plus signs, and stops at the first fault. On
// false, keys may hold the entries read before the bad one, so callers should not use it.
bool parse_key_list(const std::string& text, std::vector<kfcopy::KeyDefinition>& keys, std::string& error) {
    keys.clear();
    const std::vector<std::string> entries = split(text, ',');
    // An empty text arrives here as 0 entries and is refused.
    if (entries.empty() || entries.size() > most_keys) {
        error = "a file has 1 to " + std::to_string(most_keys) + " keys, not " + std::to_string(entries.size());
        return false;
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        const std::string& entry = entries[k];
        const std::string where = "key " + std::to_string(k) + " \"" + entry + "\": ";
        const size_t colon = entry.find(':');
        kfcopy::KeyDefinition key;
        if (colon == std::string::npos || !type_named(entry.substr(0, colon), key.type)) {
            error = where + "give TYPE:LENGTH@START, TYPE one of ALPHABETIC, NUMERIC, ALPHANUMERIC, ASCII";
            return false;
        }
        int key_length = 0;
        for (const std::string& part_text : split(entry.substr(colon + 1), '+')) {
            const size_t at = part_text.find('@');
            int length = 0, start = 0;
            // A stray plus sign, as in "20@0+", leaves an empty piece without "@" and ends here.
            if (at == std::string::npos || !number_in(part_text.substr(0, at), length) ||
                !number_in(part_text.substr(at + 1), start)) {
                error = where + "a part is LENGTH@START, not \"" + part_text + "\"";
                return false;
            }
            key_length += length;
            if (length < 1 || start < 0 || start + length > longest_part_end || key_length > longest_part_end) {
                error = where + "a part is at least 1 byte long, starts at 0 or later and ends within " +
                        std::to_string(longest_part_end) + " bytes, as does the whole key";
                return false;
            }
            key.parts.push_back({static_cast<int16_t>(length), static_cast<int16_t>(start)});
        }
        keys.push_back(std::move(key));
    }
    return true;
}

std::string key_list_text(const std::vector<kfcopy::KeyDefinition>& keys) {
    std::string text;
    for (const kfcopy::KeyDefinition& key : keys) {
        // Text is empty only before the first key, since each key adds at least its type name and
        // a colon.
        if (!text.empty()) text += ',';
        // A type outside 0 to 3 is written as "unknown", which parse_key_list does not accept
        // back.
        text += std::string(kfcheck::key_type_name(key.type)) + ":";
        for (size_t p = 0; p < key.parts.size(); ++p) {
            text += (p > 0 ? "+" : "") + std::to_string(key.parts[p].length) + "@" + std::to_string(key.parts[p].start);
        }
    }
    return text;
}

}  // namespace kfutil
