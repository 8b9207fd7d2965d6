// screens.h - an example source as the examples page file holds it, and the
// SAMPLEnn.PAS file that `examples` writes back out of it.
//
// A page's screens are the source cut into runs of 20 lines. Inside a screen
// every line ends with CR LF but the last, which ends with CR alone, so that a
// full screen never scrolls the page area; each "%" is stored doubled, as the
// viewer expands "%%" to "%". Writing out expands each screen and follows it
// by one LF byte, which completes the last line's CR LF: the file written is
// the source with CR LF line ends.
#ifndef ORVANEL_PASCAL_TESTS_SCREENS_H
#define ORVANEL_PASCAL_TESTS_SCREENS_H

#include <string>
#include <vector>

namespace pascal_tests {

constexpr int lines_per_screen = 20;

// The lines of a source, without their line ends (LF or CR LF).
std::vector<std::string> source_lines(const std::string& source);

// The screen texts of a source, as stored in its page.
std::vector<std::string> cut_into_screens(const std::string& source);

// The bytes `examples` writes for a page with these screen texts.
std::string written_example(const std::vector<std::string>& screens);

}  // namespace pascal_tests

#endif
