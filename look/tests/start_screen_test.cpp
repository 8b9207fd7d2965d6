// The screen look starts with, cell by cell: the key frame, the date and
// clock box, the character table with its first cell marked, the hint line
// and the keyboard note; then what differs on a keyboard without the
// enhanced functions, and the running clock.
#include "look_fixture.h"

#include <gtest/gtest.h>

namespace look::testing {
namespace {

// Pads `text` (UTF-8) with blanks to `width` glyphs.
std::string padded(std::string text, int width) {
    int glyphs = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++glyphs;
    return text + std::string(static_cast<std::size_t>(width > glyphs ? width - glyphs : 0), ' ');
}

// A screen row: columns 1-44 (the key frame's side) and 45-75 (the table).
std::string screen_row(const std::string& left, const std::string& table = "") {
    return padded(padded(left, 44) + table, 80);
}

const std::string separator = "├─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┤";
const std::string blank_frame_row = "  ║                                   ║";

std::vector<std::string> start_screen(const std::string& keyboard_note) {
    return {
        screen_row(""),
        screen_row("  <F1> : help  -  <Esc> : quit", "┌─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┐"),
        screen_row("  ╔═══════════════════════════════════╗", "▌☺▐☻│♥│♦│♣│♠│♫│☼│►│◄│↕│‼│↨│↑│↓│"),
        screen_row("  ║ Enter a keyboard combination      ║", separator),
        screen_row("  ╟───────────────────────────────────╢", "│┌│┬│┐│╔│╦│╗│╓│╥│╖│╒│╤│╕│→│←│⌂│"),
        screen_row(blank_frame_row, separator),
        screen_row(blank_frame_row, "│││─│▒│║│═│▓│╟│╫│╢│╞│╪│╡│¶│§│▬│"),
        screen_row(blank_frame_row, separator),
        screen_row(blank_frame_row, "│├│┼│┤│╠│╬│╣│╙│╨│╜│╘│╧│╛│▐│▀│■│"),
        screen_row(blank_frame_row, separator),
        screen_row("  ╟───────────┬───────────┬───────────╢", "│└│┴│┘│╚│╩│╝│½│¼│¡│«│»│░│█│▄│▌│"),
        screen_row("  ║ scancode  │   ascii   │  screen   ║", separator),
        screen_row("  ╟───────────┼───────────┼───────────╢", "│α│ß│Γ│δ│ε│Θ│µ│π│Σ│σ│τ│Φ│φ│Ω│∞│"),
        screen_row("  ║           │           │           ║", separator),
        screen_row("  ╚═══════════╧═══════════╧═══════════╝", "│Ä│Å│ª│á│â│ä│à│å│Ç│ç│É│é│ê│ë│è│"),
        screen_row("", separator),
        screen_row("", "│í│î│ï│ì│Ö│ó│ô│ö│ò│º│Ü│ú│û│ü│ù│"),
        screen_row("", separator),
        screen_row("", "│æ│Æ│ñ│Ñ│ÿ│↔│≥│≤│¿│⌐│¬│○│¢│£│¥│"),
        screen_row("", separator),
        screen_row("  ┌────────┐", "│⌠│⌡│÷│≈│°│∙│·│√│ⁿ│²│±│♂│♀│₧│ƒ│"),
        screen_row("  │ Apr 15 │", "├─┴─┴─┼─┴─┴─┼─┴─┴─┴─┴─┴─┴─┴─┴─┤"),
        screen_row("  │ 9:30:00│", "│ 001 │ 01h │ Ctrl A          │"),
        screen_row("  └────────┘  " + keyboard_note, "└─────┴─────┴─────────────────┘"),
        screen_row(""),
    };
}

// Colours, one letter a cell: '.' the cyan screen, 'h' its dark grey
// hints, 'f' light grey on blue (key frame, table), 'b' black on brown
// (date and clock), 'm' yellow on red (the marked cell and its fields).
const std::map<char, std::uint8_t> colours = {
    {'.', pc::make_attribute(pc::light_grey, pc::cyan)}, {'h', pc::make_attribute(pc::dark_grey, pc::cyan)},
    {'f', pc::make_attribute(pc::light_grey, pc::blue)}, {'b', pc::make_attribute(pc::black, pc::brown)},
    {'m', pc::make_attribute(pc::yellow, pc::red)},
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::vector<std::string> start_colours(bool enhanced) {
    const std::string table = repeat('f', 31) + ".....";
    const std::string frame = ".." + repeat('f', 37) + ".....";
    const std::string no_frame = repeat('.', 44);
    const std::string clock = ".." + repeat('b', 10) + repeat('.', 32);
    std::vector<std::string> rows;
    rows.push_back(repeat('.', 80));
    rows.push_back(".." + repeat('h', 28) + repeat('.', 14) + table);
    rows.push_back(frame + "mmm" + repeat('f', 28) + ".....");
    for (int row = 4; row <= 15; ++row) rows.push_back(frame + table);
    for (int row = 16; row <= 20; ++row) rows.push_back(no_frame + table);
    rows.push_back(clock + table);
    rows.push_back(clock + table);
    rows.push_back(clock + "fmmmmmfmmmmmf" + repeat('m', 8) + repeat('f', 10) + ".....");
    rows.push_back(".." + repeat('b', 10) + ".." + repeat(enhanced ? 'h' : '.', 17) + repeat('.', 13) + table);
    rows.push_back(repeat('.', 80));
    return rows;
}

TEST(StartScreen, EnhancedKeyboardCellByCell) {
    LookRun look;
    look.run();
    EXPECT_EQ(look.hm.text_mismatch(1, 1, start_screen("Enhanced keyboard")), "");
    EXPECT_EQ(look.hm.attribute_mismatch(1, 1, start_colours(true), colours), "");
    EXPECT_EQ(look.hm.cursor_shape(), pc::CursorShape::hidden);
    EXPECT_EQ(look.hm.cursor_column(), 32);
    EXPECT_EQ(look.hm.cursor_row(), 12);
}

TEST(StartScreen, StandardKeyboardHasNoNote) {
    LookRun look(standard_keyboard());
    look.run();
    EXPECT_EQ(look.hm.text_mismatch(1, 1, start_screen("")), "");
    EXPECT_EQ(look.hm.attribute_mismatch(1, 1, start_colours(false), colours), "");
}

TEST(StartScreen, ClockRunsDateStays) {
    pc::HeadlessOptions options;
    options.start_time = pc::local_time(1999, 12, 31, 23, 59, 58);
    LookRun look(options);
    look.check([&] {
            EXPECT_EQ(look.hm.text(3, 22, 10), "│ Dec 31 │");
            EXPECT_EQ(look.hm.text(4, 23, 8), "23:59:58");
        })
        .wait(1s)
        .check([&] { EXPECT_EQ(look.hm.text(4, 23, 8), "23:59:59"); })
        .wait(2s)
        .check([&] {
            EXPECT_EQ(look.hm.text(4, 23, 8), " 0:00:01");
            EXPECT_EQ(look.hm.text(3, 22, 10), "│ Dec 31 │");  // the date is read once
        });
    EXPECT_TRUE(look.run().script_used_up());
}

}  // namespace
}  // namespace look::testing
