// page_file_writer.h - writing compiled pages as a page file through the engine.
//
// The page file is a keyed file with record prefixes (a page's further screens
// are continuation records chained to its first) and one key: a NUMERIC part
// of three characters at offset 0, the page key. Pages are added in ascending
// number, each first screen with kf_add and the screens after it with
// kf_append_continuation, so a page's chain is its screens in order.
//
// The file is built under a temporary name beside the target and renamed over
// it only when complete, so a failed build never leaves half a file. While it
// runs it changes the working directory to the target's directory (and back),
// because the engine takes names of at most 59 characters.
#pragma once

#include "pages/page_layout.h"

#include <string>
#include <vector>

namespace pages {

// Writes `pages` (ascending page numbers, as lay_out_pages gives them) to
// `path`. Returns false with a message in `error` on failure, having removed
// the temporary file; `path` is then as it was before.
bool write_page_file(const std::string& path, const std::vector<CompiledPage>& pages, std::string& error);

}  // namespace pages
