// diagnostics.cpp - formatting and collecting page compiler messages.
#include "pages/diagnostics.h"

namespace pages {

std::string describe(const SourceLocation& where) {
    std::string text = where.file;
    if (where.line > 0) {
        text += ':' + std::to_string(where.line);
        if (where.column > 0) text += ':' + std::to_string(where.column);
    }
    return text;
}

void Diagnostics::error(const SourceLocation& where, const std::string& message) {
    // One stored message is enough to turn has_errors() true.
    messages_.push_back(describe(where) + ": " + message);
}

}  // namespace pages
