// pagec.cpp - the page compiler: builds a page file ("manualp.fil",
// "examples.fil") from page sources.
//
//   pagec [--actions] [--depfile FILE] --output FILE SOURCE...
//
// Faults are reported as "file:line: message" on standard error, and then no
// page file is written (an existing one is left as it was) and the exit status
// is 1. The source format is described in pages/README.md.
#include "pages/diagnostics.h"
#include "pages/page_compiler.h"
#include "pages/page_file_writer.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

// Make-style dependency file: the page file depends on every file read.
bool write_depfile(const std::string& path, const std::string& output, const std::vector<std::string>& inputs) {
    std::ofstream out(path);
    auto escaped = [](const std::string& name) {
        std::string text;
        for (char c : name) {
            if (c == ' ' || c == '#') text.push_back('\\');
            if (c == '$') text.push_back('$');
            text.push_back(c);
        }
        return text;
    };
    out << escaped(output) << ":";
    for (const std::string& input : inputs) out << " \\\n  " << escaped(input);
    out << "\n";
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds a page file of the manual or examples viewer from page sources."};
    std::string output;
    std::string depfile;
    std::vector<std::string> sources;
    pages::LayoutRules rules;
    app.add_option("-o,--output", output, "the page file to write")->required();
    app.add_option("--depfile", depfile, "also write the files read as a make dependency file");
    app.add_flag("--actions", rules.manual_actions, "the manual: targets 997-999 are actions");
    app.add_option("sources", sources, "page sources (.pages), read in order")->required();
    CLI11_PARSE(app, argc, argv);

    pages::Diagnostics diagnostics;
    std::vector<std::string> files_read;
    const std::vector<pages::CompiledPage> compiled =
        pages::compile_page_sources(sources, rules, diagnostics, &files_read);
    for (const std::string& message : diagnostics.messages()) std::cerr << message << "\n";
    if (diagnostics.has_errors()) {
        std::cerr << "pagec: " << output << " not written: " << diagnostics.messages().size() << " error"
                  << (diagnostics.messages().size() == 1 ? "" : "s") << "\n";
        return 1;
    }
    std::string error;
    if (!pages::write_page_file(output, compiled, error)) {
        std::cerr << "pagec: " << output << ": " << error << "\n";
        return 1;
    }
    if (!depfile.empty() && !write_depfile(depfile, output, files_read)) {
        std::cerr << "pagec: cannot write " << depfile << "\n";
        return 1;
    }
    return 0;
}
