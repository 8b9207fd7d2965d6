// line_input.cpp - input_line, the console kit's line editor: typing,
// Backspace, and Left/Right arrows that move over what was typed; a full
// field ends on the next ordinary key. The rows of the table below are the
// whole editing model, tested in this order for each key.
#include "console/keys.h"

namespace console {

std::int16_t input_line(char* buffer, std::int16_t max) {
    std::int16_t n = 0;
    for (;;) {
        const std::uint8_t ch = get_key();
        if (last_scan == scan_esc || ch == 13) break;  // 1: Esc, or Enter (also Ctrl+M)
        if (last_scan == scan_backspace) {             // 2: rub out the last character
            if (n > 0) {
                --n;
                buffer[n] = 0;
                echo_rubout();
            }
            continue;
        }
        if (ch == 0 && last_scan == scan_left) {  // 3: back over the text, keeping it
            if (n > 0) {
                --n;
                echo_char('\b');
            }
            continue;
        }
        if (ch == 0 && last_scan == scan_right) {  // 4: re-type what lies under the cursor
            if (n < max) {
                if (buffer[n] == 0) buffer[n] = ' ';
                echo_char(buffer[n]);
                ++n;
            }
            continue;
        }
        if (ch == 0) continue;  // 5: other extended keys
        if (n >= max) break;    // 6: a full field ends on the next key, which is not stored
        if (ch <= 31) continue; // 7: control characters
        buffer[n] = static_cast<char>(ch);  // 8: an ordinary character
        ++n;
        echo_char(static_cast<char>(ch));
    }
    buffer[n] = 0;  // cut at the cursor
    return n;
}

}  // namespace console
