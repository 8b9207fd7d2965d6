// key_display.cpp - the key's name and values in the key frame.
//
// The values row is written as one line with the frame's separators in it:
// the scan code right-aligned in columns 8-10, the character code in 20-22,
// and the glyph in column 33 (six blanks clear 28-33, a backspace steps back
// onto 33). The glyph goes through window output unchanged, so the teletype
// controls (bell 7, backspace 8, line feed 10, carriage return 13) act
// rather than show, as they would in any program that writes them.
#include "look/key_display.h"

#include "look/char_table.h"
#include "look/key_names.h"
#include "look/screen_layout.h"

namespace look {

void show_key(LookState& look) {
    pc::TextWindow& w = look.window;
    const std::string name = key_name(look.last_scan, look.last_char);
    if (!name.empty()) write_at(w, key_name_field.left, key_name_field.top, name, frame_text, frame_background);

    use_main_window(w);
    w.move_to(values_column, values_row);
    w.print("%3d    \xB3    %3d    \xB3      \b%c", look.last_scan, look.last_char, look.last_char);
    use_main_window(w);

    handle_table_key(look, look.last_scan, look.last_char);
}

}  // namespace look
