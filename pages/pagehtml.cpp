// pagehtml.cpp - the page book as a small static web site: the sources that
// pagec compiles into a page file, written as one HTML page per page, each
// screen as the viewer shows it (page_html.h).
//
//   pagehtml [--viewer manual|examples] [--examples-link URL] [--quit-link URL] --output DIR SOURCE...
//
// Faults in the sources are reported as pagec reports them, and then
// nothing is written and the exit status is 1.
#include "pages/diagnostics.h"
#include "pages/page_compiler.h"
#include "pages/page_html.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Writes the manual or the examples as web pages, from the page sources pagec compiles."};
    std::string output;
    std::string viewer_name = "manual";
    std::vector<std::string> sources;
    pages::HtmlSite site;
    app.add_option("-o,--output", output, "the folder to write the pages into")->required();
    app.add_option("--viewer", viewer_name, "whose screens to draw: manual (targets 997-999 are actions) or examples")
        ->check(CLI::IsMember({"manual", "examples"}));
    app.add_option("--examples-link", site.examples_link,
                   "the manual: where its option that starts examples leads (the examples' index.html)");
    app.add_option("--quit-link", site.quit_link,
                   "where <Esc> on the first page leads (the examples: the manual's index.html)");
    app.add_option("sources", sources, "page sources (.pages), read in order")->required();
    CLI11_PARSE(app, argc, argv);

    site.viewer = viewer_name == "manual" ? &viewer::manual_config : &viewer::examples_config;
    pages::LayoutRules rules;
    rules.manual_actions = site.viewer->targets_include_actions;

    pages::Diagnostics diagnostics;
    const std::vector<pages::CompiledPage> compiled = pages::compile_page_sources(sources, rules, diagnostics);
    for (const std::string& message : diagnostics.messages()) std::cerr << message << "\n";
    if (diagnostics.has_errors()) {
        std::cerr << "pagehtml: " << output << " not written\n";
        return 1;
    }
    std::string error;
    if (!pages::write_html_site(output, compiled, site, error)) {
        std::cerr << "pagehtml: " << error << "\n";
        return 1;
    }
    return 0;
}
