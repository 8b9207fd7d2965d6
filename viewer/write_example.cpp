// write_example.cpp - output_example: the question box, printing an example
// three screens to a sheet, and writing it out to SAMPLEnn.PAS.
#include "viewer/write_example.h"

#include "console/keys.h"
#include "viewer/page_file.h"
#include "viewer/page_screen.h"
#include "viewer/printing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace viewer {

namespace {

constexpr int box_left = 24;
constexpr int box_top_row = 12;

// "│ Do you want to print?    <Y> │" over "│ or write to SAMPLE12.PAS <N> │":
// 32 columns for the usual twelve-character name; a longer name (a page
// number of three digits) widens the box rather than break its line.
std::string question_line(const std::string& file_name) { return "\xB3 or write to " + file_name + " <N> \xB3"; }

std::string print_line(int width) {
    const std::string start = "\xB3 Do you want to print?";
    const std::string end = "<Y> \xB3";
    const int gap = width - static_cast<int>(start.size() + end.size());
    return start + std::string(static_cast<std::size_t>(gap > 1 ? gap : 1), ' ') + end;
}

// The page key held at the start of page_buffer: the example's first screen
// is found again with it, whichever screen is on display.
void key_of_record_on_display(const Viewer& v, char (&key)[page_key_size]) {
    std::memcpy(key, v.page_buffer, 3);
    key[3] = 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void cannot_write_box(const std::string& file_name) {
    const int inner = static_cast<int>(file_name.size()) + 2;
    std::string first = " CAN'T WRITE";
    first.resize(static_cast<std::size_t>(inner), ' ');
    const int width = inner + 2;
    PopupBox box((80 - width) / 2 + 1, 12,
                 {box_top(width), "\xB3" + first + "\xB3", "\xB3 " + file_name + " \xB3", box_bottom(width)},
                 PopupBox::Bell::yes);
    wait_for_any_key();
}

void print_example(Viewer& v) {
    PopupBox printing(35, 12, {box_top(12), "\xB3 printing \xB3", box_bottom(12)});
    CriticalErrorHook hook;
    char key[page_key_size];
    key_of_record_on_display(v, key);
    bool ok = true;
    int sheet = 0;
    std::int16_t length = read_page(v.file_handle, v.page_buffer, key);
    const int options = length > 0 ? option_count(v.page_buffer) : 0;
    while (ok && length > 0) {
        v.page_length = length;
        if (!print_screen_text(v, options)) break;
        // A screen is counted after it is printed: a form feed follows the
        // third, sixth, ... screen.
        if (++sheet == 3) {
            ok = print_text("\f\r");
            sheet = 0;
        }
        length = read_next_screen(v.file_handle, v.page_buffer, options);
    }
    if (ok) print_text("\f\r");
    end_print_job();
}

// Every screen text of the example, "%%" as "%", each followed by one line
// feed. An old file of that name is removed and the new one created afresh
// (never written through a name that already exists).
void write_example(Viewer& v, const std::string& file_name) {
    unlink(file_name.c_str());
    const int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        cannot_write_box(file_name);
        return;
    }
    char key[page_key_size];
    key_of_record_on_display(v, key);
    bool written = true;
    std::int16_t length = read_page(v.file_handle, v.page_buffer, key);
    const int options = length > 0 ? option_count(v.page_buffer) : 0;
    while (written && length > 0) {
        v.page_length = length;
        const char* text = screen_text(v.page_buffer, options);
        const std::string_view stored(text, strnlen(text, static_cast<std::size_t>(v.page_buffer + length - text)));
        written = write_all(fd, expand_percent_pairs(stored)) && write_all(fd, "\n");
        length = read_next_screen(v.file_handle, v.page_buffer, options);
    }
    if (close(fd) != 0) written = false;
    if (!written) cannot_write_box(file_name);
}

}  // namespace

std::string example_file_name(int page) {
    char name[24];
    std::snprintf(name, sizeof name, "SAMPLE%02d.PAS", page);
    return name;
}

void output_example(Viewer& v) {
    const std::string file_name = example_file_name(page_number(v.page_buffer));
    const std::string second = question_line(file_name);
    const int width = static_cast<int>(second.size());
    PopupBox question(box_left, box_top_row, {box_top(width), print_line(width), second, box_bottom(width)});
    const bool print = console::yes_no() != 0;
    if (console::last_scan == console::scan_esc) return;
    if (print) {
        print_example(v);
    } else {
        write_example(v, file_name);
    }
}

}  // namespace viewer
