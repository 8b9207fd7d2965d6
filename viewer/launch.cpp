// launch.cpp - starting look and examples from manual, and the "CAN'T RUN"
// box when a child cannot be started.
#include "viewer/launch.h"

#include "pc/machine.h"
#include "viewer/page_screen.h"

#include <string>
#include <vector>

namespace viewer {

namespace {

// Starts the child by its DOS name and waits for it; its exit status is not
// looked at. The child may have drawn over everything: the title box is
// drawn again here, the page area and status line by show_page.
void run_child(const Viewer& v, const char* dos_name, const std::vector<std::string>& arguments,
               const char* name_line) {
    const pc::ChildResult result = pc::machine().run_child_program(dos_name, arguments);
    if (!result.started()) {
        PopupBox box(35, 12, {box_top(13), "\xB3 CAN'T RUN \xB3", name_line, box_bottom(13)}, PopupBox::Bell::yes);
        wait_for_any_key();
    }
    title_box(v);
}

}  // namespace

void run_look(Viewer& v) { run_child(v, "LOOK.EXE", {"MANUAL"}, "\xB3 LOOK.EXE! \xB3"); }

void run_examples(Viewer& v) { run_child(v, "EXAMPLES.EXE", {}, "\xB3  SAMPLES! \xB3"); }

}  // namespace viewer
