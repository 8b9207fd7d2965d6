// run.cpp - run_in_terminal: a program body on a machine in the terminal
// it was started from, and the terminal given back on every way out.
#include "pc/terminal/terminal.h"

#include "pc/terminal/signals.h"
#include "pc/terminal/terminal_backend.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

namespace pc {
namespace {

bool ctrl_break_hooked() {
    return machine_running() && machine().vectors().get_vector(vector::ctrl_break) != nullptr;
}

}  // namespace

int run_in_terminal(const std::function<int()>& program, MachineOptions options) {
    if (!TerminalSession::is_terminal(STDIN_FILENO, STDOUT_FILENO)) {
        std::fputs("This program needs a terminal for its standard input and output.\n", stderr);
        return 1;
    }
    // A program that calls exit() itself still gives the terminal back.
    static bool exit_hook_set = false;
    if (!exit_hook_set) {
        std::atexit(terminal_signals::restore_terminal_now);
        exit_hook_set = true;
    }
    terminal_signals::set_break_hooked_query(ctrl_break_hooked);

    int status = 0;
    std::string failure;
    {
        auto backend = std::make_unique<TerminalBackend>(STDIN_FILENO, STDOUT_FILENO, TerminalOptions::from_environment());
        Machine machine(std::move(backend), options);
        try {
            status = program();
        } catch (const ProgramExit& exit) {
            status = exit.status;
        } catch (const std::exception& error) {
            failure = error.what();
            status = 1;
        } catch (...) {
            failure = "unexpected error";
            status = 1;
        }
        machine.refresh();
        machine.backend().shutdown();
    }
    terminal_signals::set_break_hooked_query(nullptr);
    if (!failure.empty()) std::fprintf(stderr, "The program stopped: %s\n", failure.c_str());
    return status;
}

}  // namespace pc
