// Tests of the machine on the headless backend: how a program walks through
// its key script (waiting, polling, pauses, check points), how a run ends,
// the BIOS keyboard calls on top of the backend, the fixed clock, the
// printer buffer, child programs and Ctrl-Break.
#include "pc/headless/headless.h"

#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pc::HeadlessMachine;
using pc::HeadlessOptions;

// A program that shows each key it reads until Esc.
int echo_keys_until_esc() {
    auto& m = pc::machine();
    for (;;) {
        const std::uint16_t key = m.read_key();
        // A key word has the scan code in its high byte and the character in the low one, so
        // 0x011B for Esc shifts down to 1. The 7 lets a test tell this return from any other end.
        if ((key >> 8) == 1) return 7;
        m.window().print("%04X ", key);
    }
}

TEST(HeadlessRun, AWaitingProgramGetsTheScriptsKeysInOrder) {
    HeadlessMachine hm;
    // The check point runs only when the program asks for its next key, so by then all three words
    // are drawn. Each takes five cells with its space, which makes the 15 columns compared. Esc
    // comes after it, since it ends the program.
    hm.script().keys("a S-b").bios(0x3B, 0).then([&] { EXPECT_EQ(hm.text(1, 1, 15), "1E61 3042 3B00 "); }).keys("Esc");
    const pc::RunOutcome out = hm.run(echo_keys_until_esc);
    EXPECT_TRUE(out.returned());
    EXPECT_EQ(out.status, 7);
    EXPECT_TRUE(hm.script().used_up());
}

TEST(HeadlessRun, AProgramWaitingAfterTheLastKeyEndsTheRun) {
    HeadlessMachine hm;
    hm.script().keys("x");
    const pc::RunOutcome out = hm.run(echo_keys_until_esc);
    // The loop has no way out but Esc, so this run can only end inside read_key, when the program
    // waits and the script has nothing left. The one key it did get, 2D78, stays readable
    // afterwards.
    EXPECT_TRUE(out.script_used_up());
    EXPECT_EQ(hm.text(1, 1, 5), "2D78 ") << "the screen shows how far it got";
}

TEST(HeadlessRun, EndProgramEndsFromAnyDepthWithItsStatus) {
    HeadlessMachine hm;
    const pc::RunOutcome out = hm.run([] {
        pc::machine().window().write("bye");
        pc::machine().end_program(3);
    });
    EXPECT_TRUE(out.ended());
    EXPECT_EQ(out.status, 3);
    EXPECT_EQ(hm.text(1, 1, 3), "bye");
}

// A program that polls like a keyboard explorer: the clock and the shift
// flags on every pass, a key when one is waiting.
void poll_loop() {
    auto& m = pc::machine();
    auto& w = m.window();
    for (;;) {
        // This is the first of the two calls in a pass that move the script on; key_waiting below
        // is the second. Adding or removing such a call shifts every step of the test that uses
        // this loop.
        const int flags = m.shift_flags() & 0xFF;
        const pc::DosTime t = m.get_time();
        w.set_window(1, 1, 80, 1);
        w.print("%02d:%02d:%02d flags %02X", t.hour, t.minute, t.second, flags);
        if (m.key_waiting()) {
            const std::uint16_t key = m.read_key();
            w.set_window(1, 2, 80, 2);
            w.print("key %04X", key);
        }
    }
}

TEST(HeadlessRun, APollingProgramWalksTheScriptOneStepPerCall) {
    HeadlessMachine hm;
    // Each pass asks twice (shift flags, then is a key waiting), and a check
    // point sees what the passes before it drew.
    hm.script()
        .keys("LShift-down")
        .pause(5s)
        .then([&] { EXPECT_EQ(hm.text(1, 1, 17), "09:30:00 flags 02") << "the pause has not been drawn yet"; })
        .keys("a")
        .then([&] { EXPECT_EQ(hm.text(1, 1, 8), "09:30:05"); })
        .keys("LShift-up");
    // In the first pass the flags call takes LShift-down and the line is drawn as 09:30:00 flags
    // 02; key_waiting then takes the pause. The second pass therefore meets the first check point
    // before it draws 09:30:05. The a arrives with Shift still held, hence 1E41 and not 1E61.
    const pc::RunOutcome out = hm.run(poll_loop);
    EXPECT_TRUE(out.script_used_up()) << "polling after the script's end ends the run";
    EXPECT_EQ(hm.text(1, 2, 8), "key 1E41");
    EXPECT_EQ(hm.text(1, 1, 17), "09:30:05 flags 00");
}

TEST(HeadlessRun, PollsAfterTheEndLetAPollingProgramGoRoundAFewMoreTimes) {
    for (int extra : {0, 5}) {
        HeadlessOptions options;
        options.polls_after_end = extra;
        HeadlessMachine hm(options);
        int polls = 0;
        hm.run([&] {
            for (;;) {
                pc::machine().key_waiting();
                // Counts only the calls that came back. The call that ends the run never reaches
                // this line, so 5 extra polls give 7.
                ++polls;
            }
        });
        EXPECT_EQ(polls, 2 + extra) << "two polls before the machine waits, then the allowed idle ones";
    }
}

TEST(HeadlessMachineKeyboard, Int16WaitsForKeysAndReportsAnEmptyBuffer) {
    HeadlessMachine hm;
    hm.script().keys("Up");
    hm.run([] {
        auto& m = pc::machine();
        // Function 10h in the high byte of AX is the enhanced read, which keeps the E0 mark of a
        // grey key in the low byte.
        const pc::Int16Reply read = m.int16({0x1000, 0});
        EXPECT_EQ(read.ax, 0x48E0) << "a grey arrow through the enhanced read";
        // Function 11h only looks. The zero flag set means that no key is there, and asking does
        // not wait.
        const pc::Int16Reply none = m.int16({0x1100, 0});
        EXPECT_TRUE(none.zero_flag);
        // Storing a word first keeps the read below from waiting on a script that is used up,
        // which would end the run. 0xFFFF is no real key and shows that the word passes through
        // unchanged.
        EXPECT_TRUE(m.store_key(0xFFFF));
        EXPECT_EQ(m.int16({0x1000, 0}).ax, 0xFFFF);
    });
}

TEST(HeadlessMachineKeyboard, StandardBiosShowsGreyKeysAsKeypadKeys) {
    HeadlessOptions options;
    options.enhanced_keyboard = false;
    HeadlessMachine hm(options);
    hm.script().keys("Up");
    // The same key gives 0x48E0 on the enhanced keyboard; here the E0 mark is dropped and only the
    // scan code is left.
    hm.run([] { EXPECT_EQ(pc::machine().read_key(), 0x4800); });
}

TEST(HeadlessMachineServices, TheClockIsFixedAndMovesOnlyWithPauses) {
    HeadlessOptions options;
    options.start_time = pc::local_time(1999, 12, 31, 23, 59, 58);
    HeadlessMachine hm(options);
    auto& m = hm.machine();
    // The last number is the day of the week counted from Sunday as 0, so 5 is a Friday.
    EXPECT_EQ(m.get_date(), (pc::DosDate{1999, 12, 31, 5}));
    EXPECT_EQ(m.get_time(), (pc::DosTime{23, 59, 58, 0}));
    // The pause has to stand before the key: the program's single read walks over it to reach the
    // a. Three seconds after 23:59:58 is 00:00:01, so the date, the year and the weekday must all
    // move too.
    hm.script().pause(3s).keys("a");
    hm.run([] { pc::machine().read_key(); });
    EXPECT_EQ(m.get_date(), (pc::DosDate{2000, 1, 1, 6}));
    EXPECT_EQ(m.get_time(), (pc::DosTime{0, 0, 1, 0}));
}

TEST(HeadlessMachineServices, PrintedBytesCollectUnchanged) {
    HeadlessMachine hm;
    auto& printer = hm.machine().printer();
    // The mask keeps time-out, I/O error, selected, out of paper and not busy, and leaves out
    // acknowledge and the unused bits. 0x90 is not busy plus selected, with no error set.
    EXPECT_EQ(printer.status() & 0xB9, 0x90);
    // The length 9 takes in the NUL and the x behind it, so a printer path that stops at a NUL
    // would be caught.
    EXPECT_TRUE(printer.write(std::string("line\r\n\f\0x", 9)));
    printer.end_job();
    EXPECT_EQ(hm.printed(), std::string("line\r\n\f\0x", 9));
    hm.clear_printed();
    EXPECT_EQ(hm.printed(), "");
}

TEST(HeadlessMachineServices, ChildProgramsRunThroughTheTestsStandIn) {
    HeadlessMachine hm;
    EXPECT_FALSE(hm.machine().run_child_program("LOOK.EXE", {"MANUAL"}).started()) << "no child by default";
    std::vector<std::string> seen;
    hm.on_child_program([&](std::string_view name, const std::vector<std::string>& args) {
        seen.push_back(std::string(name) + " " + args.at(0));
        pc::machine().window().write("child was here");
        // A default result counts as a child that started, unlike the answer given when no handler
        // is set.
        return pc::ChildResult{};
    });
    EXPECT_TRUE(hm.machine().run_child_program("LOOK.EXE", {"MANUAL"}).started());
    EXPECT_EQ(seen, std::vector<std::string>{"LOOK.EXE MANUAL"});
    EXPECT_EQ(hm.text(1, 1, 14), "child was here");
}

// Global because the interrupt handler is a plain function that can carry no state of its own. The
// test sets it to 0 before it counts.
int break_count = 0;
void count_break() { ++break_count; }

TEST(HeadlessMachineServices, CtrlBreakEndsTheProgramUnlessInt23IsHooked) {
    {
        HeadlessMachine hm;
        hm.script().keys("C-Break a");
        const pc::RunOutcome out = hm.run(echo_keys_until_esc);
        EXPECT_TRUE(out.ended());
        // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by Ctrl-C.
        EXPECT_EQ(out.status, 130);
    }
    {
        HeadlessMachine hm;
        hm.machine().vectors().set_vector(pc::vector::ctrl_break, count_break);
        hm.script().keys("C-Break Esc");
        break_count = 0;
        // Status 7 shows that the program read on as far as Esc. The word a break leaves has a
        // high byte of 0, which the loop does not take for Esc.
        EXPECT_EQ(hm.run(echo_keys_until_esc).status, 7);
        EXPECT_EQ(break_count, 1);
    }
}

TEST(HeadlessMachineScreen, ReadingTheScreenBack) {
    HeadlessMachine hm;
    auto& w = hm.machine().window();
    w.set_colours(pc::white, pc::red);
    w.write(pc::cp437("╔═╗ é"));
    // Positions and widths count cells, not bytes: these 5 cells are 12 bytes of UTF-8, while
    // bytes() gives one code page byte for each cell.
    EXPECT_EQ(hm.text(1, 1, 5), "╔═╗ é");
    EXPECT_EQ(hm.bytes(1, 1, 3), "\xC9\xCD\xBB");
    EXPECT_EQ(hm.text_mismatch(1, 1, {"╔═╗"}), "");
    EXPECT_NE(hm.text_mismatch(1, 1, {"╔═╕"}).find("row 1"), std::string::npos);
    // A letter stands for the attribute it is paired with. The dot has no pair and its cell is
    // passed over.
    EXPECT_EQ(hm.attribute_mismatch(1, 1, {"RRR.R"}, {{'R', pc::make_attribute(pc::white, pc::red)}}), "");
    EXPECT_NE(hm.attribute_mismatch(1, 1, {"....B"}, {{'B', pc::make_attribute(pc::white, pc::blue)}}), "");
    // 17 bytes are the 4 of the row label, 12 of UTF-8 text and the line end, so the blanks after
    // the text must have been cut off.
    EXPECT_EQ(hm.dump().substr(0, 17), " 1 |╔═╗ é\n");
}

}  // namespace
