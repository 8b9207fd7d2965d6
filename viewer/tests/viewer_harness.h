// viewer_harness.h - running manual or examples on the headless machine in a
// scratch directory of their own, with the keys a user would type.
#pragma once

#include "pc/cp437.h"
#include "pc/headless/headless.h"
#include "viewer/startup.h"
#include "viewer/tests/page_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace viewer_test {

// BIOS keys (AH scan code, AL character).
inline constexpr std::uint16_t key_esc = 0x011B;
inline constexpr std::uint16_t key_enter = 0x1C0D;
inline constexpr std::uint16_t key_page_up = 0x4900;
inline constexpr std::uint16_t key_page_down = 0x5100;
inline constexpr std::uint16_t key_p = 0x1970;
inline constexpr std::uint16_t key_y = 0x1579;
inline constexpr std::uint16_t key_n = 0x316E;
inline constexpr std::uint16_t key_space = 0x3920;
// A digit on the main keyboard: '1' is scan 2, ..., '9' scan 10, '0' scan 11.
constexpr std::uint16_t key_digit(char d) {
    const int scan = d == '0' ? 0x0B : 0x01 + (d - '0');
    return static_cast<std::uint16_t>(scan << 8 | static_cast<unsigned char>(d));
}

// A directory made for one test and made current while it runs.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
};

// Makes another directory current for the scope (to write a page file there).
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::filesystem::path& directory)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedCurrentDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// The base of the viewer tests: a scratch directory and a headless machine
// (video mode 3 unless a test makes another with `use_video_mode`).
class ViewerTest : public ::testing::Test {
protected:
    ViewerTest() : hm_(std::make_unique<pc::HeadlessMachine>()) {}

    pc::HeadlessMachine& hm() { return *hm_; }
    pc::KeyScript& script() { return hm_->script(); }
    void use_video_mode(int mode) {
        hm_.reset();
        hm_ = std::make_unique<pc::HeadlessMachine>(pc::HeadlessOptions{mode});
    }

    // Where the viewer believes its executable is: bin/ of the scratch
    // directory (no page file or program is there unless a test puts one).
    std::string program_path() const { return (scratch_.path() / "bin" / "manual").string(); }

    pc::RunOutcome run(const viewer::ViewerConfig& config) {
        return hm_->run([&] { return viewer::run_viewer(config, program_path()); });
    }
    pc::RunOutcome run_manual() { return run(viewer::manual_config); }
    pc::RunOutcome run_examples() { return run(viewer::examples_config); }

    // Row 25, trailing blanks cut.
    std::string status() const { return trimmed(hm_->row(25)); }
    // A row of the page area (1-20 = screen rows 5-24), trailing blanks cut.
    std::string page_row(int row) const { return trimmed(hm_->row(4 + row)); }
    static std::string trimmed(std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    ScratchDirectory scratch_;
    std::unique_ptr<pc::HeadlessMachine> hm_;
};

}  // namespace viewer_test
