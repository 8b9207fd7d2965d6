// viewer.h - the state of one run of a page viewer: the open page file, the
// two record buffers and the frame colours, with the program's differences.
//
// One Viewer exists per program run and every routine of the viewer works on
// it. The buffers and the engine's current record are shared by all nested
// page levels: each level puts its own position back after a nested call.
#pragma once

#include "viewer/page_record.h"
#include "viewer/viewer_config.h"
#include "pc/screen.h"

#include <cstdint>
#include <string>

namespace viewer {

struct Viewer {
    explicit Viewer(const ViewerConfig& c) : config(c) {}

    const ViewerConfig& config;

    // The running program's executable: the page file is looked for beside
    // it (after the current directory), and the other programs are started
    // from beside it.
    std::string program_path;

    std::int16_t file_handle = 0;  // the page file, from a successful open to its close

    char page_buffer[record_buffer_size] = {};       // the screen record on display
    std::int16_t page_length = 0;                    // its data length
    char lookahead_buffer[record_buffer_size] = {};  // the next screen of the page, read ahead

    // Title box and status line.
    int frame_background = pc::blue;
    int frame_text = pc::light_grey;
};

}  // namespace viewer
