// page_source.h - reading page sources: the hand-written ".pages" files and the
// files they include, into pages of screens of text lines.
//
// This is the first pass of the page compiler. It knows the directives and the
// cutting of included files into screens; it does not look inside the text
// (links, code page, widths), which the layout pass does. It reads files and
// reports faults into Diagnostics; it writes nothing. The source format is
// described in pages/README.md.
#pragma once

#include "pages/diagnostics.h"

#include <string>
#include <vector>

namespace pages {

struct TextLine {
    SourceLocation where;
    std::string text;       // UTF-8, without its line end
    bool verbatim = false;  // from an included file: taken exactly as it stands, no links
};

struct SourceScreen {
    SourceLocation where;  // the directive or first line that began it
    std::vector<TextLine> lines;
    bool included = false;  // cut from an included file: complete, nothing is added to it
};

struct SourcePage {
    int number = -1;
    std::string label;     // empty when the page has none
    SourceLocation where;  // its "@page" line
    std::vector<SourceScreen> screens;
};

struct PageBook {
    std::vector<SourcePage> pages;  // in the order written
    std::vector<std::string> files_read;  // every source and included file, for build dependencies
};

// Reads the sources in order; pages of all of them form one book.
PageBook read_page_sources(const std::vector<std::string>& paths, Diagnostics& diagnostics);

}  // namespace pages
