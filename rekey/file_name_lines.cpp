// file_name_lines.cpp - filling the rows from the bottom up, a path
// component at a time.
#include "file_name_lines.h"

namespace rekey {
namespace {

constexpr std::string_view ellipsis = "...";

// The path's components, each with the separator that ends it.
std::vector<std::string_view> components_of(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash + 1;
        parts.push_back(path.substr(start, end - start));
        start = end;
    }
    return parts;
}

// "..." and as much of the end of `text` as fits in `width`.
std::string left_shortened(std::string_view text, std::size_t width) {
    return std::string(ellipsis) + std::string(text.substr(text.size() - (width - ellipsis.size())));
}

}  // namespace

std::vector<std::string> file_name_lines(std::string_view path, std::size_t width, std::size_t rows) {
    if (path.size() <= width) return {std::string(path)};
    const std::vector<std::string_view> parts = components_of(path);
    std::vector<std::string> lines;  // bottom first
    std::size_t next = parts.size();  // parts[next..] are placed
    while (next > 0 && lines.size() < rows) {
        const bool top_row = lines.size() + 1 == rows;
        std::string line;
        std::size_t first = next;
        // As many whole components as fit, from the right.
        while (first > 0 && line.size() + parts[first - 1].size() <= width) {
            line.insert(0, parts[first - 1]);
            --first;
        }
        if (line.empty()) {
            // One component wider than a row: its end, and nothing before it.
            lines.push_back(left_shortened(parts[next - 1], width));
            next = 0;
            break;
        }
        if (first > 0 && top_row) {
            // More is left than the rows hold: the top row says so.
            while (line.size() + ellipsis.size() > width) {
                line.erase(0, parts[first].size());
                ++first;
            }
            line.insert(0, ellipsis);
        }
        lines.push_back(std::move(line));
        next = first;
    }
    return {lines.rbegin(), lines.rend()};
}

}  // namespace rekey
