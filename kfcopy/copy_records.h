// copy_records.h - copying every live record of one open keyed file into
// another, in file order, each continuation chain directly behind its head.
//
// This is the rebuild shared by rekey (new keys, with its screen) and
// `kfutil rebuild` (the file's own keys, on standard error): it drives the
// engine alone and reports through an observer, so it never prints or asks.
// The old file is only read; the one field of its handle record the copy
// writes is next_position, saved before a chain is read and put back after,
// so that the file-order walk goes on just behind the chain head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kfcopy {

// Large enough for the longest record the engine delivers (data lengths up
// to 32767).
constexpr std::size_t record_buffer_size = 33000;

// A record that the new file would not take because one of its keys is
// already held by another record. Nothing else refuses a record: any other
// failure of an add ends the copy.
struct RefusedRecord {
    std::int16_t error = 0;       // kf_error of the failed add: 40 + k, key k already holds its key
    std::int32_t position = 0;    // the record's block in the old file
    std::uint8_t status = 0;      // its status byte in the old file
    std::span<const std::uint8_t> data;  // its data, as read from the old file
};

class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // After each record block the walk delivers, copied or not:
    // `next_position` is the position just past it.
    virtual void block_read(std::int32_t next_position, std::int32_t file_length) {
        (void)next_position;
        (void)file_length;
    }
    // A record (a head, one on its own, or a continuation) the new file
    // took: `position` is its block in the old file.
    virtual void record_copied(std::int32_t position) { (void)position; }
    // A record the new file refused. True goes on without it; false stops
    // the copy.
    virtual bool record_refused(const RefusedRecord& record) = 0;
    // A continuation record of the chain of the record refused last, in
    // chain order, left out with it (`error` is 0).
    virtual void continuation_dropped(const RefusedRecord& record) { (void)record; }
};

struct CopyOptions {
    // Lock in the new file what was locked in the old one. rekey, as the
    // tool set always did, carries no lock mark over; a plain rebuild does.
    bool keep_locks = false;
};

enum class CopyEnd : std::uint8_t {
    whole_file,  // the walk reached the end of the old file
    stopped,     // the observer asked to stop
    failed,      // an engine call failed (a write, a sync, a damaged block); see error
};

// True for the codes of an add refused because key k already holds the
// record's key (40 + k).
constexpr bool is_duplicate_key(std::int16_t error) { return error >= 40 && error < 50; }

struct CopyResult {
    CopyEnd end = CopyEnd::whole_file;
    std::int16_t error = 0;            // kf_error when the copy failed
    int system_error = 0;              // errno of the failed call, when the system gave one
    // The block the file-order walk could not read, when the walk itself
    // failed (not a chain or a write): everything before it was copied, so
    // a caller that finds it to be a block cut short by the end of the file
    // may keep what was copied. -1 otherwise.
    std::int32_t unread_block = -1;
    std::int64_t records_copied = 0;   // chain heads and records outside chains
    std::int64_t continuations_copied = 0;
    std::int64_t records_refused = 0;  // reported to record_refused
    std::int64_t continuations_dropped = 0;  // dropped silently with their refused head
    bool whole() const { return end == CopyEnd::whole_file; }
};

// Copies the live records of old_handle into new_handle (opened for
// writing), reading each into `buffer` (at least record_buffer_size bytes).
// Deleted records are left out; unkeyed records stay unkeyed; every other
// record is added under the new file's keys. A record whose key is already
// held is reported to the observer, and the continuations of such a head
// are dropped with it, each shown to the observer too. Any other failure (a write or a sync
// failing, a block that cannot be read, a continuation that cannot be
// appended) ends the copy as failed: the new file is then incomplete and
// is not to be used. The observer finds kf_error as the refused add left
// it. Lock marks are carried over only when asked.
CopyResult copy_records(std::int16_t old_handle, std::int16_t new_handle, std::span<std::uint8_t> buffer,
                        CopyObserver& observer, CopyOptions options = {});

// Marks the copy failed with kf_error `error`, with the system's reason
// where a write or a sync gave one (a write cut short on a file system
// with less room than the largest block counts as a full disk).
void note_failure(CopyResult& result, std::int16_t error, std::int16_t new_handle);

// The truncated percentage position x 100 / length, without overflow for
// any 32-bit position; 100 for a length of 0 or less.
int percent_of(std::int32_t position, std::int32_t length);

}  // namespace kfcopy
