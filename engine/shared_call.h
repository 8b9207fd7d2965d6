/*
 * shared_call.h - the frame every entry point that reads or changes a file
 * runs its work in (docs/sharing.md):
 *
 *  - a change takes the file's writer mutex, brings the handle up to date
 *    with what other handles changed since its last call, does its work and
 *    publishes the new length with the change counter;
 *  - a read takes no lock: it notes the counter, brings the handle up to
 *    date when it moved, does its work and checks that the counter is still
 *    the same; when a writer ran meanwhile the handle gets back the state it
 *    had and the read runs again (after a few tries, and while a writer is at
 *    work, under the mutex);
 *  - both run under the thread's view guard, so that a view read past the
 *    end of a file cut short under the handle fails the call with
 *    KF_E_READ, and a store into the view that the system cannot carry out
 *    fails it with KF_E_WRITE, the change taken back, instead of killing the
 *    program.
 *
 * The work is a callable that does the whole call as it would alone; it
 * must hold nothing that needs destroying, since a fault jumps out of it.
 */
#ifndef ORVANEL_ENGINE_SHARED_CALL_H
#define ORVANEL_ENGINE_SHARED_CALL_H

#include <assert.h>
#include <atomic>
#include <setjmp.h>
#include <stddef.h>
#include <string.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>

#include "kf_internal.h"
#include "record_read.h"
#include "shared_file.h"
#include "spin_pause.h"
#include "view_guard.h"

// Brings the current file up to the state the counter `counter` stands for:
// its length, the status and links of its current record, and, with
// `position_too`, its trie position found again from the key it was on (a
// read that sets its position afresh has no use for it). 0 with kf_error 64
// when the file at its name was replaced, or 18.
int16_t catch_up(uint64_t counter, bool position_too = true);

// The work of a read that sets the handle's position afresh with a walk
// from the root (descend) before it reads any of it: a find by key. When
// the handle must catch up first, the frame leaves its old position where
// it was, since the walk replaces it; a run of the work that made no walk
// (it failed before one) runs again, caught up wholly.
template <class Work> struct walk_from_root {
    Work work;
    auto operator()() { return work(); }
};
template <class Work> walk_from_root(Work) -> walk_from_root<Work>;
template <class Work> constexpr bool walks_from_root = false;
template <class Work> constexpr bool walks_from_root<walk_from_root<Work>> = true;

namespace shared_call_detail {

// The depth of a prefix scan's confining node, for note_position.
void note_prefix_depth(void);
// note_position's work when the position moved or the call changed the file.
// False with kf_error 18 when a read of a file without a view could not read
// the key bytes: the read fails.
bool note_position_key(bool moved, bool changed, const uint8_t *sought);

}  // namespace shared_call_detail

namespace shared_call_detail {

// The copy of the key bytes into the buffer the note does not use, for the
// position (node, digit) on record v with no removal's side: the note to
// make current in *note, or false, with the note untouched, where it is not
// the common case. A read that may run again makes the note current only
// once it knows the counter did not move.
inline bool note_bytes_from_view(const kf_handle_record &f, kf_handle_private &p, int32_t node, int16_t digit,
                                 int32_t v, position_note *note) {
    using namespace kf_format;
    const uint8_t *const map = p.map;
    const int64_t length = f.file_length;
    if (!map || node >= 0 || digit <= 0 || v < f.data_start) return false;
    const int64_t field = int64_t{v} + 1 + f.prefix_length;
    // One bound for the length field and the most key bytes there can be
    // (a short last record of the file goes the long way).
    const int32_t most = f.min_record_length;
    if (field + length_field_size + most > length) return false;
    int32_t n = static_cast<int16_t>(get16(map + field));
    if (n > most) n = most;
    if (n < 8) return false;
    // In a few overlapping moves, no byte past the key bytes read: the step
    // just read these, the next cache line it may not have.
    const int8_t which = static_cast<int8_t>(p.note.which ^ 1);
    copy_record_bytes(p.note_bytes[which], map + field + length_field_size, static_cast<size_t>(n));
    // The whole note in one assignment: a few wide stores, where the key
    // bytes' stores (which may alias anything) would make each field a
    // store of its own.
    *note = position_note{which, true, false, static_cast<int16_t>(n), node, digit, 0, 0};
    return true;
}

// The common case of note_position, inline: a read that moved onto a record
// slot, in a file with a view, whose key bytes are at least a word. Copies
// them as note_position_key would; false, touching nothing, where it is not
// that case. A read that moved without a sought key (a find that may have
// ended on an empty slot sets one) is a key-order step, a prefix scan's
// step or a find that reached a record: each leaves the record its slot
// names current, so the slot need not be read again.
inline bool note_record_from_view(const kf_handle_record &f, kf_handle_private &p, const uint8_t *sought) {
    if (sought || f.last_direction != 0) return false;
    return note_bytes_from_view(f, p, f.node_position, f.current_digit, f.record_position, &p.note);
}

}  // namespace shared_call_detail

// Notes what catch_up needs of the position of handle f (the current file)
// after a call: the key it stands at (position_note), copied again only
// when the position moved or the call changed the file, and the depth of a
// prefix scan's confining node. False (kf_error 18) when a read must fail
// because the key bytes could not be read.
inline bool note_position(const kf_handle_record &f, kf_handle_private &p, bool changed) {
    position_note &n = p.note;
    const uint8_t *const sought = p.sought_key;
    p.sought_key = nullptr;
    const bool moved = f.node_position != n.node || f.current_digit != n.digit || f.last_direction != n.direction;
    bool noted = true;
    if ((moved && !changed && shared_call_detail::note_record_from_view(f, p, sought)) || !(moved || changed)) {
    } else {
        noted = shared_call_detail::note_position_key(moved, changed, sought);
    }
    if (f.prefix_digit != 0 && f.prefix_node < 0) shared_call_detail::note_prefix_depth();
    return noted;
}

namespace shared_call_detail {

// What a read may change of its handle, to put back before it runs again:
// the position fields of the handle record (node_position up to
// prefix_digit lie one after another), the digit, the status, the side a
// removal left, and the engine's own notes of the position. Everything else
// in the record (the file's name, its keys, the read limit) only kf_open,
// kf_select_key, kf_set_read_limit and the changes set.
constexpr size_t moving_fields_at = offsetof(kf_handle_record, node_position);
constexpr size_t moving_fields_size = offsetof(kf_handle_record, prefix_digit) + sizeof(int32_t) - moving_fields_at;
static_assert(offsetof(kf_handle_record, prefix_node) == moving_fields_at + 4 &&
                  offsetof(kf_handle_record, record_position) == moving_fields_at + 8 &&
                  offsetof(kf_handle_record, next_position) == moving_fields_at + 12 &&
                  offsetof(kf_handle_record, file_length) == moving_fields_at + 16 &&
                  offsetof(kf_handle_record, prev_link) == moving_fields_at + 20 &&
                  offsetof(kf_handle_record, next_link) == moving_fields_at + 24 &&
                  moving_fields_size == 32,
              "the position fields of a handle record lie one after another");

struct handle_snapshot {
    uint8_t moving[moving_fields_size];
    int16_t current_digit;
    int16_t last_direction;
    uint8_t status;
    bool walked_off_end;
    int16_t prefix_depth;
    position_note note;
    uint64_t seen;
#ifndef NDEBUG
    kf_handle_record whole;  // to check that a read changed nothing else
#endif
};

// `seen`: the counter the handle was brought up to (the uncontended read
// knows it already, in a register). A work that leaves the trie position
// alone (`moves` false, see read_frame) changes no more than the position
// fields, the status and the side of an end a walk ran off: only they are
// kept (the debug build checks that the rest is as it was).
template <bool moves = true>
inline void take_snapshot(handle_snapshot &s, const kf_handle_record *f, const kf_handle_private &p, uint64_t seen) {
    memcpy(s.moving, reinterpret_cast<const uint8_t *>(f) + moving_fields_at, moving_fields_size);
    s.status = f->status;
    s.walked_off_end = p.walked_off_end;
    if constexpr (moves) {
        s.current_digit = f->current_digit;
        s.last_direction = f->last_direction;
        s.prefix_depth = p.prefix_depth;
        s.note = p.note;
    }
    s.seen = seen;
#ifndef NDEBUG
    s.whole = *f;
#endif
}

template <bool moves = true> inline void put_back(const handle_snapshot &s, kf_handle_record *f, kf_handle_private &p) {
    memcpy(reinterpret_cast<uint8_t *>(f) + moving_fields_at, s.moving, moving_fields_size);
    f->status = s.status;
    p.walked_off_end = s.walked_off_end;
    if constexpr (moves) {
        f->current_digit = s.current_digit;
        f->last_direction = s.last_direction;
        p.prefix_depth = s.prefix_depth;
        p.note = s.note;
    }
    p.sought_key = nullptr;
    p.share.seen = s.seen;
    current_file = f;
    forget_cached_node();
#ifndef NDEBUG
    assert(memcmp(&s.whole, f, sizeof *f) == 0);
#endif
}

// A reader that cannot take the mutex (a lock file it may only read) waits a
// moment for the writer to finish.
inline void pause_briefly(void) {
    const struct timespec moment = {0, 200000};
    nanosleep(&moment, nullptr);
}

// The length of a file that shrank under the handle, as the file now has it.
inline int32_t length_now(int fd, int32_t known) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size > known) return known;
    return static_cast<int32_t>(st.st_size);
}

// After a read whose landing guard covered pages of the view with zeros:
// the file goes back under them (or, should the system refuse, the handle
// reads without a view from now on).
void restore_view_after_landing(kf_handle_record *f, const view_guard &guard);

// Whether the page must hear of what a call of the handle that holds the
// file did: an in-place write, or a new length. Otherwise
// share_end_change would do nothing, and the file's tail need not be read.
inline bool must_publish(const share_state &s, const kf_handle_record *f) {
    return s.in_place || share_length(s) != f->file_length;
}

// Arms a landing guard (view_guard.h) over the handle's view for a read's
// work. The handler reads the guard and writes its note behind the
// compiler's back: the fences keep the view's reads between arming and
// disarming, and the note is read from memory.
inline void arm_landing_guard(view_guard &guard, const kf_handle_private &p) {
    guard.base = p.map;
    guard.size = p.map_size;
    guard.outer = active_view_guard;
    guard.lands = true;
    active_view_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Disarms it: true when a fault in the view landed on zeros meanwhile.
inline bool disarm_landing_guard(view_guard &guard) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    active_view_guard = guard.outer;
    return *static_cast<volatile uintptr_t *>(&guard.landed_high) != 0;
}

// After a landing: the file back under the view, the handle current, and
// the code the read fails with.
inline int16_t after_landing(kf_handle_record *f, const view_guard &guard) {
    restore_view_after_landing(f, guard);
    current_file = f;
    return take_back_after_view_fault();
}

// A call of the handle that holds the file met a fault in the view: the
// handle takes the length the file now has, tells the page, and the call
// fails with `code`.
inline int16_t held_call_failed(kf_handle_record *f, share_state &s, int16_t code) {
    f->file_length = length_now(f->dos_handle, f->file_length);
    share_end_change(s, f->file_length, file_tail(true));
    set_error(code);
    return 0;
}

// A read on a handle that holds the file (kf_hold_file): no other handle can
// change the file meanwhile, so the read runs once, with no snapshot. Its
// guard lands, as the uncontended read's does: no jump buffer to arm, and a
// fault in the view (the file cut short from outside) fails the read at
// its end.
template <class Work>
__attribute__((noinline)) auto held_read(kf_handle_record *const f, Work &work) -> decltype(work()) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    view_guard guard;
    arm_landing_guard(guard, p);
    decltype(work()) result = work();
    if (!note_position(*f, p, false)) result = {};
    // The tail is read under the guard: it lies in the view.
    const bool publish = must_publish(s, f);
    const uint64_t tail = publish ? file_tail(false) : 0;
    if (disarm_landing_guard(guard)) [[unlikely]]
        return held_call_failed(f, s, after_landing(f, guard));
    if (publish) share_end_change(s, f->file_length, tail);
    return result;
}

constexpr int optimistic_tries = 3;
constexpr int patient_tries = 100;
constexpr int spin_limit = 4000;

// The frame of every call but the uncontended read and the read of a held
// file: changes, calls on a handle that shares the file with nobody
// through a lock file, and reads that met a writer. `tries` counts the
// runs of a read so far.
template <class Work>
__attribute__((noinline)) auto framed_loop(kf_handle_record *const f, bool changes, Work &work, int first_try)
    -> decltype(work()) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    const bool shared = s.page != nullptr;
    view_guard guard;
    guard.base = p.map;
    guard.size = p.map_size;
    guard.outer = active_view_guard;
    if (shared && s.holding) {
        // The handle holds the writer mutex across calls (kf_hold_file): no
        // other handle can change the file, and its own changes are marked.
        if (view_guard_armed(guard) != 0) {
            active_view_guard = guard.outer;
            current_file = f;
            return held_call_failed(f, s, take_back_after_view_fault());
        }
        active_view_guard = &guard;
        p.note_stands = false;
        auto result = work();
        // The change ends before the position is noted: readers wait for
        // nothing but its writes, and no other handle can write meanwhile.
        if (must_publish(s, f)) share_end_change(s, f->file_length, file_tail(false));
        // A change that kept the position's key (note_stands) leaves the
        // note as a read would: copied again only if the position moved.
        if (!note_position(*f, p, changes && !p.note_stands)) result = {};
        active_view_guard = guard.outer;
        return result;
    }
    // Only a shared read is ever put back; every call takes it, which costs
    // little and lets the compiler see that what is put back was taken.
    handle_snapshot before;
    take_snapshot(before, f, p, s.seen);

    volatile int tries = first_try;
    volatile bool locked = false;
    // A read whose walk from the root makes a catch-up's position walk
    // needless: left out until a run of it makes no walk (below).
    volatile bool position_lazily = walks_from_root<Work>;
    volatile bool left_position = false;
    volatile uint32_t walks_before = 0;
    volatile uint64_t counter = 0;
    volatile int64_t waited_since_ms = 0;  // a reader waiting for a writer it cannot take the mutex from
    for (;;) {
        if (view_guard_armed(guard) != 0) {
            // A fault in the view: the file is shorter than this handle knows,
            // or a writer cut it while this read ran.
            active_view_guard = guard.outer;
            current_file = f;
            const int16_t code = take_back_after_view_fault();
            if (locked) {
                f->file_length = length_now(f->dos_handle, f->file_length);
                share_unlock(s, f->file_length, file_tail(true));
                locked = false;
            } else if (shared && !changes) {
                put_back(before, f, p);
                if (!share_unchanged(s, counter)) {
                    tries = tries + 1;
                    continue;
                }
            }
            set_error(code);
            return 0;
        }
        active_view_guard = &guard;
        if (shared) {
            // A read goes on without the mutex for its first tries, and then
            // for as long as another handle holds it, up to patient_tries: a
            // handle that holds the file across its calls keeps the mutex for
            // a whole unit of changes, which a read need not wait out.
            bool optimistic = !changes && tries < optimistic_tries;
            if (!optimistic && s.read_only_page) {
                if (changes) {
                    active_view_guard = guard.outer;
                    return work();  // refuses: the handle may only read
                }
                counter = share_counter(s);
                // A writer at work: wait for it, but not for ever. One
                // that died leaves its change to a handle that may write;
                // until one comes the file is read as the crash left it.
                if ((counter & 1) && share_writer_alive(s)) {
                    struct timespec now;
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    const int64_t now_ms = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
                    if (waited_since_ms == 0) waited_since_ms = now_ms;
                    if (now_ms - waited_since_ms >= int64_t{share_wait_seconds} * 1000) {
                        active_view_guard = guard.outer;
                        current_file = f;
                        set_error(KF_E_BUSY);
                        return 0;
                    }
                    pause_briefly();
                    continue;
                }
            } else if (!optimistic) {
                int16_t code = KF_OK;
                const int16_t got = share_try_lock(s, f->dos_handle, &code, changes || tries >= patient_tries);
                if (got == 0) {
                    active_view_guard = guard.outer;
                    current_file = f;
                    set_error(code);
                    return 0;
                }
                if (got > 0) {
                    locked = true;
                    counter = share_counter(s);
                } else {
                    optimistic = true;
                }
            }
            if (optimistic) {
                counter = share_counter(s);
                // A writer is writing in place: its writes are few and short,
                // so wait a moment, then for it under the mutex.
                for (int spin = 0; spin < spin_limit && (counter & 1); spin++) {
                    spin_pause();
                    counter = share_counter(s);
                }
                if (counter & 1) {
                    tries = tries < optimistic_tries ? optimistic_tries : tries + 1;
                    continue;
                }
            }
            left_position = false;
            if (counter != s.seen) {
                current_file = f;
                left_position = position_lazily && !changes && !locked;
                if (!catch_up(counter, !left_position)) {
                    const bool was_locked = locked;
                    if (locked) {
                        share_unlock(s, f->file_length, file_tail(true));
                        locked = false;
                    }
                    if (was_locked || share_unchanged(s, counter)) {
                        active_view_guard = guard.outer;
                        return 0;
                    }
                    tries = tries + 1;
                    put_back(before, f, p);
                    continue;
                }
                if (left_position) {
                    // The note stands for the old position: the new one is noted afresh.
                    p.note.node = INT32_MAX;
                    walks_before = p.walks_from_root;
                }
            }
        }
        if (changes && locked && !share_check_end(s, f->dos_handle, p.map)) {
            // Cut from outside (checked once the handle knows the published
            // length, which a fault here then corrects): this change fails,
            // the next goes on from the length the file now has.
            share_release(s);
            locked = false;
            active_view_guard = guard.outer;
            current_file = f;
            set_error(KF_E_READ);
            return 0;
        }
        auto result = work();
        if (left_position && p.walks_from_root == walks_before) {
            // It failed before its walk, on the position as it was: run it
            // again on the position caught up.
            position_lazily = false;
            put_back(before, f, p);
            continue;
        }
        if (shared) {
            // A change ends before the position is noted (readers wait for
            // nothing but its writes), and lets go of the mutex after, so
            // that no other writer changes the key being noted.
            if (locked) share_end_change(s, f->file_length, file_tail(false));
            if (!note_position(*f, p, changes)) result = {};
            if (locked) {
                share_release(s);
                locked = false;
            } else if (!share_unchanged(s, counter)) {
                // A writer ran while this read did: read again.
                tries = tries + 1;
                put_back(before, f, p);
                continue;
            }
        }
        active_view_guard = guard.outer;
        return result;
    }
}

// Every call but the uncontended read (framed_loop), a read of a held file
// apart, which needs no jump buffer.
template <class Work>
inline auto framed_call(kf_handle_record *const f, bool changes, Work &work, int first_try) -> decltype(work()) {
    const share_state &s = static_cast<kf_handle_private *>(f->internal)->share;
    if (s.page && s.holding && !changes) return held_read(f, work);
    return framed_loop(f, changes, work, first_try);
}

}  // namespace shared_call_detail

namespace shared_call_detail {

// The frame of shared_call_on and shared_read_checked. A read on a handle
// that is up to date with the counter, while no writer writes, runs here
// once: note the counter, keep what a second run would need, set a landing
// view guard, begin, work, note the position, check the counter.
// Everything else (a writer met before or during the read, a change, a held
// file, no lock file) goes through framed_call with whole(), the work with
// its beginning in one callable: the uncontended path runs `begin` and
// `work` themselves, with what they hold in registers, not read back from a
// closure framed_call may see.
// A work that leaves the trie position alone (`moves` false: a physical
// walk, a chain step, a count) needs no note of it: the note of the call that set the
// position stands, and the counter, checked after the work, says that the
// file it was taken from is still the same.
template <bool moves, class Begin, class Work, class Whole>
inline auto read_frame(kf_handle_record *const f, bool changes, Begin begin, Work work, Whole whole)
    -> decltype(work()) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    // Made here, in the function's own scope: a local of an inner block
    // whose address framed_call takes would, under the address sanitizer,
    // need a cleanup on unwinding, and so the C++ runtime in programs that
    // link the engine's archive from C. The optimiser moves it to the paths
    // that use it.
    auto w = whole();
    if (changes || !s.page || s.holding) return framed_call(f, changes, w, 0);
    const uint64_t counter = share_counter(s);
    // The counter the handle saw is even, unless it has seen none yet.
    if (counter != s.seen || (counter & 1)) return framed_call(f, false, w, 0);
    handle_snapshot before;
    take_snapshot<moves>(before, f, p, counter);
    // No jump buffer: a fault in the view lands on zeros (view_guard.h), the
    // read runs on to its end, which loops bounded by the file's own checks
    // reach over any bytes, and fails here.
    view_guard guard;
    arm_landing_guard(guard, p);
    begin();
    decltype(work()) result = work();
    if constexpr (moves) {
        if (!note_position(*f, p, false)) result = {};
    }
    if (disarm_landing_guard(guard)) [[unlikely]] {
        // The file is shorter than this handle knows, or a writer cut it
        // while this read ran.
        const int16_t code = after_landing(f, guard);
        put_back<moves>(before, f, p);
        if (share_unchanged(s, counter)) {
            set_error(code);
            return 0;
        }
        return framed_call(f, false, w, 1);
    }
    if (share_unchanged(s, counter)) return result;
    // A writer ran while this read did: read again.
    put_back<moves>(before, f, p);
    return framed_call(f, false, w, 1);
}

}  // namespace shared_call_detail

// The frame of every entry point that reads or changes a file open on f.
template <class Work> auto shared_call_on(kf_handle_record *const f, bool changes, Work work) -> decltype(work()) {
    return shared_call_detail::read_frame<true>(
        f, changes, [] {}, work, [work] { return work; });
}

template <class Work> auto shared_call(int handle, bool changes, Work work) -> decltype(work()) {
    kf_handle_record *const f = open_file_of(handle);
    if (!f) return work();  // reports the bad handle
    return shared_call_on(f, changes, work);
}

// A read whose work takes the handle as checked: the frame makes it the
// current file with no error yet before each run of the work (what
// validate_handle does), so the work need not look it up again. `moves`:
// false for a work that never changes the trie position (read_frame).
template <bool moves = true, class Work> auto shared_read_checked(int handle, Work work) -> decltype(work()) {
    kf_handle_record *const f = open_file_of(handle);
    if (!f) {
        validate_handle(handle);  // reports the bad handle
        return 0;
    }
    const auto begin = [f] {
        current_file = f;
        __atomic_store_n(&kf_error, KF_OK, __ATOMIC_RELAXED);
        static_cast<kf_handle_private *>(f->internal)->last_error = KF_OK;
    };
    return shared_call_detail::read_frame<moves>(f, false, begin, work, [begin, work] {
        return [begin, work] {
            begin();
            return work();
        };
    });
}

// A read that takes key parts as variadic arguments: every run of it
// (shared_call may run it again) reads them from the start, from a copy.
namespace shared_call_detail {
template <class Work> auto with_parts(va_list *parts, Work work) {
    return [=] {
        va_list again;
        va_copy(again, *parts);
        int16_t result = work(&again);
        va_end(again);
        return result;
    };
}
}  // namespace shared_call_detail
template <class Work> int16_t shared_call_with_parts(int handle, va_list *parts, Work work) {
    return shared_call(handle, false, shared_call_detail::with_parts(parts, work));
}
// The same for a find by key, which sets its position afresh (walk_from_root).
template <class Work> int16_t shared_find_with_parts(int handle, va_list *parts, Work work) {
    return shared_call(handle, false, walk_from_root{shared_call_detail::with_parts(parts, work)});
}

#endif
