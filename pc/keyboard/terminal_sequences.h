// terminal_sequences.h - the tables that name the keys in terminal input.
//
// Internal to the terminal decoder. Each table maps what a terminal sends
// for a key to the PC key it stands for: the escape sequences of xterm and
// its followers (CSI letter, CSI number ~, SS3 letter, the console's CSI [
// letter), the control characters, and the kitty protocol's key numbers.
// Constant data and lookups only.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/key_event.h"

namespace pc::terminal {

// Modifier bits as terminals encode them (the parameter is 1 + these).
namespace mod_bit {
inline constexpr int shift = 1, alt = 2, ctrl = 4, super = 8, hyper = 16, meta = 32;
inline constexpr int caps_lock = 64, num_lock = 128;
}  // namespace mod_bit

enum class SequenceForm : std::uint8_t {
    csi_letter,    // CSI [1;mods] A
    csi_tilde,     // CSI number [;mods] ~
    ss3,           // SS3 [mods] A
    console,       // CSI [ A (the Linux console's F1-F5)
};

struct SequenceKey {
    SequenceForm form;
    char final_byte;
    int number;           // csi_tilde: the number; otherwise 0
    PcKey key;
    int implied_mods;     // mod_bit set that the sequence itself means
    std::uint8_t text;    // the character the key types, 0 if none
};

const SequenceKey* find_sequence_key(SequenceForm form, char final_byte, int number);

// The key of CSI number ~ (and of rxvt's $ ^ @ finals). The numbers 25-34
// are shifted function keys: Shift+F3-F10 as rxvt numbers them, or
// Shift+F1-F8 on the Linux console.
const SequenceKey* find_tilde_key(int number, bool linux_console);

// rxvt writes Shift, Ctrl and Ctrl+Shift as other final bytes of the
// CSI number ~ form: '$', '^', '@'. -1 for bytes that are no such final.
int tilde_final_mods(char final_byte);

// What a control character (0x00-0x1F, 0x7F) stands for: a key and the
// modifiers that make it (Ctrl+a for 0x01). Esc (0x1B) is not in it.
// `backspace` is the byte the terminal's Backspace sends (0x7F or 0x08):
// the other one is Ctrl+Backspace.
struct ControlKey {
    PcKey key;
    int mods;
};
std::optional<ControlKey> control_key(std::uint8_t byte, std::uint8_t backspace = 0x7F);

// The kitty protocol's numbers for keys that type no text (Enter 13, Tab 9,
// Esc 27, Backspace 127, and the private-use numbers from 57344 on).
std::optional<PcKey> kitty_key(int code);
bool is_kitty_lock_key(int code);

}  // namespace pc::terminal
