// chromium_session.h - a headless Chromium for tests, driven over its
// DevTools pipe (--remote-debugging-pipe: commands in on descriptor 3,
// answers and events out on descriptor 4, each message JSON ending in a NUL).
//
// One session opens one tab: the test navigates, evaluates script in the
// page (clicking a link as a reader would), sets the window's size and
// takes screenshots, decoded into RGB pixels. Every wait is bounded.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace web_test {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
    std::uint32_t at(int x, int y) const;  // 0xRRGGBB
};

class ChromiumSession {
public:
    // Starts `browser` with a profile in `profile_dir`. When it cannot start
    // or answer, `ok()` is false and `failure()` says why (with what the
    // browser printed).
    ChromiumSession(const std::string& browser, const std::filesystem::path& profile_dir);
    ~ChromiumSession();
    ChromiumSession(const ChromiumSession&) = delete;
    ChromiumSession& operator=(const ChromiumSession&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // A DevTools command to the tab; the result, or nothing on an error or
    // time-out (then failure() says which).
    std::optional<nlohmann::json> command(const std::string& method, nlohmann::json params = nlohmann::json::object());

    void set_viewport(int width, int height);
    // Loads `url` and waits until the document is complete.
    bool navigate(const std::string& url);
    // The value of a script expression in the page (returned by value).
    std::optional<nlohmann::json> evaluate(const std::string& expression);
    // Waits until the page at a location ending in `suffix` is complete.
    bool wait_for_location(const std::string& suffix, std::chrono::seconds limit = std::chrono::seconds(20));
    std::optional<Picture> screenshot();
    // A key pressed and released in the page: a character ("9") or a key's
    // name ("Escape", "Enter").
    void press(const std::string& key);

private:
    bool write_message(const nlohmann::json& message);
    std::optional<nlohmann::json> read_message(std::chrono::steady_clock::time_point deadline);
    std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params, bool in_tab);
    std::string browser_output() const;

    pid_t pid_ = -1;
    int to_browser_ = -1, from_browser_ = -1;
    std::filesystem::path log_;
    std::string pending_;  // bytes read past the last whole message
    int next_id_ = 1;
    std::string session_id_;
    std::string failure_;
};

}  // namespace web_test
