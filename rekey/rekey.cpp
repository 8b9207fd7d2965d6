// rekey.cpp - the index changer's main sequence: the frame and the file's
// name, opening the old file, the key dialogue, the new file made beside
// the old one, the copy, and the offer to put the new file in its place.
//
// The old file is opened with writes refused and never changed. The new
// file is made durable before it is offered, and it is deleted whenever the
// copy did not finish, so a failure never leaves a file that looks complete.
// Both files are opened and closed by kfcopy's Rebuild; every failure shows
// its reason on the line below its message.
#include "rekey.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "console/keys.h"
#include "console/screen_frame.h"
#include "file_name_lines.h"
#include "kfcopy/rebuild.h"
#include "key_dialogue.h"
#include "kf.h"
#include "pc/machine.h"

namespace rekey {

std::int16_t old_handle = 0;
std::int16_t new_handle = 0;
char temp_name[temp_name_size] = {};
std::uint8_t record_buffer[kfcopy::record_buffer_size] = {};
std::int16_t (*open_new_file)(const char* name) = [](const char* name) { return kf_open(name, 1, 0); };
const kfcopy::FileCalls* rename_calls = &kfcopy::system_file_calls();

namespace {

constexpr const char* title = "O R V A N E L      I N D E X      C H A N G E R";
constexpr const char* introduction =
    "\n\n\r  In the unlikely event that you should want to change the keys of a file,\n\r"
    "  this program can do it. However, the new keys should be unique for each\n\r"
    "  record in the file, otherwise the record will be dropped. If this happens,\n\r"
    "  the program will show you the offending record so that you can add it\n\r"
    "  again later (with suitably amended keys).";

pc::TextWindow& window() { return pc::machine().window(); }

// A message in the work window, a key, and the exit status of a failure.
__attribute__((format(printf, 1, 2))) int fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    window().vprint(format, args);
    va_end(args);
    console::get_key();
    return 1;
}

// The same with the reason on the line below the message.
__attribute__((format(printf, 2, 3))) int fail_because(const kfcopy::Reason& why, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    window().vprint(format, args);
    va_end(args);
    // A reason can be longer than a row: it breaks at a blank, not mid-word.
    window().write("\r");
    window().write_wrapped(kfcopy::reason_text(why));
    return fail("\n");
}

std::int16_t open_through_hook(const char* name, std::int16_t) { return open_new_file(name); }

// Beside the title box, light grey on black, in rows 2 and 3: a long name
// breaks after a path separator or loses its start (file_name_lines.h).
void show_file_name() {
    constexpr int left = 63, right = 80, top = 2, rows = 2;
    auto& w = window();
    // One row more than is written, so that a full last row moves the
    // cursor on instead of scrolling the name away.
    w.set_window(left, top, right, top + rows);
    w.set_colours(pc::light_grey, pc::black);
    const auto lines = file_name_lines(console::file_name, right - left + 1, rows);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        w.move_to(1, static_cast<int>(i) + 1);
        w.write(lines[i]);
    }
}

// The new file, the copy and the rename, once the keys are chosen. The old
// file is open; the caller closes it. From the copy until the question
// whether the new file takes its place is answered, the old file is held:
// other programs' changes wait, and after a rename they meet the new file,
// rather than going into a file that is about to become the backup.
int rebuild(kfcopy::Rebuild& files) {
    if (!files.hold_old()) return fail_because(files.reason(), "\n\n\rCAN'T OPEN %s\n", console::file_name);
    if (!files.create_new(new_key_count, new_key_list)) return fail_because(files.reason(), "\n\n\rCAN'T CREATE NEW FILE\n");
    std::strncpy(temp_name, files.new_name().c_str(), temp_name_size - 1);
    temp_name[temp_name_size - 1] = 0;

    if (!files.open_new(open_through_hook))
        return fail_because(files.reason(), "\n\n\rCAN'T OPEN NEW FILE %s\n", temp_name);
    new_handle = files.new_handle();
    std::int16_t copied = copy_records();
    int status = copy_end == kfcopy::CopyEnd::failed || records_not_copied > 0 ? 1 : 0;
    if (copied && !files.finish()) {
        copied = 0;
        status = fail_because(files.reason(), "\n\n\rCAN'T WRITE NEW FILE %s TO DISK\n", temp_name);
    }
    new_handle = 0;
    pc::machine().video().show_cursor();
    if (copied) status = offer_rename(files.names_passed_over());
    // A copy that did not finish deletes the new file here; a finished one
    // lets the other programs go on, on whichever file now has the name.
    files.release_old();
    files.abandon();
    old_handle = 0;
    return status;
}

int run() {
    if (console::last_scan == console::scan_esc) return 0;
    kfcopy::Rebuild files;
    if (!files.open_old(console::file_name))
        return fail_because(files.reason(), "\n\n\rCAN'T OPEN %s\n", console::file_name);
    old_handle = files.old_handle();

    std::strncpy(console::file_name, files.old_file().path, console::file_name_size - 1);
    console::file_name[console::file_name_size - 1] = 0;
    show_file_name();
    window().set_window(1, 5, 80, 22);
    int status = 0;
    if (define_keys()) status = rebuild(files);
    files.abandon();
    old_handle = 0;
    new_handle = 0;
    return status;
}

}  // namespace

int run_rekey(const char* argument) {
    console::frame_background = pc::green;
    console::open_screen(title, introduction, argument);
    int status = 0;
    // The name is refused rather than cut: a cut name could open another file.
    if (argument != nullptr && std::strlen(argument) > console::file_name_size - 1 &&
        console::last_scan != console::scan_esc) {
        status = fail("\n\n\rCAN'T OPEN %s\n\rTHE NAME IS LONGER THAN 59 CHARACTERS\n", argument);
    } else {
        status = run();
    }
    console::close_screen();
    return status;
}

}  // namespace rekey
