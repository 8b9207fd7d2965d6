// waiting.h - waiting for a condition instead of sleeping a fixed time.
// A real terminal answers when it answers: on a loaded two-core machine a
// program under the sanitizers may take seconds to draw what it draws at
// once on an idle one, so a test asks again and again until the condition
// holds, and gives up only after `patience`.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pc::testing {

using namespace std::chrono_literals;

// How long a real-terminal test waits for what it expects before it
// fails: far beyond what a passing run ever needs.
inline constexpr std::chrono::milliseconds patience = 20s;

// Asks `condition` every `interval` until it holds (true) or `timeout` has
// passed (false; the condition was asked once more at the end).
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience,
                       std::chrono::milliseconds interval = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

}  // namespace pc::testing
