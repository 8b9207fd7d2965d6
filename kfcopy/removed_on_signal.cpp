// removed_on_signal.cpp - the registry of unfinished files and the handler
// that removes them when a signal ends the process.
#include "removed_on_signal.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <iterator>

namespace kfcopy {

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int slot_count = 4;
constexpr std::size_t lock_suffix_room = sizeof "-lock";

struct Slot {
    volatile sig_atomic_t used = 0;
    // Absolute (the working directory may change meanwhile), and as given.
    char path[PATH_MAX + lock_suffix_room] = {};
    char lock_path[PATH_MAX + lock_suffix_room] = {};
    char shown[PATH_MAX] = {};
};

Slot slots[slot_count];
int slots_used = 0;
RemovalTeller teller = nullptr;
struct sigaction previous_actions[std::size(ending_signals)];

void remove_and_end(int signal_number) {
    for (Slot& slot : slots) {
        if (!slot.used) continue;
        const bool file_removed = unlink(slot.path) == 0;
        // No other program has an unfinished file open: its lock file is ours.
        const bool lock_removed = unlink(slot.lock_path) == 0;
        slot.used = 0;
        if ((file_removed || lock_removed) && teller != nullptr)
            teller(signal_number, slot.shown, lock_removed, file_removed);
    }
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &previous_actions[i], nullptr);
    // Blocked while this handler runs: delivered to the previous handler
    // (or the default) as soon as it returns.
    raise(signal_number);
}

// Appends `text` to out[0, room - 1), keeping a NUL after it.
void append(char* out, std::size_t room, std::size_t& length, const char* text) {
    while (*text != '\0' && length + 1 < room) out[length++] = *text++;
    out[length] = '\0';
}

}  // namespace

void set_removal_teller(RemovalTeller new_teller) { teller = new_teller; }

// The registry's changes are made with the ending signals held too, so the
// handler never sees a slot half written.
EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : ending_signals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

std::size_t removal_message(char* out, std::size_t room, const char* program, int signal_number, const char* file,
                            bool lock_removed, bool file_removed) {
    std::size_t length = 0;
    out[0] = '\0';
    const char* name = sigabbrev_np(signal_number);
    append(out, room, length, program);
    append(out, room, length, ": stopped by SIG");
    append(out, room, length, name != nullptr ? name : "NAL");
    append(out, room, length, ": removed the unfinished ");
    if (file_removed) {
        append(out, room, length, file);
        if (lock_removed) append(out, room, length, " and its lock file ");
    } else {
        append(out, room, length, "file's lock file ");
    }
    if (lock_removed) {
        append(out, room, length, file);
        append(out, room, length, "-lock");
    }
    append(out, room, length, "\n");
    return length;
}

RemovedOnSignal::RemovedOnSignal(const std::string& file) {
    std::string full = file;
    if (!file.starts_with('/')) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) full = std::string(here) + "/" + file;
    }
    if (full.size() >= PATH_MAX || file.size() >= PATH_MAX) return;  // not a name the system could hold
    const EndingSignalsHeld held;
    for (int i = 0; i < slot_count; ++i) {
        if (slots[i].used) continue;
        Slot& slot = slots[i];
        std::snprintf(slot.path, sizeof slot.path, "%s", full.c_str());
        std::snprintf(slot.lock_path, sizeof slot.lock_path, "%s-lock", full.c_str());
        std::snprintf(slot.shown, sizeof slot.shown, "%s", file.c_str());
        slot.used = 1;
        slot_ = i;
        break;
    }
    if (slot_ < 0 || slots_used++ > 0) return;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int s : ending_signals) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], &action, &previous_actions[i]);
        // A signal the program was started ignoring (nohup, a background
        // job) does not end it: it stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) sigaction(ending_signals[i], &previous_actions[i], nullptr);
    }
}

void RemovedOnSignal::keep() {
    if (slot_ < 0) return;
    const EndingSignalsHeld held;
    slots[slot_].used = 0;
    slot_ = -1;
    if (--slots_used > 0) return;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &previous_actions[i], nullptr);
}

}  // namespace kfcopy
