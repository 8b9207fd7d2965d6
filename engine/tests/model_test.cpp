/*
 * model_test.cpp - thousands of random operations against a simple in-memory
 * model of the same semantics (records ordered by digits under each key), with
 * the structure check of the whole file after every operation. Keys collide
 * and nearly collide on purpose: few letters, letters equal under case
 * folding, short parts, and one part that is a prefix of another.
 *
 * The same runs go on with two handles of the one file, in one process and
 * in two: the seeded calls go to either handle, the model keeps the one
 * file and each handle's own position, and after every call a third
 * handle's whole walk must list exactly the model's live records.
 *
 * Seeds are fixed and printed. KF_MODEL_OPERATIONS (default 3000 per seed)
 * and KF_MODEL_SEEDS (default 4) make a longer run.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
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

// One engine call on a handle, as the model makes it, and what it answered:
// made in this process, or sent to a child process that holds the handle.
enum class Op : int16_t { first, next, last, prev, find, find_ge, find_le, add, remove, restore, rewrite,
                          find_prefix, next_prefix, first_physical, next_physical, select_key, reopen, quit };
struct Call {
    Call(Op o = Op::quit, std::string first = "", std::string second = "", int16_t n = 0)
        : op(o), a(std::move(first)), b(std::move(second)), number(n) {}
    Op op;
    std::string a, b;  // key parts, or the record data
    int16_t number;    // the key of select_key and reopen; 1: a find of key 1's one part
};
struct Answer {
    int16_t n = 0, error = 0;
    std::string data;         // what the buffer holds when n is not 0
    int32_t record_position = 0;
};

Answer perform(int16_t &h, const Call &c) {
    char buffer[512];
    const char *a = c.a.c_str(), *b = c.b.c_str();
    const void *data = c.a.data();
    const auto length = static_cast<int16_t>(c.a.size());
    int16_t n = 0;
    switch (c.op) {
        case Op::first: n = kf_first(h, buffer); break;
        case Op::next: n = kf_next(h, buffer); break;
        case Op::last: n = kf_last(h, buffer); break;
        case Op::prev: n = kf_prev(h, buffer); break;
        case Op::find: n = c.number ? kf_find(h, buffer, a) : kf_find(h, buffer, a, b); break;
        case Op::find_ge: n = kf_find_ge(h, buffer, a, b); break;
        case Op::find_le: n = kf_find_le(h, buffer, a, b); break;
        case Op::add: n = kf_add(h, data, length); break;
        case Op::remove: n = kf_delete(h, data); break;
        case Op::restore: n = kf_undelete(h, data); break;
        case Op::rewrite: n = kf_rewrite(h, data, length); break;
        case Op::find_prefix: n = kf_find_prefix(h, buffer, a, nullptr); break;
        case Op::next_prefix: n = kf_next_prefix(h, buffer); break;
        case Op::first_physical: n = kf_first_physical(h, buffer); break;
        case Op::next_physical: n = kf_next_physical(h, buffer); break;
        case Op::select_key: n = kf_select_key(h, c.number); break;
        case Op::reopen:
            kf_close(h);
            h = kf_open("model", 1, c.number);
            n = h;
            break;
        case Op::quit: break;
    }
    Answer answer;
    answer.n = n;
    answer.error = kf_error;
    const bool reads = c.op != Op::add && c.op != Op::remove && c.op != Op::restore && c.op != Op::rewrite &&
                       c.op != Op::select_key && c.op != Op::reopen;
    if (reads && n != 0) answer.data.assign(buffer, static_cast<size_t>(n > 0 ? n : -n));
    if (h > 0 && handle_table[h - 1]) answer.record_position = handle_table[h - 1]->record_position;
    return answer;
}

// The pipe protocol between the model and a child holding a handle.
void send_text(int fd, const std::string &s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    if (write(fd, &n, sizeof n) != sizeof n || write(fd, s.data(), n) != static_cast<ssize_t>(n)) _exit(3);
}
bool read_all(int fd, void *to, size_t n) {
    auto *p = static_cast<char *>(to);
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}
bool receive_text(int fd, std::string *s) {
    uint32_t n;
    if (!read_all(fd, &n, sizeof n)) return false;
    s->resize(n);
    return read_all(fd, s->data(), n);
}

// A handle in a child process: it opens the file and makes each call sent.
class RemoteHandle {
public:
    bool start() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return false;
        fflush(stdout);
        child_ = fork();
        if (child_ < 0) return false;
        if (child_ == 0) {
            close(down[1]);
            close(up[0]);
            int16_t h = kf_open("model", 1, 0);
            for (;;) {
                Call c;
                std::string op;
                if (!receive_text(down[0], &op) || !receive_text(down[0], &c.a) || !receive_text(down[0], &c.b)) _exit(2);
                memcpy(&c.op, op.data(), sizeof c.op);
                memcpy(&c.number, op.data() + sizeof c.op, sizeof c.number);
                if (c.op == Op::quit) _exit(0);
                Answer r = perform(h, c);
                std::string head(reinterpret_cast<const char *>(&r.n), sizeof r.n);
                head.append(reinterpret_cast<const char *>(&r.error), sizeof r.error);
                head.append(reinterpret_cast<const char *>(&r.record_position), sizeof r.record_position);
                send_text(up[1], head);
                send_text(up[1], r.data);
            }
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
        return true;
    }
    Answer call(const Call &c) {
        std::string op(reinterpret_cast<const char *>(&c.op), sizeof c.op);
        op.append(reinterpret_cast<const char *>(&c.number), sizeof c.number);
        send_text(to_, op);
        send_text(to_, c.a);
        send_text(to_, c.b);
        Answer r;
        std::string head;
        if (c.op == Op::quit) return r;
        if (!receive_text(from_, &head) || head.size() != 8 || !receive_text(from_, &r.data)) {
            ADD_FAILURE() << "the child holding the second handle stopped answering";
            r.error = -1;
            return r;
        }
        memcpy(&r.n, head.data(), 2);
        memcpy(&r.error, head.data() + 2, 2);
        memcpy(&r.record_position, head.data() + 4, 4);
        return r;
    }
    void stop() {
        if (child_ <= 0) return;
        call({Op::quit, "", "", 0});
        close(to_);
        close(from_);
        int status = 0;
        waitpid(child_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
        child_ = 0;
    }

private:
    pid_t child_ = 0;
    int to_ = -1, from_ = -1;
};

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

int from_environment(const char *name, int fallback) {
    const char *v = getenv(name);
    // Text that is not a number gives 0 through atoi, which means no operations or no seeds.
    return v ? atoi(v) : fallback;
}

// A handle the model makes calls on, and what the model knows of it.
struct Walker {
    int16_t handle = 0;              // in this process, or
    RemoteHandle *remote = nullptr;  // in a child process
    int key = 0;
    int32_t current = 0;             // its current record position, 0 none, -1 walked off
    Cursor cursor;
};

class Model : public ScratchDir {
protected:
    std::mt19937 rng_;
    std::vector<Walker> walkers_;
    Walker *w_ = nullptr;                 // the handle of the call in progress
    int16_t witness_ = 0;                 // a third handle, which walks the whole file after every call
    std::map<int32_t, Record> records_;   // every keyed block the model knows, by position

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    Answer call(const Call &c) { return w_->remote ? w_->remote->call(c) : perform(w_->handle, c); }
    std::string random_part(const char *alphabet, int max) {
        std::string s;
        int n = pick(max + 1);
        for (int i = 0; i < n; i++) s += alphabet[pick(static_cast<int>(strlen(alphabet)))];
        return s;
    }
    std::string random_record() {
        std::string a = random_part("ABab- ", 2), b = random_part("ABC", 2), n = random_part("12/", 2);
        std::string data = a + std::string(2 - a.size(), '\0') + b + std::string(2 - b.size(), '\0') + n;
        if (pick(3) == 0) data += std::string(static_cast<size_t>(pick(40)), 'x');
        if (pick(4) == 0) data.resize(static_cast<size_t>(1 + pick(6)));
        if (data.empty()) data = "A";
        return data;
    }
    std::vector<const Record *> ordered(int k) {
        std::vector<const Record *> out;
        for (auto &[p, r] : records_)
            if (r.live) out.push_back(&r);
        std::sort(out.begin(), out.end(), [&](auto *a, auto *b) { return key_of(k, a->data) < key_of(k, b->data); });
        return out;
    }
    std::vector<const Record *> ordered() { return ordered(w_->key); }
    const Record *holder(int k, const digits &d, int32_t except = 0) {
        for (auto &[p, r] : records_)
            if (r.live && p != except && key_of(k, r.data) == d) return &r;
        return nullptr;
    }
    // The record a walk down `key` ends on, if it ends on a record.
    const Record *walk_reaches(const digits &key) {
        size_t best = 0;
        std::vector<const Record *> at_best;
        for (auto *r : ordered()) {
            digits d = key_of(w_->key, r->data);
            size_t l = 0;
            while (l < d.size() && d[l] == key[l]) l++;
            if (l > best) best = l, at_best.clear();
            if (l == best) at_best.push_back(r);
        }
        return best >= 1 && at_best.size() == 1 ? at_best[0] : nullptr;
    }
    void expect_record(const Answer &a, const Record *r, const std::string &what) {
        if (!r) return;
        ASSERT_EQ(a.n, static_cast<int16_t>(r->data.size())) << what << " error " << a.error;
        ASSERT_EQ(a.data, r->data) << what;
    }
    void check_file_sound(const std::string &what) {
        auto problems = kfcheck::check_file("model.fil");
        for (auto &p : problems) ADD_FAILURE() << what << ": " << p.position << " " << p.what;
        ASSERT_TRUE(problems.empty());
    }
    // The witness's walk in the order of key 0 lists the live records.
    void check_witness_walk(const std::string &what) {
        if (!witness_) return;
        std::vector<std::string> walked, expected;
        char buffer[512];
        for (int16_t n = kf_first(witness_, buffer); n > 0 && walked.size() <= records_.size(); n = kf_next(witness_, buffer))
            walked.push_back(std::string(buffer, static_cast<size_t>(n)));
        ASSERT_EQ(kf_error, KF_E_END_OF_KEYS) << what;
        for (auto *r : ordered(0)) expected.push_back(r->data);
        ASSERT_EQ(walked, expected) << what;
    }

    void step(bool forward, bool restart) {
        auto order = ordered();
        const Record *expect = nullptr;
        Cursor &cursor = w_->cursor;
        bool fresh = restart || w_->current == 0 || cursor.kind == Cursor::none;
        if (fresh) {
            if (!order.empty()) expect = forward ? order.front() : order.back();
        } else if (cursor.kind == Cursor::before_all) {
            if (forward && !order.empty()) expect = order.front();
        } else {
            for (auto *r : order) {
                digits d = key_of(w_->key, r->data);
                if (forward && d > cursor.key) { expect = r; break; }
                if (!forward && d < cursor.key) expect = r;
            }
        }
        Answer a = call({forward ? (restart ? Op::first : Op::next) : (restart ? Op::last : Op::prev)});
        if (!expect) {
            ASSERT_EQ(a.n, 0) << "gave " << a.data;
            ASSERT_EQ(a.error, forward ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS);
            if (restart) w_->current = 0;
            if (fresh && cursor.kind == Cursor::none) cursor.kind = Cursor::before_all;
            return;
        }
        expect_record(a, expect, forward ? "next" : "prev");
        w_->current = expect->position;
        cursor = {Cursor::at, key_of(w_->key, expect->data)};
    }

    void find(int mode) {
        std::string a = random_part("ABab-", 2), b = random_part("ABC", 2);
        std::string data = a + std::string(2 - a.size(), '\0') + b + std::string(2 - b.size(), '\0') + "11";
        digits want = key_of(0, data);
        if (w_->key != 0) return;
        Answer r = call({mode == 0 ? Op::find : mode > 0 ? Op::find_ge : Op::find_le, a, b});
        const Record *exact = holder(0, want), *reached = walk_reaches(want);
        const Record *expect = exact;
        if (!exact && mode != 0) {
            for (auto *rec : ordered()) {
                digits d = key_of(0, rec->data);
                if (mode > 0 && d > want) { expect = rec; break; }
                if (mode < 0 && d < want) expect = rec;
            }
        }
        if (expect) {
            expect_record(r, expect, "find");
            w_->current = expect->position;
            w_->cursor = {Cursor::at, key_of(0, expect->data)};
            return;
        }
        ASSERT_EQ(r.n, 0);
        ASSERT_EQ(r.error, mode == 0 ? KF_E_NOT_FOUND : mode > 0 ? KF_E_END_OF_KEYS : KF_E_START_OF_KEYS);
        if (reached) {
            w_->current = reached->position;
            w_->cursor = {Cursor::at, key_of(0, reached->data)};
        } else {
            w_->cursor = {Cursor::between, want};
        }
    }

    void add() {
        std::string data = random_record();
        std::string stored = stored_form(data);
        Answer r = call({Op::add, data});
        for (int k = 0; k < 2; k++) {
            if (holder(k, key_of(k, stored))) {
                ASSERT_EQ(r.n, 0);
                ASSERT_EQ(r.error, KF_E_ADD_DUPLICATE + k);
                w_->current = 0;
                return;
            }
        }
        ASSERT_EQ(r.n, 1) << r.error;
        const int32_t at = r.record_position;
        ASSERT_EQ(records_.count(at), 0u) << "a new record at " << at << " where the model has one";
        records_[at] = {stored, true, at};
        w_->current = at;
        w_->cursor = {Cursor::at, key_of(w_->key, stored)};
    }

    Record *current_record() {
        auto it = records_.find(w_->current);
        return it == records_.end() ? nullptr : &it->second;
    }

    void remove() {
        Record *r = current_record();
        if (!r || !r->live) return;
        std::string data = r->data;
        Answer a = call({Op::remove, data});
        ASSERT_EQ(a.n, 1) << a.error;
        ASSERT_EQ(a.error, 0);
        r->live = false;
        w_->cursor = {Cursor::between, key_of(w_->key, data)};
    }

    void restore() {
        Record *r = current_record();
        if (!r || r->live) return;
        Answer a = call({Op::restore, r->data});
        for (int k = 0; k < 2; k++) {
            if (holder(k, key_of(k, r->data))) {
                ASSERT_EQ(a.n, 0);
                ASSERT_EQ(a.error, KF_E_UNDELETE_DUPLICATE + k);
                return;
            }
        }
        ASSERT_EQ(a.n, 1) << a.error;
        r->live = true;
        w_->cursor = {Cursor::at, key_of(w_->key, r->data)};
    }

    void rewrite() {
        Record *r = current_record();
        if (!r || !r->live) return;
        std::string data = pick(2) ? random_record() : r->data.substr(0, 6) + std::string(static_cast<size_t>(pick(60)), 'y');
        std::string stored = stored_form(data);
        Answer a = call({Op::rewrite, data});
        for (int k = 1; k >= 0; k--) {
            if (key_of(k, stored) != key_of(k, r->data) && holder(k, key_of(k, stored), r->position)) {
                ASSERT_EQ(a.n, 0);
                ASSERT_EQ(a.error, KF_E_REWRITE_DUPLICATE + k);
                return;
            }
        }
        ASSERT_EQ(a.n, static_cast<int16_t>(stored.size())) << a.error;
        int32_t now = a.record_position;
        bool moved = now != r->position;
        bool changed = key_of(w_->key, stored) != key_of(w_->key, r->data);
        Record updated{stored, true, now};
        if (moved) {
            r->live = false;
            records_.erase(r->position);
        }
        records_[now] = updated;
        w_->current = now;
        if (moved || changed) w_->cursor = {Cursor::at, key_of(w_->key, stored)};
    }

    void prefix_scan() {
        if (w_->key != 0) return;
        std::string a = random_part("ABab", 2);
        digits want;
        for (char c : a) want.push_back(model_digit(ALPHABETIC, static_cast<uint8_t>(c)));
        std::vector<const Record *> expect;
        for (auto *r : ordered()) {
            digits d = key_of(0, r->data);
            if (std::equal(want.begin(), want.end(), d.begin())) expect.push_back(r);
        }
        std::vector<std::string> seen;
        Answer r = call({Op::find_prefix, a});
        for (; r.n > 0; r = call({Op::next_prefix})) seen.push_back(r.data);
        if (expect.empty()) ASSERT_EQ(r.error, a.empty() ? 0 : KF_E_NOT_FOUND);
        else ASSERT_EQ(r.error, 0);
        ASSERT_EQ(seen.size(), expect.size()) << "prefix " << a;
        for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], expect[i]->data);
        w_->cursor.kind = Cursor::none;  // resynchronised by the next step
        step(true, true);
    }

    void physical() {
        Answer a = call({Op::first_physical});
        int steps = pick(4);
        while (a.n != 0 && steps-- > 0) a = call({Op::next_physical});
        if (a.n == 0) {
            ASSERT_TRUE(a.error == KF_E_END_OF_FILE) << a.error;
            w_->current = -1;
        } else {
            w_->current = a.record_position;
            if (!records_.count(w_->current)) w_->current = -1;  // an old copy: the model does not change it
        }
    }

    // `handles` handles of the file, the second in a child process when
    // `remote`, and with more than one a witness that walks after every call.
    void run(unsigned seed, int operations, int handles = 1, bool remote = false) {
        rng_.seed(seed);
        records_.clear();
        walkers_.assign(static_cast<size_t>(handles), Walker{});
        walkers_[0].handle = create_and_open("model", {{ALPHABETIC, 2, 0, 2, 2}, {NUMERIC, 2, 4}}, 1);
        RemoteHandle child;
        for (size_t i = 1; i < walkers_.size(); i++) {
            if (remote && i == 1) {
                ASSERT_TRUE(child.start());
                walkers_[i].remote = &child;
            } else {
                walkers_[i].handle = kf_open("model", 1, 0);
                ASSERT_GT(walkers_[i].handle, 0);
            }
        }
        witness_ = handles > 1 ? kf_open("model", 0, 0) : 0;
        w_ = &walkers_[0];
        for (int i = 0; i < operations && !HasFatalFailure(); i++) {
            // With one handle no draw is made here, so that its runs are
            // the same sequences as before handles were drawn.
            const int on = handles > 1 ? pick(handles) : 0;
            w_ = &walkers_[static_cast<size_t>(on)];
            int op = pick(20);
            std::string what = "seed " + std::to_string(seed) + " op " + std::to_string(i) + " kind " +
                               std::to_string(op) + " handle " + std::to_string(on);
            SCOPED_TRACE(what);
            if (getenv("KF_MODEL_TRACE")) printf("%s key %d cur %d\n", what.c_str(), w_->key, w_->current);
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
                Answer a = call({Op::reopen, "", "", static_cast<int16_t>(w_->key)});
                ASSERT_GT(a.n, 0) << a.error;
                if (!w_->remote) w_->handle = a.n;
                w_->current = 0;
                w_->cursor = {};
            } else {
                int k = pick(2);
                if (k != w_->key) w_->cursor = {Cursor::before_all, {}};
                w_->key = k;
                ASSERT_EQ(call({Op::select_key, "", "", static_cast<int16_t>(k)}).n, 1);
            }
            if (HasFatalFailure()) break;
            check_file_sound(what);
            check_witness_walk(what);
        }
        // Every live record is found under every key.
        w_ = &walkers_[0];
        for (auto &[p, r] : records_) {
            if (!r.live || HasFatalFailure()) continue;
            for (int k = 0; k < 2; k++) {
                ASSERT_EQ(call({Op::select_key, "", "", static_cast<int16_t>(k)}).n, 1);
                Answer a = k == 0 ? call({Op::find, r.data.substr(0, 2), r.data.size() > 2 ? r.data.substr(2, 2) : ""})
                                  : call({Op::find, r.data.size() > 4 ? r.data.substr(4, 2) : "", "", 1});
                ASSERT_EQ(a.n, static_cast<int16_t>(r.data.size()));
            }
        }
        child.stop();
        for (auto &walker : walkers_)
            if (walker.handle > 0) kf_close(walker.handle);
        if (witness_) kf_close(witness_);
        witness_ = 0;
        unlink("model.fil");
    }
    void run_seeds(const char *what, unsigned first_seed, int default_operations, int handles, bool remote);
};

// The seeds of one kind of run, from `first_seed` on.
void Model::run_seeds(const char *what, unsigned first_seed, int default_operations, int handles, bool remote) {
    int operations = from_environment("KF_MODEL_OPERATIONS", default_operations);
    int seeds = from_environment("KF_MODEL_SEEDS", 4);
    for (int s = 0; s < seeds && !HasFatalFailure(); s++) {
        unsigned seed = first_seed + static_cast<unsigned>(s);
        printf("%s seed %u, %d operations\n", what, seed, operations);
        run(seed, operations, handles, remote);
    }
}

TEST_F(Model, RandomOperationsAgreeWithTheModel) { run_seeds("model", 1000, 3000, 1, false); }
TEST_F(Model, TwoHandlesOfOneProcessAgreeWithTheModel) { run_seeds("two-handle model", 2000, 1500, 2, false); }
TEST_F(Model, HandlesOfTwoProcessesAgreeWithTheModel) { run_seeds("two-process model", 3000, 1500, 3, true); }

}  // namespace
