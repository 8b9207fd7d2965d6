// folded_key.cpp - folding key bytes by the engine's own digit table, so
// that a key column can never disagree with the engine about which keys are
// equal or which comes first.
#include "folded_key.h"

#include "kf.h"
#include "key_digit_table.h"

namespace kfsql {

namespace {

constexpr int16_t end_digit = 1;
constexpr int16_t other_digit = 2;

char fold_byte(uint8_t c, int key_type) {
    const int16_t digit = digit_of(static_cast<int16_t>(key_type), c);
    if (digit == end_digit) return folded_end;
    if (digit == other_digit) return folded_other;
    const bool folds_case = key_type == KF_ALPHABETIC || key_type == KF_ALPHANUMERIC;
    if (folds_case && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return static_cast<char>(c);
}

void drop_trailing_ends(std::string& folded) {
    while (!folded.empty() && folded.back() == folded_end) folded.pop_back();
}

}  // namespace

std::string folded_key(std::string_view data, const kfcopy::KeyDefinition& key) {
    std::string folded;
    for (const kfcopy::KeyPart& part : key.parts) {
        int16_t taken = 0;
        for (; taken < part.length; ++taken) {
            const size_t at = static_cast<size_t>(part.start) + static_cast<size_t>(taken);
            const uint8_t c = at < data.size() ? static_cast<uint8_t>(data[at]) : 0;
            if (c == 0) break;
            folded += fold_byte(c, key.type);
        }
        // A short part leaves one end behind it, which sorts it before every
        // longer part that begins with it.
        if (taken < part.length) folded += folded_end;
    }
    drop_trailing_ends(folded);
    return folded;
}

std::string folded_text(std::string_view text, int key_type) {
    std::string folded;
    for (const char c : text) folded += c == folded_end ? folded_end : fold_byte(static_cast<uint8_t>(c), key_type);
    return folded;
}

std::optional<std::vector<std::string>> parts_of_folded(std::string_view folded, const kfcopy::KeyDefinition& key) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (const kfcopy::KeyPart& part : key.parts) {
        std::string bytes;
        while (at < folded.size() && bytes.size() < static_cast<size_t>(part.length) && folded[at] != folded_end) {
            bytes += folded[at++];
        }
        if (bytes.size() < static_cast<size_t>(part.length) && at < folded.size()) ++at;  // the part's end
        parts.push_back(std::move(bytes));
    }
    if (at < folded.size()) return std::nullopt;
    return parts;
}

}  // namespace kfsql
