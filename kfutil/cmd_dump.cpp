// cmd_dump.cpp - `kfutil dump FILE`: the header, the key definition table and
// every block in file order, as the format reader sees them, one a line.
// Reads the raw bytes; a block that cannot be read ends the dump with status 1.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "format_reader.h"
#include "text_escape.h"
#include "tool_support.h"

namespace kfutil {

namespace {

// Filled by the command line parser through the fields bound in add_dump_command, and read by
// run_dump when the command runs.
struct DumpOptions {
    std::string file;
    bool full = false;
};

// Limits on the record data shown for each block unless --full is given: the first for printable
// text, the second for bytes shown in hex.
constexpr size_t shown_text_bytes = 48;
constexpr size_t shown_hex_bytes = 16;

// printf does not convert its arguments, and int64_t is plain long on some platforms, so each
// value for %lld passes through here.
long long n(int64_t v) { return static_cast<long long>(v); }

void print_line(int64_t position, const char* kind, int64_t length, const std::string& rest) {
    std::printf("%10lld  %-7s %5lld  %s\n", n(position), kind, n(length), rest.c_str());
}

// Slot 0 holds the parent's position negated. In the others a negative value is a child node's
// position negated, a positive one a record's position, and 0 an empty slot, which is skipped.
// Slots -200, 0, -512, 900 give "parent 200  2:node 512  3:record 900". Values are widened before
// negation because the lowest int32_t has no positive counterpart.
std::string describe_slots(kfcheck::Bytes bytes, int64_t node, int slots) {
    std::string text = "parent " + std::to_string(-int64_t{kfcheck::node_slot(bytes, node, 0)});
    for (int d = 1; d < slots; ++d) {
        const int32_t v = kfcheck::node_slot(bytes, node, d);
        if (v == 0) continue;
        text += "  " + std::to_string(d) + (v < 0 ? ":node " + std::to_string(-int64_t{v}) : ":record " + std::to_string(v));
    }
    return text;
}

// The raw byte comes first, so bits that have no word here still show.
std::string describe_status(uint8_t status) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", status);
    std::string text = std::string("status ") + hex + ((status & kfcheck::status_deleted) ? " deleted" : " live");
    text += (status & kfcheck::status_unkeyed) ? " unkeyed" : " keyed";
    if (status & kfcheck::status_locked) text += " locked";
    return text;
}

// Quotes mark text and their absence marks hex. SIZE_MAX as the limit means no cut.
std::string describe_data(kfcheck::Bytes data, bool full) {
    if (kfcheck::is_printable_text(data)) {
        return "\"" + kfcheck::escaped_text(data, full ? SIZE_MAX : shown_text_bytes) + "\"";
    }
    return kfcheck::hex_bytes(data, full ? SIZE_MAX : shown_hex_bytes);
}

int run_dump(const DumpOptions& options) {
    std::string file;
    if (const int status = readable_keyed_file(options.file, file)) return status;
    std::string error;
    const auto contents = kfcheck::read_whole_file(file, error);
    if (!contents) return fail(file, "cannot read", error, status_cant_read);
    const kfcheck::Bytes bytes(*contents);
    // Serves two ends: its first entry explains a layout that could not be read, and entries left
    // beside a readable layout are printed after the table line without stopping the dump.
    kfcheck::Problems problems;
    const auto layout = kfcheck::read_layout(bytes, problems);
    if (!layout) return fail(file, problems.empty() ? "not a keyed file" : problems.front().what, status_cant_read);
    const kfcheck::Layout& l = *layout;

    std::printf("  position  kind    bytes  contents\n");
    print_line(0, "header", kfcheck::header_size,
               std::string("signature ") + l.signature[0] + l.signature[1] + ", " + count_of(l.key_count, "key") +
                   ", key table of " + std::to_string(l.table_size) + " bytes");
    std::string table;
    for (int k = 0; k < l.key_count; ++k) {
        const kfcheck::KeyDefinition& key = l.keys[static_cast<size_t>(k)];
        if (k > 0) table += "; ";
        table += "key " + std::to_string(k) + " " + kfcheck::key_type_name(key.type) + " root " +
                 std::to_string(key.root) + " parts";
        for (const kfcheck::KeyPart& p : key.parts) {
            // A part of 10 bytes starting at 5 prints as "10@5".
            table += " " + std::to_string(p.length) + "@" + std::to_string(p.start);
        }
    }
    print_line(kfcheck::header_size, "table", l.table_size, table);
    for (const kfcheck::Problem& p : problems) std::printf("%10lld  problem: %s\n", n(p.position), p.what.c_str());

    for (int k = 0; k < l.key_count; ++k) {
        const kfcheck::KeyDefinition& key = l.keys[static_cast<size_t>(k)];
        const int64_t length = kfcheck::node_block_length(key.type);
        // The slots of a root are read straight from the bytes, without read_block, so its whole
        // extent must lie in the file first. A root at 1000 of 500 bytes fails in a file of 1400;
        // the other roots are still shown.
        if (key.root < 0 || key.root + length > l.file_length) {
            std::printf("%10lld  root of key %d lies outside the file\n", n(key.root), k);
            continue;
        }
        print_line(key.root, "root", length,
                   "key " + std::to_string(k) + "  " + describe_slots(bytes, key.root, kfcheck::slots_per_node(key.type)));
    }

    for (int64_t position = l.data_start; position < l.file_length;) {
        const kfcheck::Block b = kfcheck::read_block(bytes, l, position);
        // Without a sound length the next block cannot be found, so the walk ends here.
        if (b.fault != kfcheck::BlockFault::none) {
            std::printf("%10lld  %s\n", n(position), b.fault_text.c_str());
            return 1;
        }
        std::string trailer;
        // A trailer that disagrees is only noted on the line: the walk steps by b.length, not by
        // the trailer.
        if (b.trailer != b.length) trailer = "  (trailer says " + std::to_string(b.trailer) + ")";
        if (b.is_node()) {
            const int slots = kfcheck::slots_per_node(l.keys[static_cast<size_t>(b.key)].type);
            print_line(position, "node", b.length,
                       "key " + std::to_string(b.key) + "  " + describe_slots(bytes, position, slots) + trailer);
        } else {
            std::string rest = describe_status(b.status);
            // Chain links are shown only for files whose records carry a prefix.
            if (l.prefix_length > 0) {
                rest += "  prev " + std::to_string(b.prev_link) + " next " + std::to_string(b.next_link);
            }
            rest += "  length " + std::to_string(b.data_length) + " spare " + std::to_string(b.spare) + "  ";
            rest += describe_data(bytes.subspan(static_cast<size_t>(b.data_offset), static_cast<size_t>(b.data_length)),
                                  options.full);
            print_line(position, "record", b.length, rest + trailer);
        }
        position += b.length;
    }
    // When the file ends before data_start the loop above never runs, and without this test such a
    // file would end with status 0. With data_start 2048 and a length of 1500, the line is printed
    // at 1500.
    if (l.data_start > l.file_length) {
        std::printf("%10lld  torn block at the end of the file: it ends inside the root nodes\n", n(l.file_length));
        return 1;
    }
    return 0;
}

}  // namespace

Command add_dump_command(CLI::App& program) {
    // Shared with the returned callback, since the parser writes into these fields and the
    // callback reads them after this function has returned.
    auto options = std::make_shared<DumpOptions>();
    CLI::App* app = program.add_subcommand("dump", "Show every block of a keyed file in file order");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_flag("--full", options->full, "show all of each record's data");
    return {app, [options] { return run_dump(*options); }};
}

}  // namespace kfutil
