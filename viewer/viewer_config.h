// viewer_config.h - what makes `manual` and `examples` two programs: their
// titles and files, and each rule in which the one viewer they share behaves
// differently for them. Every difference is one named field, read where the
// rule is applied.
#pragma once

namespace viewer {

struct ViewerConfig {
    const char* title;              // shown in the title box
    const char* page_file_name;     // the engine adds ".fil"
    const char* open_failure_text;  // written when the page file cannot be opened

    // manual: a monochrome display turns the title box and status line dark
    // grey on light grey; examples keeps light grey on blue on every display.
    bool frame_follows_display;
    // examples: the introduction page before the page file is opened, over
    // the footer band.
    bool shows_introduction;
    // manual: <P> prints the screen on display and the loop goes on;
    // examples: <P> offers to print or write out the example (not on the
    // first page, nor on `help_page`) and then leaves the page.
    bool p_prints_screen;
    // manual: <PgUp> and <PgDn> count only as keys without a character, so
    // that keypad 9 and 3 with Num Lock stay digits; examples pages on the
    // scan code alone.
    bool paging_needs_extended_key;
    // manual: the option targets 997, 998 and 999 start look, start examples
    // and print the whole manual; in examples every target is a page.
    bool targets_include_actions;
    // The end of the status line: " <Esc> - quit", and then in examples
    // `status_output_tail` on the pages <P> writes out.
    const char* status_tail;
    const char* status_output_tail;  // nullptr: nothing more
    // examples: the page on using the examples (option 0 of the menu, page
    // 99 of pages/examples/examples.pages) is prose, not a program: <P>
    // does not offer to write it out as SAMPLE99.PAS. 0: none.
    int help_page;
};

inline constexpr ViewerConfig manual_config{
    "O R V A N E L      T O O L B O X      M A N U A L",
    "manualp",
    "\n\n\rCAN'T OPEN MANUAL\n",
    true,
    false,
    true,
    true,
    true,
    " <Esc> - quit or <P> - print",
    nullptr,
    0,
};

inline constexpr ViewerConfig examples_config{
    "O R V A N E L      E X A M P L E S",
    "examples",
    "\n\n\rCAN'T OPEN EXAMPLES\n",
    false,
    true,
    false,
    false,
    false,
    " <Esc> - quit",
    " or <P> - output",
    99,
};

}  // namespace viewer
