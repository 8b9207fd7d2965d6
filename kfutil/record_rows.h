// record_rows.h - a keyed file's records as rows: the form in which kfutil
// exports them and imports them again, whatever the text format.
//
// A row is one record block: its position, its status, for a chain head the
// positions of its continuations, for a continuation the position of its
// head, each key's value and the data. The walk delivers the live records
// in file order, each chain head directly followed by its continuations in
// chain order, so that adding the rows one after another, continuations
// appended behind the row before them, builds the same records, chains and
// key orders. Deleted records come, when asked for, where the file holds
// them, on their own.
#ifndef ORVANEL_KFUTIL_RECORD_ROWS_H
#define ORVANEL_KFUTIL_RECORD_ROWS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kfcopy/key_definitions.h"
#include "kf.h"

namespace kfutil {

struct RecordRow {
    int64_t position = 0;             // the block's position in the file it came from
    uint8_t status = 0;               // the status byte: KF_STATUS_LOCKED, _UNKEYED, _DELETED
    int64_t head = 0;                 // a continuation: its chain head's position; else 0
    std::vector<int64_t> chain;       // a chain head: its continuations' positions, in chain order
    std::vector<std::optional<std::string>> keys;  // each key's value; none for an unkeyed record
    std::string data;                 // the record's bytes, exactly as stored

    bool deleted() const { return (status & KF_STATUS_DELETED) != 0; }
    bool locked() const { return (status & KF_STATUS_LOCKED) != 0; }
    bool unkeyed() const { return (status & KF_STATUS_UNKEYED) != 0; }
};

// The status as words: "deleted", "locked", "unkeyed" joined by a space,
// the empty text for a live keyed record that is not locked.
std::string status_words(uint8_t status);

// The status byte the words give, or none for a word that is not one of them.
std::optional<uint8_t> status_from_words(const std::string& words);

// A key's value in a record: the bytes of each of its parts, a part ending
// at its first zero byte (as the engine assembles keys), parts one after
// another.
std::string key_value(const std::string& data, const kfcopy::KeyDefinition& key);

// Walks the open file and hands each row to `take`; false from it stops the
// walk. Returns true at the end of the file, false with kf_error set when a
// record could not be read (or take stopped the walk, kf_error then 0).
bool walk_rows(int16_t handle, bool with_deleted, const std::function<bool(const RecordRow&)>& take);

}  // namespace kfutil

#endif
