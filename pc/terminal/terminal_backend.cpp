// terminal_backend.cpp - frames out, keys in, signals and resizes between.
#include "pc/terminal/terminal_backend.h"

#include "pc/keyboard/pc_keys.h"
#include "pc/machine.h"
#include "pc/terminal/signals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

InputMillis now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long an idle poll may wait: short enough for a clock on the screen.
constexpr int idle_wait_ms = 10;

DecoderOptions with_erase(DecoderOptions keys, std::uint8_t erase) {
    if (erase == 0x08 || erase == 0x7F) keys.backspace = erase;
    return keys;
}

}  // namespace

TerminalOptions TerminalOptions::from_environment() {
    TerminalOptions options;
    const EnvironmentLookup env = process_environment();
    options.render.colours = colour_mode_from(env);
    options.keys = decoder_options(env, 0);
    options.multiplexer = multiplexer_wait_here();
    return options;
}

TerminalBackend::TerminalBackend(int in, int out, TerminalOptions options)
    : session_(in, out),
      decoder_(with_erase(options.keys, session_.erase_character())),
      multiplexer_(options.multiplexer),
      renderer_(options.render) {
    session_.enter(decoder_.start_sequence());
    session_.set_keyboard_restore(decoder_.leave_sequence(), decoder_.reenter_sequence());
    check_size();
}

TerminalBackend::~TerminalBackend() { shutdown(); }

void TerminalBackend::shutdown() {
    if (!session_.entered()) return;
    session_.set_keyboard_restore(decoder_.leave_sequence(), decoder_.reenter_sequence());
    session_.leave(decoder_.mode() == KeyboardMode::negotiating);
    // Said after the screen is back, once: the user may have meant an Esc
    // that the multiplexer joined with the next key.
    static bool told = false;
    const std::string notice = multiplexer_notice(multiplexer_);
    if (!told && decoder_.esc_prefix_seen() && !notice.empty()) {
        std::fprintf(stderr, "%s\n", notice.c_str());
        told = true;
    }
}

void TerminalBackend::check_size() {
    int columns = 80, rows = 25;
    session_.size(columns, rows);
    renderer_.set_terminal_size(columns, rows);
}

void TerminalBackend::take_stop_and_continue() {
    // The program was stopped and has gone on: the terminal has been the
    // shell's meanwhile, so all of the screen is drawn again.
    if (!terminal_signals::take_continued()) return;
    decoder_.reset_input();
    renderer_.invalidate();
    check_size();
}

void TerminalBackend::present(const Screen& screen) {
    last_screen_ = &screen;
    if (!session_.entered()) return;
    take_stop_and_continue();
    if (terminal_signals::take_resize()) check_size();
    const std::string frame = renderer_.frame(screen);
    if (!frame.empty()) session_.write(frame);
}

void TerminalBackend::write_decoder_output() {
    const std::string out = decoder_.take_output();
    if (out.empty()) return;
    session_.write(out);
    // What the decoder turned on must also be turned off on every way out.
    session_.set_keyboard_restore(decoder_.leave_sequence(), decoder_.reenter_sequence());
}

bool TerminalBackend::pump(Wait wait, InputSink& sink) {
    int timeout = 0;
    if (wait == Wait::idle) timeout = idle_wait_ms;
    if (wait == Wait::for_key) timeout = -1;
    const InputMillis deadline = decoder_.deadline();
    if (deadline >= 0 && wait != Wait::poll) {
        const InputMillis until = deadline - now_ms();
        const int limit = until <= 0 ? 0 : static_cast<int>(until) + 1;
        timeout = timeout < 0 ? limit : std::min(timeout, limit);
    }

    const std::string bytes = session_.read(timeout);
    if (session_.gone()) {
        shutdown();
        throw ProgramExit{128 + 1};  // as a hang-up would have ended it
    }
    std::vector<KeyEvent> events =
        bytes.empty() ? decoder_.advance(now_ms()) : decoder_.feed(bytes, now_ms());
    write_decoder_output();

    // A resize is taken before the keys, which are dropped while the
    // terminal is too small (below).
    const bool resized = terminal_signals::take_resize();
    if (resized) check_size();

    bool delivered = false;
    if (terminal_signals::take_break()) {
        sink.ctrl_break();
        delivered = true;
    }
    // While the terminal is too small the user sees only the message, not
    // the question a key would answer: keys typed then are dropped. Releases
    // and the modifier and lock keys still reach the keyboard, so that its
    // shift state stays the terminal's.
    const bool screen_shown = renderer_.terminal_large_enough();
    bool delivered_keys = false;
    for (const KeyEvent& event : events) {
        if (screen_shown || event.action == KeyAction::release || is_modifier_key(event.key) ||
            is_lock_key(event.key)) {
            sink.key_event(event);
            delivered_keys = true;
        }
    }
    // A resize, or going on after a stop, is shown at once, even to a
    // program that waits for a key.
    if (resized || terminal_signals::take_resize() || terminal_signals::continued()) {
        check_size();
        if (last_screen_ != nullptr) present(*last_screen_);
    }
    return delivered || delivered_keys;
}

void TerminalBackend::beep() {
    if (session_.entered()) session_.write("\a");
}

void TerminalBackend::lend_terminal() {
    session_.set_keyboard_restore(decoder_.leave_sequence(), decoder_.reenter_sequence());
    session_.leave(decoder_.mode() == KeyboardMode::negotiating);
}

void TerminalBackend::take_terminal_back() {
    session_.enter(decoder_.reenter_sequence());
    session_.set_keyboard_restore(decoder_.leave_sequence(), decoder_.reenter_sequence());
    decoder_.reset_input();
    renderer_.invalidate();
    check_size();
    if (last_screen_ != nullptr) present(*last_screen_);
}

}  // namespace pc
