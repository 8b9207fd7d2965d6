// cmd_info.cpp - `kfutil info FILE`: what a keyed file's header and key
// table say, and how many records and nodes of each kind it holds.
#include <cstdio>
#include <memory>
#include <string>

#include "check.h"
#include "commands.h"
#include "tool_support.h"

namespace kfutil {

namespace {

// Joins the parts in their stored order; the separator goes in only once text holds something, so
// parts of 4 bytes at 0 and 2 at 10 give "4 bytes at 0, 2 bytes at 10".
std::string describe_parts(const kfcheck::KeyDefinition& key) {
    std::string text;
    for (const kfcheck::KeyPart& part : key.parts) {
        if (!text.empty()) text += ", ";
        text += std::to_string(part.length) + " bytes at " + std::to_string(part.start);
    }
    return text;
}

// printf does not convert its variable arguments, and int64_t is plain long on some platforms, so
// each 64-bit count passes through here to match %lld.
long long n(int64_t v) { return static_cast<long long>(v); }

int run_info(const std::string& argument) {
    std::string file;
    if (const int status = readable_keyed_file(argument, file)) return status;
    kfcheck::CheckStats stats;
    const kfcheck::Problems problems = kfcheck::check_file(file, &stats);
    // Nothing in stats.layout is used before this test. Without a layout the first problem found
    // becomes the error text; with one, the report goes on even if there are problems.
    if (!stats.layout_read) {
        return fail(file, problems.empty() ? "not a keyed file" : problems.front().what, status_cant_read);
    }
    const kfcheck::Layout& l = stats.layout;
    std::printf("file          %s\n", file.c_str());
    std::printf("signature     %c%c (%s)\n", l.signature[0], l.signature[1],
                l.prefix_length > 0 ? "record prefixes: continuation chains" : "no record prefixes");
    std::printf("keys          %d\n", l.key_count);
    for (int k = 0; k < l.key_count; ++k) {
        const kfcheck::KeyDefinition& key = l.keys[static_cast<size_t>(k)];
        std::printf("  key %d       %s, %d bytes; part%s %s; root at %lld\n", k, kfcheck::key_type_name(key.type),
                    key.key_length(), key.parts.size() == 1 ? "" : "s", describe_parts(key).c_str(), n(key.root));
        // stats.keys can be shorter than the header's key count; a key without statistics still
        // gets its definition line, but no counts.
        if (k < static_cast<int>(stats.keys.size())) {
            const kfcheck::KeyStats& ks = stats.keys[static_cast<size_t>(k)];
            std::printf("              %lld entries, %lld nodes, deepest node at depth %d\n", n(ks.entries),
                        n(ks.nodes), ks.max_depth);
        }
    }
    std::printf("record sizes  keyed records reach %d bytes; a shorter one keeps at least %d\n",
                l.min_record_length, l.min_short_length);
    std::printf("data start    %lld\n", n(l.data_start));
    std::printf("file length   %lld\n", n(l.file_length));
    std::printf("records       %lld: %lld live (%lld unkeyed, %lld locked), %lld deleted\n", n(stats.record_blocks),
                n(stats.live_records), n(stats.unkeyed_records), n(stats.locked_records), n(stats.deleted_records));
    if (l.prefix_length > 0) std::printf("chains        %lld\n", n(stats.chains));
    // Abandoned nodes are derived, not counted: 12 node blocks with 9 in use show 3 abandoned.
    std::printf("nodes         %lld (%lld in use, %lld abandoned)\n", n(stats.node_blocks), n(stats.nodes_in_use),
                n(stats.node_blocks - stats.nodes_in_use));
    // Problems add a line but leave the exit status at 0. The hint repeats the argument as the
    // user typed it, not the resolved name.
    if (!problems.empty()) {
        std::printf("problems      %zu (kfutil check %s lists them)\n", problems.size(), argument.c_str());
    }
    return 0;
}

}  // namespace

Command add_info_command(CLI::App& program) {
    // CLI11 keeps a reference to this string and fills it when parsing, after this function has
    // returned; the copy of the pointer in the lambda keeps it alive until the command runs.
    auto file = std::make_shared<std::string>();
    CLI::App* app = program.add_subcommand("info", "Describe a keyed file: keys, sizes and counts");
    app->add_option("FILE", *file, "the keyed file")->required();
    return {app, [file] { return run_info(*file); }};
}

}  // namespace kfutil
