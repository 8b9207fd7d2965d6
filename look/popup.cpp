// popup.cpp - one text window over the table area, each with its own copy
// of what it covers, so that windows opened over one another close in turn.
#include "look/popup.h"

#include "look/indicators.h"
#include "look/screen_layout.h"

namespace look {
namespace {

// Counts the window as open for as long as it lives, whatever way the
// call is left (a program may end from inside a poll).
class OpenWindow {
public:
    explicit OpenWindow(int& depth) : depth_(depth) { ++depth_; }
    ~OpenWindow() { --depth_; }
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;

private:
    int& depth_;
};

}  // namespace

void show_popup(LookState& look, const char* text) {
    if (look.popup_depth >= max_popup_depth) return;
    const OpenWindow open(look.popup_depth);

    pc::TextWindow& w = look.window;
    const pc::SavedArea covered = w.save(table_area);
    w.set_window(table_area);
    w.set_colours(frame_text, frame_background);
    w.clear();
    w.write(text);
    use_main_window(w);

    do {
        while (poll_keyboard(look)) {
        }
    } while (look.last_scan != LookState::esc_scan);

    w.restore(covered);
    look.last_scan = 0;
    look.last_composed = false;
}

}  // namespace look
