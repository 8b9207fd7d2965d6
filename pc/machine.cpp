// machine.cpp - the running machine: wiring the screen's editing layers,
// the BIOS keyboard and the DOS services to the backend; the keyboard calls
// that pump the backend (the blocking side of INT 16h); the registry behind
// pc::machine().
#include "pc/machine.h"

#include "pc/keyboard/pc_keys.h"

#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

Machine* running = nullptr;

// Output is shown at least this often while a program writes without asking
// for keys; a keyboard call shows it at once.
constexpr auto refresh_interval = std::chrono::milliseconds(30);

// A poll that finds no key is followed by a short wait after this many in a
// row, so that a program polling in a loop does not hold a processor busy.
constexpr int polls_before_idle = 2;

// What the default INT 23h does: the program ends as for SIGINT.
constexpr int break_exit_status = 130;

// Ctrl+Break: the Break key, or Ctrl with Pause or Scroll Lock.
bool is_ctrl_break(const KeyEvent& event) {
    if (event.action == KeyAction::release) return false;
    if (event.key == keys::break_key) return true;
    return event.mods.ctrl && (event.key == keys::pause || event.key == keys::scroll_lock);
}

}  // namespace

MachineOptions MachineOptions::from_environment() {
    MachineOptions options;
    options.video_mode = video_mode_from_environment();
    return options;
}

// The keyboard hardware interrupt: what the backend delivers. Key events
// from the outside queue up in front of the type-ahead buffer and are let in
// as it has room (feed_keyboard), so none is ever lost.
class Machine::Input final : public InputSink {
public:
    explicit Input(Machine& machine) : machine_(machine) {}
    void key_event(const KeyEvent& event) override {
        if (is_ctrl_break(event)) {
            // Ctrl+Break throws away what was typed ahead, on a PC: the keys
            // still waiting go too, and the break comes at once.
            machine_.held_keys_.clear();
            machine_.keyboard_.deliver(event);
            return;
        }
        machine_.held_keys_.push_back(event);
    }
    void bios_key(std::uint8_t scan, std::uint8_t ch) override {
        if (!machine_.keyboard_.store_key(key_word(scan, ch))) machine_.beep();  // a full buffer beeps
    }
    void ctrl_break() override { machine_.vectors_.raise_ctrl_break(); }

private:
    Machine& machine_;
};

Machine::Machine(std::unique_ptr<Backend> backend, MachineOptions options)
    : backend_(std::move(backend)),
      window_(screen_, [this] { beep(); }),
      video_(screen_),
      console_(screen_, ConsoleDevice::Services{
                            [this] { beep(); },
                            [this] { refresh(); },
                            [this] { return read_key(false); },
                            [this] { return key_waiting(false).has_value(); },
                        }),
      keyboard_(vectors_, options.enhanced_keyboard),
      clock_(backend_->time_source() ? DosClock(backend_->time_source()) : DosClock()),
      printer_(std::make_unique<Printer>(options.printer.value_or(printer_destination_from_environment()), vectors_)),
      input_(std::make_unique<Input>(*this)) {
    if (running != nullptr) {
        std::fputs("pc::Machine: a machine is already running\n", stderr);
        std::abort();
    }
    screen_.set_video_mode(options.video_mode);
    screen_.set_output_listener([this] { refresh_if_due(); });
    vectors_.set_default_break_action([this] { end_program(break_exit_status); });
    show_screen_while_printing();
    running = this;
}

Machine::~Machine() {
    screen_.set_output_listener({});
    if (running == this) running = nullptr;
}

void Machine::refresh() {
    backend_->present(screen_);
    refreshed_version_ = screen_.version();
    last_refresh_ = std::chrono::steady_clock::now();
}

void Machine::refresh_if_due() {
    if (screen_.version() == refreshed_version_) return;
    if (std::chrono::steady_clock::now() - last_refresh_ < refresh_interval) return;
    refresh();
}

void Machine::beep() { backend_->beep(); }

void Machine::sound_keyboard_beeps() {
    for (int n = keyboard_.take_beeps(); n > 0; --n) beep();
}

void Machine::feed_keyboard() {
    // One event stores at most one key word: each may go in while the
    // buffer has a free place. What cannot go in yet waits, in order; the
    // moment keys start to wait the PC's full-buffer beep sounds, once,
    // as it would for the first key it could not take.
    while (!held_keys_.empty() && keyboard_.keys_waiting() < BiosKeyboard::buffer_capacity) {
        keyboard_.deliver(held_keys_.front());
        held_keys_.pop_front();
        sound_keyboard_beeps();
    }
    if (held_keys_.empty()) {
        beeped_for_held_keys_ = false;
    } else if (!beeped_for_held_keys_) {
        beeped_for_held_keys_ = true;
        beep();
    }
}

void Machine::pump(Wait wait) {
    refresh();
    feed_keyboard();
    // Keys still waiting for room are input enough: no waiting for more.
    backend_->pump(held_keys_.empty() ? wait : Wait::poll, *input_);
    feed_keyboard();
}

std::uint16_t Machine::read_key(bool enhanced) {
    pump(Wait::poll);
    for (;;) {
        const auto key = enhanced ? keyboard_.read_enhanced_key() : keyboard_.read_key();
        if (key) {
            empty_polls_ = 0;
            return *key;
        }
        pump(Wait::for_key);
    }
}

std::optional<std::uint16_t> Machine::key_waiting(bool enhanced) {
    auto peek = [&] { return enhanced ? keyboard_.peek_enhanced_key() : keyboard_.peek_key(); };
    pump(Wait::poll);
    auto key = peek();
    if (!key && ++empty_polls_ > polls_before_idle) {
        pump(Wait::idle);
        key = peek();
    }
    if (key) empty_polls_ = 0;
    return key;
}

std::uint16_t Machine::shift_flags(bool enhanced) {
    pump(Wait::poll);
    return enhanced ? keyboard_.enhanced_shift_flags() : keyboard_.shift_flags();
}

bool Machine::store_key(std::uint16_t key) {
    // Function 05h came with the enhanced keyboard; an old BIOS has none.
    return keyboard_.has_enhanced_functions() && keyboard_.store_key(key);
}

Int16Reply Machine::int16(Int16Call regs) {
    const std::uint8_t function = static_cast<std::uint8_t>(regs.ax >> 8);
    const bool looks = function == int16::key_status || function == int16::enhanced_key_status;
    if (looks) {
        // Through key_waiting, so a polling loop waits a little when idle.
        const bool enhanced = function == int16::enhanced_key_status;
        if (enhanced && !keyboard_.has_enhanced_functions()) return keyboard_.call(regs);
        const auto key = key_waiting(enhanced);
        Int16Reply reply;
        reply.ax = key.value_or(regs.ax);
        reply.zero_flag = !key;
        return reply;
    }
    pump(Wait::poll);
    for (;;) {
        const Int16Reply reply = keyboard_.call(regs);
        if (!reply.must_wait) return reply;
        pump(Wait::for_key);
    }
}

void Machine::set_printer(PrinterDestination destination) {
    printer_ = std::make_unique<Printer>(std::move(destination), vectors_);
    show_screen_while_printing();
}

void Machine::show_screen_while_printing() {
    // A box drawn just before printing may not have been shown yet (output
    // is shown at most every refresh_interval): the printer says when it is
    // about to keep the program waiting, and the screen goes out first.
    printer_->set_before_waiting([this] { refresh(); });
}

ChildResult Machine::run_child_program(std::string_view dos_name, const std::vector<std::string>& arguments) {
    refresh();
    ChildResult result;
    if (child_runner_) {
        result = child_runner_(dos_name, arguments);
    } else if (TerminalHandoff* handoff = backend_->handoff()) {
        result = pc::run_child_program(dos_name, arguments, *handoff);
    } else {
        result.error = exec_error::file_not_found;  // nowhere to run it
    }
    refresh();
    return result;
}

void Machine::end_program(int status) {
    refresh();
    throw ProgramExit{status};
}

Machine& machine() {
    if (running == nullptr) {
        std::fputs("pc::machine(): no machine is running\n", stderr);
        std::abort();
    }
    return *running;
}

bool machine_running() { return running != nullptr; }

}  // namespace pc
