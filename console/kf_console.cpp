// kf_console.cpp - the console library's entry points (kf_console.h): the
// terminal taken as a PC machine and given back, the program's text onto
// its screen, and kf_input_key and kf_input_part for C and Pascal callers.
//
// The callers are C or Pascal code, through which no C++ exception may
// pass: what the machine throws is caught here. pc::ProgramExit (the
// default Ctrl-Break, a terminal that hung up) ends the program with its
// status once the terminal is back, as DOS ends a program on Ctrl-Break;
// any other failure is reported on stderr and ends it with status 1.
#include "console/kf_console.h"

#include "console/key_entry.h"
#include "pc/terminal/terminal.h"
#include "pc/terminal/terminal_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The open console; null while the terminal is the program's own.
std::unique_ptr<pc::TerminalMachine> open_console;

[[noreturn]] void end_program(int status, const char* failure) {
    open_console.reset();
    if (failure != nullptr) std::fprintf(stderr, "The program stopped: %s\n", failure);
    std::exit(status);
}

// Runs `work` on the open machine, with the machine's ways of ending turned
// into the program's end.
template <typename Work>
auto on_console(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const pc::ProgramExit& exit) {
        end_program(exit.status, nullptr);
    } catch (const std::exception& error) {
        end_program(1, error.what());
    } catch (...) {
        end_program(1, "unexpected error");
    }
}

bool console_missing() {
    if (open_console != nullptr) return false;
    kf_error = KF_E_NO_CONSOLE;
    return true;
}

}  // namespace

extern "C" int16_t kf_console_open(void) {
    if (open_console != nullptr) return 1;
    if (pc::machine_running() || !pc::standard_streams_are_terminal()) {
        kf_error = KF_E_NO_CONSOLE;
        return 0;
    }
    // A terminal the screen cannot be drawn on says so before anything is drawn.
    if (const std::string refusal = pc::drawing_refusal_here(program_invocation_short_name); !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        kf_error = KF_E_NO_CONSOLE;
        return 0;
    }
    std::fflush(stdout);
    on_console([] { open_console = std::make_unique<pc::TerminalMachine>(); });
    return 1;
}

extern "C" void kf_console_close(void) {
    if (open_console == nullptr) return;
    on_console([] { open_console.reset(); });
}

extern "C" void kf_console_write_bytes(const char* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return;
    const std::string_view text(bytes, static_cast<std::size_t>(count));
    if (open_console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    on_console([&] {
        auto& console = open_console->machine().console();
        console.write(text);
        console.flush();
    });
}

extern "C" void kf_console_write(const char* text) {
    if (text == nullptr) return;
    kf_console_write_bytes(text, static_cast<int32_t>(std::string_view(text).size()));
}

extern "C" int16_t kf_input_part(int16_t part, void* buffer, char* text) {
    if (console_missing()) return 0;
    return on_console([&] { return console::input_part(part, buffer, text); });
}

extern "C" int16_t kf_input_key(int16_t handle, void* buffer, ...) {
    if (console_missing()) return 0;
    std::va_list texts;
    va_start(texts, buffer);
    const int16_t result = on_console([&] { return console::input_key(handle, buffer, texts); });
    va_end(texts);
    return result;
}
