// page_html.h - the pages of a page book as a small static web site: one HTML
// page per page, each of its screens drawn as the viewer draws it (title
// box, page area, status line) in the PC's colours and code page 437 glyphs,
// with its options, paging keys and <Esc> as links.
//
// The screens are painted by the viewer's own screen routines on a machine
// that shows nothing, and read back cell by cell, so the web pages show what
// `manual` and `examples` show. Writes files; reads none.
#pragma once

#include "pages/page_layout.h"
#include "viewer/viewer_config.h"

#include <string>
#include <vector>

namespace pages {

struct HtmlSite {
    const viewer::ViewerConfig* viewer = &viewer::manual_config;
    // Where the manual's action "start examples" leads (the examples' site,
    // relative to this one); empty: the option shows without a link.
    std::string examples_link;
    // Where <Esc> on the first page leads, as leaving the program does
    // (the examples: back to the manual that started them); empty: nowhere.
    std::string quit_link;
};

// The file name of page `number`: "index.html" for page 000, the first
// page, "page-NNN.html" for the others.
std::string html_page_name(int number);

// Writes the site into `directory` (made when missing): every page, the
// style sheet, and for the manual a page with the whole book for printing
// and one on look; for the examples each example's source as `examples`
// writes it out (SAMPLEnn.PAS), linked from its <P>. Returns false with a
// message in `error` when a file cannot be written.
bool write_html_site(const std::string& directory, const std::vector<CompiledPage>& pages, const HtmlSite& site,
                     std::string& error);

}  // namespace pages
