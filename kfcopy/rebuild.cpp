// rebuild.cpp - the rebuild's two files from opening to closing, and the
// text of a failure's reason.
#include "rebuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replace_file.h"

namespace kfcopy {

namespace {

// The codes of a kf_open the system refused; the others (an empty file, no
// keyed file) are the engine's own finding, whatever errno holds.
bool system_refused_open(std::int16_t error) {
    return error == KF_E_CANT_OPEN || error == KF_E_ACCESS || error == KF_E_TOO_MANY_FILES;
}

}  // namespace

std::string reason_text(const Reason& reason) {
    const std::string text = "error " + std::to_string(reason.engine_error) + ", " + kf_strerror(reason.engine_error);
    if (reason.system_error == 0) return text;
    return std::string(std::strerror(reason.system_error)) + " - " + text;
}

std::int16_t open_with_engine(const char* name, std::int16_t writable) { return kf_open(name, writable, 0); }

// Returns false so that a caller can record the reason and fail in one statement; a later failure
// overwrites an earlier one.
bool Rebuild::failed(std::int16_t engine_error, int system_error) {
    reason_ = Reason{engine_error, system_error};
    return false;
}

bool Rebuild::open_old(const char* name, OpenCall open, bool hold) {
    errno = 0;
    old_handle_ = open(name, 0);
    holding_old_ = false;
    // hold_old() has already recorded the reason, so this path returns without reading kf_error
    // again after the close.
    if (old_handle_ != 0 && hold && !hold_old()) {
        kf_close(old_handle_);
        old_handle_ = 0;
        return false;
    }
    if (old_handle_ != 0) return true;
    // Taken before stat(), which may change errno.
    const int error = errno;
    // A directory named without a dot would be looked for as NAME.fil, and
    // said to be missing.
    struct stat named;
    if (stat(name, &named) == 0 && S_ISDIR(named.st_mode)) return failed(KF_E_CANT_OPEN, EISDIR);
    return failed(kf_error, system_refused_open(kf_error) ? error : 0);
}

bool Rebuild::hold_old() {
    if (holding_old_) return true;
    if (!kf_hold_file(old_handle_)) return failed(kf_error, 0);
    holding_old_ = true;
    return true;
}

bool Rebuild::create_new(std::int16_t key_count, const std::int16_t* key_list, const std::string& beside) {
    // Declared first, so destroyed last. The registration's own EndingSignalsHeld puts back the
    // mask it found, which is still the blocking one, so a signal waits until this function
    // returns.
    const EndingSignalsHeld until_registered;
    const TemporaryFile made = create_temporary_file(beside.empty() ? std::string(old_file().path) : beside,
                                                     old_file().prefix_length, key_count, key_list);
    passed_over_ = made.passed_over;
    if (!made.made) return failed(made.error, made.system_error);
    new_name_ = made.name;
    removed_on_signal_.emplace(new_name_);
    return true;
}

bool Rebuild::open_new(OpenCall open) {
    errno = 0;
    new_handle_ = open(new_name_.c_str(), 1);
    if (new_handle_ != 0) return true;
    // Both codes are saved before unlink() can change errno.
    const Reason why{kf_error, system_refused_open(kf_error) ? errno : 0};
    unlink(new_name_.c_str());
    // Withdrawn only after the unlink, so the file never exists without a signal handler to remove
    // it.
    removed_on_signal_.reset();
    new_name_.clear();
    return failed(why.engine_error, why.system_error);
}

CopyResult Rebuild::copy(std::span<std::uint8_t> buffer, CopyObserver& observer, CopyOptions options) {
    const CopyResult result = copy_records(old_handle_, new_handle_, buffer, observer, options);
    // A copy stopped by the observer is no failure: reason() stays as it was.
    if (result.end == CopyEnd::failed) failed(result.error, result.system_error);
    return result;
}

CopyResult Rebuild::copy_salvaged(const kfcheck::Salvage& salvage, kfcheck::Bytes bytes, CopyObserver& observer,
                                  CopyOptions options) {
    const CopyResult result = kfcopy::copy_salvaged(salvage, bytes, new_handle_, observer, options);
    if (result.end == CopyEnd::failed) failed(result.error, result.system_error);
    return result;
}

bool Rebuild::finish() {
    errno = 0;
    if (!kf_commit(new_handle_)) {
        // Recorded before abandon(), whose closing and deleting may change both codes; abandon()
        // leaves reason_ alone.
        failed(kf_error, errno);
        abandon();
        return false;
    }
    // From here on abandon(), and so the destructor, no longer deletes the file.
    new_file_kept_ = true;
    removed_on_signal_.reset();
    // While held, the old file stays open past this point, so that the hold covers the caller's
    // rename; release_old() ends it.
    if (!holding_old_) {
        close_files();
        return true;
    }
    kf_close(new_handle_);
    new_handle_ = 0;
    return true;
}

void Rebuild::release_old() {
    if (old_handle_ == 0) return;
    kf_release_file(old_handle_);
    kf_close(old_handle_);
    old_handle_ = 0;
}

void Rebuild::close_files() {
    if (new_handle_ != 0) kf_close(new_handle_);
    new_handle_ = 0;
    if (old_handle_ != 0) kf_close(old_handle_);
    old_handle_ = 0;
}

void Rebuild::abandon() {
    close_files();
    if (!new_file_kept_ && !new_name_.empty()) unlink(new_name_.c_str());
    removed_on_signal_.reset();
    // Cleared for a kept file too, so a caller that needs new_name() reads it before abandoning.
    // With no name and no handles left, a second call does nothing.
    new_name_.clear();
}

}  // namespace kfcopy
