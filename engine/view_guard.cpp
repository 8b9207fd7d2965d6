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

constinit thread_local view_guard *active_view_guard __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

struct sigaction previous_action;
pthread_once_t installed = PTHREAD_ONCE_INIT;

void on_bus_error(int signal_number, siginfo_t *info, void *context) {
    view_guard *guard = active_view_guard;
    const uint8_t *at = static_cast<const uint8_t *>(info->si_addr);
    if (guard && guard->base && at >= guard->base && at < guard->base + guard->size) siglongjmp(guard->resume, 1);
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
