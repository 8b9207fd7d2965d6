// The bytes each terminal sends for the keys look names, replayed through
// the decoder and the BIOS keyboard: what a program reads must be the PC's
// key word whichever terminal it runs in. One column per terminal, as each
// sends the key once the tools have set their modes (the application
// keypad, modifyOtherKeys where offered, xterm's Num Lock handling off, the
// kitty protocol in kitty); empty where the terminal sends nothing of its
// own for the key (it cannot be told from another) or was not tried.
//
// The legacy columns were captured from the terminals themselves (xterm
// 379, rxvt-unicode 9.30, st 0.8.5, GNU screen 4.9 in xterm, under Xvfb
// with keys from xdotool; tmux 3.3a through send-keys), kitty's from its
// protocol with flags 31.
// xterm: modifyOtherKeys 2, Backspace sends DEL and Ctrl+Backspace BS;
// Alt+Enter is its full-screen key. urxvt: rxvt's $ ^ @ finals; Shift+F1
// and F2 are the same as F11 and F12; the keypad rows with Num Lock off
// (with it on, urxvt sends the main keys' characters whatever the mode).
// st: xterm's forms without modifyOtherKeys; its keypad sends the main
// keys' characters, and Shift+Home clears the screen. screen (in xterm,
// which sends Alt as the top bit since screen passes no modifyOtherKeys
// request on; xterm's Num Lock setting passed through): screen's own
// sequences. tmux: its CSI u forms for Tab, Enter and Backspace with
// modifiers.
#include "pc/keyboard/terminal_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pc/keyboard/bios_keyboard.h"

namespace pc {
namespace {

enum Terminal { xterm, urxvt, st, screen, tmux, kitty, terminal_count };
constexpr const char* terminal_names[terminal_count] = {"xterm", "urxvt", "st", "screen", "tmux", "kitty"};

struct Row {
    const char* key;
    std::uint16_t word;  // INT 16h function 10h
    std::array<const char*, terminal_count> bytes;
};

// Esc followed by a letter or digit, written apart so that the hex escape
// does not swallow the letter.
#define ESC "\x1b"

const Row rows[] = {
    // key              word     xterm               urxvt               st                 screen              tmux                kitty
    {"a",              0x1E61, {"a",                "a",                "a",               "a",                "a",                ESC "[97;;97u"}},
    {"Shift+A",        0x1E41, {"A",                "A",                "A",               "A",                "A",                ESC "[97:65;2;65u"}},
    {"Ctrl+A",         0x1E01, {ESC "[27;5;97~",    "\x01",             "\x01",            nullptr,            "\x01",             ESC "[97;5u"}},
    {"Alt+A",          0x1E00, {ESC "[27;3;97~",    ESC "a",            ESC "a",           "\xc3\xa1",         ESC "a",            ESC "[97;3u"}},
    {"Alt+Shift+A",    0x1E00, {ESC "[27;4;65~",    ESC "A",            ESC "A",           "\xc3\x81",         ESC "A",            ESC "[97:65;4u"}},
    {"1",              0x0231, {"1",                "1",                "1",               "1",                "1",                ESC "[49;;49u"}},
    {"Alt+1",          0x7800, {ESC "[27;3;49~",    ESC "1",            ESC "1",           "\xc2\xb1",         ESC "1",            ESC "[49;3u"}},
    {"=",              0x0D3D, {"=",                "=",                "=",               "=",                "=",                ESC "[61;;61u"}},
    {"Alt+=",          0x8300, {ESC "[27;3;61~",    ESC "=",            ESC "=",           "\xc2\xbd",         ESC "=",            ESC "[61;3u"}},
    {"Esc",            0x011B, {ESC,                ESC,                ESC,               ESC,                ESC,                ESC "[27u"}},
    {"Backspace",      0x0E08, {"\x7f",             "\x7f",             "\x7f",            "\x7f",             "\x7f",             ESC "[127u"}},
    {"Ctrl+Backspace", 0x0E7F, {"\x08",             "\x08",             "\x08",            "\x08",             ESC "[127;5u",      ESC "[127;5u"}},
    {"Alt+Backspace",  0x0E00, {ESC "[27;3;127~",   ESC "\x7f",         ESC "\x7f",        "\xc3\xbf",         ESC "\x7f",         ESC "[127;3u"}},
    {"Tab",            0x0F09, {"\t",               "\t",               "\t",              "\t",               "\t",               ESC "[9u"}},
    {"Shift+Tab",      0x0F00, {ESC "[Z",           ESC "[Z",           ESC "[Z",          ESC "[Z",           ESC "[9;2u",        ESC "[9;2u"}},
    {"Ctrl+Tab",       0x9400, {ESC "[27;5;9~",     nullptr,            nullptr,           nullptr,            ESC "[9;5u",        ESC "[9;5u"}},
    {"Enter",          0x1C0D, {"\r",               "\r",               "\r",              "\r",               "\r",               ESC "[13u"}},
    {"Ctrl+Enter",     0x1C0A, {ESC "[27;5;13~",    nullptr,            nullptr,           nullptr,            ESC "[13;5u",       ESC "[13;5u"}},
    {"Alt+Enter",      0x1C00, {nullptr,            ESC "\r",           ESC "\r",          nullptr,            ESC "\r",           ESC "[13;3u"}},
    {"F1",             0x3B00, {ESC "OP",           ESC "[11~",         ESC "OP",          ESC "OP",           ESC "OP",           ESC "[P"}},
    {"Shift+F1",       0x5400, {ESC "[1;2P",        nullptr,            ESC "[1;2P",       ESC "[1;2P",        ESC "[1;2P",        ESC "[1;2P"}},
    {"Ctrl+F1",        0x5E00, {ESC "[1;5P",        ESC "[11^",         ESC "[1;5P",       ESC "[1;5P",        ESC "[1;5P",        ESC "[1;5P"}},
    {"Alt+F1",         0x6800, {ESC "[1;3P",        ESC ESC "[11~",     ESC "[1;3P",       ESC "[1;3P",        ESC "[1;3P",        ESC "[1;3P"}},
    {"F4",             0x3E00, {ESC "OS",           ESC "[14~",         ESC "OS",          ESC "OS",           ESC "OS",           ESC "[S"}},
    {"Shift+F3",       0x5600, {ESC "[1;2R",        ESC "[25~",         ESC "[1;2R",       ESC "[1;2R",        ESC "[1;2R",        ESC "[1;2R"}},
    {"F5",             0x3F00, {ESC "[15~",         ESC "[15~",         ESC "[15~",        ESC "[15~",         ESC "[15~",         ESC "[15~"}},
    {"Shift+F5",       0x5800, {ESC "[15;2~",       ESC "[28~",         ESC "[15;2~",      ESC "[15;2~",       ESC "[15;2~",       ESC "[15;2~"}},
    {"Ctrl+F5",        0x6200, {ESC "[15;5~",       ESC "[15^",         ESC "[15;5~",      ESC "[15;5~",       ESC "[15;5~",       ESC "[15;5~"}},
    {"Ctrl+Shift+F5",  0x6200, {ESC "[15;6~",       ESC "[28^",         nullptr,           ESC "[15;6~",       ESC "[15;6~",       ESC "[15;6~"}},
    {"Alt+F5",         0x6C00, {ESC "[15;3~",       ESC ESC "[15~",     ESC "[15;3~",      ESC "[15;3~",       ESC "[15;3~",       ESC "[15;3~"}},
    {"Shift+F10",      0x5D00, {ESC "[21;2~",       ESC "[34~",         ESC "[21;2~",      ESC "[21;2~",       ESC "[21;2~",       ESC "[21;2~"}},
    {"F10",            0x4400, {ESC "[21~",         ESC "[21~",         ESC "[21~",        ESC "[21~",         ESC "[21~",         ESC "[21~"}},
    {"F11",            0x8500, {ESC "[23~",         ESC "[23~",         ESC "[23~",        ESC "[23~",         ESC "[23~",         ESC "[23~"}},
    {"F12",            0x8600, {ESC "[24~",         ESC "[24~",         ESC "[24~",        ESC "[24~",         ESC "[24~",         ESC "[24~"}},
    {"Shift+F11",      0x8700, {ESC "[23;2~",       ESC "[23$",         ESC "[23;2~",      ESC "[23;2~",       ESC "[23;2~",       ESC "[23;2~"}},
    {"Shift+F12",      0x8800, {ESC "[24;2~",       ESC "[24$",         ESC "[24;2~",      ESC "[24;2~",       ESC "[24;2~",       ESC "[24;2~"}},
    {"Ctrl+F11",       0x8900, {ESC "[23;5~",       ESC "[23^",         ESC "[23;5~",      ESC "[23;5~",       ESC "[23;5~",       ESC "[23;5~"}},
    {"Ctrl+F12",       0x8A00, {ESC "[24;5~",       ESC "[24^",         ESC "[24;5~",      ESC "[24;5~",       ESC "[24;5~",       ESC "[24;5~"}},
    {"Ctrl+Shift+F12", 0x8A00, {ESC "[24;6~",       ESC "[24@",         nullptr,           ESC "[24;6~",       ESC "[24;6~",       ESC "[24;6~"}},
    {"Alt+F11",        0x8B00, {ESC "[23;3~",       ESC ESC "[23~",     ESC "[23;3~",      ESC "[23;3~",       ESC "[23;3~",       ESC "[23;3~"}},
    {"Alt+F12",        0x8C00, {ESC "[24;3~",       ESC ESC "[24~",     ESC "[24;3~",      ESC "[24;3~",       ESC "[24;3~",       ESC "[24;3~"}},
    {"Up",             0x48E0, {ESC "[A",           ESC "[A",           ESC "[A",          ESC "[A",           ESC "[A",           ESC "[A"}},
    {"Shift+Up",       0x48E0, {ESC "[1;2A",        ESC "[a",           ESC "[1;2A",       ESC "[1;2A",        ESC "[1;2A",        ESC "[1;2A"}},
    {"Ctrl+Up",        0x8DE0, {ESC "[1;5A",        ESC "Oa",           ESC "[1;5A",       ESC "[1;5A",        ESC "[1;5A",        ESC "[1;5A"}},
    {"Alt+Up",         0x9800, {ESC "[1;3A",        ESC ESC "[A",       ESC "[1;3A",       ESC "[1;3A",        ESC "[1;3A",        ESC "[1;3A"}},
    {"Left",           0x4BE0, {ESC "[D",           ESC "[D",           ESC "[D",          ESC "[D",           ESC "[D",           ESC "[D"}},
    {"Ctrl+Left",      0x73E0, {ESC "[1;5D",        ESC "Od",           ESC "[1;5D",       ESC "[1;5D",        ESC "[1;5D",        ESC "[1;5D"}},
    {"Home",           0x47E0, {ESC "[H",           ESC "[7~",          ESC "[H",          ESC "[1~",          ESC "[1~",          ESC "[H"}},
    {"Shift+Home",     0x47E0, {ESC "[1;2H",        ESC "[7$",          nullptr,           ESC "[1;2H",        ESC "[1;2H",        ESC "[1;2H"}},
    {"Ctrl+Home",      0x77E0, {ESC "[1;5H",        ESC "[7^",          nullptr,           ESC "[1;5H",        ESC "[1;5H",        ESC "[1;5H"}},
    {"Alt+Home",       0x9700, {ESC "[1;3H",        ESC ESC "[7~",      nullptr,           ESC "[1;3H",        ESC "[1;3H",        ESC "[1;3H"}},
    {"End",            0x4FE0, {ESC "[F",           ESC "[8~",          ESC "[4~",         ESC "[4~",          ESC "[4~",          ESC "[F"}},
    {"Ctrl+End",       0x75E0, {ESC "[1;5F",        ESC "[8^",          ESC "[1;5F",       ESC "[1;5F",        ESC "[1;5F",        ESC "[1;5F"}},
    {"Insert",         0x52E0, {ESC "[2~",          ESC "[2~",          ESC "[2~",         ESC "[2~",          ESC "[2~",          ESC "[2~"}},
    {"Delete",         0x53E0, {ESC "[3~",          ESC "[3~",          ESC "[3~",         ESC "[3~",          ESC "[3~",          ESC "[3~"}},
    {"Shift+Delete",   0x53E0, {ESC "[3;2~",        ESC "[3$",          ESC "[3;2~",       ESC "[3;2~",        ESC "[3;2~",        ESC "[3;2~"}},
    {"Ctrl+Delete",    0x93E0, {ESC "[3;5~",        ESC "[3^",          ESC "[3;5~",       ESC "[3;5~",        ESC "[3;5~",        ESC "[3;5~"}},
    {"Alt+Delete",     0xA300, {ESC "[3;3~",        ESC ESC "[3~",      nullptr,           ESC "[3;3~",        ESC "[3;3~",        ESC "[3;3~"}},
    {"PgUp",           0x49E0, {ESC "[5~",          ESC "[5~",          ESC "[5~",         ESC "[5~",          ESC "[5~",          ESC "[5~"}},
    {"Ctrl+PgUp",      0x84E0, {ESC "[5;5~",        ESC "[5^",          ESC "[5;5~",       ESC "[5;5~",        ESC "[5;5~",        ESC "[5;5~"}},
    {"PgDn",           0x51E0, {ESC "[6~",          ESC "[6~",          ESC "[6~",         ESC "[6~",          ESC "[6~",          ESC "[6~"}},
    {"Ctrl+PgDn",      0x76E0, {ESC "[6;5~",        ESC "[6^",          ESC "[6;5~",       ESC "[6;5~",        ESC "[6;5~",        ESC "[6;5~"}},
    // The keypad with Num Lock on, in application mode.
    {"KP0",            0x5230, {ESC "Op",           ESC "Op",           nullptr,           ESC "Op",           ESC "Op",           ESC "[57399;129;48u"}},
    {"KP1",            0x4F31, {ESC "Oq",           ESC "Oq",           nullptr,           ESC "Oq",           ESC "Oq",           ESC "[57400;129;49u"}},
    {"KP3",            0x5133, {ESC "Os",           ESC "Os",           nullptr,           ESC "Os",           ESC "Os",           ESC "[57402;129;51u"}},
    {"KP5",            0x4C35, {ESC "Ou",           ESC "Ou",           nullptr,           ESC "Ou",           ESC "Ou",           ESC "[57404;129;53u"}},
    {"KP.",            0x532E, {ESC "On",           ESC "On",           nullptr,           ESC "On",           ESC "On",           ESC "[57409;129;46u"}},
    {"KP+",            0x4E2B, {ESC "Ok",           ESC "Ok",           nullptr,           ESC "Ok",           ESC "Ok",           ESC "[57413;129;43u"}},
    {"KP-",            0x4A2D, {ESC "Om",           ESC "Om",           nullptr,           ESC "Om",           ESC "Om",           ESC "[57412;129;45u"}},
    {"KP*",            0x372A, {ESC "Oj",           ESC "Oj",           nullptr,           ESC "Oj",           ESC "Oj",           ESC "[57411;129;42u"}},
    {"KP/",            0xE02F, {ESC "Oo",           ESC "Oo",           nullptr,           ESC "Oo",           ESC "Oo",           ESC "[57410;129;47u"}},
    {"KP Enter",       0xE00D, {ESC "OM",           ESC "OM",           nullptr,           ESC "OM",           ESC "OM",           ESC "[57414;129u"}},
};

#undef ESC

DecoderOptions options_for(Terminal terminal) {
    DecoderOptions options;
    options.eight_bit_meta = terminal == screen;
    return options;
}

TEST(TerminalKeyTables, EveryTerminalsBytesGiveThePcKeyWord) {
    for (int t = 0; t < terminal_count; ++t) {
        const auto terminal = static_cast<Terminal>(t);
        InterruptVectors vectors;
        BiosKeyboard keyboard{vectors};
        TerminalDecoder decoder(options_for(terminal));
        InputMillis now = 1000;
        decoder.start_sequence();
        // The terminal's answer: kitty's flags, or only the device attributes.
        decoder.feed(terminal == kitty ? "\x1b[?0u\x1b[?62;22c" : "\x1b[?62;22c", now);
        ASSERT_EQ(decoder.mode(), terminal == kitty ? KeyboardMode::kitty : KeyboardMode::legacy);
        for (const Row& row : rows) {
            const char* bytes = row.bytes[static_cast<std::size_t>(t)];
            if (bytes == nullptr) continue;
            for (const KeyEvent& e : decoder.feed(bytes, now)) keyboard.deliver(e);
            now += 1000;  // a lone Esc settles
            for (const KeyEvent& e : decoder.advance(now)) keyboard.deliver(e);
            std::vector<std::uint16_t> words;
            while (auto w = keyboard.read_enhanced_key()) words.push_back(*w);
            EXPECT_EQ(words, std::vector<std::uint16_t>{row.word})
                << terminal_names[t] << ", " << row.key << ": " << ::testing::PrintToString(std::string(bytes));
        }
    }
}

}  // namespace
}  // namespace pc
