// offending_record.cpp - show_offending_record: the first bytes of a record
// the new file refused, one cell per byte, the bytes of the key that
// refused it highlighted so that the user can see what to amend.
#include <algorithm>

#include "console/screen_frame.h"
#include "kfcopy/key_definitions.h"
#include "kf.h"
#include "pc/machine.h"
#include "rekey.h"

namespace rekey {

namespace {

// Control bytes would act on the window rather than show: they are shown
// as "?", and byte 0 as the glyph 0xED.
std::uint8_t shown_as(std::uint8_t byte) {
    if (byte == 0) return 0xED;
    if (byte < 32) return '?';
    return byte;
}

bool inside_key(const kfcopy::KeyDefinition& key, int position) {
    return std::any_of(key.parts.begin(), key.parts.end(), [position](const kfcopy::KeyPart& part) {
        return part.start <= position && position < part.start + part.length;
    });
}

}  // namespace

void show_offending_record(std::int16_t count) {
    auto& w = pc::machine().window();
    const std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(*handle_table[new_handle - 1]);
    const int duplicate_key = kf_error - KF_E_ADD_DUPLICATE;
    const kfcopy::KeyDefinition& key =
        keys[duplicate_key >= 0 && duplicate_key < static_cast<int>(keys.size()) ? duplicate_key : 0];
    for (int i = 0; i < count; ++i) {
        if (!inside_key(key, i))
            w.set_colours(pc::light_grey, pc::black);
        else if (console::mono_display)
            w.set_colours(pc::dark_grey, pc::light_grey);
        else
            w.set_colours(pc::white, pc::red);
        w.put(static_cast<char>(shown_as(record_buffer[i])));
    }
    w.set_colours(pc::light_grey, pc::black);
}

}  // namespace rekey
