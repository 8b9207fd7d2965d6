// rebuild.h - one rebuild of a keyed file, with the lives of its two files
// in one place: the old file opened with writes refused, the new file made
// beside it under a temporary name and opened for writing, the copy, and
// the end, where the new file is made durable and both are closed. A
// rebuild that does not reach a durable new file deletes it; the old file
// is only ever read. What the caller then does with a finished new file
// (replace_with_backup, or keep it under its temporary name) is its own.
//
// Every failure keeps its reason: the engine's code and, where the system
// gave one, its errno. Engine only; nothing here prints or asks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "copy_records.h"
#include "copy_salvaged.h"
#include "kf.h"
#include "removed_on_signal.h"

namespace kfcopy {

struct Reason {
    std::int16_t engine_error = 0;  // kf_error of the failed call
    int system_error = 0;           // errno, when the system refused the call; else 0
};

// The reason as a message shows it: the system's text first where there is
// one, then the engine's code and kf_strerror text, as in
// "No space left on device - error 60, KF_E_WRITE: a write to the file failed".
std::string reason_text(const Reason& reason);

// How a file is opened: the name, writable 0 or 1; returns the handle or 0
// with kf_error set, as kf_open (key 0) does.
using OpenCall = std::int16_t (*)(const char* name, std::int16_t writable);
std::int16_t open_with_engine(const char* name, std::int16_t writable);

class Rebuild {
public:
    Rebuild() = default;
    Rebuild(const Rebuild&) = delete;
    Rebuild& operator=(const Rebuild&) = delete;
    // Abandons whatever did not finish.
    ~Rebuild() { abandon(); }

    // Opens the file to rebuild with writes refused. False with reason().
    // With `hold`, no other program changes it from then on until
    // release_old (kf_hold_file): their changes wait, and after a
    // replacement meet the new file instead of a file no longer there.
    bool open_old(const char* name, OpenCall open = open_with_engine, bool hold = false);
    // Holds the open old file from now on, as open_old's `hold` does: for a
    // caller that asks its questions first and holds only for the copy and
    // the rename. False with reason() (the file was replaced meanwhile).
    bool hold_old();
    std::int16_t old_handle() const { return old_handle_; }
    // The open old file's handle record (its path, prefix flag, keys).
    const kf_handle_record& old_file() const { return *handle_table[old_handle_ - 1]; }

    // Makes the new file beside the old one under the first free temporary
    // name (create_temporary_file), with the old file's prefix flag and the
    // key definition list given (key_count entries). False with reason(),
    // and no new file left behind. With `beside`, the new file is made in
    // that name's directory instead (a trial copy kept out of the old
    // file's directory).
    bool create_new(std::int16_t key_count, const std::int16_t* key_list, const std::string& beside = "");
    // Opens the new file for writing. False with reason(), the new file
    // deleted.
    bool open_new(OpenCall open = open_with_engine);
    std::int16_t new_handle() const { return new_handle_; }
    const std::string& new_name() const { return new_name_; }
    // The temporary names create_new found taken (create_temporary_file).
    const std::vector<std::string>& names_passed_over() const { return passed_over_; }

    // copy_records from the old file into the new one. A copy that does not
    // end whole leaves the rebuild to be abandoned.
    CopyResult copy(std::span<std::uint8_t> buffer, CopyObserver& observer, CopyOptions options = {});
    // The same from what a salvage scan of the old file's bytes found.
    CopyResult copy_salvaged(const kfcheck::Salvage& salvage, kfcheck::Bytes bytes, CopyObserver& observer,
                             CopyOptions options = {});

    // Makes the new file durable and closes both files (the new one only
    // while the old one is held): true leaves a complete new file under
    // new_name(); false (the sync failed) deletes it, with reason().
    bool finish();
    // Lets the other programs change the old file again, or, when a new file
    // was renamed into its place, the new one; closes the old file.
    void release_old();

    // Closes whatever is open and deletes the new file unless finish() kept
    // it. Safe to call at any time, more than once.
    void abandon();

    const Reason& reason() const { return reason_; }

private:
    bool failed(std::int16_t engine_error, int system_error);
    void close_files();

    std::int16_t old_handle_ = 0;
    std::int16_t new_handle_ = 0;
    std::string new_name_;
    std::vector<std::string> passed_over_;
    // From its creation until it is kept, an ending signal removes the new file.
    std::optional<RemovedOnSignal> removed_on_signal_;
    bool new_file_kept_ = false;
    bool holding_old_ = false;
    Reason reason_;
};

}  // namespace kfcopy
