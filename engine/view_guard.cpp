/*
 * view_guard.cpp - the SIGBUS handler behind view_guard.h: a fault inside
 * the view of the calling thread's guard jumps back to that guard; any other
 * fault goes to the handler installed before ours, or, where that was the
 * default, kills the program as it would have without us.
 */
#include "view_guard.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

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

void on_bus_error(int signal_number, siginfo_t *info, void *context) {
    view_guard *guard = active_view_guard;
    const uint8_t *at = static_cast<const uint8_t *>(info->si_addr);
    if (guard && guard->base && at >= guard->base && at < guard->base + guard->size) jump_back(guard);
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
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

void install_view_guard_handler(void) { pthread_once(&installed, install); }
