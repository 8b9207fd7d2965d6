// modifier_keys.h - which of the six modifier keys are held down.
//
// The two Shifts, Ctrls and Alts, left and right apart, as the terminal
// decoder (in kitty mode), the key script and the BIOS keyboard each keep
// them while presses and releases go by. Pure data with small helpers.
#pragma once

#include "pc/key_event.h"

namespace pc {

struct HeldModifierKeys {
    bool left_shift = false, right_shift = false;
    bool left_ctrl = false, right_ctrl = false;
    bool left_alt = false, right_alt = false;

    // Marks a modifier key down or up; false (and nothing changes) for a
    // key that is no modifier.
    bool set(PcKey key, bool down);

    bool shift() const { return left_shift || right_shift; }
    bool ctrl() const { return left_ctrl || right_ctrl; }
    bool alt() const { return left_alt || right_alt; }
    bool any() const { return shift() || ctrl() || alt(); }

    // The keys a modifier state names; a side-less modifier without a
    // side counts as the left key.
    static HeldModifierKeys from(const KeyMods& mods);
    // Writes these keys into a modifier state, side-less bits included,
    // and marks the sides as known.
    void put_into(KeyMods& mods) const;

    friend bool operator==(const HeldModifierKeys&, const HeldModifierKeys&) = default;
};

}  // namespace pc
