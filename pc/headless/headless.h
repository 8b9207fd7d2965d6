// headless.h - the test backend: a machine whose keys come from a script and
// whose screen is read back cell by cell.
//
// A test builds a HeadlessMachine, writes the keys (and pauses, and check
// points) the user would type into its script, runs the program body with
// run(), and reads the screen back: a row as text, a cell's colours, a
// region against a fixture. Nothing here touches a terminal or a real clock.
//
// How the script meets the program:
//   - Each time the program asks the keyboard for input (reads, polls or
//     asks for the shift flags), the backend delivers the next step: any
//     check points (run there and then) followed by one key or one pause.
//     A program that polls in a loop thus walks through the script one step
//     per question, and one that waits for a key gets the next key.
//   - A pause moves the fake clock on and delivers no key.
//   - When the script is used up, the run ends: a program waiting for a
//     key, or polling and finding none (after `polls_after_end` such polls),
//     gets ScriptExhausted thrown out of the keyboard call, and run()
//     reports how far it went. So a run never hangs on a missing key.
#pragma once

#include "pc/backend.h"
#include "pc/key_event.h"
#include "pc/machine.h"
#include "pc/screen.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pc {

// The keyboard asked for input that the script no longer holds.
class ScriptExhausted : public std::runtime_error {
public:
    ScriptExhausted() : std::runtime_error("the key script is used up") {}
};

class KeyScript {
public:
    KeyScript& key(const KeyEvent& event);
    KeyScript& keys(std::initializer_list<KeyEvent> events);
    // Keys in the script notation of pc/keyboard/key_script.h: "a S-a Enter".
    // A word the notation does not know throws std::invalid_argument.
    KeyScript& keys(std::string_view script);
    // One key straight into the BIOS type-ahead buffer: scan and character code.
    KeyScript& bios(std::uint8_t scan, std::uint8_t ch);
    // Several BIOS keys, each an (AH scan, AL char) word: 0x1C0D is Enter.
    KeyScript& bios_words(std::initializer_list<std::uint16_t> words);
    KeyScript& pause(std::chrono::milliseconds duration);
    KeyScript& then(std::function<void()> check);

    bool used_up() const { return steps_.empty(); }
    std::size_t steps_left() const { return steps_.size(); }
    void clear() { steps_.clear(); }

    struct Step {
        enum class Kind : std::uint8_t { event, bios, pause, check };
        Kind kind = Kind::event;
        KeyEvent event{};
        std::uint8_t scan = 0, ch = 0;
        std::chrono::milliseconds duration{0};
        std::function<void()> check;
    };
    // For the backend: the next step, removed.
    Step take();

private:
    std::deque<Step> steps_;
};

// The time point at which the local clock shows that date and time (so a
// fixed clock reads back the same fields whatever the time zone).
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour = 0, int minute = 0,
                                                 int second = 0);

struct HeadlessOptions {
    int video_mode = default_video_mode;
    bool enhanced_keyboard = true;
    // What the DOS clock says when the run starts; pauses move it on.
    std::chrono::system_clock::time_point start_time = local_time(1991, 4, 15, 9, 30, 0);
    // Polls that may find the keyboard empty once the script is used up
    // before the run ends (a polling program may draw a little more).
    int polls_after_end = 0;
};

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(const HeadlessOptions& options) : options_(options) {}

    void present(const Screen&) override { ++presents_; }
    bool pump(Wait wait, InputSink& sink) override;
    void beep() override { ++beeps_; }
    DosClock::TimeSource time_source() override;

    KeyScript& script() { return script_; }
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    // The fake clock: the start time plus the pauses so far, plus `advance`.
    std::chrono::system_clock::time_point now() const { return options_.start_time + elapsed_; }
    void advance_clock(std::chrono::milliseconds duration) { elapsed_ += duration; }
    // Time the script's pauses have added up to.
    std::chrono::milliseconds elapsed() const { return elapsed_; }

private:
    HeadlessOptions options_;
    KeyScript script_;
    int beeps_ = 0;
    int presents_ = 0;
    int empty_polls_ = 0;
    std::chrono::milliseconds elapsed_{0};
};

// How a run ended.
struct RunOutcome {
    enum class End : std::uint8_t { returned, ended, script_used_up } end = End::returned;
    int status = 0;  // what the program returned or gave end_program
    bool returned() const { return end == End::returned; }
    bool ended() const { return end == End::ended; }
    bool script_used_up() const { return end == End::script_used_up; }
};

class HeadlessMachine {
public:
    explicit HeadlessMachine(HeadlessOptions options = {});
    ~HeadlessMachine();

    Machine& machine() { return *machine_; }
    HeadlessBackend& backend() { return *backend_; }
    KeyScript& script() { return backend_->script(); }

    // Runs the program body (anything callable, returning its status or
    // nothing) on this machine until it returns, ends the program, or asks
    // for more keys than the script holds.
    template <typename Program>
    RunOutcome run(Program&& program) {
        if constexpr (std::is_void_v<std::invoke_result_t<Program&>>) {
            return run_body([&program] {
                program();
                return 0;
            });
        } else {
            return run_body([&program] { return static_cast<int>(program()); });
        }
    }

    // ---- Reading the screen back (columns and rows from 1) ----
    // A row, or part of one, as the glyphs it shows, in UTF-8.
    std::string row(int row) const;
    std::string text(int column, int row, int width) const;
    // The same cells as code page 437 bytes.
    std::string bytes(int column, int row, int width) const;
    // The whole screen, 25 rows joined by "\n", trailing blanks kept.
    std::string screen_text() const;
    // A picture of the screen for a failure message: row numbers, glyphs,
    // trailing blanks cut.
    std::string dump() const;

    const Cell& cell(int column, int row) const { return machine_->screen().at(column, row); }
    std::uint8_t attribute(int column, int row) const { return cell(column, row).attribute; }
    int text_colour(int column, int row) const { return text_colour_of(attribute(column, row)); }
    int background(int column, int row) const { return background_of(attribute(column, row)); }
    int cursor_column() const { return machine_->screen().cursor_column(); }
    int cursor_row() const { return machine_->screen().cursor_row(); }
    CursorShape cursor_shape() const { return machine_->screen().cursor_shape(); }
    int beeps() const { return backend_->beeps(); }

    // ---- The printer: PRN writes into a file of this machine's own, the bytes
    // as the program wrote them (code page 437, no conversion) ----
    std::string printed() const;
    void clear_printed();
    // How child programs run (by default none can be started: "file not found").
    void on_child_program(ChildRunner runner) { machine_->set_child_runner(std::move(runner)); }

    // ---- Comparing regions against fixtures ----
    // Each line of `expected` (UTF-8) against the cells from (column, row)
    // down. Returns "" when all match, else a description of the first
    // differing row with the screen dump.
    std::string text_mismatch(int column, int row, const std::vector<std::string>& expected) const;
    // Each character of each line names an attribute through `legend`
    // (e.g. {'R', make_attribute(white, red)}); a character not in the legend
    // matches anything. Returns "" or a description of the first difference.
    std::string attribute_mismatch(int column, int row, const std::vector<std::string>& expected,
                                   const std::map<char, std::uint8_t>& legend) const;
    // "" when every cell of `area` has `attribute`, else the first that has not.
    std::string attribute_mismatch(const Rect& area, std::uint8_t attribute) const;
    // "" when every cell of `area` has background `colour` (the text colour
    // of blanks does not show), else the first that has not.
    std::string background_mismatch(const Rect& area, int colour) const;

private:
    RunOutcome run_body(const std::function<int()>& program);

    std::string printer_file_;
    HeadlessBackend* backend_;  // owned by the machine
    std::unique_ptr<Machine> machine_;
};

}  // namespace pc
