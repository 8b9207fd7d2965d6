// copy_records.cpp - the file-order copy of a keyed file's live records into
// a new keyed file, chains behind their heads.
#include "copy_records.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "kf.h"

namespace kfcopy {

namespace {

// The smallest record block of a file with record prefixes: status byte,
// prefix, length field, one data byte, trailer. A chain cannot hold more
// members than the file holds such blocks, so a walk that goes on longer is
// going round a damaged, circular chain.
constexpr std::int32_t smallest_chained_block = 1 + 8 + 4 + 1 + 2;

kf_handle_record* open_record(std::int16_t handle) {
    if (handle < 1 || handle > handle_table_size) return nullptr;
    return handle_table[handle - 1];
}

class Copy {
public:
    Copy(std::int16_t old_handle, std::int16_t new_handle, std::span<std::uint8_t> buffer, CopyObserver& observer,
         CopyOptions options, kf_handle_record& old_file)
        : old_(old_handle), new_(new_handle), buffer_(buffer), observer_(observer), options_(options),
          old_file_(old_file) {}

    CopyResult run() {
        file_length_ = kf_file_size(old_);
        const bool chains = old_file_.prefix_length != 0;
        for (std::int16_t n = kf_first_physical(old_, buffer_.data());; n = kf_next_physical(old_, buffer_.data())) {
            if (n == 0) {
                if (kf_error != KF_E_END_OF_FILE) {
                    fail(kf_error);
                    // A failed step leaves record_position at the block it could not read.
                    result_.unread_block = old_file_.record_position;
                }
                return result_;
            }
            observer_.block_read(old_file_.next_position, file_length_);
            if (n < 0) continue;                                // deleted
            if (chains && old_file_.prev_link != 0) continue;  // copied behind its head
            const bool head_copied = copy_record(n);
            if (result_.end != CopyEnd::whole_file) return result_;
            if (chains && !copy_chain(head_copied)) return result_;
        }
    }

private:
    // Adds the record just read; false when the new file refused it.
    bool copy_record(std::int16_t length) {
        const std::uint8_t status = old_file_.status;
        const std::int32_t position = old_file_.record_position;
        errno = 0;
        const bool added = (status & KF_STATUS_UNKEYED) ? kf_add_unkeyed(new_, buffer_.data(), length) != 0
                                                        : kf_add(new_, buffer_.data(), length) != 0;
        if (!added) {
            if (is_duplicate_key(kf_error)) {
                refuse(kf_error, length, position, status);
            } else {
                fail(kf_error);
            }
            return false;
        }
        ++result_.records_copied;
        observer_.record_copied(position);
        carry_lock(status);
        return true;
    }

    // Walks the chain of the head just read, appending each member behind
    // the copied head (or counting it as dropped with a refused head), and
    // puts back the old file's next_position for the file-order walk. An
    // append cannot be refused for its keys (a continuation has none), so a
    // failed one ends the copy.
    bool copy_chain(bool head_copied) {
        const std::int32_t walk_goes_on_at = old_file_.next_position;
        std::int64_t members_possible = file_length_ / smallest_chained_block + 1;
        for (;;) {
            const std::int16_t m = kf_next_continuation(old_, buffer_.data());
            if (m == 0) {
                if (kf_error != KF_OK) return fail(kf_error);
                break;
            }
            if (--members_possible < 0) return fail(KF_E_READ);
            if (old_file_.status & KF_STATUS_DELETED) continue;
            if (!head_copied) {
                ++result_.continuations_dropped;
                observer_.continuation_dropped(RefusedRecord{0, old_file_.record_position, old_file_.status,
                                                             buffer_.first(static_cast<std::size_t>(m))});
                continue;
            }
            const std::uint8_t status = old_file_.status;
            const std::int32_t position = old_file_.record_position;
            errno = 0;
            if (!kf_append_continuation(new_, buffer_.data(), m)) return fail(kf_error);
            ++result_.continuations_copied;
            observer_.record_copied(position);
            carry_lock(status);
            if (result_.end != CopyEnd::whole_file) return false;
        }
        old_file_.next_position = walk_goes_on_at;
        return true;
    }

    void refuse(std::int16_t error, std::int16_t length, std::int32_t position, std::uint8_t status) {
        ++result_.records_refused;
        const RefusedRecord record{error, position, status, buffer_.first(static_cast<std::size_t>(length))};
        // The observer may look at kf_error, as the failed add left it.
        kf_error = error;
        if (!observer_.record_refused(record)) result_.end = CopyEnd::stopped;
    }

    // The record just added is the new file's current record.
    void carry_lock(std::uint8_t old_status) {
        if (!options_.keep_locks || !(old_status & KF_STATUS_LOCKED)) return;
        errno = 0;
        if (!kf_lock(new_)) fail(kf_error);
    }

    bool fail(std::int16_t error) {
        note_failure(result_, error, new_);
        return false;
    }

    std::int16_t old_, new_;
    std::span<std::uint8_t> buffer_;
    CopyObserver& observer_;
    CopyOptions options_;
    kf_handle_record& old_file_;
    std::int32_t file_length_ = 0;
    CopyResult result_;
};

}  // namespace

CopyResult copy_records(std::int16_t old_handle, std::int16_t new_handle, std::span<std::uint8_t> buffer,
                        CopyObserver& observer, CopyOptions options) {
    kf_handle_record* old_file = open_record(old_handle);
    if (old_file == nullptr || open_record(new_handle) == nullptr || buffer.size() < record_buffer_size) {
        CopyResult result;
        result.end = CopyEnd::failed;
        result.error = old_file == nullptr || open_record(new_handle) == nullptr ? KF_E_BAD_HANDLE : KF_E_BAD_LENGTH;
        return result;
    }
    return Copy(old_handle, new_handle, buffer, observer, options, *old_file).run();
}

// errno is cleared before each write a copy asks for, so a value here is
// the system's word on the failed call. A write the system cut short sets
// none: on a file system left with less room than the largest block the
// copy writes, that was a full disk.
void note_failure(CopyResult& result, std::int16_t error, std::int16_t new_handle) {
    result.end = CopyEnd::failed;
    result.error = error;
    if (error == KF_E_WRITE || error == KF_E_SYNC) result.system_error = errno;
    struct statvfs room;
    const kf_handle_record* file = open_record(new_handle);
    if (error == KF_E_WRITE && result.system_error == 0 && file != nullptr &&
        fstatvfs(file->dos_handle, &room) == 0 &&
        static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < record_buffer_size)
        result.system_error = ENOSPC;
}

int percent_of(std::int32_t position, std::int32_t length) {
    if (length <= 0) return 100;
    return static_cast<int>(static_cast<std::int64_t>(position) * 100 / length);
}

}  // namespace kfcopy
