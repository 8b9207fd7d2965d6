// The key-name table at the edges of each of its ranges, and the table of
// characters: 150 different codes, none that the keyboard types plainly or
// that would act as a control on the screen.
#include "look/char_grid.h"
#include "look/key_names.h"

#include <gtest/gtest.h>

#include <set>

namespace look {
namespace {

// The scan code alone picks the name, except that scan 0 falls back to the character code in
// decimal: {0, 65} must give "65", not "A". Scan 43 gives "#" although its character is a
// backslash. Codes without a name give an empty string.
TEST(KeyNames, EdgesOfEachRange) {
    struct Case {
        // An int, so that the failure message prints a number; a std::uint8_t would be streamed as
        // a character.
        int scan;
        std::uint8_t ch;
        std::string name;
    };
    // Names such as "\x18" and "\x1B" are single code page 437 bytes, the arrow glyphs.
    const Case cases[] = {
        {0, 65, "65"},       {0, 201, "201"},      {1, 27, "Esc"},       {2, '1', "1"},
        {13, '=', "="},      {14, 8, "Backspace"}, {15, 9, "Tab"},       {16, 'q', "Q"},
        {27, ']', "]"},      {28, 13, "Enter"},    {29, 0, "Ctrl"},      {30, 'a', "A"},
        {41, '`', "`"},      {42, 0, "Shift"},     {43, '\\', "#"},      {44, 'z', "Z"},
        {53, '/', "/"},      {54, 0, "Shift"},     {55, '*', "*"},       {56, 0, "Alt"},
        {57, ' ', "Space"},  {58, 0, "Caps Lock"}, {59, 0, "F1"},        {68, 0, "F10"},
        {69, 0, "Num Lock"}, {70, 0, "Scrl Lock"}, {71, 0, "Home"},      {72, 0, "\x18"},
        {75, 0, "\x1B"},     {77, 0, "\x1A"},      {80, 0, "\x19"},      {83, 0, "Del"},
        {84, 0, "F1"},       {93, 0, "F10"},       {94, 0, "F1"},        {103, 0, "F10"},
        {104, 0, "F1"},      {113, 0, "F10"},      {114, 0, "PrtScr"},   {115, 0, "\x1B"},
        {119, 0, "Home"},    {120, 0, "1"},        {131, 0, "="},        {132, 0, "PgUp"},
        {133, 0, "F11"},     {140, 0, "F12"},      {141, 0, "\x18"},     {150, 0, "*"},
        {151, 0, "Home"},    {154, 0, ""},         {155, 0, "\x1B"},     {156, 0, ""},
        {158, 0, ""},        {163, 0, "Del"},      {164, 0, "/"},        {165, 0, "Tab"},
        {166, 0, "Enter"},   {167, 0, ""},         {224, 13, ""},        {255, 255, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(key_name(static_cast<std::uint8_t>(c.scan), c.ch), c.name) << "scan " << c.scan;
}

TEST(CharGrid, HoldsOnlyHardToTypeCharactersOnce) {
    // A set drops repeats, so one code entered twice among the 150 cells would leave 149.
    std::set<int> codes;
    for (const auto& row : char_grid)
        for (std::uint8_t code : row) {
            codes.insert(code);
            EXPECT_FALSE(code >= 32 && code <= 126) << int(code);
        }
    EXPECT_EQ(codes.size(), 150u);
    for (int absent : {0, 7, 8, 10, 13, 28, 30, 31, 239, 240, 255}) EXPECT_EQ(codes.count(absent), 0u) << absent;
    // Cells count from zero: 0xC9 is in the second row, fourth column. A code outside the grid
    // gives a result that tests false.
    EXPECT_EQ(find_in_grid(0xC9), (GridCell{1, 3}));
    EXPECT_FALSE(find_in_grid('a'));
}

}  // namespace
}  // namespace look
