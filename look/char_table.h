// char_table.h - the character table on the right of look's screen: drawing
// it, marking the selected cell with its codes and hint, and what the keys
// do to it (a typed character selects its cell, the cursor keys move the
// selection, F1 shows the help text over it).
#pragma once

#include "look/look_state.h"

#include <cstdint>

namespace look {

// The table with its frame and the three fields of row 23, the selected
// cell marked.
void draw_char_table(LookState& look);

// Marks the selected cell and fills the decimal, hexadecimal and hint
// fields for it.
void highlight_cell(LookState& look);
// Puts the selected cell back as the table draws it.
void unmark_cell(LookState& look);

// The key just read, handed on by the key display.
void handle_table_key(LookState& look, std::uint8_t scan, std::uint8_t ch);

// The hint the table shows for a cell ("" for none).
const char* cell_hint(const CharTableState& table, int row, int column);

extern const char* const help_text;

}  // namespace look
