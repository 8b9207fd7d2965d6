// Tests of the interrupt vectors: save, replace and restore; the DOS
// defaults of 1Bh and 23h; the critical-error answers.
#include "pc/dos/interrupt_vectors.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

// Exercises a table of interrupt handlers: replacing and restoring one, the path from the BIOS
// break to the DOS break and its default action, and the answers to a critical error. The handlers
// are plain functions with no context, so they report through variables at file level, which the
// tests read after raising an interrupt.
int first_calls = 0, second_calls = 0;
void first_handler() { ++first_calls; }
void second_handler() { ++second_calls; }

CriticalErrorAction answer = CriticalErrorAction::fail;
CriticalError last_error;
// Returns whatever answer holds at the time of the call, so a test can change the reply without
// installing another handler.
CriticalErrorAction answering_handler(const CriticalError& error) {
    last_error = error;
    return answer;
}

class InterruptVectorsTest : public ::testing::Test {
protected:
    // The counters outlive a single test, while the vector table is new for each one.
    void SetUp() override { first_calls = second_calls = 0; }
    InterruptVectors vectors;
};

TEST_F(InterruptVectorsTest, AProgramSavesReplacesAndRestoresAVector) {
    vectors.set_vector(vector::print_screen, first_handler);
    InterruptHandler saved = vectors.get_vector(vector::print_screen);
    vectors.set_vector(vector::print_screen, second_handler);
    vectors.raise(vector::print_screen);
    EXPECT_EQ(second_calls, 1);
    EXPECT_EQ(first_calls, 0);  // the new handler does not chain
    vectors.set_vector(vector::print_screen, saved);
    vectors.raise(vector::print_screen);
    EXPECT_EQ(first_calls, 1);
}

TEST_F(InterruptVectorsTest, BiosBreakLeadsToDosBreakWhichEndsTheProgramByDefault) {
    int ended = 0;
    vectors.set_default_break_action([&] { ++ended; });
    // Nothing is hooked yet, so the BIOS break falls through to the default of the DOS break,
    // which runs the action set above.
    vectors.raise(vector::bios_break);
    EXPECT_EQ(ended, 1);
    // A hooked handler takes the place of the default. It is reached once through bios_break and
    // once directly, making two calls, while ended stays at 1.
    vectors.set_vector(vector::ctrl_break, first_handler);
    vectors.raise(vector::bios_break);
    vectors.raise_ctrl_break();  // SIGINT
    EXPECT_EQ(first_calls, 2);
    EXPECT_EQ(ended, 1);
    vectors.raise(vector::print_screen);  // nothing hooked: nothing happens
}

TEST_F(InterruptVectorsTest, DefaultBreakWithoutAnActionExitsLikeSigint) {
    // The status is 128 + 2, as for a process ended by SIGINT. EXPECT_EXIT runs the statement in a
    // process of its own, so the exit does not end the test run.
    EXPECT_EXIT(vectors.raise_ctrl_break(), ::testing::ExitedWithCode(130), "");
}

TEST_F(InterruptVectorsTest, CriticalErrorsAreAnsweredByTheHandler) {
    CriticalError error;
    error.code = critical_error::write_fault;
    EXPECT_EQ(vectors.raise_critical_error(error), CriticalErrorAction::fail);  // none installed
    vectors.set_critical_error_handler(answering_handler);
    // These three answers come back to the caller as given; abort is handled differently and is
    // checked below.
    for (auto a : {CriticalErrorAction::retry, CriticalErrorAction::ignore, CriticalErrorAction::fail}) {
        answer = a;
        EXPECT_EQ(vectors.raise_critical_error(error), a);
    }
    EXPECT_EQ(last_error.code, critical_error::write_fault);
    int ended = 0;
    vectors.set_default_break_action([&] { ++ended; });
    answer = CriticalErrorAction::abort;
    // Abort runs the default break action. The action here returns instead of ending the program,
    // so the caller is told fail.
    EXPECT_EQ(vectors.raise_critical_error(error), CriticalErrorAction::fail);
    EXPECT_EQ(ended, 1);
    vectors.set_critical_error_handler(nullptr);
    EXPECT_EQ(vectors.get_critical_error_handler(), nullptr);
}

}  // namespace
}  // namespace pc
