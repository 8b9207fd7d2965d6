// char_grid.h - the table of hard-to-type screen characters: which
// characters it holds, where, and the key combination that types each one
// where there is such a combination.
//
// 150 characters in 10 rows of 15, all different: the pictures of control
// codes, the box-drawing characters, blocks, Greek and mathematical signs
// and accented letters of code page 437. Pure data and look-ups.
#pragma once

#include <cstdint>
#include <optional>

namespace look {

inline constexpr int grid_rows = 10;
inline constexpr int grid_columns = 15;

extern const std::uint8_t char_grid[grid_rows][grid_columns];

// Hints: the key combination that types a cell's character, "" for most.
extern const char* const char_hint_table[grid_rows][grid_columns];

// The cell that only an enhanced keyboard types (Right Alt with `).
inline constexpr int right_alt_hint_row = 4;
inline constexpr int right_alt_hint_column = 14;

struct GridCell {
    int row = 0;
    int column = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// Where the table holds `ch`, if it does.
std::optional<GridCell> find_in_grid(std::uint8_t ch);

}  // namespace look
