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
#include <setjmp.h>
#include <stddef.h>
#include <string.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>

#include "kf_internal.h"
#include "shared_file.h"
#include "spin_pause.h"
#include "view_guard.h"

// Brings the current file up to the state the counter `counter` stands for:
// its length, the status and links of its current record, its trie position
// found again from the key it was on. 0 with kf_error 64 when the file at
// its name was replaced, or 18.
int16_t catch_up(uint64_t counter);

namespace shared_call_detail {

// The slot value at `node`, `digit` where it can be had without a system
// call (from the memory view, or the node buffer), else 0: noting the
// position costs a call nothing it would not do alone.
inline int32_t slot_now(int32_t node, int16_t digit) {
    const uint8_t *raw = view_at(-node + 1 + kf_format::slot_size * digit, kf_format::slot_size);
    if (raw) return kf_format::get32(raw);
    const kf_handle_private &p = priv();
    if (p.cached_node == node) return p.node_buffer[digit];
    return 0;
}

// The depth of a prefix scan's confining node, for note_position.
void note_prefix_depth(void);

}  // namespace shared_call_detail

// Notes what catch_up needs of the position of handle f (the current file):
// the record its slot names and the depth of a prefix scan's confining node.
inline void note_position(const kf_handle_record &f, kf_handle_private &p) {
    int32_t on = 0;
    if (f.node_position < 0 && f.node_position >= -f.file_length && f.current_digit > 0 &&
        f.current_digit < node_slots()) {
        const int32_t v = shared_call_detail::slot_now(f.node_position, f.current_digit);
        if (v > 0) on = v;
    }
    p.position_record = on;
    if (f.prefix_digit != 0 && f.prefix_node < 0) shared_call_detail::note_prefix_depth();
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
    int32_t position_record;
    uint64_t seen;
#ifndef NDEBUG
    kf_handle_record whole;  // to check that a read changed nothing else
#endif
};

inline void take_snapshot(handle_snapshot &s, const kf_handle_record *f, const kf_handle_private &p) {
    memcpy(s.moving, reinterpret_cast<const uint8_t *>(f) + moving_fields_at, moving_fields_size);
    s.current_digit = f->current_digit;
    s.last_direction = f->last_direction;
    s.status = f->status;
    s.walked_off_end = p.walked_off_end;
    s.prefix_depth = p.prefix_depth;
    s.position_record = p.position_record;
    s.seen = p.share.seen;
#ifndef NDEBUG
    s.whole = *f;
#endif
}

inline void put_back(const handle_snapshot &s, kf_handle_record *f, kf_handle_private &p) {
    memcpy(reinterpret_cast<uint8_t *>(f) + moving_fields_at, s.moving, moving_fields_size);
    f->current_digit = s.current_digit;
    f->last_direction = s.last_direction;
    f->status = s.status;
    p.walked_off_end = s.walked_off_end;
    p.prefix_depth = s.prefix_depth;
    p.position_record = s.position_record;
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

constexpr int optimistic_tries = 3;
constexpr int spin_limit = 4000;

// Every call but the uncontended read: changes, calls on a handle that
// holds the file or shares it with nobody through a lock file, and reads
// that met a writer. `tries` counts the runs of a read so far.
template <class Work>
__attribute__((noinline)) auto framed_call(kf_handle_record *const f, bool changes, Work &work, int first_try)
    -> decltype(work()) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    view_guard guard;
    guard.base = p.map;
    guard.size = p.map_size;
    guard.outer = active_view_guard;
    const bool shared = s.page != nullptr;
    if (shared && s.holding) {
        // The handle holds the writer mutex across calls (kf_hold_file): no
        // other handle can change the file, and its own changes are marked.
        if (view_guard_armed(guard) != 0) {
            active_view_guard = guard.outer;
            current_file = f;
            const int16_t code = take_back_after_view_fault();
            share_end_change(s, length_now(f->dos_handle, f->file_length));
            set_error(code);
            return 0;
        }
        active_view_guard = &guard;
        auto result = work();
        share_end_change(s, f->file_length);
        active_view_guard = guard.outer;
        return result;
    }
    // Only a shared read is ever put back; every call takes it, which costs
    // little and lets the compiler see that what is put back was taken.
    handle_snapshot before;
    take_snapshot(before, f, p);

    volatile int tries = first_try;
    volatile bool locked = false;
    volatile uint64_t counter = 0;
    for (;;) {
        if (view_guard_armed(guard) != 0) {
            // A fault in the view: the file is shorter than this handle knows,
            // or a writer cut it while this read ran.
            active_view_guard = guard.outer;
            current_file = f;
            const int16_t code = take_back_after_view_fault();
            if (locked) {
                share_unlock(s, length_now(f->dos_handle, f->file_length));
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
            if (changes || tries >= optimistic_tries) {
                if (s.read_only_page) {
                    if (changes) {
                        active_view_guard = guard.outer;
                        return work();  // refuses: the handle may only read
                    }
                    counter = share_counter(s);
                    if (counter & 1) {
                        pause_briefly();
                        continue;
                    }
                } else {
                    int16_t code = KF_OK;
                    if (!share_lock(s, f->dos_handle, &code)) {
                        active_view_guard = guard.outer;
                        current_file = f;
                        set_error(code);
                        return 0;
                    }
                    locked = true;
                    counter = share_counter(s);
                }
            } else {
                counter = share_counter(s);
                // A writer is writing in place: its writes are few and short,
                // so wait a moment, then for it under the mutex.
                for (int spin = 0; spin < spin_limit && (counter & 1); spin++) {
                    spin_pause();
                    counter = share_counter(s);
                }
                if (counter & 1) {
                    tries = optimistic_tries;
                    continue;
                }
            }
            if (counter != s.seen) {
                current_file = f;
                if (!catch_up(counter)) {
                    const bool was_locked = locked;
                    if (locked) {
                        share_unlock(s, f->file_length);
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
            }
        }
        auto result = work();
        if (shared) {
            note_position(*f, p);
            if (locked) {
                share_unlock(s, f->file_length);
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

// Runs the work of a read, and notes the position it left, with the view
// guard armed: false when a fault in the view jumped back out of it. Apart,
// so that only this small frame is the one a jump returns into and the
// caller is compiled as any other code.
template <class Work, class Result>
__attribute__((noinline)) bool run_guarded(view_guard &guard, Work &work, Result &result) {
    if (view_guard_armed(guard) != 0) return false;
    active_view_guard = &guard;
    result = work();
    note_position(*current_file, priv());
    active_view_guard = guard.outer;
    return true;
}

}  // namespace shared_call_detail

// The frame. A read on a handle that is up to date with the counter, while
// no writer writes, runs here once: note the counter, keep what a second run
// would need, arm the view guard, work, note the position, check the
// counter. Everything else (a writer met before or during the read, a
// change, a held file, no lock file) goes through framed_call.
template <class Work> auto shared_call_on(kf_handle_record *const f, bool changes, Work work) -> decltype(work()) {
    using namespace shared_call_detail;
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    share_state &s = p.share;
    if (changes || !s.page || s.holding) return framed_call(f, changes, work, 0);
    const uint64_t counter = share_counter(s);
    // The counter the handle saw is even, unless it has seen none yet.
    if (counter != s.seen || (counter & 1)) return framed_call(f, false, work, 0);
    handle_snapshot before;
    take_snapshot(before, f, p);
    view_guard guard;
    guard.base = p.map;
    guard.size = p.map_size;
    guard.outer = active_view_guard;
    decltype(work()) result{};
    if (!run_guarded(guard, work, result)) {
        // A fault in the view: the file is shorter than this handle knows,
        // or a writer cut it while this read ran.
        active_view_guard = guard.outer;
        current_file = f;
        const int16_t code = take_back_after_view_fault();
        put_back(before, f, p);
        if (share_unchanged(s, counter)) {
            set_error(code);
            return 0;
        }
        return framed_call(f, false, work, 1);
    }
    if (share_unchanged(s, counter)) return result;
    // A writer ran while this read did: read again.
    put_back(before, f, p);
    return framed_call(f, false, work, 1);
}

template <class Work> auto shared_call(int handle, bool changes, Work work) -> decltype(work()) {
    kf_handle_record *const f = open_file_of(handle);
    if (!f) return work();  // reports the bad handle
    return shared_call_on(f, changes, work);
}

// A read whose work takes the handle as checked: the frame makes it the
// current file with no error yet before each run of the work (what
// validate_handle does), so the work need not look it up again.
template <class Work> auto shared_read_checked(int handle, Work work) -> decltype(work()) {
    kf_handle_record *const f = open_file_of(handle);
    if (!f) {
        validate_handle(handle);  // reports the bad handle
        return 0;
    }
    return shared_call_on(f, false, [f, work] {
        current_file = f;
        __atomic_store_n(&kf_error, KF_OK, __ATOMIC_RELAXED);
        static_cast<kf_handle_private *>(f->internal)->last_error = KF_OK;
        return work();
    });
}

// A read that takes key parts as variadic arguments: every run of it
// (shared_call may run it again) reads them from the start, from a copy.
template <class Work> int16_t shared_call_with_parts(int handle, va_list *parts, Work work) {
    return shared_call(handle, false, [=] {
        va_list again;
        va_copy(again, *parts);
        int16_t result = work(&again);
        va_end(again);
        return result;
    });
}

#endif
