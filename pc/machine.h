// machine.h - the running PC: the screen with its editing layers, the BIOS
// keyboard and video services, the DOS console, and the backend that shows
// it all.
//
// One machine runs at a time; while it exists, pc::machine() returns it
// (code that has no machine passed to it, such as the console kit's
// get_key, reaches it so). The machine owns its backend. Every keyboard call
// first lets the backend deliver the input that has arrived and show the
// screen, so a program that polls the keyboard in a loop keeps its screen
// current and sees keys as they come; a program that computes for a long
// time without reading keys still has its screen shown every few
// hundredths of a second, as its output goes on.
//
// Keys from the terminal never get lost: the BIOS's 15-key type-ahead buffer
// takes them as it has room and the rest wait in a queue in front of it, so
// a paste of any length arrives whole and in order. When keys start waiting
// (they come faster than the program reads them) the machine beeps once, as
// a PC does when its buffer is full, but it keeps them.
#pragma once

#include "pc/backend.h"
#include "pc/console_device.h"
#include "pc/dos/child_program.h"
#include "pc/dos/dos_clock.h"
#include "pc/dos/interrupt_vectors.h"
#include "pc/dos/printer.h"
#include "pc/keyboard/bios_keyboard.h"
#include "pc/screen.h"
#include "pc/text_window.h"
#include "pc/video.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct MachineOptions {
    int video_mode = default_video_mode;
    // false: an old BIOS without the enhanced keyboard functions 05h, 10h-12h.
    bool enhanced_keyboard = true;
    // Where PRN goes; nothing: ORVANEL_PRINTER (printer.h).
    std::optional<PrinterDestination> printer;
    // The settings of the environment (ORVANEL_VIDEO_MODE).
    static MachineOptions from_environment();
};

// Starts a child program and waits for it: how Machine::run_child_program
// does it (the real EXEC, or a test's stand-in).
using ChildRunner = std::function<ChildResult(std::string_view dos_name, const std::vector<std::string>& arguments)>;

// Thrown by Machine::end_program and caught where the program was started
// (pc::run_in_terminal, the headless runner): a program ends from any depth
// with its exit status, and its objects are destroyed on the way out.
struct ProgramExit {
    int status = 0;
};

class Machine {
public:
    Machine(std::unique_ptr<Backend> backend, MachineOptions options = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Screen& screen() { return screen_; }
    TextWindow& window() { return window_; }
    Video& video() { return video_; }
    ConsoleDevice& console() { return console_; }
    Backend& backend() { return *backend_; }

    // The BIOS keyboard service, INT 16h. `enhanced` selects the functions of
    // the enhanced keyboard (10h-12h) over the standard ones (00h-02h). Keys
    // are AH = scan code, AL = character code.
    std::uint16_t read_key(bool enhanced = false);                    // 00h/10h: waits for a key
    std::optional<std::uint16_t> key_waiting(bool enhanced = false);  // 01h/11h: the next key, left waiting
    std::uint16_t shift_flags(bool enhanced = false);                 // 02h: AL; 12h: AX
    bool store_key(std::uint16_t key);                                // 05h: false when the buffer is full
                                                                      // (or the BIOS has no 05h)
    // INT 16h by function number in AH (functions 00h and 10h wait).
    Int16Reply int16(Int16Call regs);
    // The BIOS keyboard itself (for what the calls above do not cover).
    BiosKeyboard& keyboard() { return keyboard_; }

    // DOS services.
    InterruptVectors& vectors() { return vectors_; }
    DosDate get_date() const { return clock_.get_date(); }  // INT 21h 2Ah
    DosTime get_time() const { return clock_.get_time(); }  // INT 21h 2Ch
    Printer& printer() { return *printer_; }                // PRN and INT 17h
    void set_printer(PrinterDestination destination);
    // EXEC with wait: the child gets the terminal meanwhile; the screen is
    // shown again afterwards as the model holds it.
    ChildResult run_child_program(std::string_view dos_name, const std::vector<std::string>& arguments);
    // Replaces how children are started (tests); empty: the real EXEC.
    void set_child_runner(ChildRunner runner) { child_runner_ = std::move(runner); }

    // Shows the screen now (the backend draws what changed).
    void refresh();
    void beep();

    // Ends the running program with `status` (throws ProgramExit).
    [[noreturn]] void end_program(int status);

private:
    class Input;
    void pump(Wait wait);
    void feed_keyboard();
    void refresh_if_due();
    void sound_keyboard_beeps();
    void show_screen_while_printing();

    Screen screen_;
    std::unique_ptr<Backend> backend_;
    TextWindow window_;
    Video video_;
    ConsoleDevice console_;
    InterruptVectors vectors_;
    BiosKeyboard keyboard_;
    DosClock clock_;
    std::unique_ptr<Printer> printer_;
    ChildRunner child_runner_;
    std::unique_ptr<Input> input_;
    // Key events that arrived while the type-ahead buffer was full.
    std::deque<KeyEvent> held_keys_;
    bool beeped_for_held_keys_ = false;
    std::chrono::steady_clock::time_point last_refresh_{};
    std::uint64_t refreshed_version_ = ~std::uint64_t{0};
    int empty_polls_ = 0;
};

// The running machine. Calling it when none runs is a programming error: it
// prints a message and aborts.
Machine& machine();
bool machine_running();

}  // namespace pc
