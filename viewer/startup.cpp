// startup.cpp - start-up and exit of manual and examples.
#include "viewer/startup.h"

#include "console/keys.h"
#include "console/screen_frame.h"
#include "kf.h"
#include "pc/machine.h"
#include "viewer/navigation.h"
#include "viewer/page_file.h"
#include "viewer/page_screen.h"
#include "viewer/viewer.h"

#include <memory>

namespace viewer {

namespace {

constexpr const char* examples_introduction =
    " This program has been designed to display some useful examples of Pascal\n\r"
    " programs which use the Orvanel Toolbox.\n\n\r"
    " They have all been written with Borland's Turbo Pascal in mind.\n\n\r"
    " For the most part, the examples have been written as skeletons, into which\n\r"
    " you can insert your own processing sections. The main purpose of the\n\r"
    " examples is to demonstrate the use of the Orvanel Toolbox.\n\n\r"
    " If you press <P> while looking at an example, you will be offered the\n\r"
    " option of printing the example or writing it to a .PAS file.\n\n\r"
    " Press any key when you are ready to continue.";

// The display test has to run before the condition reads mono_display. Without
// frame_follows_display the frame is light grey on blue, even on a monochrome display.
void choose_frame_colours(Viewer& v) {
    console::test_video_mode();
    if (v.config.frame_follows_display && console::mono_display) {
        v.frame_text = pc::dark_grey;
        v.frame_background = pc::light_grey;
    } else {
        v.frame_text = pc::light_grey;
        v.frame_background = pc::blue;
    }
    console::frame_background = static_cast<std::int16_t>(v.frame_background);
}

// The window is set to the full screen first, because clear blanks only the current window.
void clear_whole_screen() {
    auto& w = pc::machine().window();
    w.set_window(1, 1, 80, 25);
    w.set_colours(pc::light_grey, pc::black);
    w.clear();
}

// The footer is drawn before page_window, so that the text goes to the page area and not to row
// 25.
void show_introduction(const Viewer& v) {
    console::draw_footer(v.frame_background);
    page_window();
    pc::machine().window().write(examples_introduction);
    console::get_key();
    clear_page_area();
}

}  // namespace

int run_viewer(const ViewerConfig& config, const std::string& program_path) {
    // Two 3000-byte buffers: kept off the stack.
    auto v = std::make_unique<Viewer>(config);
    v->program_path = program_path;
    console::reset_keys();
    choose_frame_colours(*v);
    clear_whole_screen();
    title_box(*v);
    if (config.shows_introduction) show_introduction(*v);

    v->file_handle = open_page_file(config.page_file_name, program_path);
    // Handle 0 means that the page file did not open. The failure text then stays up until a key
    // is pressed.
    if (v->file_handle == 0) {
        clear_page_area();
        pc::machine().window().write(config.open_failure_text);
        status_line(*v, " Press any key to exit");
        wait_for_any_key();
    } else {
        // Every page the user visits is shown within this one call, so the file has to stay open
        // until it returns.
        show_page(*v, first_page_key);
        kf_close(v->file_handle);
        v->file_handle = 0;
    }

    // Both branches end here, so the exit status is 0 even when the page file could not be opened.
    clear_page_area();
    console::close_screen();
    return 0;
}

}  // namespace viewer
