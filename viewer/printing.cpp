// printing.cpp - the printer readiness check, printing a string with retry,
// the printer-fault box, the critical-error handler, and the print run of
// the whole manual.
#include "viewer/printing.h"

#include "console/keys.h"
#include "pc/machine.h"
#include "viewer/page_file.h"
#include "viewer/page_screen.h"

#include "pc/cp437.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace viewer {

bool printer_fault = false;

// The printer is asked for afresh at every step: while the fault box waits,
// the machine's printer may be set up anew.

namespace {

// The status bits a viewer looks at: not busy, out of paper, selected, I/O
// error, time-out (the acknowledge bit and bits 1 and 2 are ignored).
constexpr std::uint8_t status_mask = 0xB9;

// A printer that stays busy is asked again every few hundredths of a second;
// once it has been busy this long the fault box lets the user give up.
constexpr auto busy_pause = std::chrono::milliseconds(20);
constexpr auto longest_busy_wait = std::chrono::seconds(10);

// A form feed ends a sheet; the carriage return puts the head back.
constexpr std::string_view form_feed = "\f\r";
// Follows every screen printed: line feed, line feed, carriage return.
constexpr std::string_view after_screen = "\n\n\r";

constexpr int printing_box_left = 35;
constexpr int printing_box_top = 12;

// The printer's reason for a fault goes on the row under the fault box, in
// its colours, at most this wide.
constexpr int reason_row = 16;
constexpr int widest_reason = 78;

}  // namespace

std::string fault_reason_line(const std::string& failure) {
    if (failure.empty()) return {};
    std::string text = pc::cp437_from_utf8(failure);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // a window would act on a control code
    const std::size_t room = widest_reason - 2;
    if (text.size() > room) text = text.substr(0, room - 3) + "...";
    return " " + text + " ";
}

namespace {

}  // namespace

pc::CriticalErrorAction critical_error_handler(const pc::CriticalError&) {
    printer_fault = true;
    return pc::CriticalErrorAction::fail;
}

CriticalErrorHook::CriticalErrorHook() : saved_(pc::machine().vectors().get_critical_error_handler()) {
    pc::machine().vectors().set_critical_error_handler(critical_error_handler);
}

CriticalErrorHook::~CriticalErrorHook() { pc::machine().vectors().set_critical_error_handler(saved_); }

void printer_fault_box() {
    PopupBox box(28, 12,
                 {box_top(32), "\xB3 Fix printer and press a key! \xB3", "\xB3     Press <Esc> to quit      \xB3",
                  box_bottom(32)},
                 PopupBox::Bell::yes);
    // Why, in the printer's words, on the row under the box: the system's
    // error, or what the print command said and how it ended.
    std::unique_ptr<PopupBox> reason;
    const std::string why = fault_reason_line(pc::machine().printer().last_failure());
    if (!why.empty()) {
        const int left = (pc::Screen::columns - static_cast<int>(why.size())) / 2 + 1;
        reason = std::make_unique<PopupBox>(left, reason_row, std::initializer_list<std::string>{why});
    }
    console::get_key();
}

bool print_text(std::string_view text) {
    const std::string bytes = expand_percent_pairs(text);
    for (;;) {
        printer_fault = false;
        // Without the critical-error handler (a single screen) a failed write
        // still shows as a fault, rather than as a screen printed.
        const bool written = pc::machine().printer().write(bytes);
        if (written && !printer_fault) return true;
        printer_fault_box();
        if (console::last_scan == console::scan_esc) return false;
    }
}

bool print_screen_text(const Viewer& v, int options) {
    auto busy_since = std::chrono::steady_clock::now();
    for (;;) {
        const std::uint8_t status = pc::machine().printer().status() & status_mask;
        if (status == pc::printer_status::ready) {
            const char* text = screen_text(v.page_buffer, options);
            const char* end = v.page_buffer + v.page_length;
            if (end <= text) return print_text(after_screen);
            const std::string_view stored(text, strnlen(text, static_cast<std::size_t>(end - text)));
            if (!print_text(stored)) return false;
            return print_text(after_screen);
        }
        const bool busy = (status & pc::printer_status::selected) && !(status & pc::printer_status::not_busy);
        if (busy && std::chrono::steady_clock::now() - busy_since < longest_busy_wait) {
            std::this_thread::sleep_for(busy_pause);
            continue;
        }
        printer_fault_box();
        if (console::last_scan == console::scan_esc) return false;
        busy_since = std::chrono::steady_clock::now();
    }
}

// Where the pages went when it is not where the user sent them (lp with no
// printer set up: printout.txt), in a box until a key.
void printer_notice_box(const std::string& notice) {
    const std::string text = " " + pc::cp437_from_utf8(notice) + " ";
    const std::string prompt = "Press a key";
    const int width = static_cast<int>(text.size()) + 2;
    const int pad = (width - 2 - static_cast<int>(prompt.size())) / 2;
    const std::string prompt_row = "\xB3" + std::string(static_cast<std::size_t>(pad), ' ') + prompt +
                                   std::string(static_cast<std::size_t>(width - 2 - pad) - prompt.size(), ' ') + "\xB3";
    PopupBox box((pc::Screen::columns - width) / 2 + 1, 12,
                 {box_top(width), "\xB3" + text + "\xB3", prompt_row, box_bottom(width)});
    console::get_key();
}

bool end_print_job() {
    for (;;) {
        printer_fault = false;
        const bool delivered = pc::machine().printer().end_job();
        if (delivered && !printer_fault) {
            if (const std::string notice = pc::machine().printer().take_notice(); !notice.empty())
                printer_notice_box(notice);
            return true;
        }
        printer_fault_box();
        if (console::last_scan == console::scan_esc) {
            discard_print_job();
            return false;
        }
    }
}

void discard_print_job() { pc::machine().printer().discard_job(); }

void print_screen_on_display(const Viewer& v, int options) {
    // A screen given up part way is not handed on with the next print.
    if (print_screen_text(v, options)) {
        end_print_job();
    } else {
        discard_print_job();
    }
}

void print_manual(Viewer& v) {
    PopupBox printing(printing_box_left, printing_box_top, {box_top(12), "\xB3 printing \xB3", box_bottom(12)});
    {
        CriticalErrorHook hook;
        bool ok = true;
        std::int16_t length = read_first_page(v.file_handle, v.page_buffer);
        while (ok && length > 0) {
            v.page_length = length;
            const int options = option_count(v.page_buffer);
            if (!print_screen_text(v, options)) break;
            // The first screen of a page and the next two share a sheet; a
            // form feed comes before the fourth, seventh, ... screen.
            int sheet = 0;
            while ((length = read_next_screen(v.file_handle, v.page_buffer, options)) > 0) {
                v.page_length = length;
                if (++sheet == 3) {
                    ok = print_text(form_feed);
                    sheet = 0;
                }
                if (ok) ok = print_screen_text(v, options);
                if (!ok) break;
            }
            if (ok && !print_text(form_feed)) break;
            length = read_next_page(v.file_handle, v.page_buffer);
        }
        end_print_job();
    }
    printing.remove();
}

}  // namespace viewer
