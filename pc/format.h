// format.h - printf-style formatting into a string, for the layer's
// formatted output (text windows, the console device). No I/O.
#pragma once

#include <cstdarg>
#include <string>

namespace pc {

// The text `format` makes of `args`, of any length; "" when the format is bad.
std::string vformat(const char* format, std::va_list args);

}  // namespace pc
