// page_layout.h - the second pass of the page compiler: from pages of source
// lines to the screen texts and option tables a page file stores.
//
// It resolves the links written in the text ("{>target}") into the page's
// option table and the option numbers shown in their place, converts the text
// to code page 437, doubles every "%", joins the lines with their line ends,
// and refuses whatever the viewers could not show: too many lines or columns,
// records over the viewers' buffer, options that lead nowhere, duplicate or
// missing pages, and pages no menu leads to. Pure: reads and writes no file.
#pragma once

#include "pages/diagnostics.h"
#include "pages/page_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pages {

struct LayoutRules {
    // The manual: targets 997-999 are actions ("!look", "!examples",
    // "!print"), and no page may take those numbers.
    bool manual_actions = false;
};

// Where a link's option number stands in a stored screen text.
struct OptionMark {
    std::size_t offset = 0;  // byte offset of the number in the stored text
    int width = 1;           // bytes of the number, its leading blank included
    int option = 0;
};

struct CompiledPage {
    int number = 0;
    std::vector<std::int16_t> options;  // option i leads to options[i]
    std::vector<std::string> screens;   // stored texts: code page 437, "%%" pairs, no NUL
    std::vector<std::vector<OptionMark>> marks;  // per screen, in text order
};

// The pages in ascending page number, or an empty list with the faults in
// `diagnostics` when any page is refused.
std::vector<CompiledPage> lay_out_pages(const PageBook& book, const LayoutRules& rules,
                                        Diagnostics& diagnostics);

// How the lines of one screen are joined. Every line ends with CR LF except
// the last, which ends with CR alone: a twentieth line's line feed would
// scroll the page area, and the line feed that `examples` writes after each
// screen completes the last line's CR LF, so an example written out is its
// source text with CR LF line ends.
std::string join_screen_lines(const std::vector<std::string>& lines);

}  // namespace pages
