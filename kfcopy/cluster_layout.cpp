// cluster_layout.cpp - the new order of a keyed file's blocks, their new
// positions, and the copy with every position field mapped (see
// cluster_layout.h; the format is docs/file-format.md).
//
// The file is checked first, so the walks below may trust what they read:
// every slot and link names a whole block, no trie or chain runs in a
// circle. They still guard against meeting a block twice, since a block
// placed twice would make a file no reader could walk.
#include "cluster_layout.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "check.h"

namespace kfcopy {

namespace {

using kfcheck::Block;
using kfcheck::Bytes;
using kfcheck::Layout;

constexpr int parent_slot = 0;

// What the placement needs of a block: a few words, since a large file
// has millions of them.
struct Stored {
    int64_t position;
    int32_t length;
    int32_t prev_link;
    int32_t next_link;
    int8_t key;  // a node's key, -1 for a record
    uint8_t status;

    explicit Stored(const Block& b)
        : position(b.position), length(static_cast<int32_t>(b.length)), prev_link(b.prev_link),
          next_link(b.next_link), key(static_cast<int8_t>(b.is_node() ? b.key : -1)), status(b.status) {}
    bool is_node() const { return key >= 0; }
    bool deleted() const { return !is_node() && (status & kfcheck::status_deleted) != 0; }
};

// The blocks behind the roots in file order, and the new order chosen for them.
class Placement {
public:
    Placement(Bytes bytes, const Layout& layout) : bytes_(bytes), layout_(layout) {
        for (int64_t at = layout.data_start; at < layout.file_length;) {
            blocks_.emplace_back(kfcheck::read_block(bytes, layout, at));
            at += blocks_.back().length;
        }
        placed_.assign(blocks_.size(), false);
    }

    // The index of the block at position, or -1 when none starts there.
    int64_t index_of(int64_t position) const {
        const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), position,
                                         [](const Stored& b, int64_t p) { return b.position < p; });
        return it != blocks_.end() && it->position == position ? it - blocks_.begin() : -1;
    }

    // Every node of key k below its root, breadth-first, slots in digit order.
    void place_nodes(int k) {
        std::deque<int64_t> waiting{layout_.keys[k].root};
        const int slots = kfcheck::slots_per_node(layout_.keys[k].type);
        while (!waiting.empty()) {
            const int64_t node = waiting.front();
            waiting.pop_front();
            for (int s = 1; s < slots; ++s) {
                const int32_t v = kfcheck::node_slot(bytes_, node, s);
                if (v < 0 && place(-int64_t{v})) {
                    ++nodes_;
                    waiting.push_back(-int64_t{v});
                }
            }
        }
    }

    // The records of key k's trie in key order (slots in digit order, depth
    // first), each followed by the rest of its chain.
    void place_records_in_order_of(int k) {
        const int slots = kfcheck::slots_per_node(layout_.keys[k].type);
        std::vector<std::pair<int64_t, int>> path{{layout_.keys[k].root, 1}};
        while (!path.empty()) {
            auto& [node, slot] = path.back();
            if (slot >= slots) {
                path.pop_back();
                continue;
            }
            const int32_t v = kfcheck::node_slot(bytes_, node, slot++);
            if (v < 0) {
                path.emplace_back(-int64_t{v}, 1);
            } else if (v > 0) {
                records_ += place_chain(v);
            }
        }
    }

    // What is left, in file order: chain heads with their chains, then
    // every record still unplaced (deleted ones, unkeyed ones). Nodes left
    // now are reached from no root.
    void place_the_rest() {
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const Stored& b = blocks_[i];
            if (placed_[i] || b.is_node() || b.deleted() || b.prev_link != 0) continue;
            place_chain(b.position);
        }
        for (size_t i = 0; i < blocks_.size(); ++i) {
            if (placed_[i]) continue;
            if (blocks_[i].is_node()) {
                ++dropped_;
            } else {
                placed_[i] = true;
                order_.push_back(i);
            }
        }
    }

    // The new file: the bytes before data_start as they were, then the
    // blocks in their new order with every position mapped.
    ClusteredBytes write() const {
        ClusteredBytes out;
        std::vector<int64_t> moved_to(blocks_.size(), -1);
        int64_t at = layout_.data_start;
        for (size_t i : order_) {
            moved_to[i] = at;
            at += blocks_[i].length;
        }
        auto map = [&](int64_t position, int64_t named_at, int64_t& mapped) {
            if (position < layout_.data_start) {
                for (const kfcheck::KeyDefinition& key : layout_.keys)
                    if (key.root == position) return mapped = position, true;
            } else if (const int64_t i = index_of(position); i >= 0 && moved_to[i] >= 0) {
                return mapped = moved_to[i], true;
            }
            out.error = "the position " + std::to_string(position) + " named at " + std::to_string(named_at) +
                        " is no block that is kept";
            return false;
        };

        out.bytes.reserve(static_cast<size_t>(at));
        out.bytes.assign(bytes_.begin(), bytes_.begin() + layout_.data_start);
        for (size_t i : order_) {
            const Stored& b = blocks_[i];
            out.bytes.insert(out.bytes.end(), bytes_.begin() + b.position, bytes_.begin() + b.position + b.length);
        }
        // The roots, then every block at its new place.
        std::vector<std::pair<int64_t, const Stored*>> rewrites;
        std::vector<Stored> roots;
        for (const kfcheck::KeyDefinition& key : layout_.keys)
            roots.emplace_back(kfcheck::read_block(bytes_, layout_, key.root));
        for (const Stored& r : roots) rewrites.emplace_back(r.position, &r);
        for (size_t i : order_) rewrites.emplace_back(moved_to[i], &blocks_[i]);

        for (const auto& rewritten : rewrites) {
            const int64_t new_position = rewritten.first;
            const Stored* b = rewritten.second;
            auto rewrite = [&](int64_t offset, bool negated) {
                const int64_t field = new_position + offset;
                const int32_t v = kfcheck::read_i32(bytes_, b->position + offset);
                if (v == 0) return true;
                int64_t mapped = 0;
                if (!map(negated ? -int64_t{v} : v, b->position + offset, mapped)) return false;
                put32(out.bytes.data() + field, static_cast<int32_t>(negated ? -mapped : mapped));
                return true;
            };
            if (b->is_node()) {
                const int slots = kfcheck::slots_per_node(layout_.keys[b->key].type);
                for (int s = 0; s < slots; ++s) {
                    const int64_t offset = kfcheck::slot_position(0, s);
                    const bool node_value = s == parent_slot || kfcheck::read_i32(bytes_, b->position + offset) < 0;
                    if (!rewrite(offset, node_value)) return out;
                }
            } else if (layout_.prefix_length > 0) {
                if (!rewrite(prev_link_offset, false) || !rewrite(next_link_offset, false)) return out;
            }
        }
        out.ok = true;
        out.nodes = nodes_;
        out.records = records_;
        out.dropped = dropped_;
        return out;
    }

private:
    static constexpr int64_t prev_link_offset = 1;
    static constexpr int64_t next_link_offset = 5;

    static void put32(uint8_t* p, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    }

    // Puts the block at position next, unless it is placed already.
    bool place(int64_t position) {
        const int64_t i = index_of(position);
        if (i < 0 || placed_[i]) return false;
        placed_[i] = true;
        order_.push_back(static_cast<size_t>(i));
        return true;
    }

    // The record at position and the continuations its next links lead to;
    // the number placed.
    int64_t place_chain(int64_t position) {
        int64_t count = 0;
        for (int64_t at = position; at != 0 && place(at); ++count) {
            at = blocks_[index_of(at)].next_link;
        }
        return count;
    }

    Bytes bytes_;
    const Layout& layout_;
    std::vector<Stored> blocks_;
    std::vector<bool> placed_;
    std::vector<size_t> order_;
    int64_t nodes_ = 0, records_ = 0, dropped_ = 0;
};

}  // namespace

ClusteredBytes cluster_layout(Bytes bytes, int key) {
    ClusteredBytes out;
    kfcheck::CheckStats stats;
    const std::vector<kfcheck::Problem> problems = kfcheck::check_bytes(bytes, &stats);
    if (!problems.empty()) {
        out.error = "the file is not sound (at " + std::to_string(problems.front().position) + ": " +
                    problems.front().what + "); kfutil check names every fault";
        return out;
    }
    const Layout& layout = stats.layout;
    if (key < 0 || key >= layout.key_count) {
        out.error = "there is no key " + std::to_string(key) + ": the file's keys are 0 to " +
                    std::to_string(layout.key_count - 1);
        return out;
    }
    Placement placement(bytes, layout);
    for (int k = 0; k < layout.key_count; ++k) placement.place_nodes(k);
    placement.place_records_in_order_of(key);
    placement.place_the_rest();
    ClusteredBytes laid_out = placement.write();
    // A fault of this code must never reach a caller's file: the new bytes
    // are checked as the old ones were.
    if (laid_out.ok) {
        const std::vector<kfcheck::Problem> faults = kfcheck::check_bytes(laid_out.bytes);
        if (!faults.empty()) {
            laid_out.ok = false;
            laid_out.error = "the file laid out anew would not be sound (at " +
                             std::to_string(faults.front().position) + ": " + faults.front().what + ")";
        }
    }
    return laid_out;
}

}  // namespace kfcopy
