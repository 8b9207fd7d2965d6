// cmd_dump.cpp - `kfutil dump FILE`: the header, the key definition table and
// every block in file order, as the format reader sees them, one a line.
//
// Reads the raw bytes and walks them as the salvage scan does: a block that
// cannot be read is named with the bytes passed over, and the dump goes on
// at the next block whose header and trailer agree with the blocks after it;
// a record whose length field alone is damaged is shown as its trailer
// reads it. Every live record the file holds that the walk did not show
// (found through an index or a chain link inside bytes passed over) is
// named on standard error with the reason. Status 1 when the walk met a
// damaged block or did not show every live record.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "delivery_count.h"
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

std::string describe_record(kfcheck::Bytes bytes, const kfcheck::Layout& l, const kfcheck::Block& b, bool full) {
    std::string rest = describe_status(b.status);
    if (l.prefix_length > 0) rest += "  prev " + std::to_string(b.prev_link) + " next " + std::to_string(b.next_link);
    rest += "  length " + std::to_string(b.data_length) + " spare " + std::to_string(b.spare) + "  ";
    return rest + describe_data(bytes.subspan(static_cast<size_t>(b.data_offset), static_cast<size_t>(b.data_length)),
                                full);
}

// One block the walk took; true when it is damaged (its trailer or its
// length field disagrees with the block).
bool print_block(kfcheck::Bytes bytes, const kfcheck::Layout& l, const kfcheck::Block& b, bool full) {
    std::string trailer;
    if (b.trailer != b.length) trailer = "  (trailer says " + std::to_string(b.trailer) + ")";
    if (b.is_node()) {
        const int slots = kfcheck::slots_per_node(l.keys[static_cast<size_t>(b.key)].type);
        print_line(b.position, "node", b.length,
                   "key " + std::to_string(b.key) + "  " + describe_slots(bytes, b.position, slots) + trailer);
    } else {
        print_line(b.position, "record", b.length, describe_record(bytes, l, b, full) + trailer);
    }
    return !trailer.empty();
}

// A record block whose length field is damaged, as its trailer reads it,
// with what the field says.
void print_length_mended(kfcheck::Bytes bytes, const kfcheck::Layout& l, const kfcheck::Block& b, bool full) {
    const int64_t field = b.position + 1 + l.prefix_length;
    print_line(b.position, "record", b.length,
               describe_record(bytes, l, b, full) + "  (length field says " +
                   std::to_string(kfcheck::read_i16(bytes, field)) + " + " +
                   std::to_string(static_cast<uint16_t>(kfcheck::read_i16(bytes, field + 2))) +
                   "; read as its trailer says)");
}

// A node whose tag is damaged, as the trie that leads to it reads it.
void print_mistagged_node(kfcheck::Bytes bytes, const kfcheck::Layout& l, const kfcheck::Salvage::MistaggedNode& node) {
    const int type = l.keys[static_cast<size_t>(node.key)].type;
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%02X", bytes[static_cast<size_t>(node.position)]);
    print_line(node.position, "node", kfcheck::node_block_length(type),
               "key " + std::to_string(node.key) + "  " +
                   describe_slots(bytes, node.position, kfcheck::slots_per_node(type)) + "  (tag says " + tag +
                   "; read as the trie that leads to it says)");
}

// Bytes the walk could not read: why, and where it went on.
void print_gap(const kfcheck::Gap& gap, int64_t file_length) {
    std::printf("%10lld  %s\n", n(gap.start), gap.what.c_str());
    if (gap.resume < file_length) {
        std::printf("%10lld  the walk goes on here, past %s it cannot read\n", n(gap.resume),
                    count_of(gap.resume - gap.start, "byte").c_str());
    }
}

// Why the walk did not show a live record the scan found another way.
std::string not_shown_reason(const kfcheck::Salvage& s, const kfcheck::FoundRecord& r) {
    std::string route = "a chain link leads to it";
    for (int k = 0; k < s.layout.key_count; ++k) {
        if ((r.indexed_by & (1u << k)) != 0) {
            route = "key " + std::to_string(k) + "'s index leads to it";
            break;
        }
    }
    for (const kfcheck::Gap& gap : s.gaps) {
        if (r.position >= gap.start && r.position < gap.resume)
            return "it lies in bytes " + std::to_string(gap.start) + " to " + std::to_string(gap.resume - 1) +
                   ", which the walk cannot read; " + route;
    }
    return "the walk over the file does not meet its block; " + route;
}

int run_dump(const DumpOptions& options) {
    std::string file;
    if (const int status = readable_keyed_file(options.file, file)) return status;
    std::string error;
    auto contents = kfcheck::read_whole_file(file, error);
    if (!contents) return fail(file, "cannot read", error, status_cant_read);
    // The scan walks the blocks past damage; every record it finds by any
    // route is one the dump should show.
    DeliveryCount count(std::move(*contents));
    const kfcheck::Bytes bytes = count.bytes();
    const kfcheck::Salvage& s = count.salvage();
    const kfcheck::Problems& problems = s.layout_problems;
    if (!s.layout_read) return fail(file, problems.empty() ? "not a keyed file" : problems.front().what, status_cant_read);
    const kfcheck::Layout& l = s.layout;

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
            table += " " + std::to_string(p.length) + "@" + std::to_string(p.start);
        }
    }
    print_line(kfcheck::header_size, "table", l.table_size, table);
    for (const kfcheck::Problem& p : problems) std::printf("%10lld  problem: %s\n", n(p.position), p.what.c_str());

    for (int k = 0; k < l.key_count; ++k) {
        const kfcheck::KeyDefinition& key = l.keys[static_cast<size_t>(k)];
        const int64_t length = kfcheck::node_block_length(key.type);
        if (key.root < 0 || key.root + length > l.file_length) {
            std::printf("%10lld  root of key %d lies outside the file\n", n(key.root), k);
            continue;
        }
        print_line(key.root, "root", length,
                   "key " + std::to_string(k) + "  " + describe_slots(bytes, key.root, kfcheck::slots_per_node(key.type)));
    }
    if (l.data_start > l.file_length) {
        std::printf("%10lld  torn block at the end of the file: it ends inside the root nodes\n", n(l.file_length));
        return 1;
    }

    // The blocks the walk took and the bytes it passed over, in file order.
    bool damaged = !s.gaps.empty() || !s.length_mended.empty() || !s.mistagged_nodes.empty();
    auto gap = s.gaps.begin();
    auto mended = s.length_mended.begin();
    auto mistagged = s.mistagged_nodes.begin();
    for (const int64_t position : s.walk_starts) {
        for (; gap != s.gaps.end() && gap->start < position; ++gap) print_gap(*gap, l.file_length);
        if (mistagged != s.mistagged_nodes.end() && mistagged->position == position) {
            print_mistagged_node(bytes, l, *mistagged++);
        } else if (mended != s.length_mended.end() && mended->position == position) {
            print_length_mended(bytes, l, *mended++, options.full);
        } else {
            damaged = print_block(bytes, l, kfcheck::read_block(bytes, l, position), options.full) || damaged;
        }
        count.delivered(position);
    }
    for (; gap != s.gaps.end(); ++gap) print_gap(*gap, l.file_length);
    // The dump first, then what it could not show, on a terminal as in a pipe.
    std::fflush(stdout);
    const auto reason = [&s](const kfcheck::FoundRecord& r) { return not_shown_reason(s, r); };
    return count.name_missing(file, "shown", reason) > 0 || damaged ? status_problems : status_ok;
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
