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

#include <setjmp.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>

#include "kf_internal.h"
#include "shared_file.h"
#include "view_guard.h"

// Brings the current file up to the state the counter `counter` stands for:
// its length, the status and links of its current record, its trie position
// found again from the key it was on. 0 with kf_error 64 when the file at
// its name was replaced, or 18.
int16_t catch_up(uint64_t counter);
// Notes what catch_up needs of the position: the record its slot names and
// the depth of a prefix scan's confining node.
void note_position(void);

namespace shared_call_detail {

// What a read may change of its handle, to put back before it runs again.
struct handle_snapshot {
    kf_handle_record record;
    bool walked_off_end;
    uint64_t seen;
    int32_t position_record;
    int16_t prefix_depth;
};

inline void take_snapshot(handle_snapshot &s, const kf_handle_record *f, const kf_handle_private &p) {
    s.record = *f;
    s.walked_off_end = p.walked_off_end;
    s.seen = p.share.seen;
    s.position_record = p.position_record;
    s.prefix_depth = p.prefix_depth;
}

inline void put_back(const handle_snapshot &s, kf_handle_record *f, kf_handle_private &p) {
    *f = s.record;
    p.walked_off_end = s.walked_off_end;
    p.share.seen = s.seen;
    p.position_record = s.position_record;
    p.prefix_depth = s.prefix_depth;
    current_file = f;
    forget_cached_node();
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

}  // namespace shared_call_detail

template <class Work> auto shared_call(int handle, bool changes, Work work) -> decltype(work()) {
    using namespace shared_call_detail;
    kf_handle_record *const f = open_file_of(handle);
    if (!f) return work();  // reports the bad handle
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
        if (sigsetjmp(guard.resume, 0) != 0) {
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
    // Only a read is ever put back; a change takes it too, which costs it
    // little beside its system calls and lets the compiler see that what is
    // put back was taken.
    handle_snapshot before;
    if (shared) take_snapshot(before, f, p);

    volatile int tries = 0;
    volatile bool locked = false;
    volatile uint64_t counter = 0;
    for (;;) {
        if (sigsetjmp(guard.resume, 0) != 0) {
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
                    __builtin_ia32_pause();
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
            note_position();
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

// A read that takes key parts as variadic arguments: every run of it
// (shared_call may run it again) reads them from the start, from a copy.
template <class Work> int16_t shared_call_with_parts(int handle, va_list *parts, Work work) {
    return shared_call(handle, false, [&] {
        va_list again;
        va_copy(again, *parts);
        int16_t result = work(&again);
        va_end(again);
        return result;
    });
}

#endif
