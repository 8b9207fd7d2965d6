/*
 * view_guard.h - turns a fault in the memory view of a file into an error.
 * A file cut short under an open handle (by another program, or a handle
 * that does not share the lock file) makes a read of the view past its new
 * end raise SIGBUS. While a call runs, its thread's guard names the view it
 * reads; the engine's SIGBUS handler deals with a fault inside that view
 * and hands every other fault on to the handler that was there before it
 * (the default one kills the program as before). A guard that changes
 * nothing (the uncontended read) lands: the handler maps zeros over the
 * faulting page, notes the pages it covered and returns, so the read goes on
 * over zeros and its frame fails it when it sees the note; any other guard
 * is jumped back to.
 */
#ifndef ORVANEL_ENGINE_VIEW_GUARD_H
#define ORVANEL_ENGINE_VIEW_GUARD_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

// Where a fault jumps back to. The compiler's own setjmp keeps what a jump
// needs in a few words (frame, stack, place), where the C library's saves
// every register and checks the signal mask: the guard is armed on every
// call. Under the thread sanitizer, which must see every jump, the C
// library's form without the signal mask.
#if defined(__SANITIZE_THREAD__)
#define ORVANEL_VIEW_GUARD_LIBC_JUMP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANEL_VIEW_GUARD_LIBC_JUMP 1
#endif
#endif

#ifdef ORVANEL_VIEW_GUARD_LIBC_JUMP
typedef sigjmp_buf view_guard_resume;
// Arms the guard: 0 now, non-zero when a fault jumped back. A macro, since
// the frame it returns into must be the caller's.
#define view_guard_armed(guard) sigsetjmp((guard).resume, 0)
#else
typedef void *view_guard_resume[5];
#define view_guard_armed(guard) __builtin_setjmp((guard).resume)
#endif

struct view_guard {
    view_guard_resume resume; // where a fault in the view jumps back to (view_guard_armed)
    const uint8_t *base;      // the view this call reads
    size_t size;
    view_guard *outer;        // the guard of an enclosing call on this thread, or null
    // A landing guard has no jump buffer armed: its faults map zeros over
    // the pages from landed_low up to landed_high (both 0 while none did).
    bool lands = false;
    uintptr_t landed_low = 0;
    uintptr_t landed_high = 0;
};

// Puts the file back under the pages of the view that a landing guard
// covered with zeros, so that what the file holds there (or gains there
// once it grows back) is read again; protection as the view has it. False
// when the system would not map it: the view must then be given up.
bool restore_landed_view(const view_guard &guard, int fd, bool writable);

// The guard of the call in progress on this thread.
extern constinit thread_local view_guard *active_view_guard __attribute__((tls_model("initial-exec")));

// Installs the SIGBUS handler once per process (kf_open calls it before it
// makes a view). The handler runs with SIGBUS unblocked (SA_NODEFER), so a
// jump out of it leaves the thread's signal mask as it was.
void install_view_guard_handler(void);

#endif
