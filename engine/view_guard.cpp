/*
 * view_guard.cpp - the SIGBUS handler behind view_guard.h: a fault inside
 * the view of the calling thread's guard jumps back to that guard, or, for
 * a landing guard, gets a page of zeros mapped over it; any other fault goes
 * to the handler installed before ours, or, where that was the default,
 * kills the program as it would have without us.
 */
#include "view_guard.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// The address sanitizer must hear of a jump over its poisoned frames.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANEL_VIEW_GUARD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANEL_VIEW_GUARD_ASAN 1
#endif
#endif
#ifdef ORVANEL_VIEW_GUARD_ASAN
#include <sanitizer/asan_interface.h>
#endif

constinit thread_local view_guard *active_view_guard __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

struct sigaction previous_action;
pthread_once_t installed = PTHREAD_ONCE_INIT;
uintptr_t page_size = 4096;  // the system's, read when the handler is installed

// Leaves the handler for the call whose view faulted. The handler runs with
// SIGBUS unblocked, so the signal mask is the call's already.
[[noreturn]] void jump_back(view_guard *guard) {
#ifdef ORVANEL_VIEW_GUARD_LIBC_JUMP
    siglongjmp(guard->resume, 1);
#else
#ifdef ORVANEL_VIEW_GUARD_ASAN
    // The frames jumped over are gone: their poisoned stack must be cleared.
    __asan_handle_no_return();
#endif
    __builtin_longjmp(guard->resume, 1);
#endif
}

// Maps a private page of zeros over the faulting page and notes it in the
// guard; returning re-runs the read, which now sees zeros. False when the
// system would not map it. Only a read lands, so the page need not be
// writable: a store into it would fault as a fault outside any view does.
bool land(view_guard *guard, const uint8_t *at) {
    const uintptr_t page = page_size;
    const uintptr_t low = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
    void *zeros = mmap(reinterpret_cast<void *>(low), page, PROT_READ, MAP_FIXED | MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    if (zeros == MAP_FAILED) return false;
    if (guard->landed_high == 0 || low < guard->landed_low) guard->landed_low = low;
    if (low + page > guard->landed_high) guard->landed_high = low + page;
    return true;
}

void on_bus_error(int signal_number, siginfo_t *info, void *context) {
    view_guard *guard = active_view_guard;
    const uint8_t *at = static_cast<const uint8_t *>(info->si_addr);
    if (guard && guard->base && at >= guard->base && at < guard->base + guard->size) {
        if (!guard->lands) jump_back(guard);
        const int saved_errno = errno;
        const bool landed = land(guard, at);
        errno = saved_errno;
        if (landed) return;
    }
    if (previous_action.sa_flags & SA_SIGINFO) {
        previous_action.sa_sigaction(signal_number, info, context);
        return;
    }
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal_number);
        return;
    }
    // Returning re-runs the faulting access, which now meets the default action.
    signal(signal_number, SIG_DFL);
}

void install(void) {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) page_size = static_cast<uintptr_t>(page);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

bool restore_landed_view(const view_guard &guard, int fd, bool writable) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(guard.base);
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    // The same shared mapping of the file the view was made with.
    return mmap(reinterpret_cast<void *>(guard.landed_low), guard.landed_high - guard.landed_low, protection,
         MAP_SHARED | MAP_NORESERVE | MAP_FIXED, fd, static_cast<off_t>(guard.landed_low - base)) != MAP_FAILED;
}

void install_view_guard_handler(void) { pthread_once(&installed, install); }
