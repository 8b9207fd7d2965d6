// screen_frame.cpp - the tools' frame: title box, footer band, work area,
// the file-name prompt, the video-mode test and the closing reset.
#include "console/screen_frame.h"

#include "console/keys.h"
#include "pc/machine.h"

#include <cstring>
#include <string>

namespace console {

// Lays out a tool's screen through the running machine's window and obtains the name of the file
// to work on. open_screen tests the video mode first, because the colour helpers read
// mono_display, then draws title and footer and prompts in rows 5 to 19. That window is still set
// when it returns, and the answer is left in file_name and last_scan. close_screen goes back to
// the full, blank screen with the cursor shown.
std::int16_t mono_display = 0;
std::int16_t frame_background = pc::blue;
char file_name[file_name_size] = {};

namespace {

constexpr char horizontal = '\xC4';  // ─

// Takes a name that fits whole into file_name; a longer one leaves it empty.
bool take_file_name(const char* name) {
    // Clearing first also supplies the ending zero, which memcpy does not copy; `name` must
    // therefore not point into file_name.
    std::memset(file_name, 0, file_name_size);
    // strnlen looks at no more than file_name_size bytes; a result equal to that size means there
    // is no room for the zero.
    const std::size_t length = strnlen(name, file_name_size);
    if (length > file_name_size - 1) return false;
    std::memcpy(file_name, name, length);
    return true;
}

void set_frame_colours(pc::TextWindow& w, int frame_colour) {
    w.set_background(frame_background_colour(frame_colour));
    w.set_text_colour(frame_text_colour(frame_colour));
}

}  // namespace

bool is_monochrome_mode(int mode) {
    switch (mode) {
        case 4: case 5: case 6: case 7: case 10: case 15: case 17:
            return true;
        default:
            return false;
    }
}

// Run this again after a mode change: the colour helpers use the stored result, not the current
// mode.
std::int16_t test_video_mode() {
    mono_display = is_monochrome_mode(pc::machine().video().mode()) ? 1 : 0;
    return mono_display;
}

int frame_background_colour(int frame_colour) { return mono_display ? pc::light_grey : frame_colour; }

// With the default blue this gives light grey; on a monochrome display the background is light
// grey, so the text turns dark.
int frame_text_colour(int frame_colour) {
    if (mono_display || frame_colour == pc::green || frame_colour == pc::cyan) return pc::dark_grey;
    return pc::light_grey;
}

void draw_title_box(const char* title, int text_colour, int background) {
    auto& w = pc::machine().window();
    const int length = static_cast<int>(std::strlen(title));
    // The frame is length + 4 wide and starts at column 2, leaving a blank column on each side: a
    // title of 10 gives a window of 16 with the frame in columns 2 to 15.
    const int right = length + 6 > pc::Screen::columns ? pc::Screen::columns : length + 6;
    w.set_window(1, 1, right, 3);
    w.set_background(background);
    w.clear();
    w.set_text_colour(text_colour);
    const std::string line(static_cast<std::size_t>(length), horizontal);
    w.move_to(2, 1);
    w.write("\xDA\xC4" + line + "\xC4\xBF");  // ┌─ ... ─┐
    w.move_to(2, 2);
    w.write(std::string("\xB3 ") + title + " \xB3");  // │ title │
    w.move_to(2, 3);
    w.write("\xC0\xC4" + line + "\xC4\xD9");  // └─ ... ─┘
}

void draw_footer(int frame_colour) {
    auto& w = pc::machine().window();
    w.set_window(1, 23, 80, 25);
    set_frame_colours(w, frame_colour);
    w.clear();
}

// False means the given name was too long. Esc at either prompt still returns true, so the caller
// must look at last_scan.
bool open_screen(const char* title, const char* introduction, const char* name) {
    auto& m = pc::machine();
    auto& w = m.window();
    test_video_mode();
    w.set_window(1, 1, 80, 25);
    w.set_colours(pc::light_grey, pc::black);
    w.clear();

    draw_title_box(title, frame_text_colour(frame_background), frame_background_colour(frame_background));
    draw_footer(frame_background);

    w.set_window(1, 5, 80, 19);
    w.set_colours(pc::light_grey, pc::black);
    m.video().hide_cursor();
    w.write(introduction);
    // A pushed-back key is not dropped here; it would answer the prompt below.
    last_scan = 0;

    bool taken = true;
    if (name != nullptr) {
        w.print("\n\n\r  File : %s\n\n\r  Press a key to continue. Esc to quit.", name);
        get_key();
        taken = take_file_name(name);
    } else {
        w.write("\n\n\r  You can provide a command line parameter of the name of the Orvanel file\n\r"
                "  to be dealt with. A default extension of .FIL is assumed.\n\n\r  ");
        w.write("Enter file name (Esc to quit) : ");
        m.video().show_cursor();
        m.console().flush();
        // The last byte is kept for the ending zero. After Esc, file_name still holds what was
        // typed up to the cursor.
        input_line(file_name, file_name_size - 1);
        m.video().hide_cursor();
    }
    w.clear();
    return taken;
}

void close_screen() {
    auto& m = pc::machine();
    auto& w = m.window();
    w.set_window(1, 1, 80, 25);
    m.video().show_cursor();
    w.set_colours(pc::light_grey, pc::black);
    w.clear();
}

}  // namespace console
