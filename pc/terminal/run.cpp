// run.cpp - run_in_terminal and TerminalMachine: a machine in the terminal
// the program was started from, and the terminal given back on every way out.
#include "pc/terminal/terminal.h"

#include "pc/terminal/signals.h"
#include "pc/terminal/terminal_backend.h"
#include "pc/terminal/terminal_profile.h"

#include <cerrno>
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

bool standard_streams_are_terminal() { return TerminalSession::is_terminal(STDIN_FILENO, STDOUT_FILENO); }

TerminalMachine::TerminalMachine(MachineOptions options) {
    // A program that calls exit() itself still gives the terminal back.
    static bool exit_hook_set = false;
    if (!exit_hook_set) {
        std::atexit(terminal_signals::restore_terminal_now);
        exit_hook_set = true;
    }
    terminal_signals::set_break_hooked_query(ctrl_break_hooked);
    auto backend = std::make_unique<TerminalBackend>(STDIN_FILENO, STDOUT_FILENO, TerminalOptions::from_environment());
    machine_ = std::make_unique<Machine>(std::move(backend), options);
}

TerminalMachine::~TerminalMachine() {
    try {
        machine_->refresh();
    } catch (...) {
        // A terminal that has gone cannot be shown anything; it is still let go.
    }
    machine_->backend().shutdown();
    machine_.reset();
    terminal_signals::set_break_hooked_query(nullptr);
}

int run_in_terminal(const std::function<int()>& program, MachineOptions options) {
    if (!standard_streams_are_terminal()) {
        // Started from a script or a pipe, the name says which program of
        // several is complaining.
        std::fprintf(stderr, "%s: This program needs a terminal for its standard input and output.\n",
                     program_invocation_short_name);
        return 1;
    }
    if (const std::string refusal = drawing_refusal_here(program_invocation_short_name); !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    int status = 0;
    std::string failure;
    {
        TerminalMachine terminal(options);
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
    }
    if (!failure.empty()) std::fprintf(stderr, "The program stopped: %s\n", failure.c_str());
    return status;
}

}  // namespace pc
