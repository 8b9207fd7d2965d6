// Tests of the way keys reach the BIOS from the outside: a backend that
// brings many at once (a paste, a program busy while the user types) has
// every key arrive, in order, through the 15-key type-ahead buffer, and the
// full buffer beeps once when keys start to wait instead of losing them.
#include "pc/machine.h"

#include "pc/keyboard/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands over everything it was given at the first pump that follows.
class BurstBackend final : public pc::Backend {
public:
    explicit BurstBackend(int& beeps) : beeps_(beeps) {}
    void present(const pc::Screen&) override {}
    bool pump(pc::Wait wait, pc::InputSink& sink) override {
        if (burst_.empty()) {
            // Nothing can arrive any more once the burst is handed over, so a waiting program
            // would hang the test; the throw makes it fail instead.
            if (wait == pc::Wait::for_key) throw std::runtime_error("waited for a key that never comes");
            return false;
        }
        // Hands over every event without asking whether there is room, so holding back what does
        // not fit is left to the machine.
        for (const pc::KeyEvent& event : burst_) sink.key_event(event);
        burst_.clear();
        return true;
    }
    void beep() override { ++beeps_; }
    void bring(const std::string& script) {
        for (const pc::KeyEvent& event : pc::parse_key_script(script)) burst_.push_back(event);
    }

private:
    // Refers to the test's own counter, which must outlive the machine that owns this backend; the
    // tests declare it first.
    int& beeps_;
    std::vector<pc::KeyEvent> burst_;
};

std::string as_key_script(const std::string& text) {
    std::string script;
    // A script parts its keys with spaces, so "abc" becomes "a b c".
    for (const char c : text) script += std::string(script.empty() ? "" : " ") + c;
    return script;
}

TEST(MachineKeyboard, AKeyBurstLongerThanTheBufferArrivesWholeInOrderWithOneBeep) {
    int beeps = 0;
    auto backend = std::make_unique<BurstBackend>(beeps);
    // Taken before the pointer is moved away. The move changes only the owner, so the reference
    // holds as long as the machine lives.
    BurstBackend& outside = *backend;
    pc::Machine m(std::move(backend));
    std::string typed;
    // 7 and 26 share no factor, so the letters run a, h, o, v, c and go through the whole alphabet
    // before repeating. A lost or swapped key therefore shows in the comparison.
    for (int i = 0; i < 500; ++i) typed += static_cast<char>('a' + (i * 7) % 26);
    outside.bring(as_key_script(typed) + " Enter");
    std::string read;
    for (;;) {
        const std::uint16_t key = m.read_key();
        if ((key & 0xFF) == '\r') break;
        read += static_cast<char>(key & 0xFF);
    }
    EXPECT_EQ(read, typed);
    EXPECT_EQ(beeps, 1) << "once, when keys started to wait";
}

TEST(MachineKeyboard, KeysWaitInFrontOfAFullBufferAndGoInAsItHasRoom) {
    int beeps = 0;
    auto backend = std::make_unique<BurstBackend>(beeps);
    BurstBackend& outside = *backend;
    pc::Machine m(std::move(backend));
    outside.bring(as_key_script("abcdefghijklmnopqrst"));  // 20 keys
    // This call is what pumps the backend: 15 of the 20 keys go into the buffer and 5 wait in
    // front of it.
    ASSERT_TRUE(m.key_waiting());
    EXPECT_EQ(m.keyboard().keys_waiting(), pc::BiosKeyboard::buffer_capacity) << "the BIOS holds what it can";
    EXPECT_EQ(beeps, 1);
    std::string read;
    // Takes a to e. The 15 keys left, f to t, then fill the buffer exactly, with none waiting
    // outside.
    for (int i = 0; i < 5; ++i) read += static_cast<char>(m.read_key() & 0xFF);
    ASSERT_TRUE(m.key_waiting());
    EXPECT_EQ(m.keyboard().keys_waiting(), pc::BiosKeyboard::buffer_capacity) << "refilled at the next keyboard call";
    // The buffer is full again at this point, so these two have to wait, which starts a new wait
    // and gives the second beep.
    outside.bring(as_key_script("uv"));  // typed meanwhile: behind the others
    while (m.key_waiting()) read += static_cast<char>(m.read_key() & 0xFF);
    EXPECT_EQ(read, "abcdefghijklmnopqrstuv");
    EXPECT_EQ(beeps, 2) << "keys waited a second time";
}

TEST(MachineKeyboard, CtrlBreakThrowsAwayTheKeysWaitingAndComesAtOnce) {
    int beeps = 0;
    auto backend = std::make_unique<BurstBackend>(beeps);
    BurstBackend& outside = *backend;
    pc::Machine m(std::move(backend));
    int breaks = 0;
    // The handler is a lambda without captures, so it reaches the local count through a static
    // pointer, set anew on each run.
    static int* counter = nullptr;
    counter = &breaks;
    m.vectors().set_vector(pc::vector::ctrl_break, [] { ++*counter; });
    // 26 letters are more than the buffer holds, so the break has to clear both the buffer and the
    // keys waiting in front of it.
    outside.bring(as_key_script("abcdefghijklmnopqrstuvwxyz") + " C-Break x");
    ASSERT_TRUE(m.key_waiting());
    EXPECT_EQ(breaks, 1) << "at once, not behind the paste";
    EXPECT_EQ(m.read_key(), 0x0000) << "the break's word";
    std::string read;
    while (m.key_waiting()) read += static_cast<char>(m.read_key() & 0xFF);
    EXPECT_EQ(read, "x") << "what was typed before the break is gone";
}

TEST(MachineKeyboard, AProgramThatStoresIntoAFullBufferIsRefusedAsOnAPc) {
    int beeps = 0;
    pc::Machine m(std::make_unique<BurstBackend>(beeps));
    // Keys stored by the program do not queue as those from outside do: after 15 the next is
    // refused, and the caller learns it from the result.
    for (int i = 0; i < pc::BiosKeyboard::buffer_capacity; ++i) EXPECT_TRUE(m.store_key(0x1E61));
    EXPECT_FALSE(m.store_key(0x1E61));
}

}  // namespace
