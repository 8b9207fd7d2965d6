// check.cpp - the structure checker: every invariant of a keyed file, over
// its raw bytes.
//
// The checks run in the order a reader of the file depends on them: header
// and key definition table, root nodes, the forward walk over all blocks, the
// record blocks themselves, each key's trie from its root, and the
// continuation chains. A check that cannot be made because an earlier one
// failed is skipped, so one fault gives one problem rather than a cascade
// where that can be told. The checker reads nothing outside the bytes and
// holds no state between calls.
#include "check.h"

#include <algorithm>

#include "key_digits.h"
#include "text_escape.h"

namespace kfcheck {

namespace {

constexpr size_t shown_key_bytes = 40;

std::string digits_text(std::span<const uint8_t> digits) {
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(digits[i]);
    }
    return text.empty() ? "(none)" : text;
}

std::string status_text(uint8_t status) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", status);
    return hex;
}

class Checker {
public:
    Checker(Bytes bytes, CheckStats& stats) : bytes_(bytes), stats_(stats) {}

    Problems run() {
        std::optional<Layout> layout = read_layout(bytes_, problems_);
        if (!layout) return std::move(problems_);
        layout_ = std::move(*layout);
        stats_.layout_read = true;
        stats_.layout = layout_;
        stats_.keys.assign(layout_.keys.size(), KeyStats{});

        check_roots();
        if (!walk_blocks()) return std::move(problems_);
        check_record_blocks();
        for (int k = 0; k < layout_.key_count; ++k) {
            if (root_sound_[k]) check_key_index(k);
            stats_.nodes_in_use += stats_.keys[k].nodes;
        }
        if (layout_.prefix_length > 0) check_chains();
        return std::move(problems_);
    }

private:
    void add(int64_t position, std::string what) { problems_.push_back({position, std::move(what)}); }

    std::span<const uint8_t> data_of(const Block& b) const {
        return bytes_.subspan(static_cast<size_t>(b.data_offset), static_cast<size_t>(b.data_length));
    }

    // Index of the block starting exactly at position, or -1.
    int64_t block_index(int64_t position) const {
        auto it = std::lower_bound(starts_.begin(), starts_.end(), position);
        if (it == starts_.end() || *it != position) return -1;
        return it - starts_.begin();
    }

    // Words for a position that is not a block start, telling a position the
    // walk never reached from one it passed over.
    std::string not_a_block(int64_t position) const {
        if (position < layout_.data_start) {
            return std::to_string(position) + ", which lies before the record area (data starts at " +
                   std::to_string(layout_.data_start) + ")";
        }
        if (position >= layout_.file_length) return std::to_string(position) + ", which lies past the end of the file";
        if (past_walk(position)) {
            return std::to_string(position) + ", which lies past the point where the walk over the blocks stopped";
        }
        return std::to_string(position) + ", which is not the start of a block";
    }

    bool past_walk(int64_t position) const { return !walk_complete_ && position >= walk_end_; }

    void check_roots() {
        root_sound_.assign(layout_.keys.size(), false);
        const int64_t table_end = header_size + layout_.table_size;
        for (int k = 0; k < layout_.key_count; ++k) {
            const KeyDefinition& key = layout_.keys[k];
            const int64_t length = node_block_length(key.type);
            const std::string name = "key " + std::to_string(k) + "'s root";
            if (key.root >= table_end && key.root + length > layout_.file_length &&
                layout_.data_start > layout_.file_length) {
                continue;  // the file was cut inside the roots: reported once below
            }
            if (key.root < table_end || key.root + length > layout_.file_length) {
                add(header_size + 6 * k, name + " is recorded at " + std::to_string(key.root) +
                                             ", where no " + std::to_string(length) + "-byte node fits");
                continue;
            }
            ++stats_.node_blocks;
            bool sound = true;
            if (bytes_[key.root] != first_node_tag + k) {
                add(key.root, name + " has tag " + status_text(bytes_[key.root]) + ", not '" +
                                  std::string(1, static_cast<char>(first_node_tag + k)) + "'");
                sound = false;
            }
            const int trailer = read_i16(bytes_, key.root + length - trailer_size);
            if (trailer != length) {
                add(key.root + length - trailer_size,
                    name + "'s trailer says " + std::to_string(trailer) + ", but the node is " +
                        std::to_string(length) + " bytes long");
            }
            if (node_slot(bytes_, key.root, 0) != 0) {
                add(slot_position(key.root, 0), name + " has parent link " +
                                                    std::to_string(node_slot(bytes_, key.root, 0)) +
                                                    " in slot 0; a root has none (0)");
            }
            root_sound_[k] = sound;
        }
        if (layout_.data_start > layout_.file_length) {
            add(layout_.file_length, "torn block at the end of the file: the file ends at " +
                                         std::to_string(layout_.file_length) + ", inside the root nodes (data starts at " +
                                         std::to_string(layout_.data_start) + ")");
        }
    }

    // The forward walk: from data_start, each block's length taken from its
    // tag or its length field, must meet every block once and end exactly at
    // the end of the file. A trailer equal to its block's length is what lets
    // the backward walk retrace the same blocks.
    bool walk_blocks() {
        if (layout_.data_start > layout_.file_length) return false;
        if (layout_.data_start < header_size + layout_.table_size) {
            add(header_size + 6 * (layout_.key_count - 1),
                "the last root's position makes the record area start at " + std::to_string(layout_.data_start) +
                    ", inside the header or the key table; the blocks cannot be walked");
            return false;
        }
        int64_t position = layout_.data_start;
        walk_complete_ = true;
        while (position < layout_.file_length) {
            Block block = read_block(bytes_, layout_, position);
            if (block.fault != BlockFault::none) {
                add(position, block.fault_text);
                walk_complete_ = false;
                break;
            }
            if (block.trailer != block.length) {
                add(position + block.length - trailer_size,
                    std::string(block.is_node() ? "node" : "record") + " block at " + std::to_string(position) +
                        " has trailer " + std::to_string(block.trailer) + ", but the block is " +
                        std::to_string(block.length) + " bytes long");
            }
            starts_.push_back(position);
            position += block.length;
            blocks_.push_back(std::move(block));
        }
        walk_end_ = position;
        stats_.blocks = static_cast<int64_t>(blocks_.size());
        return true;
    }

    void check_record_blocks() {
        for (const Block& b : blocks_) {
            if (b.is_node()) {
                ++stats_.node_blocks;
                continue;
            }
            ++stats_.record_blocks;
            if (b.deleted()) {
                ++stats_.deleted_records;
            } else {
                ++stats_.live_records;
                if (b.unkeyed()) ++stats_.unkeyed_records;
                if (b.status & status_locked) ++stats_.locked_records;
            }
            if (b.status & ~status_known_bits) {
                add(b.position, "record status byte is " + status_text(b.status) +
                                    "; only bits 0x01 (locked), 0x02 (unkeyed) and 0x80 (deleted) are used");
            }
            // A keyed record shorter than its key parts reach is stored at
            // least min_short_length bytes long and ending in a zero byte, so
            // that assembling its keys never runs past its data.
            if (!b.unkeyed() && b.data_length < layout_.min_record_length) {
                if (b.data_length < layout_.min_short_length) {
                    add(b.position, "keyed record of " + std::to_string(b.data_length) +
                                        " data bytes is shorter than " + std::to_string(layout_.min_short_length) +
                                        ", the least a short keyed record keeps so that every key part starts inside it");
                } else if (data_of(b).back() != 0) {
                    add(b.position, "keyed record of " + std::to_string(b.data_length) +
                                        " data bytes is shorter than its keys reach (" +
                                        std::to_string(layout_.min_record_length) +
                                        ") but does not end in a zero byte");
                }
            }
        }
    }

    struct Frame {
        int64_t node;
        int64_t parent;
        int depth;
        uint8_t digit;  // the parent's slot that leads here
    };

    // Walks key k's trie from its root, checking each node and each entry,
    // then that every live keyed record was met exactly once.
    void check_key_index(int k) {
        const KeyDefinition& key = layout_.keys[k];
        const int slots = slots_per_node(key.type);
        const int key_length = key.key_length();
        const std::string key_name = "key " + std::to_string(k);
        KeyStats& ks = stats_.keys[k];
        std::vector<uint8_t> entered(blocks_.size(), 0);  // times each block was met as an entry
        std::vector<bool> node_met(blocks_.size(), false);
        std::vector<uint8_t> path;  // digits leading from the root to the node in hand
        std::vector<Frame> stack{{key.root, 0, 0, 0}};
        unverifiable_ = false;

        while (!stack.empty()) {
            const Frame f = stack.back();
            stack.pop_back();
            // Frames are handled depth first, so the digits above this node's
            // depth were set by its own ancestors.
            if (f.depth > 0) {
                path.resize(static_cast<size_t>(f.depth - 1));
                path.push_back(f.digit);
            }
            ++ks.nodes;
            ks.max_depth = std::max(ks.max_depth, f.depth);
            const std::string node_name = key_name + "'s node at " + std::to_string(f.node);

            if (f.depth > 0 && node_slot(bytes_, f.node, 0) != -f.parent) {
                add(slot_position(f.node, 0), node_name + " has parent link " +
                                                  std::to_string(node_slot(bytes_, f.node, 0)) +
                                                  " in slot 0, but its parent is the node at " +
                                                  std::to_string(f.parent) + " (link " + std::to_string(-f.parent) +
                                                  ")");
            }

            int entries = 0;
            int children = 0;
            for (int d = 1; d < slots; ++d) {
                const int32_t v = node_slot(bytes_, f.node, d);
                if (v == 0) continue;
                ++entries;
                const int64_t at = slot_position(f.node, d);
                const std::string slot_name = "slot " + std::to_string(d) + " of " + node_name;
                if (v < 0) {
                    ++children;
                    check_child(k, f, d, -int64_t{v}, at, slot_name, key_length, node_met, stack);
                } else {
                    check_entry(k, f, d, v, at, slot_name, path, entered);
                }
            }
            if (f.depth > 0 && entries < 2 && !(entries == 1 && children == 1)) {
                add(f.node, node_name + (entries == 0 ? " is empty"
                                                      : " holds a single record, which belongs in its parent's slot") +
                                "; a node below the root holds two entries or more, or exactly one child node");
            }
        }

        // Where part of the trie lies past a walk that stopped early, the
        // records indexed there cannot be told from the missing ones.
        if (unverifiable_) return;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const Block& b = blocks_[i];
            if (b.is_node() || b.deleted() || b.unkeyed() || entered[i] > 0) continue;
            const std::vector<uint8_t> assembled = assemble_key(key, data_of(b));
            add(b.position, "live keyed record with key '" +
                                escaped_text(without_trailing_zeros(assembled), shown_key_bytes) +
                                "' is missing from " + key_name + "'s index");
        }
    }

    void check_child(int k, const Frame& f, int d, int64_t child, int64_t at, const std::string& slot_name,
                     int key_length, std::vector<bool>& node_met, std::vector<Frame>& stack) {
        if (child <= f.node) {
            add(at, slot_name + " leads to a node at " + std::to_string(child) +
                        ", which does not lie after its parent");
            return;
        }
        const int64_t i = block_index(child);
        if (i < 0 && past_walk(child)) unverifiable_ = true;
        if (i < 0) {
            add(at, slot_name + " leads to " + not_a_block(child));
            return;
        }
        const Block& b = blocks_[static_cast<size_t>(i)];
        if (!b.is_node()) {
            add(at, slot_name + " leads to " + std::to_string(child) + ", which is a record block, not a node");
            return;
        }
        if (b.key != k) {
            add(at, slot_name + " leads to " + std::to_string(child) + ", a node of key " + std::to_string(b.key));
            return;
        }
        if (node_met[static_cast<size_t>(i)]) {
            add(at, slot_name + " leads to the node at " + std::to_string(child) +
                        ", which another slot already leads to");
            return;
        }
        node_met[static_cast<size_t>(i)] = true;
        // A node at depth i holds the digits of key byte i, so none can lie
        // deeper than the key is long.
        if (f.depth + 1 >= key_length) {
            add(child, "key " + std::to_string(k) + "'s node at " + std::to_string(child) + " lies at depth " +
                           std::to_string(f.depth + 1) + ", but a key of " + std::to_string(key_length) +
                           " bytes has no byte to place there");
            return;
        }
        stack.push_back({child, f.node, f.depth + 1, static_cast<uint8_t>(d)});
    }

    void check_entry(int k, const Frame& f, int d, int32_t v, int64_t at, const std::string& slot_name,
                     const std::vector<uint8_t>& path, std::vector<uint8_t>& entered) {
        const int64_t i = block_index(v);
        if (i < 0 && past_walk(v)) unverifiable_ = true;
        if (i < 0) {
            add(at, slot_name + " points at " + not_a_block(v));
            return;
        }
        const Block& b = blocks_[static_cast<size_t>(i)];
        if (b.is_node()) {
            add(at, slot_name + " points at " + std::to_string(v) + ", which is a node block, not a record");
            return;
        }
        ++stats_.keys[k].entries;
        if (entered[static_cast<size_t>(i)] < 255) ++entered[static_cast<size_t>(i)];
        if (entered[static_cast<size_t>(i)] == 2) {
            add(at, slot_name + " points at the record at " + std::to_string(v) +
                        ", which another slot of the same key already holds");
        }
        if (b.deleted()) {
            add(at, slot_name + " points at the deleted record at " + std::to_string(v));
        } else if (b.unkeyed()) {
            add(at, slot_name + " points at the unkeyed record at " + std::to_string(v));
        }
        // The record must have the digits of the path that leads to it, and
        // the slot's own digit after them.
        const KeyDefinition& key = layout_.keys[k];
        const std::vector<uint8_t> assembled = assemble_key(key, data_of(b));
        const std::vector<uint8_t> digits = key_digits(key.type, assembled);
        std::vector<uint8_t> expected = path;
        expected.resize(static_cast<size_t>(f.depth));
        expected.push_back(static_cast<uint8_t>(d));
        if (!std::equal(expected.begin(), expected.end(), digits.begin())) {
            add(at, slot_name + " holds the record at " + std::to_string(v) + " under digits " +
                        digits_text(expected) + ", but its key '" + escaped_text(without_trailing_zeros(assembled), shown_key_bytes) +
                        "' begins with digits " +
                        digits_text(std::span(digits).first(expected.size())));
        }
    }

    // Links of live records must agree in both directions, and every live
    // continuation must be reachable from a chain head. Deleted records keep
    // the links they had when they were unlinked, so only their targets are
    // checked.
    void check_chains() {
        auto link_target = [&](const Block& b, int32_t link, int offset, const char* name) -> int64_t {
            if (link == 0) return -1;
            const int64_t i = block_index(link);
            if (i < 0 || blocks_[static_cast<size_t>(i)].is_node()) {
                add(b.position + offset, std::string(name) + " of the record at " + std::to_string(b.position) +
                                             " is " + (i < 0 ? not_a_block(link)
                                                            : std::to_string(link) + ", which is a node block"));
                return -1;
            }
            return i;
        };
        std::vector<int64_t> next(blocks_.size(), -1);
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const Block& b = blocks_[i];
            if (b.is_node()) continue;
            const int64_t p = link_target(b, b.prev_link, 1, "prev_link");
            const int64_t n = link_target(b, b.next_link, 5, "next_link");
            next[i] = n;
            if (b.deleted()) continue;
            if (b.prev_link != 0 && !b.unkeyed()) {
                add(b.position, "continuation record at " + std::to_string(b.position) +
                                    " is keyed (status " + status_text(b.status) + "); continuations are unkeyed");
            }
            if (p >= 0 && blocks_[static_cast<size_t>(p)].next_link != b.position) {
                add(b.position + 1, "record at " + std::to_string(b.position) + " links back to " +
                                        std::to_string(b.prev_link) + ", but that record links forward to " +
                                        std::to_string(blocks_[static_cast<size_t>(p)].next_link));
            }
            if (n >= 0 && blocks_[static_cast<size_t>(n)].prev_link != b.position) {
                add(b.position + 5, "record at " + std::to_string(b.position) + " links forward to " +
                                        std::to_string(b.next_link) + ", but that record links back to " +
                                        std::to_string(blocks_[static_cast<size_t>(n)].prev_link));
            }
            if (b.prev_link == 0 && b.next_link != 0) ++stats_.chains;
        }

        // Follow every chain from its head; a walk that comes back to a
        // record it already met runs in a circle.
        std::vector<int64_t> walked_from(blocks_.size(), -1);
        for (size_t h = 0; h < blocks_.size(); ++h) {
            const Block& head = blocks_[h];
            if (head.is_node() || head.prev_link != 0) continue;
            walked_from[h] = static_cast<int64_t>(h);
            for (int64_t i = next[h]; i >= 0; i = next[static_cast<size_t>(i)]) {
                const int64_t from = walked_from[static_cast<size_t>(i)];
                if (from >= 0 && from != static_cast<int64_t>(h)) break;  // joins a chain already walked
                if (from == static_cast<int64_t>(h)) {
                    add(blocks_[static_cast<size_t>(i)].position,
                        "the chain from the head at " + std::to_string(head.position) + " comes back to the record at " +
                            std::to_string(blocks_[static_cast<size_t>(i)].position) + " and runs in a circle");
                    break;
                }
                walked_from[static_cast<size_t>(i)] = static_cast<int64_t>(h);
            }
        }
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const Block& b = blocks_[i];
            if (b.is_node() || b.deleted() || b.prev_link == 0 || walked_from[i] >= 0) continue;
            add(b.position, "continuation record at " + std::to_string(b.position) +
                                " cannot be reached from any chain head");
        }
    }

    Bytes bytes_;
    CheckStats& stats_;
    Problems problems_;
    Layout layout_;
    std::vector<bool> root_sound_;
    std::vector<Block> blocks_;     // in file order
    std::vector<int64_t> starts_;   // their positions, ascending
    int64_t walk_end_ = 0;
    bool walk_complete_ = false;
    bool unverifiable_ = false;  // the key in hand has entries past where the walk stopped
};

}  // namespace

std::vector<Problem> check_bytes(Bytes bytes, CheckStats* stats) {
    CheckStats local;
    CheckStats& s = stats != nullptr ? *stats : local;
    s = CheckStats{};
    s.layout.file_length = static_cast<int64_t>(bytes.size());
    return Checker(bytes, s).run();
}

std::vector<Problem> check_file(const std::string& path, CheckStats* stats) {
    std::string error;
    std::optional<std::vector<uint8_t>> bytes = read_whole_file(path, error);
    if (!bytes) {
        if (stats != nullptr) *stats = CheckStats{};
        return {{-1, "cannot read the file: " + error}};
    }
    return check_bytes(*bytes, stats);
}

}  // namespace kfcheck
