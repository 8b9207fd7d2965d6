// key_script.cpp - the steps of a headless run's key script.
#include "pc/headless/headless.h"

#include "pc/keyboard/key_script.h"

namespace pc {

// Builds the queue of steps that a headless run consumes. Each adding method appends at the back
// and returns the script, so calls chain in the order the user would act; take() removes from the
// front.
KeyScript& KeyScript::key(const KeyEvent& event) {
    Step step;
    step.kind = Step::Kind::event;
    step.event = event;
    steps_.push_back(std::move(step));
    return *this;
}

KeyScript& KeyScript::keys(std::initializer_list<KeyEvent> events) {
    for (const KeyEvent& e : events) key(e);
    return *this;
}

KeyScript& KeyScript::keys(std::string_view script) {
    for (const KeyEvent& e : parse_key_script(script)) key(e);
    return *this;
}

KeyScript& KeyScript::bios(std::uint8_t scan, std::uint8_t ch) {
    Step step;
    step.kind = Step::Kind::bios;
    step.scan = scan;
    step.ch = ch;
    steps_.push_back(std::move(step));
    return *this;
}

KeyScript& KeyScript::bios_words(std::initializer_list<std::uint16_t> words) {
    // The high byte is the scan code, the low byte the character: 0x1C0D queues scan 0x1C with
    // character 0x0D.
    for (std::uint16_t w : words) bios(static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF));
    return *this;
}

KeyScript& KeyScript::pause(std::chrono::milliseconds duration) {
    Step step;
    step.kind = Step::Kind::pause;
    step.duration = duration;
    steps_.push_back(std::move(step));
    return *this;
}

// The check runs when the backend reaches it, not here, so whatever it captures by reference must
// live until then.
KeyScript& KeyScript::then(std::function<void()> check) {
    Step step;
    step.kind = Step::Kind::check;
    step.check = std::move(check);
    steps_.push_back(std::move(step));
    return *this;
}

KeyScript::Step KeyScript::take() {
    // The queue must not be empty; the backend asks used_up() first.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    return step;
}

}  // namespace pc
