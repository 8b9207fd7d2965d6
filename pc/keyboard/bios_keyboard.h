// bios_keyboard.h - the BIOS keyboard service (INT 16h) over KeyEvents.
//
// BiosKeyboard plays both halves of a PC's keyboard firmware: deliver() is
// the keyboard interrupt (INT 9), which turns each key event into a scan
// code and character code pair in a 15-key type-ahead buffer and keeps the
// shift flags; the INT 16h functions read that buffer and those flags the
// way a US-keyboard BIOS answers them, the standard functions (00h-02h) as
// an old BIOS would, the enhanced ones (05h, 10h-12h) with every key.
//
// Shift flags: a modifier key's own press or release says that key is down
// or up; an event from a source that tracks the modifier keys (sides_known)
// says which are held; modifiers that come with a key from a source that
// does not count as the left keys until the next event. Lock states come
// from the event when the terminal knows them, else from the lock keys.
//
// What it simulates, besides the translation of keys:
//   - Alt held while digits are typed on the numeric keypad composes a
//     character, stored as (scan 0, that character) when Alt is released;
//   - Ctrl+Break empties the buffer, stores the word 0000h and calls
//     INT 1Bh (whose DOS handler leads to INT 23h); Print Screen calls
//     INT 05h; Ctrl+Alt+Del, Pause and SysRq store nothing;
//   - Caps Lock, Num Lock and Scroll Lock toggle their flags (unless the
//     terminal tells their real state) and Insert toggles its flag;
//   - a key that finds the buffer full is dropped and a beep is asked for.
//
// It never waits and does no I/O: a read from an empty buffer says so, and
// the machine that owns the keyboard pumps its input and asks again (that
// is how INT 16h 00h and 10h wait). Interrupts it raises go through the
// InterruptVectors it was given, synchronously, inside deliver().
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pc/dos/interrupt_vectors.h"
#include "pc/key_event.h"
#include "pc/keyboard/modifier_keys.h"

namespace pc {

// INT 16h function numbers (AH).
namespace int16 {
inline constexpr std::uint8_t read_key = 0x00;          // wait for a key, remove it
inline constexpr std::uint8_t key_status = 0x01;        // is a key waiting? (ZF clear: yes)
inline constexpr std::uint8_t shift_status = 0x02;      // AL = shift flags
inline constexpr std::uint8_t store_key = 0x05;         // CX = key word; AL = 0 stored, 1 full
inline constexpr std::uint8_t read_enhanced_key = 0x10;
inline constexpr std::uint8_t enhanced_key_status = 0x11;
inline constexpr std::uint8_t enhanced_shift_status = 0x12;  // AL as 02h, AH extended flags
}  // namespace int16

// Shift flags (INT 16h 02h, and AL of 12h).
namespace shift_flag {
inline constexpr std::uint8_t right_shift = 0x01;
inline constexpr std::uint8_t left_shift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;         // either Ctrl held
inline constexpr std::uint8_t alt = 0x08;          // either Alt held
inline constexpr std::uint8_t scroll_lock = 0x10;  // Scroll Lock on
inline constexpr std::uint8_t num_lock = 0x20;
inline constexpr std::uint8_t caps_lock = 0x40;
inline constexpr std::uint8_t insert = 0x80;       // insert mode on
}  // namespace shift_flag

// Extended shift flags (AH of INT 16h 12h).
namespace extended_shift_flag {
inline constexpr std::uint8_t left_ctrl = 0x01;
inline constexpr std::uint8_t left_alt = 0x02;
inline constexpr std::uint8_t right_ctrl = 0x04;
inline constexpr std::uint8_t right_alt = 0x08;
inline constexpr std::uint8_t scroll_lock_down = 0x10;  // the key is held
inline constexpr std::uint8_t num_lock_down = 0x20;
inline constexpr std::uint8_t caps_lock_down = 0x40;
inline constexpr std::uint8_t sys_req_down = 0x80;
}  // namespace extended_shift_flag

// A key word as the buffer holds it: scan code in the high byte, character
// code in the low byte (AX after INT 16h 00h).
inline constexpr std::uint8_t scan_of(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline constexpr std::uint8_t char_of(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
inline constexpr std::uint16_t key_word(std::uint8_t scan, std::uint8_t ch) {
    return static_cast<std::uint16_t>(scan << 8 | ch);
}

// Registers of an INT 16h call made by function number.
struct Int16Call {
    std::uint16_t ax = 0;  // AH = function
    std::uint16_t cx = 0;  // the key word for 05h
};
struct Int16Reply {
    std::uint16_t ax = 0;
    bool zero_flag = false;    // 01h/11h: set when no key is waiting
    bool must_wait = false;    // 00h/10h found no key: pump input and call again
};

class BiosKeyboard {
public:
    static constexpr int buffer_capacity = 15;  // a 16-word ring holds 15 keys

    // `vectors` receives INT 05h and INT 1Bh and must outlive the keyboard.
    // enhanced = false gives an old BIOS that has no functions 05h and
    // 10h-12h (calls to them return AX unchanged), as on a machine without
    // an enhanced keyboard.
    explicit BiosKeyboard(InterruptVectors& vectors, bool enhanced = true);

    // The keyboard interrupt: take one key event.
    void deliver(const KeyEvent& event);

    // INT 16h 00h without the wait: the next key as a standard BIOS gives
    // it (grey keys as their keypad counterparts, keys that only an enhanced
    // BIOS knows removed and skipped), or nothing when no such key waits.
    std::optional<std::uint16_t> read_key();
    // INT 16h 01h: the key 00h would give next, left in the buffer (keys
    // 00h would skip are removed on the way, as a standard BIOS does).
    std::optional<std::uint16_t> peek_key();
    // INT 16h 02h.
    std::uint8_t shift_flags() const;

    // INT 16h 05h: put a key word at the end of the buffer as if it had been
    // typed; false (AL = 1) when the buffer is full.
    bool store_key(std::uint16_t word);
    // INT 16h 10h without the wait: every key, the grey keys with character
    // 0E0h (and keypad Enter and / with scan code 0E0h).
    std::optional<std::uint16_t> read_enhanced_key();
    // INT 16h 11h.
    std::optional<std::uint16_t> peek_enhanced_key();
    // INT 16h 12h: AL the shift flags, AH the extended shift flags.
    std::uint16_t enhanced_shift_flags() const;

    // INT 16h by function number in AH, for programs that choose the
    // function at run time (key_function_base + n). Functions this BIOS
    // does not have return AX unchanged.
    Int16Reply call(Int16Call regs);

    bool has_enhanced_functions() const { return enhanced_; }

    // Beeps asked for since the last call (a key dropped on a full buffer);
    // the machine sounds them.
    int take_beeps();

    // Keys waiting in the buffer, whichever function would read them.
    int keys_waiting() const { return count_; }

private:
    void store_from_keyboard(std::uint16_t word);
    void push(std::uint16_t word);
    std::uint16_t pop();
    std::uint16_t front() const { return ring_[head_]; }
    void clear_buffer();
    void take_modifier_state(const KeyEvent& event);
    void track_lock_and_held_keys(const KeyEvent& event);
    bool compose_with_alt(const KeyEvent& event);
    void finish_alt_compose();
    bool handle_system_key(const KeyEvent& event);
    bool shift_held() const { return held_.shift() || shift_with_key_; }
    bool ctrl_held() const { return held_.ctrl() || ctrl_with_key_; }
    bool alt_held() const { return held_.alt() || alt_with_key_; }

    InterruptVectors& vectors_;
    bool enhanced_;
    std::array<std::uint16_t, buffer_capacity> ring_{};
    int head_ = 0, count_ = 0;
    int beeps_ = 0;

    // Modifier keys held down, as their own events or a source that tracks
    // them told; and the modifiers that came with the last key from a
    // source that does not (they count as the left keys until the next
    // event). Lock and insert states, and which lock keys are held.
    HeldModifierKeys held_;
    bool shift_with_key_ = false, ctrl_with_key_ = false, alt_with_key_ = false;
    bool caps_on_ = false, num_on_ = false, scroll_on_ = false, insert_on_ = false;
    bool caps_down_ = false, num_down_ = false, scroll_down_ = false, sys_req_down_ = false;

    // Alt+keypad composition: digits typed since Alt went down.
    bool composing_ = false;
    std::uint8_t composed_ = 0;
};

}  // namespace pc
