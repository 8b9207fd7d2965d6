// screen_record.h - the layout of one screen record of a page file.
//
// A page file is a keyed file whose key 0 is the three-digit page key at the
// start of every record. A page is one keyed record (its first screen) and the
// continuation records chained behind it (its further screens). Every record
// of a page carries the same key, option count and option table; only the
// screen text differs. Pure data and byte packing: no I/O, no engine.
//
//   offset  size  field
//   0       4     page key: "%03d" and a NUL byte
//   4       2     option count n, signed 16-bit little-endian
//   6       2n    option targets, signed 16-bit little-endian each
//   6 + 2n  ...   screen text, NUL-terminated (a "%%" pair stands for "%")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pages {

inline constexpr int kPageKeySize = 4;          // three digits and a NUL
inline constexpr int kOptionCountOffset = 4;
inline constexpr int kOptionTableOffset = 6;
inline constexpr int kMaxRecordBytes = 3000;    // the viewers' buffer size
inline constexpr int kScreenLines = 20;         // rows of the viewers' page area
inline constexpr int kScreenColumns = 80;
inline constexpr int kMaxOptions = 100;         // options 0-99 can be chosen with two digits
inline constexpr int kHighestPageNumber = 999;  // the key has three digits
// In the manual these targets are actions, not pages.
inline constexpr int kActionLook = 997;
inline constexpr int kActionExamples = 998;
inline constexpr int kActionPrintManual = 999;
inline constexpr int kFirstAction = kActionLook;

// The page key of page `number` (0-999): "007" for 7.
std::string page_key(int number);

// One record as the viewers read it. `text` is the stored screen text
// without its NUL (still with "%%" pairs).
struct ScreenRecord {
    int page = 0;
    std::vector<std::int16_t> options;
    std::string text;
};

// The bytes of a record, NUL included: kf_add / kf_append_continuation data.
std::string encode_screen_record(const ScreenRecord& record);

// Size encode_screen_record would give, without building it.
std::size_t screen_record_size(std::size_t option_count, std::size_t text_bytes);

// The record in `bytes` (data as read from the page file), or nothing when the
// bytes are not a screen record: short, a key that is not three digits and a
// NUL, a negative option count, a table past the end, or no NUL after the text.
std::optional<ScreenRecord> decode_screen_record(std::string_view bytes);

// Stored screen text as it shows and as `examples` writes it: "%%" becomes "%".
std::string expand_percent_pairs(std::string_view stored);

}  // namespace pages
