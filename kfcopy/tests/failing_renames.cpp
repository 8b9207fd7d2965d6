// failing_renames.cpp - renames that fail on chosen calls.
#include "failing_renames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Wraps the real file calls so that chosen renames fail with EIO. Both kinds of rename share one
// mask and one counter, so calls are numbered in the order they come, whichever kind each is.
unsigned failing_calls = 0;
int calls_made = 0;

int chosen_rename(const char* from, const char* to) {
    // Counting before the shift makes the first call test bit 1; bit 0 is never tested.
    if (failing_calls & (1u << ++calls_made)) {
        errno = EIO;
        return -1;
    }
    return std::rename(from, to);
}

int chosen_rename_no_replace(const char* from, const char* to) {
    if (failing_calls & (1u << ++calls_made)) {
        errno = EIO;
        return -1;
    }
    return kfcopy::system_file_calls().rename_no_replace(from, to);
}

int plain_unlink(const char* name) { return unlink(name); }

}  // namespace

const kfcopy::FileCalls& renames_failing_on(unsigned calls) {
    static const kfcopy::FileCalls failing{plain_unlink, chosen_rename, chosen_rename_no_replace};
    failing_calls = calls;
    calls_made = 0;
    return failing;
}
