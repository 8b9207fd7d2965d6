// page_record.h - one screen record of a page file, read in place.
//
// A page file is a keyed file whose key 0 is the three-digit page key at the
// start of every record. A page is its first screen (the keyed record) and
// the continuation records chained behind it (its further screens); every
// record of a page carries the same key, option count and option table.
// All integers are little-endian:
//
//   offset  size  field
//   0       4     page key: three ASCII digits and a NUL
//   4       2     option count n, signed 16-bit; 0 = no options
//   6       2n    option table: the target of option i at 6 + 2i
//   6 + 2n  ...   screen text, NUL-terminated; a "%%" pair stands for "%"
//
// The viewers read records into buffers of `record_buffer_size` bytes and
// use a record only after `record_sound` has accepted it, so nothing here
// ever looks past the data length read. Pure functions on bytes: no engine,
// no screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

// The size of the page buffer and the read-ahead buffer: no screen record
// may be longer.
inline constexpr int record_buffer_size = 3000;

inline constexpr int option_count_offset = 4;
inline constexpr int option_table_offset = 6;
// The smallest record: a key, a count of 0 and an empty text's NUL.
inline constexpr int smallest_record = option_table_offset + 1;

// Option targets the manual treats as actions rather than pages.
inline constexpr int action_run_look = 997;
inline constexpr int action_run_examples = 998;
inline constexpr int action_print_manual = 999;

// The first page shown, and the page key's printed form ("%03d").
inline constexpr const char* first_page_key = "000";
inline constexpr int page_key_size = 8;  // room for "%03d" of any 16-bit target and the NUL

// True when the `length` bytes at `record` make a screen record the viewer
// can use: no longer than the buffer, a non-negative option count whose table
// ends before the data does, and a NUL that ends the text within the data.
bool record_sound(const char* record, int length);

std::int16_t option_count(const char* record);
// The target of option `i`; the caller keeps 0 <= i < option_count.
std::int16_t option_target(const char* record, int i);
// The screen text of a record whose text follows `options` table entries.
const char* screen_text(const char* record, int options);

// The page number the key at the start of a record names: "012" gives 12.
int page_number(const char* record);

// The page key of a target: "%03d", so 7 is "007" (and 1000 is "1000", which
// no page has).
void format_page_key(int target, char (&key)[page_key_size]);

// Stored text as it is shown, printed and written out: "%%" becomes "%",
// every other byte stays as it is.
std::string expand_percent_pairs(std::string_view stored);

}  // namespace viewer
