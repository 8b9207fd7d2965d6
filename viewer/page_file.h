// page_file.h - finding and opening the page file, and the reads of screen
// records that keep within the viewer's buffers.
//
// A viewer opens its page file ("manualp" or "examples", ".fil" added) in
// the current directory when it is there; otherwise in the tool set's data
// directory, found from the running executable: beside it (the build tree)
// or in share/orvanel under the installation prefix. The file is opened
// read-only with key 0 current and a read limit of one buffer, so no read
// delivers more than a buffer holds.
//
// Every read returns the record's data length, or 0 when there is no record
// or the record is refused: longer than a buffer (only its first part was
// delivered), or not a sound screen record (record_sound). A refused record
// counts as not found; a refused continuation as the end of the page, and
// the engine is stepped back so that it stands where it stood before.
// Uses the engine's interface only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

// Where the page file `name` is looked for after the current directory, in
// order, for a program running from `program_path`.
std::vector<std::string> data_directories(const std::string& program_path);

// Opens the page file; the file handle, or 0 with kf_error set.
std::int16_t open_page_file(const char* name, const std::string& program_path);

// kf_find of the page with `key` into `buffer` (record_buffer_size bytes).
// A key that is not three digits (a target above 999) is not found.
std::int16_t read_page(std::int16_t handle, char* buffer, const char* key);
// The next / previous screen of the page whose text follows `options` table
// entries, into `buffer`: kf_next_continuation / kf_prev_continuation. A
// screen whose option count differs from the page's is refused.
std::int16_t read_next_screen(std::int16_t handle, char* buffer, int options);
std::int16_t read_previous_screen(std::int16_t handle, char* buffer, int options);
// The first page in key order, and the next one (kf_first / kf_next). A page
// that is refused is passed over.
std::int16_t read_first_page(std::int16_t handle, char* buffer);
std::int16_t read_next_page(std::int16_t handle, char* buffer);

}  // namespace viewer
