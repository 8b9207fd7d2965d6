// printing.h - sending screen texts to the printer (DOS device PRN): one
// screen, the whole manual in key order, an example; the printer-fault box;
// and the critical-error handler that turns a failing printer write into a
// flag instead of a prompt of DOS's own.
//
// Before every screen the BIOS printer status is asked (INT 17h function 2);
// only ready (not busy and selected, no error) lets the screen go out. A
// fault brings up the box: any key asks again, <Esc> gives up. Uses the
// running machine's printer and interrupt vectors, and the page file through
// page_file.h.
#pragma once

#include "pc/dos/interrupt_vectors.h"
#include "viewer/viewer.h"

#include <string>
#include <string_view>

namespace viewer {

// Set by critical_error_handler, cleared by print_text before each write.
extern bool printer_fault;

// The INT 24h handler of the viewers: sets printer_fault and lets the failing
// call return an error, so that DOS asks nothing itself.
pc::CriticalErrorAction critical_error_handler(const pc::CriticalError& error);

// Installs critical_error_handler for its lifetime, putting back the handler
// found on every way out.
class CriticalErrorHook {
public:
    CriticalErrorHook();
    ~CriticalErrorHook();
    CriticalErrorHook(const CriticalErrorHook&) = delete;
    CriticalErrorHook& operator=(const CriticalErrorHook&) = delete;

private:
    pc::CriticalErrorHandler saved_;
};

// Shows the printer-fault box, and under it the printer's reason for the
// fault, waits for one key with get_key and removes both; the caller reads
// last_scan (1: <Esc>, give up).
void printer_fault_box();

// The printer's reason (UTF-8, as the system or the command said it) as the
// line shown under the fault box: code page 437, a blank either side, cut
// to fit the screen. Empty when there is no reason.
std::string fault_reason_line(const std::string& failure);

// Writes `text` to the printer, a "%%" pair as one "%". True when it was
// written; on a fault the box offers a retry of the whole text from its first
// byte, and <Esc> gives false.
bool print_text(std::string_view text);

// Waits for a ready printer, then prints the screen text of page_buffer
// (after `options` table entries) and "\n\n\r". False when the user gave up.
bool print_screen_text(const Viewer& v, int options);

// Hands what was printed since the last call to the printer as one job (a
// spooler prints it then). A delivery that fails brings up the fault box:
// any key delivers the same job again, <Esc> gives it up (nothing of it is
// delivered later) and gives false.
bool end_print_job();

// Gives up the job begun since the last delivery, without delivering it.
void discard_print_job();

// <P> in manual: the screen on display, as one job, without the
// critical-error handler (the readiness check guards it).
void print_screen_on_display(const Viewer& v, int options);

// Action 999 in manual: every page in key order, three screens to a sheet,
// each page ending with a form feed, under the printing box.
void print_manual(Viewer& v);

}  // namespace viewer
