// Tests of the terminal decoder: byte sequences of legacy terminals and of
// the kitty protocol, and the BIOS key words they become; the escape
// timeout; the negotiation of the keyboard mode.
#include "pc/keyboard/terminal_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/keyboard/bios_keyboard.h"
#include "pc/keyboard/pc_keys.h"

namespace pc {
namespace {

using Words = std::vector<std::uint16_t>;

int bios_breaks = 0, print_screens = 0;
void count_bios_break() { ++bios_breaks; }
void count_print_screen() { ++print_screens; }

class DecoderTest : public ::testing::Test {
protected:
    DecoderTest() {
        vectors.set_vector(vector::bios_break, count_bios_break);
        vectors.set_vector(vector::print_screen, count_print_screen);
        bios_breaks = print_screens = 0;
    }

    // Feeds bytes at the current time and hands the events to the BIOS.
    std::vector<KeyEvent> feed(std::string_view bytes) {
        auto events = decoder.feed(bytes, now);
        deliver(events);
        return events;
    }
    void pass(InputMillis ms) {
        now += ms;
        deliver(decoder.advance(now));
    }
    void deliver(const std::vector<KeyEvent>& events) {
        for (const auto& e : events) keyboard.deliver(e);
    }
    Words words() {
        Words out;
        while (auto w = keyboard.read_enhanced_key()) out.push_back(*w);
        return out;
    }
    void become_kitty() {
        decoder.start_sequence();
        feed("\x1b[?0u\x1b[?62;22c");
        ASSERT_EQ(decoder.mode(), KeyboardMode::kitty);
        decoder.take_output();
    }

    InputMillis now = 1000;
    TerminalDecoder decoder;
    InterruptVectors vectors;
    BiosKeyboard keyboard{vectors};
};

TEST_F(DecoderTest, LegacySequencesBecomeBiosKeys) {
    struct Case {
        const char* bytes;
        std::uint16_t word;
    };
    const Case cases[] = {
        {"a", 0x1E61}, {"A", 0x1E41}, {"~", 0x297E}, {" ", 0x3920},
        {"\x01", 0x1E01}, {"\x1a", 0x2C1A}, {"\x0a", 0x240A}, {"\x00", 0x0300},
        {"\x1c", 0x2B1C}, {"\x1d", 0x1B1D}, {"\x1e", 0x071E}, {"\x1f", 0x0C1F},
        {"\r", 0x1C0D}, {"\t", 0x0F09}, {"\x7f", 0x0E08}, {"\x08", 0x0E7F},
        {"\x1b[Z", 0x0F00},
        // Alt as an Esc prefix.
        {"\x1b" "a", 0x1E00}, {"\x1b" "A", 0x1E00}, {"\x1b" "1", 0x7800}, {"\x1b=", 0x8300},
        {"\x1b\x7f", 0x0E00}, {"\x1b\r", 0x1C00}, {"\x1b\x01", 0x1E00},
        // Cursor and editing keys, plain and with modifiers (xterm, tmux).
        {"\x1b[A", 0x48E0}, {"\x1bOA", 0x48E0}, {"\x1b[1;2A", 0x48E0}, {"\x1b[1;5A", 0x8DE0},
        {"\x1b[1;3A", 0x9800}, {"\x1b[1;5D", 0x73E0}, {"\x1b[1;5C", 0x74E0}, {"\x1b\x1b[A", 0x9800},
        {"\x1b[H", 0x47E0}, {"\x1b[F", 0x4FE0}, {"\x1b[1~", 0x47E0}, {"\x1b[4~", 0x4FE0},
        {"\x1b[1;5H", 0x77E0}, {"\x1b[2~", 0x52E0}, {"\x1b[3~", 0x53E0}, {"\x1b[3;3~", 0xA300},
        {"\x1b[5~", 0x49E0}, {"\x1b[6;5~", 0x76E0}, {"\x1b[5^", 0x84E0}, {"\x1bOd", 0x73E0},
        // Function keys.
        {"\x1bOP", 0x3B00}, {"\x1b[11~", 0x3B00}, {"\x1b[[A", 0x3B00}, {"\x1b[1;2P", 0x5400},
        {"\x1b[1;5P", 0x5E00}, {"\x1b[1;3P", 0x6800}, {"\x1bO5P", 0x5E00}, {"\x1b[13~", 0x3D00},
        {"\x1b[15~", 0x3F00}, {"\x1b[15;2~", 0x5800}, {"\x1b[21;3~", 0x7100},
        {"\x1b[23~", 0x8500}, {"\x1b[24;2~", 0x8800}, {"\x1b[24;5~", 0x8A00}, {"\x1b[23;3~", 0x8B00},
        // The keypad in application mode.
        {"\x1bOM", 0xE00D}, {"\x1bOo", 0xE02F}, {"\x1bOj", 0x372A}, {"\x1bOq", 0x4F31},
        // xterm's modifyOtherKeys and the CSI u form.
        {"\x1b[27;5;105~", 0x1709}, {"\x1b[27;5;13~", 0x1C0A}, {"\x1b[27;3;59~", 0x2700},
        {"\x1b[105;5u", 0x1709}, {"\x1b[27;6;65~", 0x1E01},
        // UTF-8 text in code page 437.
        {"\xc3\xa9", 0x0082}, {"\xe2\x96\x91", 0x00B0}, {"\xc3\x84", 0x008E},
    };
    for (const auto& c : cases) {
        std::string_view bytes = c.bytes;
        if (bytes.empty()) bytes = std::string_view("\0", 1);
        feed(bytes);
        Words got = words();
        EXPECT_EQ(got, Words{c.word}) << "bytes " << ::testing::PrintToString(std::string(bytes));
        EXPECT_EQ(decoder.deadline(), -1);
    }
}

TEST_F(DecoderTest, NoiseIsDroppedWithoutLosingWhatFollows) {
    // Terminal reports and keys this keyboard has no place for.
    feed("\x1b[200~x\x1b[201~\x1b[I\x1b[O\x1b[?1;2$y\x1b[99~\x80y");
    EXPECT_EQ(words(), (Words{0x2D78, 0x1579}));
    // A sequence broken by a control byte: Alt+[ and the rest read again.
    feed("\x1b[1\x01");
    EXPECT_EQ(words(), (Words{0x1A00, 0x0231, 0x1E01}));
}

TEST_F(DecoderTest, EscAloneIsTheEscKeyOnceTheTimeoutPasses) {
    feed("\x1b");
    EXPECT_EQ(words(), Words{});
    EXPECT_EQ(decoder.deadline(), now + TerminalDecoder::default_escape_timeout_ms);
    pass(TerminalDecoder::default_escape_timeout_ms - 1);
    EXPECT_EQ(words(), Words{});
    pass(50);
    EXPECT_EQ(words(), Words{0x011B});
    EXPECT_EQ(decoder.deadline(), -1);
}

TEST_F(DecoderTest, BytesAfterAPauseDoNotJoinAnEsc) {
    feed("\x1b");
    now += 100;
    feed("a");  // no advance() in between: feed settles the old Esc itself
    EXPECT_EQ(words(), (Words{0x011B, 0x1E61}));
    feed("\x1b\x1b");
    EXPECT_EQ(words(), Words{0x011B});  // Esc twice: the first at once
    pass(50);
    EXPECT_EQ(words(), Words{0x011B});
}

TEST_F(DecoderTest, AnEscJoinedWithAKeyIsNoted) {
    // What a multiplexer makes of Esc and a key typed soon after it.
    feed("\x1b[A\x1b[1;3A\x1bOq");
    pass(50);
    feed("\x1b");
    pass(50);
    EXPECT_FALSE(decoder.esc_prefix_seen()) << "sequences and a lone Esc";
    feed("\x1b" "y");
    EXPECT_TRUE(decoder.esc_prefix_seen());
    EXPECT_EQ(words(), (Words{0x48E0, 0x9800, 0x4F31, 0x011B, 0x1500}));
}

TEST_F(DecoderTest, SequencesSplitAcrossReadsJoinWithinTheTimeout) {
    feed("\x1b[1");
    now += 5;
    feed(";5");
    now += 5;
    feed("A");
    EXPECT_EQ(words(), Words{0x8DE0});
    feed("\xc3");
    now += 5;
    feed("\xa9");
    EXPECT_EQ(words(), Words{0x0082});
}

TEST_F(DecoderTest, CutOffSequencesSettleAsAltKeys) {
    feed("\x1b[");
    pass(50);
    EXPECT_EQ(words(), Words{0x1A00});  // Alt+[
    feed("\x1bO");
    pass(50);
    EXPECT_EQ(words(), Words{0x1800});  // Alt+Shift+o
    feed("\x1b[12;");
    pass(50);
    EXPECT_EQ(words(), (Words{0x1A00, 0x0231, 0x0332, 0x273B}));
}

TEST_F(DecoderTest, NegotiatesKittyOrFallsBackToModifyOtherKeys) {
    EXPECT_EQ(decoder.start_sequence(), "\x1b[?u\x1b[c");
    EXPECT_EQ(decoder.mode(), KeyboardMode::negotiating);
    EXPECT_EQ(decoder.leave_sequence(), "");
    auto events = feed("\x1b[?0u\x1b[?62;22c");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(decoder.mode(), KeyboardMode::kitty);
    EXPECT_EQ(decoder.take_output(), "\x1b[>31u");
    EXPECT_EQ(decoder.take_output(), "");
    EXPECT_EQ(decoder.leave_sequence(), "\x1b[<u");
    EXPECT_EQ(decoder.reenter_sequence(), "\x1b[>31u");

    TerminalDecoder plain;
    plain.start_sequence();
    plain.feed("\x1b[?64;1;2;6;22c", 0);
    EXPECT_EQ(plain.mode(), KeyboardMode::legacy);
    EXPECT_EQ(plain.take_output(), "\x1b[>4;2m\x1b[?1035l\x1b=");
    EXPECT_EQ(plain.leave_sequence(), "\x1b[>4m\x1b[?1035h\x1b>");

    // Under GNU screen, xterm's Num Lock handling is also set outside it.
    TerminalDecoder in_screen(DecoderOptions{.through_screen = true});
    in_screen.start_sequence();
    in_screen.feed("\x1b[?62c", 0);
    EXPECT_EQ(in_screen.take_output(), "\x1b[>4;2m\x1b[?1035l\x1b=\x1bP\x1b[?1035l\x1b\\");
    EXPECT_EQ(in_screen.leave_sequence(), "\x1b[>4m\x1b[?1035h\x1b>\x1bP\x1b[?1035h\x1b\\");
}

TEST_F(DecoderTest, KittyKeysBecomeBiosKeys) {
    become_kitty();
    struct Case {
        const char* bytes;
        Words words;
    };
    const Case cases[] = {
        {"\x1b[97;;97u", {0x1E61}},           // a, as kitty 0.26 sends it
        {"\x1b[97u\x1b[97;1:3u", {0x1E61}},   // press and release
        {"\x1b[97:65;2;65u", {0x1E41}},       // Shift+a
        {"\x1b[97;1:2u", {0x1E61}},           // a repeat is another key
        {"\x1b[99;5u", {0x2E03}},             // Ctrl+c (no SIGINT in kitty)
        {"\x1b[97;3u", {0x1E00}},             // Alt+a
        {"\x1b[49;3u\x1b[61;3u", {0x7800, 0x8300}},  // Alt with the top row
        {"\x1b[13u\x1b[9u\x1b[27u\x1b[127u", {0x1C0D, 0x0F09, 0x011B, 0x0E08}},
        {"\x1b[9;2u\x1b[13;5u", {0x0F00, 0x1C0A}},
        {"\x1b[A\x1b[1;5A\x1b[1;1:3A", {0x48E0, 0x8DE0}},  // cursor keys; a release
        {"\x1b[P\x1b[1;2P\x1b[23;5~", {0x3B00, 0x5400, 0x8900}},
        {"\x1b[57414u\x1b[57410u", {0xE00D, 0xE02F}},      // keypad Enter, /
        {"\x1b[57400;129;49u", {0x4F31}},                  // keypad 1, Num Lock on
        {"\x1b[57424u", {0x4F00}},                         // keypad End, Num Lock off
        {"\x1b[246:214:59;1;246u", {0x2794}},              // ö where US has ;
        {"\x1b[57361;5u", {0x7200}},                       // Ctrl+Print Screen
    };
    for (const auto& c : cases) {
        feed(c.bytes);
        EXPECT_EQ(words(), c.words) << ::testing::PrintToString(std::string(c.bytes));
    }
}

TEST_F(DecoderTest, KittyModifierKeysAloneGiveLiveSideFlags) {
    become_kitty();
    // kitty 0.26: a modifier's own event carries the state before it.
    auto events = feed("\x1b[57441u");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, keys::left_shift);
    EXPECT_TRUE(events[0].mods.sides_known);
    EXPECT_TRUE(events[0].mods.left_shift);
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::left_shift);
    feed("\x1b[57441;2:3u");
    EXPECT_EQ(keyboard.shift_flags(), 0);
    // Later kitty: the state after it. The same flags come out.
    feed("\x1b[57449;3u");
    EXPECT_EQ(keyboard.enhanced_shift_flags(), extended_shift_flag::right_alt << 8 | shift_flag::alt);
    feed("\x1b[57448;7u");
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, extended_shift_flag::right_alt | extended_shift_flag::right_ctrl);
    feed("\x1b[57442;7u");
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, 0x0D);
    feed("\x1b[57449;7:3u\x1b[57448;5:3u\x1b[57442;1:3u");
    EXPECT_EQ(keyboard.enhanced_shift_flags(), 0);
    EXPECT_EQ(words(), Words{});
}

TEST_F(DecoderTest, KittyKeysMendAMissedModifierRelease) {
    become_kitty();
    feed("\x1b[57447u");  // right Shift down; its release is lost elsewhere
    feed("\x1b[97;;97u");  // a, with no Shift in its field
    EXPECT_EQ(words(), Words{0x1E61});
    EXPECT_EQ(keyboard.shift_flags(), 0);
    feed("\x1b[98;5u");  // Ctrl+b with no Ctrl press seen: the left one, assumed
    EXPECT_EQ(keyboard.enhanced_shift_flags() >> 8, extended_shift_flag::left_ctrl);
}

TEST_F(DecoderTest, KittyLockStatesAreKnown) {
    become_kitty();
    feed("\x1b[57358u\x1b[57358;65:3u");  // Caps Lock pressed and released
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::caps_lock);
    feed("\x1b[97;65;65u");
    EXPECT_EQ(words(), Words{0x1E41});
    feed("\x1b[97;129;97u");  // Caps Lock went off elsewhere, Num Lock on
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock);
    feed("\x1b[57359u");  // Scroll Lock: kitty has no bit for it, the key toggles it
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock | shift_flag::scroll_lock);
    feed("\x1b[98;129u");
    EXPECT_EQ(keyboard.shift_flags(), shift_flag::num_lock | shift_flag::scroll_lock);
}

TEST_F(DecoderTest, KittyAltKeypadComposesOnAltRelease) {
    become_kitty();
    feed("\x1b[57443u\x1b[57418;3u\x1b[57418;3:3u\x1b[57427;3u\x1b[57427;3:3u");
    EXPECT_EQ(words(), Words{});
    feed("\x1b[57443;3:3u");
    EXPECT_EQ(words(), Words{0x0041});
}

TEST_F(DecoderTest, KittyBreakAndPrintScreenRaiseTheirInterrupts) {
    become_kitty();
    feed("a\x1b[57362;5u");
    EXPECT_EQ(bios_breaks, 1);
    EXPECT_EQ(words(), Words{0x0000});
    feed("\x1b[57361u\x1b[57361;1:3u");
    EXPECT_EQ(print_screens, 1);
    EXPECT_EQ(words(), Words{});
}

TEST_F(DecoderTest, LegacyEventsCarryModifiersWithoutSides) {
    auto events = feed("\x1b[1;6A");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, keys::up);
    EXPECT_TRUE(events[0].mods.shift && events[0].mods.ctrl && !events[0].mods.alt);
    EXPECT_FALSE(events[0].mods.sides_known);
    EXPECT_FALSE(events[0].mods.locks_known);
}

}  // namespace
}  // namespace pc
