// diagnostics.h - where in the sources a page compiler message points, and the
// list of messages one run collects.
//
// Messages read like a C compiler's, "file:line: message" or
// "file:line:column: message", so editors can jump to them. The compiler goes
// on after an error where it can, so one run reports every fault it finds;
// any error means no page file is written.
#pragma once

#include <string>
#include <vector>

namespace pages {

struct SourceLocation {
    std::string file;
    int line = 0;    // 1-based; 0: the file as a whole
    int column = 0;  // 1-based, in characters; 0: the line as a whole
};

class Diagnostics {
public:
    void error(const SourceLocation& where, const std::string& message);
    bool has_errors() const { return !messages_.empty(); }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

// "file:line:column" with the parts that are known.
std::string describe(const SourceLocation& where);

}  // namespace pages
