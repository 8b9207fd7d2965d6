// modifier_keys.cpp - keeping the six modifier keys.
#include "pc/keyboard/modifier_keys.h"

#include "pc/keyboard/pc_keys.h"

namespace pc {

// The comparison covers the prefix as well as the make code: left and right Ctrl share 0x1D and
// differ only in the 0xE0 flag.
bool HeldModifierKeys::set(PcKey key, bool down) {
    bool* flag = key == keys::left_shift    ? &left_shift
                 : key == keys::right_shift ? &right_shift
                 : key == keys::left_ctrl   ? &left_ctrl
                 : key == keys::right_ctrl  ? &right_ctrl
                 : key == keys::left_alt    ? &left_alt
                 : key == keys::right_alt   ? &right_alt
                                            : nullptr;
    if (flag == nullptr) return false;
    *flag = down;
    return true;
}

HeldModifierKeys HeldModifierKeys::from(const KeyMods& m) {
    HeldModifierKeys held;
    // A side-less Shift falls to the left key only when the right one is not named: shift with
    // right_shift gives right alone, shift by itself gives left.
    held.left_shift = m.left_shift || (m.shift && !m.right_shift);
    held.right_shift = m.right_shift;
    held.left_ctrl = m.left_ctrl || (m.ctrl && !m.right_ctrl);
    held.right_ctrl = m.right_ctrl;
    held.left_alt = m.left_alt || (m.alt && !m.right_alt);
    held.right_alt = m.right_alt;
    return held;
}

// Lock states and locks_known are left as the caller had them; only modifier fields are
// overwritten.
void HeldModifierKeys::put_into(KeyMods& m) const {
    m.sides_known = true;
    m.left_shift = left_shift, m.right_shift = right_shift;
    m.left_ctrl = left_ctrl, m.right_ctrl = right_ctrl;
    m.left_alt = left_alt, m.right_alt = right_alt;
    m.shift = shift();
    m.ctrl = ctrl();
    m.alt = alt();
}

}  // namespace pc
