/*
 * change_workload.cpp - the seeded change sequence and its model, and the
 * check of a file image against the model (change_workload.h).
 *
 * Records: key 0 ALPHABETIC, 4 bytes at 0, from "ABCabc" (so letters differ
 * only in case and keys share long beginnings); key 1 NUMERIC, 3 bytes at 4,
 * from "0123"; then a tail of lower-case letters. Every record is at least 7
 * bytes, the reach of the keys, so none is filled.
 */
#include "change_workload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "check.h"
#include "io_seam.h"
#include "kf.h"
#include "test_files.h"

namespace {

// Drives a keyed file and a model of it in step. plan() draws a change from the seeded generator
// and notes which blocks it may write, carry_out() makes the engine calls and updates the model
// once they have succeeded, and check_image() compares a copy of the file's bytes with the model.
// A plan holds an index into the records and the file's current end, so it has to be carried out
// before anything else changes the file. The constant is how many leading bytes a rewrite keeps to
// leave both keys alone.
constexpr int key_reach = 7;

// Folds case so that keys differing only in case compare equal: "aBcA..." and "ABCa..." both give
// "ABCA".
std::string key0_of(const std::string &data) {
    std::string k = data.substr(0, 4);
    for (char &c : k) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return k;
}
std::string key1_of(const std::string &data) { return data.substr(4, 3); }

// True when a record's blocks include one the change may write.
bool is_touched(const ModelRecord &r, const std::set<int32_t> &touched) {
    // A touched continuation counts as well, since the chain is read back as part of its record.
    if (touched.count(r.position)) return true;
    return std::any_of(r.chain.begin(), r.chain.end(), [&](int32_t p) { return touched.count(p) > 0; });
}

// What the structure check may say about a file left by a change in progress.
bool allowed_problem(const kfcheck::Problem &p, const std::set<int32_t> &touched, bool torn_end) {
    const std::string &w = p.what;
    if (w.rfind("torn block at the end of the file", 0) == 0) return torn_end;
    // A problem may be reported at a field inside a block, so the offset is taken off to get back
    // to the block's start: with block 100 touched, a link problem at 105 matches through offset
    // 5.
    auto at_touched = [&](int64_t offset) { return touched.count(static_cast<int32_t>(p.position - offset)) > 0; };
    if (w.find("is missing from key") != std::string::npos) return at_touched(0);
    // Chain links are changed one after another: the records whose links a
    // change writes may disagree with their neighbours, or be out of reach.
    bool link = w.find("links back to") != std::string::npos || w.find("links forward to") != std::string::npos ||
                w.find("cannot be reached from any chain head") != std::string::npos;
    return link && (at_touched(0) || at_touched(1) || at_touched(5));
}

}  // namespace

const char *change_name(Change::Kind kind) {
    // Indexed by the enum's value, so the order must stay that of Change::Kind.
    static const char *const names[] = {"add",         "rewrite",     "delete", "undelete",
                                        "append front", "append back", "lock",   "commit"};
    return names[kind];
}

// The generator is the only source of choice, so one seed gives the same plans again as long as
// the changes carried out have the same outcomes.
ChangeWorkload::ChangeWorkload(unsigned seed, const std::string &path) : rng_(seed) {
    handle = create_and_open(path.c_str(), {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
}

ChangeWorkload::~ChangeWorkload() {
    if (handle) kf_close(handle);
}

// Handles count from 1 and the table from 0, hence the subtraction.
int ChangeWorkload::fd() const { return handle_table[handle - 1]->dos_handle; }

// Sharing either key with a live record is enough to refuse. Deleted records hold no key here, and
// `except` is the index of a record to leave out, -1 for none.
bool ChangeWorkload::key_free(const std::string &data, int except) const {
    for (size_t i = 0; i < records.size(); i++) {
        const ModelRecord &r = records[i];
        if (!r.live || static_cast<int>(i) == except) continue;
        if (key0_of(r.data) == key0_of(data) || key1_of(r.data) == key1_of(data)) return false;
    }
    return true;
}

std::string ChangeWorkload::fresh_key_record(int tail) {
    // Key 1 has only 4*4*4 = 64 values and key 0, once folded, 3^4 = 81, so free pairs get scarce
    // as live records pile up. The attempts are bounded, and an empty string tells the caller that
    // none was found.
    for (int attempt = 0; attempt < 200; attempt++) {
        std::string d;
        for (int i = 0; i < 4; i++) d += "ABCabc"[pick(6)];
        for (int i = 0; i < 3; i++) d += "0123"[pick(4)];
        for (int i = 0; i < tail; i++) d += static_cast<char>('a' + pick(26));
        if (key_free(d, -1)) return d;
    }
    return "";
}

// `live` must match exactly, while `unlocked` and `with_chain` only narrow the choice when true;
// false accepts both sorts.
int ChangeWorkload::pick_record(bool live, bool unlocked, bool with_chain) {
    std::vector<int> fit;
    for (size_t i = 0; i < records.size(); i++) {
        const ModelRecord &r = records[i];
        if (r.live != live || (unlocked && r.locked) || (with_chain && r.chain.empty())) continue;
        if (!live && !key_free(r.data, static_cast<int>(i))) continue;  // undelete would be refused
        fit.push_back(static_cast<int>(i));
    }
    // Returning -1 for an empty list also keeps pick() from dividing by zero.
    return fit.empty() ? -1 : fit[static_cast<size_t>(pick(static_cast<int>(fit.size())))];
}

Change ChangeWorkload::plan() {
    Change c;
    const int32_t end = kf_file_size(handle);
    // Out of 14: rewrite 3, delete 1, undelete 1, append 2, lock or unlock 1, commit 1, and add
    // the remaining 5.
    int choice = pick(14);
    if (choice < 3) {
        c.kind = Change::rewrite;
        c.target = pick_record(true, true);
    } else if (choice < 4) {
        c.kind = Change::remove;
        c.target = pick_record(true, true);
    } else if (choice < 5) {
        c.kind = Change::restore;
        c.target = pick_record(false, false);
    } else if (choice < 7) {
        c.kind = pick(2) ? Change::append_front : Change::append_back;
        c.target = pick_record(true, false, c.kind == Change::append_back);
        // Appending at the back needs an existing chain; without one the change becomes a front
        // append, which accepts a record with no continuations.
        if (c.target < 0) {
            c.kind = Change::append_front;
            c.target = pick_record(true, false);
        }
    } else if (choice < 8) {
        c.kind = Change::lock;
        c.target = pick_record(true, false);
    } else if (choice < 9) {
        c.kind = Change::commit;
    } else {
        c.kind = Change::add;
    }
    // With no fitting record the change turns into an add, and if no free keys turn up, the add
    // turns into a commit, so a plan can always be carried out.
    if (c.kind != Change::add && c.kind != Change::commit && c.target < 0) c.kind = Change::add;
    if (c.kind == Change::add) {
        c.data = fresh_key_record(pick(25));
        if (c.data.empty()) c.kind = Change::commit;
    }
    if (c.kind == Change::commit) return c;

    c.touched.insert(end);
    // An add has no target, so it must leave before the target is used as an index.
    if (c.kind == Change::add) return c;
    const ModelRecord &r = records[static_cast<size_t>(c.target)];
    c.touched.insert(r.position);
    switch (c.kind) {
    case Change::rewrite: {
        std::string same_keys = r.data.substr(0, key_reach);
        int tail = static_cast<int>(r.data.size()) - key_reach;
        switch (pick(4)) {
        // The new tail is never longer than the old: with a tail of 10 this gives 0 to 10 bytes,
        // the next case 11 to 40.
        case 0: c.data = same_keys + std::string(static_cast<size_t>(pick(tail + 1)), 's'); break;   // in place
        case 1: c.data = same_keys + std::string(static_cast<size_t>(tail + 1 + pick(30)), 'g'); break;  // moves
        default:
            for (int attempt = 0; attempt < 50 && c.data.empty(); attempt++) {
                std::string d = fresh_key_record(pick(30));
                if (d.empty()) break;
                // Change one key only, now and then both.
                if (pick(3) == 0) d.replace(4, 3, key1_of(r.data));
                else if (pick(2) == 0) d.replace(0, 4, r.data.substr(0, 4));
                // After a replacement one key is the target's own, so the target must be left out
                // of the check or every such draw would be refused.
                if (key_free(d, c.target)) c.data = d;
            }
            if (c.data.empty()) c.data = same_keys + "t";
        }
        if (!r.chain.empty()) c.touched.insert(r.chain.front());
        break;
    }
    case Change::remove:
    // The whole chain is counted as touched, not just its nearest link.
    case Change::restore: c.touched.insert(r.chain.begin(), r.chain.end()); break;
    case Change::append_front:
    case Change::append_back:
        c.data = "page " + std::to_string(r.chain.size()) + std::string(static_cast<size_t>(pick(20)), 'p');
        // The new block goes in next to this continuation, whose link may therefore be half
        // changed.
        if (!r.chain.empty()) c.touched.insert(c.kind == Change::append_front ? r.chain.front() : r.chain.back());
        break;
    default: break;
    }
    return c;
}

// A failure is excused only while the seam's fault is marked as fired, and even then the error
// must be a write, sync or read error. Both failing paths return false, so callers stop before
// updating the model.
bool ChangeWorkload::succeeded(bool ok, const char *what) {
    if (ok) return true;
    if (seam_ && seam_->fired) {
        EXPECT_TRUE(kf_error == KF_E_WRITE || kf_error == KF_E_SYNC || kf_error == KF_E_READ)
            << what << " failed under an injected fault with " << kf_error;
        return false;
    }
    ADD_FAILURE() << what << " failed with " << kf_error;
    return false;
}

// Positions the handle on the record, because the calls that follow act on the current one. The
// live path searches by key 0, which must be the selected key. A data mismatch is recorded as a
// test failure but does not stop the change.
bool ChangeWorkload::make_current(const ModelRecord &r) {
    if (r.live) {
        int16_t n = kf_find(handle, buf_, r.data.substr(0, 4).c_str());
        if (!succeeded(n > 0, "kf_find")) return false;
        EXPECT_EQ(std::string(buf_, static_cast<size_t>(n)), r.data);
        return true;
    }
    // A deleted record is reached by the physical walk.
    for (int16_t n = kf_first_physical(handle, buf_); ; n = kf_next_physical(handle, buf_)) {
        if (!succeeded(n != 0, "physical walk")) return false;
        if (handle_table[handle - 1]->record_position != r.position) continue;
        // The walk returns a deleted record's length negated: 12 bytes come back as -12.
        EXPECT_EQ(n, -static_cast<int16_t>(r.data.size()));
        return true;
    }
}

bool ChangeWorkload::carry_out(const Change &c, FaultSeam *seam) {
    seam_ = seam;
    const int16_t h = handle;
    // Taken before any call, since an added record or continuation lands at the old end and the
    // model stores that position.
    const int32_t end = kf_file_size(h);
    ModelRecord *r = c.target >= 0 ? &records[static_cast<size_t>(c.target)] : nullptr;
    const auto length = [](const std::string &s) { return static_cast<int16_t>(s.size()); };
    switch (c.kind) {
    case Change::add:
        if (!succeeded(kf_add(h, c.data.data(), length(c.data)) == 1, "kf_add")) return false;
        records.push_back({end, c.data, true, false, {}, {}});
        return true;
    case Change::rewrite: {
        if (!make_current(*r)) return false;
        if (!succeeded(kf_rewrite(h, c.data.data(), length(c.data)) == length(c.data), "kf_rewrite")) return false;
        r->data = c.data;
        // Read back from the handle because a rewrite that grows the record may move it.
        r->position = handle_table[h - 1]->record_position;
        return true;
    }
    case Change::remove:
        if (!make_current(*r) || !succeeded(kf_delete(h, buf_) == 1, "kf_delete")) return false;
        EXPECT_EQ(kf_error, 0);
        r->live = false;
        return true;
    case Change::restore:
        if (!make_current(*r) || !succeeded(kf_undelete(h, buf_) == 1, "kf_undelete")) return false;
        r->live = true;
        return true;
    case Change::append_front:
    case Change::append_back: {
        if (!make_current(*r)) return false;
        if (c.kind == Change::append_back) {
            // Steps to the last continuation so that the append follows it; for a front append the
            // keyed record itself stays current.
            for (size_t i = 0; i < r->chain.size(); i++)
                if (!succeeded(kf_next_continuation(h, buf_) > 0, "kf_next_continuation")) return false;
        }
        if (!succeeded(kf_append_continuation(h, c.data.data(), length(c.data)) == 1, "kf_append_continuation"))
            return false;
        size_t at = c.kind == Change::append_front ? 0 : r->chain.size();
        // Both lists take the entry at the same index, keeping positions and data parallel.
        r->chain.insert(r->chain.begin() + static_cast<long>(at), end);
        r->chain_data.insert(r->chain_data.begin() + static_cast<long>(at), c.data);
        return true;
    }
    case Change::lock:
        if (!make_current(*r)) return false;
        if (!succeeded((r->locked ? kf_unlock(h) : kf_lock(h)) == 1, r->locked ? "kf_unlock" : "kf_lock")) return false;
        r->locked = !r->locked;
        return true;
    case Change::commit: return succeeded(kf_commit(h) == 1, "kf_commit");
    }
    return false;
}

// Runs the structure check on the bytes first, then writes them to a scratch file and reads the
// untouched records back through the engine.
void check_image(const std::vector<uint8_t> &image, const std::vector<ModelRecord> &model,
                 const std::set<int32_t> &touched, bool torn_end, const std::string &what) {
    for (const kfcheck::Problem &p : kfcheck::check_bytes(image))
        if (!allowed_problem(p, touched, torn_end)) ADD_FAILURE() << what << ": check: at " << p.position << ": " << p.what;

    write_file("image.fil", image);
    const kf_io_ops *seam = kf_io_override;
    kf_io_override = nullptr;  // the image is read past any seam
    int16_t h = kf_open("image.fil", 0, 0);
    if (h == 0) {
        ADD_FAILURE() << what << ": the file does not reopen: " << kf_error;
        // The seam has to be put back on this early exit too, or later calls in the test would
        // bypass it.
        kf_io_override = seam;
        return;
    }
    char buf[512];
    for (const ModelRecord &r : model) {
        if (is_touched(r, touched)) continue;
        std::string k0 = r.data.substr(0, 4), k1 = r.data.substr(4, 3);
        // Needed on every pass, since the previous record's check leaves key 1 selected.
        kf_select_key(h, 0);
        int16_t n = kf_find(h, buf, k0.c_str());
        // The position is compared too, so a live record that has taken over a deleted one's key
        // does not count as the deleted one being found.
        bool found = n > 0 && handle_table[h - 1]->record_position == r.position;
        if (!r.live) {
            if (found) ADD_FAILURE() << what << ": the deleted record " << r.data << " is found";
            continue;
        }
        if (!found) {
            ADD_FAILURE() << what << ": the record " << r.data << " at " << r.position << " is not found under key 0";
            continue;
        }
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), r.data) << what;
        EXPECT_EQ(kf_is_locked(h, k0.c_str()), r.locked ? 1 : 0) << what << ": " << r.data;
        std::vector<std::string> chain;
        // The cap ends the walk if damaged links form a loop; the comparison then fails instead of
        // the test hanging.
        for (int i = 0; i < 100 && (n = kf_next_continuation(h, buf)) > 0; i++) chain.emplace_back(buf, static_cast<size_t>(n));
        EXPECT_EQ(chain, r.chain_data) << what << ": the chain of " << r.data;
        kf_select_key(h, 1);
        n = kf_find(h, buf, k1.c_str());
        if (n <= 0 || handle_table[h - 1]->record_position != r.position)
            ADD_FAILURE() << what << ": the record " << r.data << " is not found under key 1";
    }
    kf_close(h);
    kf_io_override = seam;
}
