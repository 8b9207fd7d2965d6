// interrupt_vectors.cpp - saving, installing and raising the hookable vectors.
#include "pc/dos/interrupt_vectors.h"

#include <cstdlib>
#include <utility>

namespace pc {

namespace {
constexpr int break_exit_status = 130;  // what a shell reports for SIGINT
}

InterruptHandler InterruptVectors::get_vector(std::uint8_t number) const { return handlers_[number]; }

void InterruptVectors::set_vector(std::uint8_t number, InterruptHandler handler) { handlers_[number] = handler; }

void InterruptVectors::set_default_break_action(std::function<void()> action) {
    default_break_action_ = std::move(action);
}

void InterruptVectors::raise(std::uint8_t number) {
    if (InterruptHandler handler = handlers_[number]) {
        handler();
        return;
    }
    switch (number) {
        case vector::bios_break:
            raise(vector::ctrl_break);  // DOS's own INT 1Bh handler
            break;
        case vector::ctrl_break:
            if (default_break_action_) default_break_action_();
            else std::exit(break_exit_status);
            break;
        default:
            break;  // nothing is hooked there: the interrupt does nothing
    }
}

CriticalErrorAction InterruptVectors::raise_critical_error(const CriticalError& error) {
    if (critical_error_handler_ == nullptr) return CriticalErrorAction::fail;
    CriticalErrorAction action = critical_error_handler_(error);
    if (action == CriticalErrorAction::abort) {
        if (default_break_action_) default_break_action_();
        else std::exit(break_exit_status);
        return CriticalErrorAction::fail;
    }
    return action;
}

}  // namespace pc
