// navigation.h - show_page, the viewers' main loop: one page of the page
// file, its screens paged with <PgUp> and <PgDn>, its options chosen with
// one or two digits, <Esc> back to the page that offered it, <P> to print.
#pragma once

#include "viewer/viewer.h"

#include <string>

namespace viewer {

// How many pages may be open at once, one inside the other (page "000" is
// the first). Links may lead back to earlier pages, so a user can nest
// without end; an option that would open one page more shows a message and
// the page that offered it stays on display.
inline constexpr int max_page_depth = 100;

// Shows the page with `key` and runs its key loop until the user leaves it
// with <Esc> (or, in examples, after <P> output). `depth` is the number of
// pages already open around this one.
void show_page(Viewer& v, const char* key, int depth = 0);

// The status line of a screen of the page with `key` and `options` options:
// the range of options, the paging keys that work on it (<PgUp> when an
// earlier screen is there, <PgDn> when a later one is) and the program's
// other keys.
std::string status_message(const ViewerConfig& config, const char* key, int options, bool can_page_up,
                           bool can_page_down);

}  // namespace viewer
