// terminal_decoder.h - from the bytes a terminal sends to PC key events.
//
// TerminalDecoder is a pure function of the bytes it is fed and of the
// times it is told: it reads no clock and does no I/O. The terminal session
// feeds it what it reads from the terminal, with the time of reading, calls
// advance() when deadline() has passed without input (that is how a lone
// Esc is told from the start of an escape sequence), and writes to the
// terminal whatever take_output() hands it.
//
// Keyboard modes, from best to plainest:
//   kitty    the terminal speaks the kitty keyboard protocol: presses,
//            repeats and releases of every key, Shift, Ctrl and Alt by
//            themselves and left and right apart, and the Caps Lock and
//            Num Lock states. Events carry the whole modifier state
//            (sides_known, locks_known).
//   legacy   xterm-style sequences (CSI and SS3 with modifier parameters,
//            Alt as an Esc prefix, UTF-8 text), with xterm's
//            modifyOtherKeys asked for so that Ctrl and Alt with ordinary
//            keys are unambiguous where the terminal offers it, and the
//            keypad's application mode (with xterm's Num Lock handling
//            off, which would turn it off again), so that keypad Enter,
//            digits and operators are told from the main keys where the
//            terminal does so. Only presses; each carries the modifiers that came
//            with it.
// At start the decoder asks which one the terminal speaks (start_sequence:
// a kitty keyboard query followed by a primary device attributes request,
// which every terminal answers); until the answer comes it decodes legacy
// input. The answers are consumed here and never become keys.
//
// Sequences live in tables (terminal_sequences.cpp), not in code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/key_event.h"
#include "pc/keyboard/modifier_keys.h"

namespace pc {

// Milliseconds on the caller's monotonic clock.
using InputMillis = std::int64_t;

enum class KeyboardMode : std::uint8_t { negotiating, legacy, kitty };

// What the decoder is told of the terminal it reads (terminal_profile.h
// finds it out from the environment and the terminal's settings).
struct DecoderOptions {
    // How long after an Esc byte with nothing behind it the decoder decides
    // that it was the Esc key (and after a cut-off sequence that it ends).
    InputMillis escape_timeout_ms = 40;
    // The byte the terminal's Backspace key sends (its erase character):
    // the other of DEL and BS is Ctrl+Backspace, as xterm sends it.
    std::uint8_t backspace = 0x7F;
    // The terminal sends Alt with a character as that character with its
    // top bit set (U+0080-U+00FF in UTF-8), as xterm does where nothing
    // asked it for modifyOtherKeys (GNU screen passes no such request on).
    bool eight_bit_meta = false;
    // GNU screen keeps the keypad mode to itself and passes xterm's Num
    // Lock setting on only inside its passthrough string (DCS ... ST).
    bool through_screen = false;
    // The Linux console numbers Shift+F1-F8 as CSI 25~ to 34~; rxvt uses
    // the same numbers for Shift+F3-F10.
    bool linux_console = false;
};

class TerminalDecoder {
public:
    static constexpr InputMillis default_escape_timeout_ms = DecoderOptions{}.escape_timeout_ms;

    // The kitty flags pushed: disambiguate (1), event types (2), alternate
    // keys (4), all keys as escape codes (8), associated text (16).
    static constexpr int kitty_flags = 31;

    explicit TerminalDecoder(DecoderOptions options = {});
    explicit TerminalDecoder(InputMillis escape_timeout_ms);

    // Bytes to send once the terminal is raw and on the screen the program
    // uses (kitty keeps a separate mode stack for the alternate screen):
    // the kitty query and the device attributes request.
    std::string start_sequence();
    // Bytes that undo what this decoder turned on (pop the kitty flags, or
    // reset modifyOtherKeys); send them before leaving that screen, at exit
    // and before a child program gets the terminal.
    std::string leave_sequence() const;
    // Bytes that turn the negotiated mode on again after a child program
    // had the terminal (nothing to ask: the answer is known).
    std::string reenter_sequence() const;

    // Feed bytes read at time `now`; returns the key events they complete.
    // A pending Esc or cut-off sequence older than the timeout is settled
    // first, so bytes after a pause never join an earlier sequence.
    std::vector<KeyEvent> feed(std::string_view bytes, InputMillis now);
    // Time has passed without input: settle what is pending if its timeout
    // is over.
    std::vector<KeyEvent> advance(InputMillis now);
    // When advance() should be called next, or -1 when nothing is pending.
    InputMillis deadline() const;
    // Forget a half-read sequence (after a child had the terminal).
    void reset_input();

    // Bytes the decoder wants sent to the terminal now (the kitty push once
    // the terminal has answered the query, or the modifyOtherKeys request).
    std::string take_output();

    KeyboardMode mode() const { return mode_; }

    // True once an Esc byte and the key after it were read as Alt with that
    // key: under a multiplexer that joins an Esc with what follows, that is
    // where the user may have meant Esc.
    bool esc_prefix_seen() const { return esc_prefix_seen_; }

private:
    friend class DecodePass;  // the steps of one pass over pending_ (terminal_decoder.cpp)

    std::vector<KeyEvent> decode_available(bool settle);
    // Attaches the whole modifier and lock state to a kitty-mode event;
    // reported_mods is the terminal's modifier field, or -1 without one.
    void track_kitty_state(KeyEvent& event, int reported_mods);

    DecoderOptions options_;
    bool esc_prefix_seen_ = false;
    KeyboardMode mode_ = KeyboardMode::negotiating;
    std::string pending_;           // bytes not yet decoded
    InputMillis pending_since_ = 0; // when the last of them arrived
    std::string output_;

    // Kitty mode: what the decoder knows is held and locked (kitty 0.26
    // reports a modifier's own event with the state from before it, so the
    // presses and releases are tracked here).
    HeldModifierKeys held_;
    bool caps_ = false, num_ = false, scroll_ = false;
};

}  // namespace pc
