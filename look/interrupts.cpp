// interrupts.cpp - the two handlers: each sets its flag and returns; neither
// calls the handler it replaced, so the key does nothing else.
#include "look/interrupts.h"

namespace look {

volatile std::uint16_t break_flag = 0;
volatile std::uint16_t print_screen_flag = 0;

namespace {

void on_ctrl_break() { break_flag = 1; }
void on_print_screen() { print_screen_flag = 1; }

}  // namespace

bool take_flag(volatile std::uint16_t& flag) {
    if (flag == 0) return false;
    flag = 0;
    return true;
}

DosKeyHandlers::DosKeyHandlers(pc::InterruptVectors& vectors)
    : vectors_(vectors),
      previous_break_(vectors.get_vector(pc::vector::ctrl_break)),
      previous_print_screen_(vectors.get_vector(pc::vector::print_screen)) {
    break_flag = 0;
    print_screen_flag = 0;
    vectors_.set_vector(pc::vector::ctrl_break, on_ctrl_break);
    vectors_.set_vector(pc::vector::print_screen, on_print_screen);
}

DosKeyHandlers::~DosKeyHandlers() {
    vectors_.set_vector(pc::vector::ctrl_break, previous_break_);
    vectors_.set_vector(pc::vector::print_screen, previous_print_screen_);
}

}  // namespace look
