// rekey.h - the index changer: gives an existing keyed file a new set of
// keys by building a new file under them, copying every live record into it
// and putting it in the old file's place, the old one kept as a backup.
//
// The program's state is the few globals below, shared by the dialogue, the
// copy and the rename; the screen is the console kit's frame with the work
// window on rows 5-22. File work is the engine's (through kfcopy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kfcopy/copy_records.h"
#include "delivery_tally.h"
#include "kfcopy/replace_file.h"

namespace rekey {

extern std::int16_t old_handle;  // the file being changed, opened with writes refused
extern std::int16_t new_handle;  // the new file, opened for writing
constexpr int temp_name_size = 60;
extern char temp_name[temp_name_size];  // the new file's temporary name
// The record being copied; show_offending_record shows its first bytes.
extern std::uint8_t record_buffer[kfcopy::record_buffer_size];

// How the new file is opened once made (kf_open for writing) and how the
// renames are done (the system's calls): tests put in ones that fail.
extern std::int16_t (*open_new_file)(const char* name);
extern const kfcopy::FileCalls* rename_calls;

// The whole program: the frame, the file's name (`argument`, or asked for),
// the key dialogue, the copy and the rename. Returns the exit status: 0 when
// it ended as the user chose (the file replaced, or left as it was at the
// user's word), 1 when something failed.
int run_rekey(const char* argument);

// Copies the old file's records into the new one, with the progress line
// and every refused record shown. 1 when the whole old file was read and
// every live record it holds (by its storage walk, its indexes and its
// chains) was copied or refused; 0 when the user quit, an engine error
// ended the copy (copy_end tells which), or records were left out
// (records_not_copied counts them, and they were shown).
std::int16_t copy_records();
extern kfcopy::CopyEnd copy_end;
extern std::int64_t records_not_copied;

// Names the live records of the old file that the tally has not seen
// delivered, on a screen of their own, until a key is pressed; nothing
// when there are none.
void show_records_not_copied(const kfcheck::DeliveryTally& tally);

// Writes the first `count` bytes of record_buffer at the cursor, the parts
// of the key that refused the record (key kf_error - 40, else key 0)
// highlighted.
void show_offending_record(std::int16_t count);

// Asks whether to put the new file in the old one's place and does it,
// naming first the temporary files that were in the way of the new one
// (`passed_over`: most often the copy of a run that was killed, which
// nothing else would ever mention). Returns 1 when a rename the user asked
// for failed.
std::int16_t offer_rename(const std::vector<std::string>& passed_over = {});

}  // namespace rekey
