// cmd_check.cpp - `kfutil check FILE`: every structural problem of a keyed
// file, one a line with its byte position; exit status 1 when there is any,
// 3 when the file cannot be read at all.
#include <cstdio>
#include <memory>
#include <string>

#include "check.h"
#include "commands.h"
#include "kfcopy/replace_file.h"
#include "tool_support.h"

namespace kfutil {

namespace {

int run_check(const std::string& argument) {
    std::string file;
    if (const int status = readable_keyed_file(argument, file)) return status;
    kfcheck::CheckStats stats;
    const kfcheck::Problems problems = kfcheck::check_file(file, &stats);
    // A killed rebuild's partial copy is named nowhere else; it is not a
    // problem of this file, so the exit status stays as it is.
    for (const std::string& stray : kfcopy::temporary_files_beside(file)) {
        std::printf("%s: %s beside it is the unfinished copy of a rebuild, import or rekey that was stopped, or of "
                    "one still at work\n", file.c_str(), stray.c_str());
    }
    for (const kfcheck::Problem& p : problems) {
        if (p.position < 0) {
            std::printf("%s: %s\n", file.c_str(), p.what.c_str());
        } else {
            std::printf("%s at %lld: %s\n", file.c_str(), static_cast<long long>(p.position), p.what.c_str());
        }
    }
    if (!problems.empty()) {
        std::printf("%s: %s found\n", file.c_str(), count_of(static_cast<long long>(problems.size()), "problem").c_str());
        return status_problems;
    }
    // "records" counts every record block, as info and kf_count_records do,
    // with its split, so the numbers the tools give agree.
    std::printf("%s: no problems found (%s: %lld live, %lld deleted; %s)\n", file.c_str(),
                count_of(stats.record_blocks, "record").c_str(), static_cast<long long>(stats.live_records),
                static_cast<long long>(stats.deleted_records), count_of(stats.node_blocks, "node").c_str());
    return status_ok;
}

}  // namespace

Command add_check_command(CLI::App& program) {
    auto file = std::make_shared<std::string>();
    CLI::App* app = program.add_subcommand("check", "List every structural problem of a keyed file");
    app->add_option("FILE", *file, "the keyed file")->required();
    return {app, [file] { return run_check(*file); }};
}

}  // namespace kfutil
