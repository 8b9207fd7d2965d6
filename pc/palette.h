// palette.h - the colours a PC colour display shows for the 16 text colours,
// as 24-bit RGB: the dark eight at two thirds of full strength, brown with
// its green halved, and the bright eight with a third of each primary added.
// The one table of them: the manual's web pages draw with it, the terminal
// renderer sends it to terminals with 24-bit colour and picks the nearest
// 256-colour entries from it (pc/terminal/terminal_colours.h).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// 0xRRGGBB of each pc::Colour, by number.
inline constexpr std::array<std::uint32_t, 16> colour_rgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace pc
