// screens.cpp - cutting an example source into page screens and writing the
// screens out again, as the page compiler and the examples viewer do.
#include "screens.h"

namespace pascal_tests {

// An LF ends a line rather than starting another, so "a\n" gives one line, "a\n\n" gives two, and
// an empty source gives none.
std::vector<std::string> source_lines(const std::string& source) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < source.size()) {
        std::string::size_type end = source.find('\n', start);
        // A last line without an LF still counts; start then passes the size and the loop ends.
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> cut_into_screens(const std::string& source) {
    const std::vector<std::string> lines = source_lines(source);
    std::vector<std::string> screens;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % lines_per_screen == 0)
            screens.emplace_back();
        else
            screens.back() += "\r\n";
        for (char c : lines[i]) {
            screens.back() += c;
            if (c == '%') screens.back() += '%';
        }
    }
    for (std::string& screen : screens) screen += '\r';
    return screens;
}

std::string written_example(const std::vector<std::string>& screens) {
    std::string out;
    for (const std::string& screen : screens) {
        for (std::size_t i = 0; i < screen.size(); ++i) {
            out += screen[i];
            // Skipping the second of a pair here turns "%%%%" into "%%", while a lone "%" passes
            // through.
            if (screen[i] == '%' && i + 1 < screen.size() && screen[i + 1] == '%') ++i;
        }
        out += '\n';
    }
    return out;
}

}  // namespace pascal_tests
