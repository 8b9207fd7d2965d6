// key_probe.cpp - shows what this terminal's keys become on our PC keyboard.
//
// A test tool, not one of the programs: it takes the terminal raw itself,
// negotiates the keyboard mode with the terminal decoder, and prints one
// plain line for each thing that happens:
//   mode kitty|legacy                    the keyboard mode the terminal speaks
//   event press|repeat|release NAME ...  a decoded key event (with --events)
//   key 10h=WORD scan=S char=C           a key word as INT 16h 10h gives it
//   key 00h=WORD                         the same key as INT 16h 00h gives it
//   flags 02h=XX 12h=XXXX                the shift flags changed
//   int 05h | int 1Bh                    Print Screen or Ctrl-Break raised
// It ends on Ctrl+C (which reaches it as a key) or after --seconds N.
// --log FILE writes the same lines to FILE as well, for terminals whose
// screen cannot be read back.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/dos/interrupt_vectors.h"
#include "pc/keyboard/bios_keyboard.h"
#include "pc/keyboard/pc_keys.h"
#include "pc/keyboard/terminal_decoder.h"

namespace {

volatile bool print_screen_raised = false;
volatile bool break_raised = false;
void on_print_screen() { print_screen_raised = true; }
void on_break() { break_raised = true; }

pc::InputMillis now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FILE* log_file = nullptr;

void say(const std::string& line) {
    std::string out = line + "\r\n";
    ssize_t ignored = write(STDOUT_FILENO, out.data(), out.size());
    (void)ignored;
    if (log_file != nullptr) {
        std::fprintf(log_file, "%s\n", line.c_str());
        std::fflush(log_file);
    }
}

void send(const std::string& bytes) {
    if (bytes.empty()) return;
    ssize_t ignored = write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)ignored;
}

std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string describe(const pc::KeyEvent& e) {
    static const char* actions[] = {"press", "repeat", "release"};
    std::string name(pc::key_name(e.key));
    if (name.empty()) name = e.key.make == 0 ? "-" : (e.key.extended ? "E0-" : "") + hex(e.key.make, 2);
    std::string line = std::string("event ") + actions[static_cast<int>(e.action)] + " " + name;
    const pc::KeyMods& m = e.mods;
    line += " mods=";
    if (m.sides_known) {
        if (m.left_shift) line += "LShift+";
        if (m.right_shift) line += "RShift+";
        if (m.left_ctrl) line += "LCtrl+";
        if (m.right_ctrl) line += "RCtrl+";
        if (m.left_alt) line += "LAlt+";
        if (m.right_alt) line += "RAlt+";
    } else {
        if (m.shift) line += "Shift+";
        if (m.ctrl) line += "Ctrl+";
        if (m.alt) line += "Alt+";
    }
    if (m.locks_known) {
        if (m.caps_lock) line += "Caps+";
        if (m.num_lock) line += "Num+";
        if (m.scroll_lock) line += "Scroll+";
    }
    if (line.back() == '+') line.pop_back();
    if (e.text != 0) line += " text=" + std::to_string(e.text);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    bool show_events = false;
    long seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0) show_events = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) log_file = std::fopen(argv[++i], "w");
        else {
            std::fprintf(stderr, "usage: key_probe [--events] [--seconds N] [--log FILE]\n");
            return 2;
        }
    }
    termios saved{};
    bool is_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (is_terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }

    pc::InterruptVectors vectors;
    vectors.set_vector(pc::vector::print_screen, on_print_screen);
    vectors.set_vector(pc::vector::bios_break, on_break);
    pc::BiosKeyboard enhanced(vectors, true);
    pc::BiosKeyboard standard(vectors, true);  // read with 00h: what an old program sees
    pc::TerminalDecoder decoder;
    send(decoder.start_sequence());
    say("probe ready");

    pc::KeyboardMode mode_said = pc::KeyboardMode::negotiating;
    std::uint16_t flags_said = 0xFFFF;
    pc::InputMillis end = seconds > 0 ? now_ms() + seconds * 1000 : -1;
    bool done = false;
    while (!done) {
        pc::InputMillis now = now_ms();
        if (end >= 0 && now >= end) break;
        int wait = 100;
        if (decoder.deadline() >= 0) wait = static_cast<int>(std::max<pc::InputMillis>(0, decoder.deadline() - now));
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, wait);
        std::vector<pc::KeyEvent> events;
        if (ready > 0) {
            char buffer[256];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) break;
            events = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)), now_ms());
        } else {
            events = decoder.advance(now_ms());
        }
        send(decoder.take_output());
        if (decoder.mode() != mode_said) {
            mode_said = decoder.mode();
            say(mode_said == pc::KeyboardMode::kitty ? "mode kitty" : "mode legacy");
        }
        for (const pc::KeyEvent& event : events) {
            if (show_events) say(describe(event));
            enhanced.deliver(event);
            standard.deliver(event);
            if (print_screen_raised) say("int 05h");
            if (break_raised) say("int 1Bh");
            print_screen_raised = false;
            break_raised = false;
            while (auto word = enhanced.read_enhanced_key()) {
                say("key 10h=" + hex(*word, 4) + " scan=" + std::to_string(pc::scan_of(*word)) +
                    " char=" + std::to_string(pc::char_of(*word)));
                if (*word == 0x2E03) done = true;
            }
            while (auto word = standard.read_key()) say("key 00h=" + hex(*word, 4));
            std::uint16_t flags = enhanced.enhanced_shift_flags();
            if (flags != flags_said) {
                flags_said = flags;
                say("flags 02h=" + hex(flags & 0xFF, 2) + " 12h=" + hex(flags, 4));
            }
        }
    }
    send(decoder.leave_sequence());
    say("probe done");
    if (is_terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (log_file != nullptr) std::fclose(log_file);
    return 0;
}
