// page_compiler.cpp - the two passes one after the other.
#include "pages/page_compiler.h"

#include "pages/page_source.h"

namespace pages {

std::vector<CompiledPage> compile_page_sources(const std::vector<std::string>& paths, const LayoutRules& rules,
                                               Diagnostics& diagnostics, std::vector<std::string>* files_read) {
    const PageBook book = read_page_sources(paths, diagnostics);
    // Copied before the error check, so the caller gets this list even when reading failed.
    if (files_read) *files_read = book.files_read;
    // Errors already in `diagnostics` before the call stop the layout too.
    if (diagnostics.has_errors()) return {};
    return lay_out_pages(book, rules, diagnostics);
}

}  // namespace pages
