// page_compiler.h - both passes of the page compiler over a list of sources:
// reading them into pages of lines (page_source.h), then laying those out as
// screen texts and option tables (page_layout.h). What pagec and pagehtml
// each start with.
#pragma once

#include "pages/diagnostics.h"
#include "pages/page_layout.h"

#include <string>
#include <vector>

namespace pages {

// The pages of the sources in ascending number, or none with every fault in
// `diagnostics`. `files_read`, when given, gets every source and included
// file read, for build dependencies.
std::vector<CompiledPage> compile_page_sources(const std::vector<std::string>& paths, const LayoutRules& rules,
                                               Diagnostics& diagnostics,
                                               std::vector<std::string>* files_read = nullptr);

}  // namespace pages
