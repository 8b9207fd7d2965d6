// cmd_salvage.cpp - `kfutil salvage [--keys KEYS] [--refused OUT]
// [--replace-backup] [--dry-run] FILE`: a damaged keyed file built anew
// from every record it still holds, as `kfutil rebuild --salvage` does.
//
// The records come from kfcheck's salvage scan over the file's bytes: the
// storage walk, which goes on past a block it cannot read at the next block
// whose header and trailer agree with each other and with the blocks after
// it; every key's trie, whose records are read where they lie; and the
// chain links, each chain followed from its head by its next links, or by
// the prev links where a next link is damaged. The new file takes FILE's
// place and the old one is kept as FILE.bak; standard error names each
// stretch that could not be read, each link that leads nowhere and each
// field read in spite of damage, and the summary says how many records
// came by which route.
#include <memory>

#include "commands.h"
#include "rebuild_options.h"

namespace kfutil {

Command add_salvage_command(CLI::App& program) {
    auto options = std::make_shared<RebuildOptions>();
    options->salvage = true;
    CLI::App* app = program.add_subcommand(
        "salvage", "Build a damaged keyed file anew from every record it still holds, keeping it as FILE.bak");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--keys", options->keys,
                    "new keys, key 0 first: TYPE:LENGTH@START[+LENGTH@START...],... (default: the file's own)");
    app->add_option("--refused", options->refused,
                    "write the records the keys refuse, with their continuations, into this new file "
                    "(CSV for a .csv name, else JSON Lines) instead of naming them on standard error");
    app->add_flag("--replace-backup", options->replace_backup, "replace an existing FILE.bak");
    app->add_flag("--dry-run", options->dry_run, "say what the salvage would keep and find, and write nothing");
    return {app, [options] { return run_rebuild(*options); }};
}

}  // namespace kfutil
