// char_table.cpp - drawing the character table and moving its selection.
//
// Grid row r stands on screen row 3 + 2r, its column c on screen column
// 46 + 2c, with the frame's "│" on either side; the rows between are the
// table's lines. Marking a cell writes "▌c▐" over the cell and the two
// "│" beside it, and unmarking writes them back. Moves wrap within their
// row or column. Draws through the machine's text window; F1 opens the
// help text through show_popup.
#include "look/char_table.h"

#include "look/char_grid.h"
#include "look/popup.h"
#include "look/screen_layout.h"
#include "pc/cp437.h"

#include <cstdio>
#include <string>

namespace look {
namespace {

constexpr int first_grid_row = 3;       // screen row of grid row 0
constexpr int field_row = 23;           // the decimal, hexadecimal and hint fields
constexpr int decimal_column = 46;
constexpr int hex_column = 52;
constexpr pc::Rect hint_field{58, 23, 74, 23};
constexpr int mark_text = pc::yellow;
constexpr int mark_background = pc::red;

// BIOS scan codes of the keys the table answers, character code 0.
constexpr std::uint8_t f1_scan = 0x3B;
constexpr std::uint8_t up_scan = 0x48;
constexpr std::uint8_t down_scan = 0x50;
constexpr std::uint8_t left_scan = 0x4B;
constexpr std::uint8_t right_scan = 0x4D;

int cell_screen_row(int row) { return first_grid_row + 2 * row; }
int cell_left_column(int column) { return table_area.left + 2 * column; }  // the "│" before the cell

std::uint8_t selected_char(const CharTableState& table) {
    return char_grid[table.selected_row][table.selected_column];
}

// The cell with the two characters either side of it.
void write_cell(LookState& look, const char* left, const char* right, int text, int background) {
    std::string cell = pc::cp437(left);
    cell += static_cast<char>(selected_char(look.table));
    cell += pc::cp437(right);
    write_at(look.window, cell_left_column(look.table.selected_column), cell_screen_row(look.table.selected_row), cell,
             text, background);
}

int wrapped(int value, int count) { return (value % count + count) % count; }

void move_selection(LookState& look, int rows, int columns) {
    unmark_cell(look);
    look.table.selected_row = wrapped(look.table.selected_row + rows, grid_rows);
    look.table.selected_column = wrapped(look.table.selected_column + columns, grid_columns);
    highlight_cell(look);
}

}  // namespace

const char* const help_text =
    "\n\r Any keyboard entry will give\n\r details of the scancode and\n\r keyboard character in the\n\r window on the left. This\n\r includes holding the alt key\n\r down and entering a number\n\r on the numeric keypad. In\n\r addition, if the screen\n\r character corresponds to one\n\r in the window beneath this\n\r help screen, then the ascii\n\r value in decimal and hex is\n\r shown at the window base.\n\n\r Cursor keys are used to move\n\r around in the second window,\n\r so that you can find the ascii value of the screen characters shown in that window.\n\n\r Press <Esc> to continue....";

const char* cell_hint(const CharTableState& table, int row, int column) {
    if (row == right_alt_hint_row && column == right_alt_hint_column && !table.right_alt_hint) return "";
    return char_hint_table[row][column];
}

void draw_char_table(LookState& look) {
    pc::TextWindow& w = look.window;
    clear_area(w, table_area, frame_background);
    // Written into a window one row taller than the table, so that its
    // last line does not scroll it.
    w.set_window(table_area.left, table_area.top, table_area.right, table_area.bottom + 1);
    w.set_colours(frame_text, frame_background);

    std::string table = pc::cp437("┌─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┬─┐");
    const std::string bar = pc::cp437("│");
    const std::string line = pc::cp437("├─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┼─┤");
    for (int r = 0; r < grid_rows; ++r) {
        for (int c = 0; c < grid_columns; ++c) {
            table += bar;
            table += static_cast<char>(char_grid[r][c]);
        }
        table += bar;
        if (r + 1 < grid_rows) table += line;
    }
    table += pc::cp437("├─┴─┴─┼─┴─┴─┼─┴─┴─┴─┴─┴─┴─┴─┴─┤"
                       "│   2 │ 02h │                 │"
                       "└─────┴─────┴─────────────────┘");
    // Each line fills the window's width, so the output wraps onto the
    // next row by itself.
    w.write(table);
    use_main_window(w);
    highlight_cell(look);
}

void highlight_cell(LookState& look) {
    const std::uint8_t c = selected_char(look.table);
    write_cell(look, "▌", "▐", mark_text, mark_background);

    char field[16];
    std::snprintf(field, sizeof field, " %03d ", c);
    write_at(look.window, decimal_column, field_row, field, mark_text, mark_background);
    std::snprintf(field, sizeof field, " %02Xh ", c);
    write_at(look.window, hex_column, field_row, field, mark_text, mark_background);

    clear_area(look.window, hint_field, frame_background);
    const char* hint = cell_hint(look.table, look.table.selected_row, look.table.selected_column);
    if (*hint != '\0') write_at(look.window, hint_field.left, field_row, " " + std::string(hint) + " ", mark_text, mark_background);
}

void unmark_cell(LookState& look) { write_cell(look, "│", "│", frame_text, frame_background); }

void handle_table_key(LookState& look, std::uint8_t scan, std::uint8_t ch) {
    if (ch != 0) {
        if (const auto cell = find_in_grid(ch)) {
            unmark_cell(look);
            look.table.selected_row = cell->row;
            look.table.selected_column = cell->column;
            highlight_cell(look);
        }
        return;
    }
    switch (scan) {
        case f1_scan:
            show_popup(look, help_text);
            break;
        case up_scan:
            move_selection(look, -1, 0);
            break;
        case down_scan:
            move_selection(look, 1, 0);
            break;
        case left_scan:
            move_selection(look, 0, -1);
            break;
        case right_scan:
            move_selection(look, 0, 1);
            break;
        default:
            break;
    }
}

}  // namespace look
