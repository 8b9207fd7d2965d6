// copy_salvaged.cpp - the salvaged records into a new keyed file, in the
// order and with the reports of the file-order copy.
#include "copy_salvaged.h"

#include <cerrno>
#include <vector>

#include "kf.h"

namespace kfcopy {

namespace {

// Does one copy: run() walks the entries in order, add() writes a head or lone record,
// carry_lock() repeats its lock mark, and result_ gathers the counts. The calls on new_ that
// append or lock name no record, so each has to follow directly on the call that wrote the record
// it is meant for. The salvage and the observer are held by reference and must outlive the object.
class SalvageCopy {
public:
    SalvageCopy(const kfcheck::Salvage& salvage, kfcheck::Bytes bytes, std::int16_t new_handle,
                CopyObserver& observer, CopyOptions options)
        : salvage_(salvage), bytes_(bytes), new_(new_handle), observer_(observer), options_(options) {}

    CopyResult run() {
        const std::int32_t length = static_cast<std::int32_t>(salvage_.layout.file_length);
        for (const kfcheck::Salvage::Entry& entry : salvage_.entries) {
            const kfcheck::FoundRecord& head = salvage_.records[entry.record];
            const bool copied = add(head);
            // Checked before `copied` is used: add() returns false both for a refused record and
            // for a reason to end, and only result_.end tells them apart.
            if (result_.end != CopyEnd::whole_file) return result_;
            for (size_t m : entry.chain) {
                const kfcheck::FoundRecord& member = salvage_.records[m];
                // The head was refused and the observer chose to go on, so the new file has no
                // head to append to. A refused head with two continuations counts 1 in
                // records_refused and 2 in continuations_dropped.
                if (!copied) {
                    ++result_.continuations_dropped;
                    observer_.continuation_dropped(refused(0, member));
                    continue;
                }
                const std::vector<std::uint8_t> data = data_of(member);
                errno = 0;
                if (!kf_append_continuation(new_, data.data(), static_cast<std::int16_t>(data.size()))) {
                    note_failure(result_, kf_error, new_);
                    return result_;
                }
                ++result_.continuations_copied;
                observer_.record_copied(static_cast<std::int32_t>(member.position));
                if (!carry_lock(member)) return result_;
            }
            // Progress moves once per entry, by the head's position alone; a head at position 0
            // reports 1.
            observer_.block_read(static_cast<std::int32_t>(head.position + 1), length);
        }
        return result_;
    }

private:
    std::vector<std::uint8_t> data_of(const kfcheck::FoundRecord& r) const {
        const auto span = salvage_.data_of(r, bytes_);
        return {span.begin(), span.end()};
    }

    RefusedRecord refused(std::int16_t error, const kfcheck::FoundRecord& r) {
        // Kept in a member so the bytes outlive this call; the next refusal or dropped
        // continuation replaces them.
        held_ = data_of(r);
        return RefusedRecord{error, static_cast<std::int32_t>(r.position), r.status, held_};
    }

    // Adds a head or a record on its own; false when it was not added.
    bool add(const kfcheck::FoundRecord& r) {
        const std::vector<std::uint8_t> data = data_of(r);
        const auto length = static_cast<std::int16_t>(data.size());
        errno = 0;
        const bool added = r.unkeyed() ? kf_add_unkeyed(new_, data.data(), length) != 0
                                       : kf_add(new_, data.data(), length) != 0;
        if (!added) {
            // A duplicate key costs only this record and its chain; any other error ends the copy.
            if (!is_duplicate_key(kf_error)) {
                note_failure(result_, kf_error, new_);
                return false;
            }
            // Saved at once and put back below, so that the observer finds the refusal's own code
            // in kf_error.
            const std::int16_t error = kf_error;
            ++result_.records_refused;
            const RefusedRecord record = refused(error, r);
            kf_error = error;
            if (!observer_.record_refused(record)) result_.end = CopyEnd::stopped;
            return false;
        }
        ++result_.records_copied;
        observer_.record_copied(static_cast<std::int32_t>(r.position));
        // A failed lock also gives false, though the record is by then in the new file and counted
        // as copied.
        return carry_lock(r);
    }

    bool carry_lock(const kfcheck::FoundRecord& r) {
        if (!options_.keep_locks || !r.locked()) return true;
        errno = 0;
        if (kf_lock(new_)) return true;
        note_failure(result_, kf_error, new_);
        return false;
    }

    const kfcheck::Salvage& salvage_;
    kfcheck::Bytes bytes_;
    std::int16_t new_;
    CopyObserver& observer_;
    CopyOptions options_;
    std::vector<std::uint8_t> held_;  // the data a RefusedRecord shows
    CopyResult result_;
};

}  // namespace

CopyResult copy_salvaged(const kfcheck::Salvage& salvage, kfcheck::Bytes bytes, std::int16_t new_handle,
                         CopyObserver& observer, CopyOptions options) {
    return SalvageCopy(salvage, bytes, new_handle, observer, options).run();
}

}  // namespace kfcopy
