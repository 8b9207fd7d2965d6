// cmd_check.cpp - `kfutil check FILE`: every structural problem of a keyed
// file, one a line with its byte position; exit status 1 when there is any.
#include <cstdio>
#include <memory>
#include <string>

#include "check.h"
#include "commands.h"
#include "tool_support.h"

namespace kfutil {

namespace {

int run_check(const std::string& argument) {
    const std::string file = keyed_file_name(argument);
    kfcheck::CheckStats stats;
    const kfcheck::Problems problems = kfcheck::check_file(file, &stats);
    for (const kfcheck::Problem& p : problems) {
        if (p.position < 0) {
            std::printf("%s: %s\n", file.c_str(), p.what.c_str());
        } else {
            std::printf("%s at %lld: %s\n", file.c_str(), static_cast<long long>(p.position), p.what.c_str());
        }
    }
    if (!problems.empty()) {
        std::printf("%s: %zu problem%s found\n", file.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
        return 1;
    }
    std::printf("%s: no problems found (%lld records, %lld nodes)\n", file.c_str(),
                static_cast<long long>(stats.record_blocks), static_cast<long long>(stats.node_blocks));
    return 0;
}

}  // namespace

Command add_check_command(CLI::App& program) {
    auto file = std::make_shared<std::string>();
    CLI::App* app = program.add_subcommand("check", "List every structural problem of a keyed file");
    app->add_option("FILE", *file, "the keyed file")->required();
    return {app, [file] { return run_check(*file); }};
}

}  // namespace kfutil
