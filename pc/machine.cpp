// machine.cpp - the running machine: wiring the screen's editing layers to
// the backend, the BIOS keyboard calls that pump the backend, and the
// running-machine registry behind pc::machine().
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace pc {
namespace {

Machine* running = nullptr;

// Output is shown at least this often while a program writes without asking
// for keys; a keyboard call shows it at once.
constexpr auto refresh_interval = std::chrono::milliseconds(30);

// A poll that finds no key is followed by a short wait after this many in a
// row, so that a program polling in a loop does not hold a processor busy.
constexpr int polls_before_idle = 2;

}  // namespace

MachineOptions MachineOptions::from_environment() {
    MachineOptions options;
    options.video_mode = video_mode_from_environment();
    return options;
}

// GAP: the BIOS keyboard service proper (INT 9 translation of key events,
// the shift flags, the type-ahead buffer) comes with pc_keyboard. Until it
// is merged, this holds BIOS pairs only, and key events are not translated.
class Machine::Input final : public InputSink {
public:
    void key_event(const KeyEvent&) override {}
    void bios_key(std::uint8_t scan, std::uint8_t ch) override { store(static_cast<std::uint16_t>(scan << 8 | ch)); }
    void ctrl_break() override {}

    bool store(std::uint16_t key) {
        if (buffer.size() >= 15) return false;  // the PC's buffer holds 15 keys
        buffer.push_back(key);
        return true;
    }
    std::deque<std::uint16_t> buffer;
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
      input_(std::make_unique<Input>()) {
    if (running != nullptr) {
        std::fputs("pc::Machine: a machine is already running\n", stderr);
        std::abort();
    }
    screen_.set_video_mode(options.video_mode);
    screen_.set_output_listener([this] { refresh_if_due(); });
    running = this;
}

Machine::~Machine() {
    screen_.set_output_listener({});
    if (running == this) running = nullptr;
}

void Machine::refresh() {
    if (screen_.version() == refreshed_version_) return;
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

void Machine::pump(Wait wait) {
    refresh();
    backend_->pump(wait, *input_);
}

std::uint16_t Machine::read_key(bool /*enhanced*/) {
    pump(Wait::poll);
    while (input_->buffer.empty()) pump(Wait::for_key);
    empty_polls_ = 0;
    const std::uint16_t key = input_->buffer.front();
    input_->buffer.pop_front();
    return key;
}

std::optional<std::uint16_t> Machine::key_waiting(bool /*enhanced*/) {
    pump(Wait::poll);
    if (input_->buffer.empty() && ++empty_polls_ > polls_before_idle) pump(Wait::idle);
    if (input_->buffer.empty()) return std::nullopt;
    empty_polls_ = 0;
    return input_->buffer.front();
}

std::uint16_t Machine::shift_flags(bool /*enhanced*/) {
    pump(Wait::poll);
    return 0;  // GAP: the shift flags come with pc_keyboard
}

bool Machine::store_key(std::uint16_t key) { return input_->store(key); }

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
