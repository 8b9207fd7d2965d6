// bios_keyboard.cpp - the keyboard interrupt and the INT 16h functions.
//
// Invariants of the type-ahead ring: 0 <= count_ <= buffer_capacity; the
// oldest key is ring_[head_], the others follow it modulo the capacity.
// Every word in it is a stored word (bios_key_table.h): the functions
// translate on the way out, never on the way in.
#include "pc/keyboard/bios_keyboard.h"

#include "pc/keyboard/bios_key_table.h"
#include "pc/keyboard/pc_keys.h"

namespace pc {

BiosKeyboard::BiosKeyboard(InterruptVectors& vectors, bool enhanced)
    : vectors_(vectors), enhanced_(enhanced) {}

// --- the type-ahead ring ------------------------------------------------

void BiosKeyboard::push(std::uint16_t word) {
    ring_[(head_ + count_) % buffer_capacity] = word;
    ++count_;
}

std::uint16_t BiosKeyboard::pop() {
    std::uint16_t word = ring_[head_];
    head_ = (head_ + 1) % buffer_capacity;
    --count_;
    return word;
}

void BiosKeyboard::clear_buffer() {
    head_ = 0;
    count_ = 0;
}

void BiosKeyboard::store_from_keyboard(std::uint16_t word) {
    if (count_ == buffer_capacity) {
        ++beeps_;  // the key is lost; a PC beeps
        return;
    }
    push(word);
}

int BiosKeyboard::take_beeps() {
    int beeps = beeps_;
    beeps_ = 0;
    return beeps;
}

// --- the keyboard interrupt ---------------------------------------------

void BiosKeyboard::take_modifier_state(const KeyEvent& event) {
    const KeyMods& m = event.mods;
    if (is_modifier_key(event.key)) {
        // A modifier key by itself: that key is down or up, whatever else
        // the event says (kitty 0.26 says the state from before it).
        held_.set(event.key, event.action != KeyAction::release);
        shift_with_key_ = ctrl_with_key_ = alt_with_key_ = false;
    } else if (m.sides_known) {
        // The source tracks the modifier keys: its state is the truth.
        held_ = HeldModifierKeys::from(m);
        shift_with_key_ = ctrl_with_key_ = alt_with_key_ = false;
    } else {
        // Modifiers that came with this key only: held (as the left keys)
        // until the next event, on top of any modifier key held down.
        shift_with_key_ = m.shift;
        ctrl_with_key_ = m.ctrl;
        alt_with_key_ = m.alt;
    }
    if (m.locks_known) {
        caps_on_ = m.caps_lock;
        num_on_ = m.num_lock;
        scroll_on_ = m.scroll_lock;
    }
}

void BiosKeyboard::track_lock_and_held_keys(const KeyEvent& event) {
    bool down = event.action != KeyAction::release;
    bool pressed = event.action == KeyAction::press;
    bool ctrl = ctrl_held();
    if (event.key == keys::caps_lock) {
        caps_down_ = down;
        if (pressed && !event.mods.locks_known) caps_on_ = !caps_on_;
    } else if (event.key == keys::num_lock) {
        num_down_ = down;
        if (pressed && !event.mods.locks_known) num_on_ = !num_on_;
    } else if (event.key == keys::scroll_lock && !ctrl) {  // Ctrl+Scroll Lock is Break
        scroll_down_ = down;
        if (pressed && !event.mods.locks_known) scroll_on_ = !scroll_on_;
    } else if (event.key == keys::sys_req ||
               (event.key == keys::print_screen && alt_held())) {
        sys_req_down_ = down;
    }
}

bool BiosKeyboard::compose_with_alt(const KeyEvent& event) {
    if (!alt_held()) return false;
    int digit = keypad_digit(event.key);
    if (digit < 0) {
        composing_ = false;  // any other key spoils the number
        composed_ = 0;
        return false;
    }
    composing_ = true;
    composed_ = static_cast<std::uint8_t>(composed_ * 10 + digit);  // the BIOS keeps one byte
    return true;
}

void BiosKeyboard::finish_alt_compose() {
    if (composing_ && composed_ != 0) store_from_keyboard(key_word(0, composed_));
    composing_ = false;
    composed_ = 0;
}

bool BiosKeyboard::handle_system_key(const KeyEvent& event) {
    bool ctrl = ctrl_held();
    bool alt = alt_held();
    PcKey key = event.key;
    if (key == keys::break_key || (key == keys::scroll_lock && ctrl) || (key == keys::pause && ctrl)) {
        // Ctrl+Break: what was typed ahead is thrown away, a 0000h word
        // marks the break, and INT 1Bh is called.
        clear_buffer();
        push(0x0000);
        vectors_.raise(vector::bios_break);
        return true;
    }
    if (key == keys::print_screen) {
        if (alt) return true;  // SysRq
        if (ctrl) {
            store_from_keyboard(0x7200);
            return true;
        }
        vectors_.raise(vector::print_screen);
        return true;
    }
    if (key == keys::pause || key == keys::sys_req) return true;
    if ((key == keys::del || key == keys::keypad_period) && ctrl && alt) return true;  // no reboot here
    return false;
}

void BiosKeyboard::deliver(const KeyEvent& event) {
    bool alt_before = alt_held();
    take_modifier_state(event);
    track_lock_and_held_keys(event);
    if (alt_before && !alt_held()) finish_alt_compose();

    if (event.action == KeyAction::release) return;
    if (is_modifier_key(event.key) || is_lock_key(event.key)) {
        if (!(event.key == keys::scroll_lock && ctrl_held())) return;
    }
    if (compose_with_alt(event)) return;
    if (handle_system_key(event)) return;

    bool ctrl = ctrl_held();
    bool alt = alt_held();
    std::optional<std::uint16_t> word;
    if (event.text != 0 && !ctrl && !alt) {
        // The terminal knows what the key typed (its layout, its Caps Lock).
        std::uint8_t scan = event.key.extended ? grey_key_code : event.key.make;
        word = key_word(scan, event.text);
    } else if (event.key.make != 0) {
        BiosShiftState state{shift_held(), ctrl, alt, caps_on_, num_on_};
        word = bios_key_word(event.key, state);
    }
    if (!word) return;
    if (scan_of(*word) == keys::insert.make && (char_of(*word) == 0 || char_of(*word) == grey_key_code))
        insert_on_ = !insert_on_;
    store_from_keyboard(*word);
}

// --- INT 16h --------------------------------------------------------------

std::optional<std::uint16_t> BiosKeyboard::peek_key() {
    while (count_ > 0) {
        if (auto word = standard_function_word(front())) return word;
        pop();  // a key an old BIOS never stored
    }
    return std::nullopt;
}

std::optional<std::uint16_t> BiosKeyboard::read_key() {
    auto word = peek_key();
    if (word) pop();
    return word;
}

std::optional<std::uint16_t> BiosKeyboard::peek_enhanced_key() {
    if (count_ == 0) return std::nullopt;
    return enhanced_function_word(front());
}

std::optional<std::uint16_t> BiosKeyboard::read_enhanced_key() {
    if (count_ == 0) return std::nullopt;
    return enhanced_function_word(pop());
}

bool BiosKeyboard::store_key(std::uint16_t word) {
    if (count_ == buffer_capacity) return false;
    push(word);
    return true;
}

std::uint8_t BiosKeyboard::shift_flags() const {
    std::uint8_t flags = 0;
    if (held_.right_shift) flags |= shift_flag::right_shift;
    if (held_.left_shift || shift_with_key_) flags |= shift_flag::left_shift;
    if (ctrl_held()) flags |= shift_flag::ctrl;
    if (alt_held()) flags |= shift_flag::alt;
    if (scroll_on_) flags |= shift_flag::scroll_lock;
    if (num_on_) flags |= shift_flag::num_lock;
    if (caps_on_) flags |= shift_flag::caps_lock;
    if (insert_on_) flags |= shift_flag::insert;
    return flags;
}

std::uint16_t BiosKeyboard::enhanced_shift_flags() const {
    std::uint8_t extended = 0;
    if (held_.left_ctrl || ctrl_with_key_) extended |= extended_shift_flag::left_ctrl;
    if (held_.left_alt || alt_with_key_) extended |= extended_shift_flag::left_alt;
    if (held_.right_ctrl) extended |= extended_shift_flag::right_ctrl;
    if (held_.right_alt) extended |= extended_shift_flag::right_alt;
    if (scroll_down_) extended |= extended_shift_flag::scroll_lock_down;
    if (num_down_) extended |= extended_shift_flag::num_lock_down;
    if (caps_down_) extended |= extended_shift_flag::caps_lock_down;
    if (sys_req_down_) extended |= extended_shift_flag::sys_req_down;
    return static_cast<std::uint16_t>(extended << 8 | shift_flags());
}

Int16Reply BiosKeyboard::call(Int16Call regs) {
    Int16Reply reply;
    reply.ax = regs.ax;
    std::uint8_t function = regs.ax >> 8;
    bool enhanced_function = function == int16::store_key || function == int16::read_enhanced_key ||
                             function == int16::enhanced_key_status ||
                             function == int16::enhanced_shift_status;
    if (enhanced_function && !enhanced_) return reply;  // an old BIOS has no such function

    auto wait_or_give = [&reply](std::optional<std::uint16_t> word) {
        if (word) reply.ax = *word;
        else reply.must_wait = true;
    };
    auto status = [&reply](std::optional<std::uint16_t> word) {
        reply.zero_flag = !word;
        if (word) reply.ax = *word;
    };
    switch (function) {
        case int16::read_key: wait_or_give(read_key()); break;
        case int16::key_status: status(peek_key()); break;
        case int16::shift_status: reply.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | shift_flags()); break;
        case int16::store_key:
            reply.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | (store_key(regs.cx) ? 0 : 1));
            break;
        case int16::read_enhanced_key: wait_or_give(read_enhanced_key()); break;
        case int16::enhanced_key_status: status(peek_enhanced_key()); break;
        case int16::enhanced_shift_status: reply.ax = enhanced_shift_flags(); break;
        default: break;
    }
    return reply;
}

}  // namespace pc
