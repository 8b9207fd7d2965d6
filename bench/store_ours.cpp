// store_ours.cpp - the workload on our keyed-file engine: one file, key 0
// the name (ALPHANUMERIC, 20 bytes at 0), key 1 the number (NUMERIC, 8 bytes
// at 20). Every engine write goes straight to the file; commit() is
// kf_commit, the one sync of a batch. The C++ rows read the file through a
// kf::File of their own, a second handle, doing the C scan's work.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "kf.h"
#include "kf.hpp"
#include "kfcopy/cluster_file.h"
#include "store.h"

namespace bench {

namespace {

// A key part as the C interface takes it: the bytes and a terminating zero,
// on the stack, as a program would pass a key it holds (no allocation per call).
class KeyText {
public:
    // Text longer than 63 bytes is cut rather than refused, so the terminating zero always fits in
    // the 64-byte array. The pointer from c_str() leads into this object, so the KeyText must
    // outlive the kf call that reads it.
    explicit KeyText(std::string_view text) {
        const size_t n = std::min(text.size(), sizeof(bytes_) - 1);
        std::memcpy(bytes_, text.data(), n);
        bytes_[n] = '\0';
    }
    const char* c_str() const { return bytes_; }

private:
    char bytes_[64];
};

class OurStore final : public Store {
public:
    explicit OurStore(bool clustered) : clustered_(clustered) {}
    const char* name() const override { return "ours"; }
    const char* classes() const override {
        return "each write goes to the file at once, durable at kf_commit; no all-or-nothing unit (a crash "
               "may keep some of a batch's writes and lose others)";
    }
    std::vector<std::string> files() const override { return {path_}; }

    void create(const std::string& directory) override {
        path_ = directory + "/ours.fil";
        std::remove(path_.c_str());
        const int16_t keys[] = {ALPHANUMERIC, static_cast<int16_t>(name_size), 0, -1,
                                NUMERIC, static_cast<int16_t>(number_size), static_cast<int16_t>(number_offset), -1};
        if (kf_create(path_.c_str(), 0, 2, keys) != 1) fail("kf_create");
        laid_out_ = false;
        open();
    }

    bool attach(const std::string& directory) override {
        path_ = directory + "/ours.fil";
        open();
        return true;
    }

    // The first reopen after the bulk add lays a clustered store's file out.
    void reopen() override {
        close();
        if (clustered_ && !laid_out_) {
            const kfcopy::ClusterResult laid_out = kfcopy::cluster_file(path_, 0);
            if (!laid_out.ok) throw std::runtime_error("cannot lay out " + path_ + ": " + laid_out.error);
            laid_out_ = true;
        }
        open();
    }

    void close() override {
        // Both handles go, and handle_ returns to 0, the mark for "not open", so a second close()
        // does nothing.
        cxx_.reset();
        if (handle_ != 0) kf_close(handle_);
        handle_ = 0;
    }

    int64_t file_size() const override {
        struct stat st;
        return stat(path_.c_str(), &st) == 0 ? st.st_size : -1;
    }

    // A unit of writes holds the file, as a write transaction holds a
    // peer's writer lock: other handles' changes wait, their reads go on.
    void begin(bool write) override {
        writing_ = write;
        if (write && kf_hold_file(handle_) != 1) fail("kf_hold_file");
    }
    void commit() override {
        if (writing_) {
            if (kf_commit(handle_) != 1) fail("kf_commit");
            if (kf_release_file(handle_) != 1) fail("kf_release_file");
        }
        writing_ = false;
    }

    bool add(const Record& r) override { return kf_add(handle_, r.bytes.data(), record_size) == 1; }
    // A refused add returns false before kf_commit is reached, so only a successful add is synced.
    bool add_durable(const Record& r) override { return add(r) && kf_commit(handle_) == 1; }

    bool find_by_name(const Record& expected) override {
        select(0);
        const KeyText name(expected.name());
        return found(kf_find(handle_, buffer_, name.c_str()), expected);
    }

    bool find_by_number(const Record& expected) override {
        select(1);
        const KeyText number(expected.number());
        return found(kf_find(handle_, buffer_, number.c_str()), expected);
    }

    std::string find_at_or_after(std::string_view probe) override {
        select(0);
        const KeyText key(probe);
        if (kf_find_ge(handle_, buffer_, key.c_str()) == 0) return "";
        // The name lies at offset 0, so the first name_size bytes of the record found are the
        // answer.
        return std::string(buffer_, name_size);
    }

    void scan_by_name(bool forward, Sequence& expected) override {
        select(0);
        for (int16_t length = forward ? kf_first(handle_, buffer_) : kf_last(handle_, buffer_); length > 0;
             length = forward ? kf_next(handle_, buffer_) : kf_prev(handle_, buffer_)) {
            expected.meet(buffer_, static_cast<size_t>(length));
        }
        // The loop stops on any length that is not positive, so kf_error has to tell a finished
        // walk from a broken one: end of keys going forward, start of keys going backward.
        // Anything else fails the scan.
        if (kf_error != (forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS)) expected.fail();
    }

    bool has_cxx() const override { return true; }

    void scan_by_name_cxx(bool forward, bool views, Sequence& expected) override {
        if (!cxx_) return expected.fail();
        const kf::KeyWalk walk = forward ? cxx_->by_key(0) : cxx_->by_key(0).backward();
        if (views) {
            meet_all(walk.views(), expected);
        } else {
            meet_all(walk, expected);
        }
    }
    template <class Walk> static void meet_all(Walk walk, Sequence& expected) {
        for (const auto& r : walk) expected.meet(reinterpret_cast<const char*>(r.data()), r.size());
        if (!walk.error()) expected.fail();
    }

    void scan_storage_order(Tally& tally) override {
        // Only a length of 0 ends this walk. A negative length is passed over without a tally and
        // the walk goes on, unlike the keyed scans, which stop there.
        for (int16_t length = kf_first_physical(handle_, buffer_); length != 0;
             length = kf_next_physical(handle_, buffer_)) {
            if (length > 0) tally.meet(buffer_, static_cast<size_t>(length));
        }
        if (kf_error != KF_E_END_OF_FILE) tally.failed = true;
    }

    void scan_prefix(std::string_view prefix, Sequence& expected) override {
        select(0);
        const KeyText part(prefix);
        for (int16_t length = kf_find_prefix(handle_, buffer_, part.c_str()); length > 0;
             length = kf_next_prefix(handle_, buffer_)) {
            expected.meet(buffer_, static_cast<size_t>(length));
        }
        // A prefix walk may end with no error or with KF_E_NOT_FOUND; both count as a normal end
        // here, and only another error fails the scan.
        if (kf_error != 0 && kf_error != KF_E_NOT_FOUND) expected.fail();
    }

    bool rewrite(const Record& r) override {
        select(0);
        const KeyText name(r.name());
        // The record is looked up by the name in r, so r must keep the stored name and may differ
        // only elsewhere. A name that is not found ends the call before kf_rewrite.
        return kf_find(handle_, buffer_, name.c_str()) > 0 && kf_rewrite(handle_, r.bytes.data(), record_size) > 0;
    }

    bool erase(const Record& r) override {
        select(0);
        const KeyText name(r.name());
        // kf_delete is handed the record that kf_find has just put in buffer_, so nothing may use
        // buffer_ between the two calls.
        return kf_find(handle_, buffer_, name.c_str()) > 0 && kf_delete(handle_, buffer_) == 1;
    }

private:
    // The message is built from kf_error as it stands at the throw, so call this straight after
    // the call that failed, before another kf call.
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string(what) + " on " + path_ + ": " + kf_strerror(kf_error));
    }

    void open() {
        handle_ = kf_open(path_.c_str(), 1, 0);
        if (handle_ == 0) fail("kf_open");
        key_ = 0;
        kf::Result<kf::File> cxx = kf::File::open(path_);
        if (!cxx) fail("kf::File::open");
        cxx_ = std::move(*cxx);
        // The C++ rows measure the layer over a walk, not the build of the
        // handle's key-order array that a handle's first full walk makes
        // (the C scan row pays it): one untimed walk builds it here.
        for ([[maybe_unused]] const kf::RecordView& r : cxx_->by_key(0).views()) {
        }
    }

    // Skips the engine call when the key is already selected, so a run of finds by name selects
    // once. key_ changes only after kf_select_key returns 1, so a failed switch is tried again
    // next time.
    void select(int16_t key) {
        if (key_ != key && kf_select_key(handle_, key) == 1) key_ = key;
    }

    // The length is tested first, so the bytes are compared only when a whole record was reported.
    bool found(int16_t length, const Record& expected) const {
        return length == static_cast<int16_t>(record_size) && std::memcmp(buffer_, expected.bytes.data(), record_size) == 0;
    }

    std::string path_;
    std::optional<kf::File> cxx_;
    int16_t handle_ = 0;
    int16_t key_ = 0;
    bool writing_ = false;
    bool clustered_ = false;
    bool laid_out_ = false;
    // One byte more than 32767, the largest length an int16_t can report.
    char buffer_[32768];
};

}  // namespace

std::unique_ptr<Store> make_our_store(bool clustered) { return std::make_unique<OurStore>(clustered); }

}  // namespace bench
