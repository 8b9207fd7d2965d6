/*
 * model_test.cpp - thousands of random operations against a simple in-memory
 * model of the same semantics (records ordered by digits under each key), with
 * the structure check of the whole file after every operation. Keys collide
 * and nearly collide on purpose: few letters, letters equal under case
 * folding, short parts, and one part that is a prefix of another.
 *
 * Seeds are fixed and printed. KF_MODEL_OPERATIONS (default 3000 per seed)
 * and KF_MODEL_SEEDS (default 4) make a longer run.
 */
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "kf_internal.h"
#include "test_files.h"

namespace {

using digits = std::vector<int>;

// The model's own digit rule and key assembly (independent of the engine's).
int model_digit(int type, uint8_t c) {
    // Digits order the characters: the zero byte gives 1, a character outside the type's set 2,
    // and for letters a space 3 and A to Z 4 to 29 with case folded. For numbers 0 to 9 give 3 to
    // 12, so '/' and '-' sort below them as 2.
    if (c == 0) return 1;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    int up = (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (type == ALPHABETIC) return c == ' ' ? 3 : letter ? up - 61 : 2;
    if (type == NUMERIC) return (c >= '0' && c <= '9') ? c - 45 : 2;
    return 2;
}

// Each part is a field of the record, and a key joins its parts in the order given here.
struct KeyDef {
    int type;
    std::vector<std::pair<int, int>> parts;  // length, start
};
// These must match the keys that run() passes to create_and_open, or the model would order records
// differently from the file.
const std::vector<KeyDef> keys = {{ALPHABETIC, {{2, 0}, {2, 2}}}, {NUMERIC, {{2, 4}}}};
// Both parts of the reach come from the numeric key: start 4 plus length 2.
constexpr int min_record = 6;

// A part stops at its first zero byte or at the end of the data, and a short part adds one zero
// byte before the next part follows directly. With parts "" and "BC" the key is zero, B, C, then
// padding, which gives digits 1 5 6 1; with "A" and "BC" it is 4 1 5 6.
digits key_of(int k, const std::string &data) {
    std::string key;
    for (auto [length, start] : keys[k].parts) {
        int n = 0;
        while (n < length && start + n < static_cast<int>(data.size()) && data[start + n] != 0) key += data[start + n], n++;
        if (n < length) key += '\0';
    }
    int total = 0;
    for (auto p : keys[k].parts) total += p.first;
    // A part adds at most its own length, so this can pad the key but not cut it.
    key.resize(total, '\0');
    digits d;
    for (char c : key) d.push_back(model_digit(keys[k].type, static_cast<uint8_t>(c)));
    return d;
}

// The stored form of a keyed record shorter than the key reach.
std::string stored_form(std::string data) {
    // Data that reaches the end of the last key part is stored unchanged.
    if (static_cast<int>(data.size()) >= min_record) return data;
    size_t n = std::max<size_t>(data.size(), 5);  // largest start + 1
    data.resize(min_record, '\0');
    // The stored form ends in a zero byte when it was shorter than the reach. "AB" becomes five
    // bytes, as byte 4 is already zero; "ABAB1" has '1' there and so becomes six.
    if (data[n - 1] != 0) n++;
    return data.substr(0, n);
}

// A deleted record stays in the map with live false, so that a later restore can bring it back
// with the same data and position.
struct Record {
    std::string data;
    bool live = true;
    int32_t position = 0;
};

// The place in key order from which the next step counts, kept apart from the current record. "at"
// and "between" both carry a key and step alike; before_all lies ahead of the first key, and none
// makes a step start afresh.
struct Cursor {
    enum Kind { none, before_all, at, between } kind = none;
    digits key;
};

// Each operation makes the engine call, works out the expected result from records_, and then
// applies the same change to current_ and cursor_. These two can point to different records, for
// example after a physical walk.
class Model : public ScratchDir {
protected:
    std::mt19937 rng_;
    int16_t h_ = 0;
    int key_ = 0;
    std::map<int32_t, Record> records_;   // every keyed block the model knows, by position
    int32_t current_ = 0;                 // model current record position, 0 none, -1 walked off
    Cursor cursor_;
    char buf_[512];

    // The mt19937 sequence is fixed by the C++ standard and the remainder is plain arithmetic, so
    // a seed gives the same picks with every library.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::string random_part(const char *alphabet, int max) {
        std::string s;
        int n = pick(max + 1);
        for (int i = 0; i < n; i++) s += alphabet[pick(static_cast<int>(strlen(alphabet)))];
        return s;
    }
    std::string random_record() {
        // The first two fields are filled to two bytes with zeros so that the next one starts at
        // its fixed offset; the last may stay short.
        std::string a = random_part("ABab- ", 2), b = random_part("ABC", 2), n = random_part("12/", 2);
        std::string data = a + std::string(2 - a.size(), '\0') + b + std::string(2 - b.size(), '\0') + n;
        if (pick(3) == 0) data += std::string(static_cast<size_t>(pick(40)), 'x');
        // One record in four is set to 1 to 6 bytes, which cuts inside the key fields or adds
        // zeros and so exercises stored_form.
        if (pick(4) == 0) data.resize(static_cast<size_t>(1 + pick(6)));
        if (data.empty()) data = "A";
        return data;
    }
    std::vector<const Record *> ordered() {
        std::vector<const Record *> out;
        for (auto &[p, r] : records_)
            if (r.live) out.push_back(&r);
        // Live records have distinct keys, because duplicates are refused by add, rewrite and
        // restore, so the order has no ties.
        std::sort(out.begin(), out.end(), [&](auto *a, auto *b) { return key_of(key_, a->data) < key_of(key_, b->data); });
        return out;
    }
    // rewrite() passes the record's own position as the exception, so that a record does not clash
    // with itself.
    const Record *holder(int k, const digits &d, int32_t except = 0) {
        for (auto &[p, r] : records_)
            if (r.live && p != except && key_of(k, r.data) == d) return &r;
        return nullptr;
    }
    // The record a walk down `key` ends on, if it ends on a record.
    const Record *walk_reaches(const digits &key) {
        // Finds the longest run of leading digits that any live record shares with the key. Only a
        // single record at that length is reached: with AABB and ABAB, a walk for ABCC ends on
        // ABAB, which shares two digits, while one for ACCC shares one digit with both and ends on
        // neither.
        size_t best = 0;
        std::vector<const Record *> at_best;
        for (auto *r : ordered()) {
            digits d = key_of(key_, r->data);
            size_t l = 0;
            while (l < d.size() && d[l] == key[l]) l++;
            if (l > best) best = l, at_best.clear();
            if (l == best) at_best.push_back(r);
        }
        return best >= 1 && at_best.size() == 1 ? at_best[0] : nullptr;
    }
    void expect_record(int16_t n, const Record *r, const std::string &what) {
        if (!r) return;
        // A fatal assertion leaves only this helper, so the caller carries on; run() stops on
        // HasFatalFailure after the operation.
        ASSERT_EQ(n, static_cast<int16_t>(r->data.size())) << what << " error " << kf_error;
        ASSERT_EQ(std::string(buf_, static_cast<size_t>(n)), r->data) << what;
    }
    void check_file_sound(const std::string &what) {
        auto problems = kfcheck::check_file("model.fil");
        // Every problem is reported before the fatal assertion below ends the run.
        for (auto &p : problems) ADD_FAILURE() << what << ": " << p.position << " " << p.what;
        ASSERT_TRUE(problems.empty());
    }

    void step(bool forward, bool restart) {
        auto order = ordered();
        const Record *expect = nullptr;
        // A current_ of -1 does not count as fresh: after a physical walk the key-order step still
        // goes on from cursor_.
        bool fresh = restart || current_ == 0 || cursor_.kind == Cursor::none;
        if (fresh) {
            if (!order.empty()) expect = forward ? order.front() : order.back();
        } else if (cursor_.kind == Cursor::before_all) {
            // Going backward from before_all expects nothing, so kf_prev must report the start of
            // the keys.
            if (forward && !order.empty()) expect = order.front();
        } else {
            // The comparison is strict, so the record at the cursor is passed over, and a deleted
            // key needs no record to step from. Forward stops at the first larger key; backward
            // keeps the last smaller one.
            for (auto *r : order) {
                digits d = key_of(key_, r->data);
                if (forward && d > cursor_.key) { expect = r; break; }
                if (!forward && d < cursor_.key) expect = r;
            }
        }
        int16_t n = forward ? (restart ? kf_first(h_, buf_) : kf_next(h_, buf_))
                            : (restart ? kf_last(h_, buf_) : kf_prev(h_, buf_));
        if (!expect) {
            ASSERT_EQ(n, 0);
            ASSERT_EQ(kf_error, forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS);
            // A failed step leaves the position as it was; only a failed kf_first or kf_last drops
            // the current record.
            if (restart) current_ = 0;
            if (fresh && cursor_.kind == Cursor::none) cursor_.kind = Cursor::before_all;
            return;
        }
        expect_record(n, expect, forward ? "next" : "prev");
        current_ = expect->position;
        cursor_ = {Cursor::at, key_of(key_, expect->data)};
    }

    // Mode 0 looks for the exact key, 1 for the key or the next larger, -1 for the key or the next
    // smaller. The parts are drawn even when key 1 is selected and the search is skipped.
    void find(int mode) {
        std::string a = random_part("ABab-", 2), b = random_part("ABC", 2);
        std::string data = a + std::string(2 - a.size(), '\0') + b + std::string(2 - b.size(), '\0') + "11";
        digits want = key_of(0, data);
        if (key_ != 0) return;
        int16_t n = mode == 0 ? kf_find(h_, buf_, a.c_str(), b.c_str())
                  : mode > 0 ? kf_find_ge(h_, buf_, a.c_str(), b.c_str()) : kf_find_le(h_, buf_, a.c_str(), b.c_str());
        const Record *exact = holder(0, want), *reached = walk_reaches(want);
        const Record *expect = exact;
        if (!exact && mode != 0) {
            for (auto *r : ordered()) {
                digits d = key_of(0, r->data);
                if (mode > 0 && d > want) { expect = r; break; }
                if (mode < 0 && d < want) expect = r;
            }
        }
        if (expect) {
            expect_record(n, expect, "find");
            current_ = expect->position;
            cursor_ = {Cursor::at, key_of(0, expect->data)};
            return;
        }
        ASSERT_EQ(n, 0);
        ASSERT_EQ(kf_error, mode == 0 ? KF_E_NOT_FOUND : mode > 0 ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS);
        // A failed find still moves to the record its walk ended on. With ABAB as the only record,
        // a find for AACC fails but stops at ABAB, so the following kf_next meets the end although
        // ABAB sorts after AACC.
        if (reached) {
            current_ = reached->position;
            cursor_ = {Cursor::at, key_of(0, reached->data)};
        } else {
            // The walk met no record: current_ stays, but the next step counts from the key that
            // was searched for.
            cursor_ = {Cursor::between, want};
        }
    }

    void add() {
        std::string data = random_record();
        std::string stored = stored_form(data);
        // A new record is expected at the old end of the file, so its position is read before the
        // add.
        int32_t at = kf_file_size(h_);
        int16_t r = kf_add(h_, data.data(), static_cast<int16_t>(data.size()));
        // Keys are checked from 0 upward, so a record that clashes under both must report key 0. A
        // refused add leaves no current record.
        for (int k = 0; k < 2; k++) {
            if (holder(k, key_of(k, stored))) {
                ASSERT_EQ(r, 0);
                ASSERT_EQ(kf_error, KF_E_ADD_DUPLICATE + k);
                current_ = 0;
                return;
            }
        }
        ASSERT_EQ(r, 1) << kf_error;
        records_[at] = {stored, true, at};
        current_ = at;
        cursor_ = {Cursor::at, key_of(key_, stored)};
    }

    // Neither 0 nor -1 is a position in the map, so delete, undelete and rewrite do nothing when
    // no known record is current.
    Record *current_record() {
        auto it = records_.find(current_);
        return it == records_.end() ? nullptr : &it->second;
    }

    void remove() {
        Record *r = current_record();
        if (!r || !r->live) return;
        std::string data = r->data;
        ASSERT_EQ(kf_delete(h_, data.data()), 1) << kf_error;
        ASSERT_EQ(kf_error, 0);
        r->live = false;
        // current_ still names the deleted record, so restore() can follow at once, while steps go
        // to the neighbours of its key.
        cursor_ = {Cursor::between, key_of(key_, data)};
    }

    void restore() {
        Record *r = current_record();
        if (!r || r->live) return;
        int16_t result = kf_undelete(h_, r->data.data());
        // A refused undelete leaves both current_ and cursor_ where they were.
        for (int k = 0; k < 2; k++) {
            if (holder(k, key_of(k, r->data))) {
                ASSERT_EQ(result, 0);
                ASSERT_EQ(kf_error, KF_E_UNDELETE_DUPLICATE + k);
                return;
            }
        }
        ASSERT_EQ(result, 1) << kf_error;
        r->live = true;
        cursor_ = {Cursor::at, key_of(key_, r->data)};
    }

    void rewrite() {
        Record *r = current_record();
        if (!r || !r->live) return;
        // Half of the rewrites keep the first six bytes, and with them both keys, and change only
        // the length, so that records grow and shrink under the same keys.
        std::string data = pick(2) ? random_record() : r->data.substr(0, 6) + std::string(static_cast<size_t>(pick(60)), 'y');
        std::string stored = stored_form(data);
        int16_t n = kf_rewrite(h_, data.data(), static_cast<int16_t>(data.size()));
        // Rewrite checks from the last key down, the reverse of add, and only keys that change: a
        // clash under both must report key 1.
        for (int k = 1; k >= 0; k--) {
            if (key_of(k, stored) != key_of(k, r->data) && holder(k, key_of(k, stored), r->position)) {
                ASSERT_EQ(n, 0);
                ASSERT_EQ(kf_error, KF_E_REWRITE_DUPLICATE + k);
                return;
            }
        }
        ASSERT_EQ(n, static_cast<int16_t>(stored.size())) << kf_error;
        int32_t now = handle_table[h_ - 1]->record_position;
        bool moved = now != r->position;
        // Must be worked out before the erase below, which destroys the record r points to.
        bool changed = key_of(key_, stored) != key_of(key_, r->data);
        Record updated{stored, true, now};
        if (moved) {
            r->live = false;
            // The old copy is dropped from the model, so physical() treats it as unknown if a walk
            // stops there.
            records_.erase(r->position);
        }
        records_[now] = updated;
        current_ = now;
        // A rewrite in place with the selected key unchanged leaves the cursor alone, even if it
        // stands at another record.
        if (moved || changed) cursor_ = {Cursor::at, key_of(key_, stored)};
    }

    void prefix_scan() {
        if (key_ != 0) return;
        std::string a = random_part("ABab", 2);
        digits want;
        for (char c : a) want.push_back(model_digit(ALPHABETIC, static_cast<uint8_t>(c)));
        std::vector<const Record *> expect;
        for (auto *r : ordered()) {
            digits d = key_of(0, r->data);
            // The prefix has at most two digits and this key four, so the comparison stays within
            // d.
            if (std::equal(want.begin(), want.end(), d.begin())) expect.push_back(r);
        }
        std::vector<std::string> seen;
        for (int16_t n = kf_find_prefix(h_, buf_, a.c_str(), nullptr); n > 0; n = kf_next_prefix(h_, buf_))
            seen.push_back(std::string(buf_, static_cast<size_t>(n)));
        // An empty prefix matches every record, so finding none in an empty file is no error.
        if (expect.empty()) ASSERT_EQ(kf_error, a.empty() ? 0 : KF_E_NOT_FOUND);
        else ASSERT_EQ(kf_error, 0);
        ASSERT_EQ(seen.size(), expect.size()) << "prefix " << a;
        for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], expect[i]->data);
        // The scan's end position is not modelled; kf_first puts engine and model at the same
        // record again.
        cursor_.kind = Cursor::none;  // resynchronised by the next step
        step(true, true);
    }

    void physical() {
        int16_t n = kf_first_physical(h_, buf_);
        int steps = pick(4);
        while (n != 0 && steps-- > 0) n = kf_next_physical(h_, buf_);
        if (n == 0) {
            ASSERT_TRUE(kf_error == KF_E_END_OF_FILE) << kf_error;
            // cursor_ is left alone here and below, because a physical walk does not move the
            // key-order position.
            current_ = -1;
        } else {
            current_ = handle_table[h_ - 1]->record_position;
            if (!records_.count(current_)) current_ = -1;  // an old copy: the model does not change it
        }
    }

    void run(unsigned seed, int operations) {
        rng_.seed(seed);
        records_.clear();
        h_ = create_and_open("model", {{ALPHABETIC, 2, 0, 2, 2}, {NUMERIC, 2, 4}}, 1);
        current_ = 0;
        key_ = 0;
        cursor_ = {};
        for (int i = 0; i < operations && !HasFatalFailure(); i++) {
            // The ranges below set the weights out of 20: 5 for add, 4 for the finds, 3 for steps,
            // 2 each for delete and rewrite, and 1 each for undelete, prefix scan, physical walk
            // and the last branch, which reopens the file one time in three and otherwise selects
            // a key.
            int op = pick(20);
            std::string what = "seed " + std::to_string(seed) + " op " + std::to_string(i) + " kind " + std::to_string(op);
            SCOPED_TRACE(what);
            if (getenv("KF_MODEL_TRACE")) printf("%s key %d cur %d\n", what.c_str(), key_, current_);
            if (op < 5) add();
            else if (op < 7) find(0);
            else if (op < 8) find(1);
            else if (op < 9) find(-1);
            else if (op < 12) {
                // Drawn one after the other, so that every compiler runs the same sequence.
                const bool restart = pick(5) == 0;
                step(pick(2), restart);
            }
            else if (op < 14) remove();
            else if (op < 15) restore();
            else if (op < 17) rewrite();
            else if (op < 18) prefix_scan();
            else if (op < 19) physical();
            else if (pick(3) == 0) {
                // records_ is kept across the reopen, so later operations check that the changes
                // reached the file; only the position is lost.
                kf_close(h_);
                h_ = kf_open("model", 1, static_cast<int16_t>(key_));
                current_ = 0;
                cursor_ = {};
            } else {
                int k = pick(2);
                // Selecting the key already in use keeps the position; another key starts before
                // its first record.
                if (k != key_) cursor_ = {Cursor::before_all, {}};
                key_ = k;
                ASSERT_EQ(kf_select_key(h_, static_cast<int16_t>(k)), 1);
            }
            if (HasFatalFailure()) return;
            check_file_sound(what);
        }
        // Every live record is found under every key.
        for (auto &[p, r] : records_) {
            if (!r.live) continue;
            for (int k = 0; k < 2; k++) {
                ASSERT_EQ(kf_select_key(h_, static_cast<int16_t>(k)), 1);
                // c_str() ends each field at its first zero byte, so a padded field is passed as
                // the short part it was made from.
                int16_t n = k == 0 ? kf_find(h_, buf_, r.data.substr(0, 2).c_str(), r.data.size() > 2 ? r.data.substr(2, 2).c_str() : "")
                                   : kf_find(h_, buf_, r.data.size() > 4 ? r.data.substr(4, 2).c_str() : "");
                ASSERT_EQ(n, static_cast<int16_t>(r.data.size()));
            }
        }
        kf_close(h_);
        unlink("model.fil");
    }
};

int from_environment(const char *name, int fallback) {
    const char *v = getenv(name);
    // Text that is not a number gives 0 through atoi, which means no operations or no seeds.
    return v ? atoi(v) : fallback;
}

TEST_F(Model, RandomOperationsAgreeWithTheModel) {
    int operations = from_environment("KF_MODEL_OPERATIONS", 3000);
    int seeds = from_environment("KF_MODEL_SEEDS", 4);
    // The first seed that fails ends the test, and its number is the last one printed.
    for (int s = 0; s < seeds && !HasFatalFailure(); s++) {
        unsigned seed = 1000u + static_cast<unsigned>(s);
        printf("model seed %u, %d operations\n", seed, operations);
        run(seed, operations);
    }
}

}  // namespace
