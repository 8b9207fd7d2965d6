// salvage_scan.cpp - the storage walk that resynchronises past damage, the
// walks of every trie, and the chains followed both ways, over raw bytes.
//
// Nothing here trusts one field alone where the format repeats it: a block
// is taken when its header and trailer agree, or, where one of them is
// damaged, when the blocks after it agree with the other; a trie's child is
// taken when its trailer and either its tag or its parent link say it is a
// node of that key; a chain link is taken when either end of it names the
// other.
#include "salvage_scan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kfcheck {

namespace {

// Blocks that must follow a candidate, each whole and plausible, before the
// walk resumes there when the run does not lead on to a block the backward
// walk met or to the end of the file. A record's data taken for three
// agreeing blocks in a row by chance would need three 16-bit trailers to
// match their lengths.
constexpr int32_t confirming_blocks = 3;

std::string n(int64_t v) { return std::to_string(v); }

class Scanner {
public:
    explicit Scanner(Bytes bytes) : bytes_(bytes) {}

    Salvage run() {
        std::optional<Layout> layout = read_layout(bytes_, s_.layout_problems);
        if (!layout) return std::move(s_);
        s_.layout_read = true;
        s_.layout = *layout;
        l_ = &s_.layout;
        length_ = l_->file_length;
        s_.index_entries.assign(l_->keys.size(), 0);
        if (l_->data_start > length_) {
            s_.gaps.push_back({length_, length_,
                               "the file ends at " + n(length_) + ", inside the root nodes (data starts at " +
                                   n(l_->data_start) + ")"});
            s_.plain_walk_stop = length_;
        } else {
            walk_backward();
            walk_forward();
        }
        for (int k = 0; k < l_->key_count; ++k) walk_index(k);
        drop_nodes_read_as_records();
        if (l_->prefix_length > 0) read_chain_targets();
        std::sort(s_.records.begin(), s_.records.end(),
                  [](const FoundRecord& a, const FoundRecord& b) { return a.position < b.position; });
        for (size_t i = 0; i < s_.records.size(); ++i) found_[s_.records[i].position] = i;
        build_entries();
        for (const FoundRecord& r : s_.records) s_.walk_live += r.by_walk ? 1 : 0;
        return std::move(s_);
    }

private:
    bool inside(int64_t p) const { return p >= l_->data_start && p < length_; }
    Block block_at(int64_t p) const { return read_block(bytes_, *l_, p); }
    static bool whole(const Block& b) { return b.fault == BlockFault::none && b.trailer == b.length; }
    static bool plausible(const Block& b) {
        return whole(b) && (b.is_node() || (b.status & ~status_known_bits) == 0);
    }

    // From the end of the file back, each trailer giving the block before
    // it, as long as that block's own length agrees.
    void walk_backward() {
        boundary_.assign(static_cast<size_t>(length_) + 1, false);
        boundary_[static_cast<size_t>(length_)] = true;
        int64_t pos = length_;
        while (pos - trailer_size >= l_->data_start) {
            const int64_t t = read_i16(bytes_, pos - trailer_size);
            if (t < record_overhead + 1 || pos - t < l_->data_start) break;
            const Block b = block_at(pos - t);
            if (!whole(b) || b.length != t) break;
            pos -= t;
            boundary_[static_cast<size_t>(pos)] = true;
        }
    }

    struct Run {
        int32_t blocks = 0;   // plausible blocks from here on
        bool leads_on = false;  // they reach the end or a block the backward walk met
    };

    Run run_from(int64_t q) {
        std::vector<int64_t> path;
        Run run;
        int64_t p = q;
        for (;;) {
            if (p == length_ || (p < length_ && boundary_[static_cast<size_t>(p)])) {
                run.leads_on = true;
                break;
            }
            if (auto it = runs_.find(p); it != runs_.end()) {
                run = it->second;
                break;
            }
            if (!inside(p)) break;
            const Block b = block_at(p);
            if (!plausible(b)) break;
            path.push_back(p);
            p += b.length;
        }
        // Memoised back along the path, so that a long damaged stretch is
        // scanned in time proportional to its length.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            ++run.blocks;
            runs_[*it] = run;
        }
        return run;
    }

    bool resumes_at(int64_t q) {
        if (q == length_ || boundary_[static_cast<size_t>(q)]) return true;
        const Run run = run_from(q);
        return run.blocks > 0 && (run.leads_on || run.blocks >= confirming_blocks);
    }

    void stop_plain(int64_t pos) {
        if (plain_) s_.plain_walk_stop = pos;
        plain_ = false;
    }

    void walk_forward() {
        int64_t pos = l_->data_start;
        plain_ = true;
        while (pos < length_) {
            const Block b = block_at(pos);
            if (whole(b)) {
                take(b, plain_);
                pos += b.length;
                continue;
            }
            if (b.fault == BlockFault::none && resumes_at(pos + b.length)) {
                s_.mended.push_back({pos + b.length - trailer_size,
                                     std::string(b.is_node() ? "node" : "record") + " block at " + n(pos) +
                                         " has trailer " + n(b.trailer) + ", but its " +
                                         (b.is_node() ? "tag" : "length field") + " makes it " + n(b.length) +
                                         " bytes long, and the blocks after it agree: read as " + n(b.length)});
                stop_plain(pos);
                if (take(b, false)) s_.records.back().trailer_mended = true;
                pos += b.length;
                continue;
            }
            stop_plain(pos);
            const std::string what =
                b.fault != BlockFault::none
                    ? b.fault_text
                    : std::string(b.is_node() ? "node" : "record") + " block has trailer " + n(b.trailer) +
                          ", but is " + n(b.length) + " bytes long, and no block follows it";
            int64_t q = pos + 1;
            while (q < length_ && !resumes_at(q)) ++q;
            if (!mend_length(pos, q)) s_.gaps.push_back({pos, q, what});
            pos = q;
        }
    }

    // A record block whose length field alone is damaged: the next block
    // the walk could read starts right behind its trailer, and that trailer
    // says how long the block is. The spare is taken as stored when it
    // leaves at least one data byte, else the data length as stored.
    bool mend_length(int64_t pos, int64_t next) {
        const int64_t total = next - pos;
        const int64_t head = 1 + l_->prefix_length + length_field_size;
        const uint8_t status = bytes_[static_cast<size_t>(pos)];
        if (is_node_byte(status) || (status & ~status_known_bits) != 0 || total < head + 1 + trailer_size ||
            total > max_block_length || read_i16(bytes_, next - trailer_size) != total)
            return false;
        const int64_t room = total - head - trailer_size;  // data and spare
        const int64_t field = pos + 1 + l_->prefix_length;
        const int64_t stored_length = read_i16(bytes_, field);
        const int64_t stored_spare = static_cast<uint16_t>(read_i16(bytes_, field + 2));
        int64_t data_length = room - stored_spare;
        if (data_length < 1) data_length = stored_length >= 1 && stored_length <= room ? stored_length : room;
        Block b;
        b.position = pos;
        b.kind = BlockKind::record;
        b.length = total;
        b.status = status;
        if (l_->prefix_length > 0) {
            b.prev_link = read_i32(bytes_, pos + 1);
            b.next_link = read_i32(bytes_, pos + 5);
        }
        b.data_length = static_cast<int>(data_length);
        b.data_offset = field + length_field_size;
        s_.mended.push_back({field, "record block at " + n(pos) + " has length field " + n(stored_length) + " + " +
                                        n(stored_spare) + ", but its trailer and the block after it make it " +
                                        n(total) + " bytes long: read as " + n(data_length) + " data bytes"});
        b.spare = static_cast<int>(room - data_length);
        s_.length_mended.push_back(b);
        if (take(b, false)) s_.records.back().length_mended = true;
        return true;
    }

    bool is_node_byte(uint8_t byte) const { return byte >= first_node_tag && byte < first_node_tag + max_keys; }

    // A live record block met by the walk; true when it was taken.
    bool take(const Block& b, bool plain) {
        s_.walk_starts.push_back(b.position);
        if (b.is_node() || b.deleted()) return false;
        FoundRecord r = record_of(b);
        r.by_walk = true;
        r.by_plain_walk = plain;
        found_[r.position] = s_.records.size();
        s_.records.push_back(r);
        return true;
    }

    static FoundRecord record_of(const Block& b) {
        FoundRecord r;
        r.position = b.position;
        r.status = b.status;
        r.prev_link = b.prev_link;
        r.next_link = b.next_link;
        r.data_offset = b.data_offset;
        r.data_length = b.data_length;
        return r;
    }

    FoundRecord* found(int64_t position) {
        auto it = found_.find(position);
        return it == found_.end() ? nullptr : &s_.records[it->second];
    }

    // A node of key k at c, reached from the node at parent: its trailer
    // must agree, and its tag or its parent link.
    bool is_child_node(int k, int64_t c, int64_t parent) const {
        const int64_t length = node_block_length(l_->keys[static_cast<size_t>(k)].type);
        if (c + length > length_ || read_i16(bytes_, c + length - trailer_size) != length) return false;
        return bytes_[static_cast<size_t>(c)] == first_node_tag + k || node_slot(bytes_, c, 0) == -parent;
    }

    void walk_index(int k) {
        const KeyDefinition& key = l_->keys[static_cast<size_t>(k)];
        const int64_t length = node_block_length(key.type);
        const int slots = slots_per_node(key.type);
        const std::string key_name = "key " + std::to_string(k);
        if (key.root + length > length_) {
            s_.unreadable.push_back({key.root, key_name + "'s root lies past the end of the file"});
            return;
        }
        std::unordered_set<int64_t> visited{key.root};
        std::vector<int64_t> stack{key.root};
        while (!stack.empty()) {
            const int64_t node = stack.back();
            stack.pop_back();
            for (int d = 1; d < slots; ++d) {
                const int32_t v = node_slot(bytes_, node, d);
                if (v == 0) continue;
                const std::string slot_name = "slot " + std::to_string(d) + " of " + key_name + "'s node at " + n(node);
                if (v < 0) {
                    const int64_t c = -int64_t{v};
                    if (c <= node || !inside(c) || visited.count(c) != 0 || !is_child_node(k, c, node)) {
                        s_.unreadable.push_back({slot_position(node, d), slot_name + " leads to " + n(c) +
                                                                             ", where no node of " + key_name +
                                                                             " can be read"});
                        continue;
                    }
                    visited.insert(c);
                    nodes_.emplace(c, k);
                    stack.push_back(c);
                    continue;
                }
                reach_from_index(k, v, slot_position(node, d), slot_name);
            }
        }
    }

    // A node whose tag is damaged reads as a record to the storage walk
    // (its length field is then a piece of its parent link, and its
    // trailer the node's length); a trie that leads to it as a node, its
    // parent link naming the node above, says what it is.
    void drop_nodes_read_as_records() {
        if (nodes_.empty()) return;
        const auto is_node = [this](const FoundRecord& r) { return nodes_.count(r.position) != 0; };
        for (const FoundRecord& r : s_.records) {
            if (!is_node(r)) continue;
            const int key = nodes_.at(r.position);
            s_.mended.push_back({r.position, "block at " + n(r.position) + " reads as a record, but key " +
                                                 std::to_string(key) + "'s trie leads to it as a node: taken as a node"});
            s_.mistagged_nodes.push_back({r.position, key});
        }
        std::sort(s_.mistagged_nodes.begin(), s_.mistagged_nodes.end(),
                  [](const Salvage::MistaggedNode& a, const Salvage::MistaggedNode& b) { return a.position < b.position; });
        s_.records.erase(std::remove_if(s_.records.begin(), s_.records.end(), is_node), s_.records.end());
        std::erase_if(s_.length_mended, [this](const Block& b) { return nodes_.count(b.position) != 0; });
        found_.clear();
        for (size_t i = 0; i < s_.records.size(); ++i) found_[s_.records[i].position] = i;
    }

    void reach_from_index(int k, int64_t r, int64_t at, const std::string& slot_name) {
        if (FoundRecord* f = found(r)) {
            if ((f->indexed_by & (1u << k)) == 0) ++s_.index_entries[static_cast<size_t>(k)];
            f->indexed_by |= 1u << k;
            return;
        }
        if (!inside(r)) {
            s_.unreadable.push_back({at, slot_name + " leads to " + n(r) + ", outside the record area"});
            return;
        }
        const Block b = block_at(r);
        if (b.is_node() || !plausible(b)) {
            s_.unreadable.push_back(
                {at, slot_name + " leads to a record at " + n(r) + " that cannot be read: " +
                         (b.fault != BlockFault::none ? b.fault_text
                          : b.is_node()               ? "a node lies there"
                                                      : "its header and trailer disagree")});
            return;
        }
        FoundRecord rec = record_of(b);
        if (b.deleted()) {
            // The trie still holds it, under this key at least: the index
            // says live where one status byte says deleted.
            rec.status = static_cast<uint8_t>(rec.status & ~status_deleted);
            rec.marked_deleted = true;
            s_.mended.push_back({r, "record at " + n(r) + " is marked deleted, but key " + std::to_string(k) +
                                        "'s index still leads to it: recovered as live"});
        }
        rec.indexed_by = 1u << k;
        ++s_.index_entries[static_cast<size_t>(k)];
        found_[r] = s_.records.size();
        s_.records.push_back(rec);
    }

    // Chain members the walk passed over: read where the links of the
    // records found lead.
    void read_chain_targets() {
        std::vector<int64_t> work;
        for (const FoundRecord& r : s_.records) {
            if (r.next_link != 0) work.push_back(r.next_link);
            if (r.prev_link != 0) work.push_back(r.prev_link);
        }
        while (!work.empty()) {
            const int64_t p = work.back();
            work.pop_back();
            if (found(p) != nullptr || !inside(p)) continue;
            const Block b = block_at(p);
            if (b.is_node() || !plausible(b) || b.deleted() || !b.unkeyed()) continue;
            FoundRecord rec = record_of(b);
            rec.by_chain = true;
            found_[p] = s_.records.size();
            s_.records.push_back(rec);
            if (rec.next_link != 0) work.push_back(rec.next_link);
            if (rec.prev_link != 0) work.push_back(rec.prev_link);
        }
    }

    // The record that follows record i in its chain: the one its next link
    // names when that one names it back; else the one unkeyed record whose
    // prev link names it.
    int64_t successor(size_t i, const std::unordered_map<int64_t, std::vector<size_t>>& by_prev, bool& by_prev_only) {
        const FoundRecord& r = s_.records[i];
        by_prev_only = false;
        if (r.next_link != 0) {
            const FoundRecord* x = found(r.next_link);
            if (x != nullptr && x->prev_link == r.position && x->unkeyed() && x->position != r.position)
                return static_cast<int64_t>(found_[x->position]);
        }
        auto it = by_prev.find(r.position);
        if (it != by_prev.end() && it->second.size() == 1 && it->second.front() != i) {
            by_prev_only = true;
            return static_cast<int64_t>(it->second.front());
        }
        if (r.next_link != 0) {
            s_.unreadable.push_back({r.position + 1 + 4, "record at " + n(r.position) + " has next link " +
                                                              n(r.next_link) +
                                                              ", which leads to no record that names it back; "
                                                              "its chain ends there"});
        }
        return -1;
    }

    void build_entries() {
        const size_t count = s_.records.size();
        std::vector<int64_t> succ(count, -1), pred(count, -1);
        std::vector<bool> by_prev_only(count, false);
        if (l_->prefix_length > 0) {
            std::unordered_map<int64_t, std::vector<size_t>> by_prev;
            for (size_t i = 0; i < count; ++i) {
                const FoundRecord& r = s_.records[i];
                if (r.prev_link != 0 && r.unkeyed()) by_prev[r.prev_link].push_back(i);
            }
            for (size_t i = 0; i < count; ++i) {
                bool prev_only = false;
                const int64_t j = successor(i, by_prev, prev_only);
                if (j < 0 || pred[static_cast<size_t>(j)] >= 0) continue;  // a member has one predecessor
                succ[i] = j;
                pred[static_cast<size_t>(j)] = static_cast<int64_t>(i);
                by_prev_only[static_cast<size_t>(j)] = prev_only;
            }
        }
        std::vector<bool> placed(count, false);
        const auto follow = [&](size_t head) {
            Salvage::Entry entry{head, {}};
            placed[head] = true;
            for (int64_t m = succ[head]; m >= 0 && !placed[static_cast<size_t>(m)]; m = succ[static_cast<size_t>(m)]) {
                const size_t member = static_cast<size_t>(m);
                placed[member] = true;
                s_.records[member].head = static_cast<int64_t>(head);
                s_.records[member].reached_by_prev_link = by_prev_only[member];
                entry.chain.push_back(member);
            }
            return entry;
        };
        for (size_t i = 0; i < count; ++i) {
            if (pred[i] >= 0) continue;
            const FoundRecord& r = s_.records[i];
            if (r.prev_link != 0 && r.unkeyed()) {
                s_.mended.push_back({r.position + 1, "continuation at " + n(r.position) + " has prev link " +
                                                         n(r.prev_link) +
                                                         ", but no record leads to it: recovered as an unkeyed "
                                                         "record heading what follows it"});
            } else if (r.prev_link != 0) {
                // A keyed record is never a continuation.
                s_.mended.push_back({r.position + 1, "keyed record at " + n(r.position) + " has prev link " +
                                                         n(r.prev_link) + ", which only a continuation has: "
                                                         "recovered as the head of its chain"});
            }
            s_.entries.push_back(follow(i));
        }
        // What is left runs in a circle with no head: cut it at its first record.
        for (size_t i = 0; i < count; ++i) {
            if (placed[i]) continue;
            s_.mended.push_back({s_.records[i].position, "the chain through the record at " +
                                                             n(s_.records[i].position) +
                                                             " runs in a circle: cut before it"});
            s_.entries.push_back(follow(i));
        }
        std::sort(s_.entries.begin(), s_.entries.end(),
                  [](const Salvage::Entry& a, const Salvage::Entry& b) { return a.record < b.record; });
    }

    Bytes bytes_;
    Salvage s_;
    const Layout* l_ = nullptr;
    int64_t length_ = 0;
    bool plain_ = true;
    std::vector<bool> boundary_;
    std::unordered_map<int64_t, Run> runs_;
    std::unordered_map<int64_t, size_t> found_;
    std::unordered_map<int64_t, int> nodes_;  // every node a trie leads to below its root, with its key
};

}  // namespace

const FoundRecord* Salvage::record_at(int64_t position) const {
    auto it = std::lower_bound(records.begin(), records.end(), position,
                               [](const FoundRecord& r, int64_t p) { return r.position < p; });
    return it != records.end() && it->position == position ? &*it : nullptr;
}

int64_t Salvage::continuations() const {
    int64_t count = 0;
    for (const Entry& e : entries) count += static_cast<int64_t>(e.chain.size());
    return count;
}

Salvage salvage_scan(Bytes bytes) { return Scanner(bytes).run(); }

std::string missed_reason(const Salvage& s, const FoundRecord& r) {
    if (r.head >= 0) {
        const FoundRecord& head = s.records[static_cast<size_t>(r.head)];
        if (!head.by_plain_walk || head.prev_link != 0)
            return "its chain's head at " + n(head.position) + " is not delivered: " + missed_reason(s, head);
        // A walk by next links stops at the first link that is damaged.
        for (const Salvage::Entry& e : s.entries) {
            if (e.record != static_cast<size_t>(r.head)) continue;
            for (size_t m : e.chain) {
                const FoundRecord& member = s.records[m];
                if (member.reached_by_prev_link)
                    return "its chain breaks before it: the record before " + n(member.position) +
                           " has a next link that does not lead to it";
                if (member.position == r.position) break;
            }
        }
        return "its chain from the head at " + n(head.position) + " cannot be followed to it";
    }
    if (r.marked_deleted) return "it is marked deleted, though an index still leads to it";
    if (!r.by_plain_walk) {
        if (r.length_mended) return "its length field is damaged, so the walk cannot read it";
        if (r.trailer_mended) return "its trailer disagrees with its length field, so the walk stops at it";
        if (s.plain_walk_stop >= 0 && r.position > s.plain_walk_stop)
            return "it lies past the block at " + n(s.plain_walk_stop) + ", which the walk over the file cannot read";
        return "its block cannot be read as it stands";
    }
    if (r.prev_link != 0)
        return "its prev link says " + n(r.prev_link) +
               ", though no chain leads to it, so the walk takes it for a continuation";
    return "the walk over the file does not deliver it";
}

std::string holding_text(const Salvage& s) {
    std::string text = std::to_string(s.records.size()) + (s.records.size() == 1 ? " live record" : " live records") +
                       " (the storage walk meets " + n(s.walk_live);
    if (!s.index_entries.empty()) text += ", key 0's index leads to " + n(s.index_entries.front());
    return text + ")";
}

}  // namespace kfcheck
