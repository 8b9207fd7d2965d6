// navigation.cpp - show_page: reading a page and its screens, the status
// line, and the key loop with its rules, taken in order for each key.
//
// Each call keeps its own page key, option count, screen index and
// read-ahead length; the buffers and the engine's current record belong to
// every level, so after a nested call (another page, a child program, a
// print run) a level finds its page again and steps to the screen it showed.
#include "viewer/navigation.h"

#include "console/keys.h"
#include "pc/machine.h"
#include "viewer/launch.h"
#include "viewer/page_file.h"
#include "viewer/page_screen.h"
#include "viewer/printing.h"
#include "viewer/write_example.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace viewer {

namespace {

// Scan codes of the keys the loop tests.
constexpr std::int16_t scan_p = 0x19;
constexpr std::int16_t scan_page_up = 0x49;
constexpr std::int16_t scan_page_down = 0x51;

// The same wording in both viewers.
constexpr const char* page_not_found_text = "\n\n\r  CAN'T READ PAGE %s OF MANUAL FILE\n";
constexpr const char* too_deep_text = "\n\n\r  TOO MANY PAGES OPEN TO SHOW PAGE %s\n";

// The state of one show_page call.
struct PageLevel {
    char key[page_key_size] = {};
    int options = 0;            // n, from the page's first record
    int screen_index = 0;       // the screen on display, 0 = the keyed record
    std::int16_t read_ahead = 0;  // length of the next screen in lookahead_buffer; 0: none
};

struct Command {
    enum class Kind { leave, page_up, page_down, choose } kind = Kind::leave;
    int option = 0;
};

void show_message_and_wait(const Viewer& v, const char* format, const char* key) {
    clear_page_area();
    pc::machine().window().print(format, key);
    status_line(v, " Press any key to continue");
    wait_for_any_key();
}

void show_screen(const Viewer& v, const PageLevel& p) {
    clear_page_area();
    write_screen_text(screen_text(v.page_buffer, p.options), v.page_buffer + v.page_length);
}

}  // namespace

namespace {

// Whether <P> writes out the page with `key`: in examples, a program.
bool offers_output(const ViewerConfig& config, const char* key) {
    if (config.status_output_tail == nullptr || std::strcmp(key, first_page_key) == 0) return false;
    return config.help_page == 0 || std::atoi(key) != config.help_page;
}

}  // namespace

std::string status_message(const ViewerConfig& config, const char* key, int options, bool can_page_up,
                           bool can_page_down) {
    std::string message = " ";
    if (options > 0) message.append("Select an option [0 - ").append(std::to_string(options - 1)).append("] :");
    // The option prompt ends in its colon; the paging keys that follow it
    // stand one space apart, not glued to that colon.
    if (options > 0 && (can_page_up || can_page_down)) message += ' ';
    if (can_page_up && can_page_down) {
        message += "<PgUp> or <PgDn> :";
    } else if (can_page_down) {
        message += "<PgDn> :";
    } else if (can_page_up) {
        message += "<PgUp> :";
    }
    message += config.status_tail;
    if (offers_output(config, key)) message += config.status_output_tail;
    return message;
}

namespace {

constexpr int selection_dropped = -1;  // a second digit past the options: ignored
constexpr int selection_left = -2;     // <Esc>: the page is left

// The two-digit prompt after a first digit d1 that may begin a longer
// option number. Returns the option chosen, or one of the two above.
int read_second_digit(const PageLevel& p, int d1) {
    auto& m = pc::machine();
    auto& w = m.window();
    w.set_window(65, 2, 80, 2);
    w.set_colours(pc::light_grey, pc::black);
    m.video().show_cursor();
    w.print("Selection : %c", '0' + d1);
    for (;;) {
        console::get_key();
        if (console::last_char >= '0' && console::last_char <= '9') break;
        if (console::last_scan == console::scan_esc || console::last_scan == console::scan_enter) break;
    }
    m.video().hide_cursor();
    w.clear();
    page_window();
    if (console::last_char >= '0' && console::last_char <= '9') {
        const int option = 10 * d1 + (console::last_char - '0');
        return option < p.options ? option : selection_dropped;
    }
    if (console::last_scan == console::scan_esc) return selection_left;
    return d1;  // Enter
}

// Reads keys until one asks for something; keys that match no rule are
// ignored without a sound. In manual <P> prints here and the loop goes on.
// In examples <P> leaves the page after its output.
Command read_command(Viewer& v, const PageLevel& p) {
    for (;;) {
        console::get_key();
        const std::int16_t scan = console::last_scan;
        const std::uint8_t ch = console::last_char;

        if (scan == scan_p) {
            if (v.config.p_prints_screen) {
                print_screen_on_display(v, p.options);
                continue;
            }
            if (!offers_output(v.config, p.key)) continue;
            output_example(v);
            return {Command::Kind::leave};
        }
        if (scan == console::scan_esc) return {Command::Kind::leave};
        if (!v.config.paging_needs_extended_key || ch == 0) {
            if (scan == scan_page_up && p.screen_index > 0) return {Command::Kind::page_up};
            if (scan == scan_page_down && p.read_ahead > 0) return {Command::Kind::page_down};
        }
        if (p.options == 0 || ch < '0' || ch > '9') continue;
        const int d1 = ch - '0';
        if (d1 > p.options - 1) continue;
        if (d1 == 0 || d1 > (p.options - 1) / 10) return {Command::Kind::choose, d1};

        const int option = read_second_digit(p, d1);
        if (option == selection_left) return {Command::Kind::leave};
        if (option != selection_dropped) return {Command::Kind::choose, option};
    }
}

// Finds the page again and steps to the screen that was on display, after a
// nested call has used the buffers and moved the engine. False when the
// page cannot be read any more. Should a screen on the way fail, the last
// one reached is shown.
bool restore_screen(Viewer& v, PageLevel& p) {
    std::int16_t length = read_page(v.file_handle, v.page_buffer, p.key);
    if (length == 0) return false;
    v.page_length = length;
    for (int i = 0; i < p.screen_index; ++i) {
        length = read_next_screen(v.file_handle, v.page_buffer, p.options);
        if (length == 0) {
            p.screen_index = i;
            return restore_screen(v, p);
        }
        v.page_length = length;
    }
    return true;
}

// <PgUp>: one continuation back, two when the read-ahead had moved the engine
// one record further.
void page_up(Viewer& v, PageLevel& p) {
    --p.screen_index;
    const int steps = p.read_ahead > 0 ? 2 : 1;
    for (int i = 0; i < steps; ++i) {
        const std::int16_t length = read_previous_screen(v.file_handle, v.page_buffer, p.options);
        if (length == 0) {
            restore_screen(v, p);
            return;
        }
        v.page_length = length;
    }
}

void page_down(Viewer& v, PageLevel& p) {
    std::memcpy(v.page_buffer, v.lookahead_buffer, static_cast<std::size_t>(p.read_ahead));
    v.page_length = p.read_ahead;
    ++p.screen_index;
}

void follow_option(Viewer& v, int option, int depth) {
    const int target = option_target(v.page_buffer, option);
    if (v.config.targets_include_actions) {
        switch (target) {
            case action_run_look: run_look(v); return;
            case action_run_examples: run_examples(v); return;
            case action_print_manual: print_manual(v); return;
            default: break;
        }
    }
    char key[page_key_size];
    format_page_key(target, key);
    show_page(v, key, depth + 1);
}

}  // namespace

void show_page(Viewer& v, const char* key, int depth) {
    if (depth >= max_page_depth) {
        show_message_and_wait(v, too_deep_text, key);
        return;
    }
    PageLevel p;
    std::strncpy(p.key, key, sizeof p.key - 1);

    const std::int16_t length = read_page(v.file_handle, v.page_buffer, p.key);
    if (length == 0) {
        show_message_and_wait(v, page_not_found_text, p.key);
        return;
    }
    v.page_length = length;
    p.options = option_count(v.page_buffer);
    show_screen(v, p);

    for (;;) {
        p.read_ahead = read_next_screen(v.file_handle, v.lookahead_buffer, p.options);
        status_line(v, status_message(v.config, p.key, p.options, p.screen_index > 0, p.read_ahead > 0).c_str());

        const Command command = read_command(v, p);
        switch (command.kind) {
            case Command::Kind::leave:
                return;
            case Command::Kind::page_down:
                page_down(v, p);
                break;
            case Command::Kind::page_up:
                page_up(v, p);
                break;
            case Command::Kind::choose:
                follow_option(v, command.option, depth);
                if (!restore_screen(v, p)) {
                    show_message_and_wait(v, page_not_found_text, p.key);
                    return;
                }
                break;
        }
        show_screen(v, p);
    }
}

}  // namespace viewer
