/*
 * literal_replay_test.cpp - the engine's files byte for byte against a
 * replay of the keyed-file algorithms exactly as they are written: every
 * node written back whole, the literal order of writes, no checks, no undo.
 * A seeded run of adds (short ones filled, duplicates refused), unkeyed adds,
 * deletes and undeletes of keyed records, rewrites that stay, shrink, grow
 * and change keys, continuation appends at either end of a chain, deletes of
 * chain members, locks and key selections, none of which meets a case the
 * engine handles differently on purpose, must leave the same bytes in both
 * after every call.
 *
 * The replay (LiteralFile) keeps the file in memory and knows nothing of the
 * engine; it reads its record data and links from its own bytes.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kf_internal.h"
#include "test_files.h"

namespace {

// The two chain links, four bytes each, that sit between a record's status byte and its length
// word. A block at pos therefore has prev at pos + 1, next at pos + 5, the data length at pos + 9,
// the spare length at pos + 11 and its data from pos + 13.
constexpr int prefix = 8;

// One key as the replay sees it. The caller gives type and parts; the LiteralFile constructor adds
// up length and sets root, so both are meaningless before that.
struct LiteralKey {
    int type;
    std::vector<std::pair<int, int>> parts;  // length, start
    int length = 0;
    int32_t root = 0;
};

// Maps a key character to its slot in a node. Slot 0 is never returned because it holds the link
// to the parent; a zero byte gives 1 and a character foreign to the type gives 2. For ALPHABETIC,
// 'A' and 'a' both give 65 - 61 = 4 and 'Z' gives 29; for NUMERIC, '0' gives 48 - 45 = 3. Keys
// that differ only in letter case or in foreign characters are thus equal for the first three
// types.
int literal_digit(int type, uint8_t c) {
    if (c == 0) return 1;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    int up = (c >= 'a' && c <= 'z') ? c - 32 : c;
    bool number = c >= '0' && c <= '9';
    switch (type) {
    case ALPHABETIC: return c == ' ' ? 3 : letter ? up - 61 : 2;
    case NUMERIC: return number ? c - 45 : 2;
    case ALPHANUMERIC: return c == ' ' ? 3 : number ? c - 44 : letter ? up - 51 : 2;
    default: return (c >= 32 && c <= 127) ? c - 29 : 2;
    }
}

// The whole file as one byte vector, with positions as plain offsets into it. Anything appended
// starts at length(), so the order in which a method appends records and nodes decides the bytes
// that result.
class LiteralFile {
public:
    // Lays out six header bytes, three words per key, two words per part, then the root nodes back
    // to back. With the test's three keys and four parts that is 9 + 8 = 17 words, so the table
    // takes 34 bytes and the first root lands at 40.
    explicit LiteralFile(std::vector<LiteralKey> keys) : keys_(std::move(keys)) {
        int words = 3 * static_cast<int>(keys_.size());
        for (auto &k : keys_) words += 2 * static_cast<int>(k.parts.size());
        put16(0, 'S' | ('V' << 8));
        put16(2, static_cast<int>(keys_.size()));
        put16(4, 2 * words);
        int32_t root = 6 + 2 * words;
        // The part words of every key follow the triples of all keys, so this index runs on across
        // keys and isn't reset in the loop.
        int part_word = 3 * static_cast<int>(keys_.size());
        for (size_t k = 0; k < keys_.size(); k++) {
            LiteralKey &key = keys_[k];
            put16(6 + 2 * (3 * static_cast<int32_t>(k)), root);
            put16(6 + 2 * (3 * static_cast<int32_t>(k) + 1), key.type);
            put16(6 + 2 * (3 * static_cast<int32_t>(k) + 2), static_cast<int>(key.parts.size()));
            for (auto [length, start] : key.parts) {
                put16(6 + 2 * part_word++, length);
                put16(6 + 2 * part_word++, start);
                key.length += length;
                // The length at which a record covers every part in full, and below it the length
                // at which each part has at least its first byte. Parts {2, 4} and {6, 0} give 6
                // and 5.
                min_record_ = std::max(min_record_, start + length);
                min_short_ = std::max(min_short_, start + 1);
            }
            key.root = root;
            int32_t n = node_length(static_cast<int>(k));
            b_.resize(static_cast<size_t>(root + n), 0);
            b_[static_cast<size_t>(root)] = static_cast<uint8_t>('0' + k);
            // A node ends with its own length in its last two bytes, as a record block does.
            put16(root + n - 2, n);
            root += n;
        }
    }

    const bytes &file() const { return b_; }
    int32_t length() const { return static_cast<int32_t>(b_.size()); }
    void select_key(int k) { current_ = k; }

    // Each returns the error the engine should give (0 for success).
    int add(std::string data) {
        data = filled(data);
        // Runs before anything is appended, so a refused add leaves the file unchanged. It also
        // leaves in last_ the walks that index_record then inserts from.
        if (int e = check_duplicates(data, 40)) return e;
        // The record goes in first, so nodes that its keys need land behind it.
        int32_t at = length();
        append_record(0, 0, 0, data);
        index_record(at, data);
        return 0;
    }
    void add_unkeyed(const std::string &data) { append_record(0x02, 0, 0, data); }

    // Sets the deleted bit and keeps data and links in place, which is what lets undelete restore
    // the record later.
    int remove(int32_t pos) {
        uint8_t status = static_cast<uint8_t>(b_[static_cast<size_t>(pos)] | 0x80);
        write_status_and_links(pos, status, 0x82);
        // Bit 0x02 marks a record without keys, either a loose one or a continuation, so there is
        // no index entry to take out.
        if (status & 0x02) return 0;
        std::string data = data_at(pos);
        for (int k : key_order()) {
            trie_position p = descend(k, assemble(k, data));
            remove_key(k, p.node, p.digit);
        }
        return 0;
    }

    int undelete(int32_t pos) {
        uint8_t status = b_[static_cast<size_t>(pos)];
        std::string data = data_at(pos);
        if (!(status & 0x02)) {
            // Another record may have taken one of the keys since the delete. Checking every key
            // before the first insert keeps a refused undelete from leaving a half-indexed record.
            if (int e = check_duplicates(data, 50)) return e;
            index_record(pos, data);
        }
        write_status_and_links(pos, static_cast<uint8_t>(status & 0x7F), 0x02);
        return 0;
    }

    // The new data's length as stored, or minus the error.
    int rewrite(int32_t pos, std::string data) {
        uint8_t status = b_[static_cast<size_t>(pos)];
        bool keyed = !(status & 0x02);
        if (keyed) data = filled(data);
        int n = static_cast<int>(data.size());
        int old_data = get16(pos + 1 + prefix), old_spare = get16(pos + 3 + prefix);
        // The block's capacity is data plus spare. A record of 10 bytes rewritten to 4 keeps 6
        // spare, so a later rewrite to 8 still fits, while one to 11 has to move.
        bool grows = old_data + old_spare < n;
        std::string old = data_at(pos);
        // The walks to the old entry (at) and to the new key's place (last). A node of 0 means no
        // walk was made, which is unambiguous because position 0 is the file header.
        trie_position at[10] = {}, last[10] = {};
        if (keyed) {
            // Runs from the highest key down, so when several keys collide the highest one is
            // reported. Nothing has been written yet at that point.
            for (int k = static_cast<int>(keys_.size()) - 1; k >= 0; k--) {
                std::string knew = assemble(k, data), kold = assemble(k, old);
                // Compared by digit, so turning "ab" into "AB" in an ALPHABETIC key is no change
                // and the index entry stays where it is.
                bool changes = compare(k, kold, knew) != 0;
                bool duplicate = false;
                if (changes) {
                    last[k] = descend(k, knew);
                    duplicate = present(k, knew, last[k]);
                }
                if (!duplicate && (grows || changes)) at[k] = descend(k, kold);
                if (duplicate) return -(30 + k);
            }
        }
        int32_t record = pos;
        // The old block stays behind marked deleted, and a copy with the same links goes to the
        // end. Both neighbours in the chain are then pointed at the copy; otherwise they would
        // still lead to the old block.
        if (grows) {
            b_[static_cast<size_t>(pos)] = static_cast<uint8_t>(status | 0x80);
            record = length();
            int32_t prev = get32(pos + 1), next = get32(pos + 5);
            append_record(static_cast<uint8_t>(status & 0x7F), prev, next, data);
            if (prev != 0) put32(prev + 5, record);
            if (next != 0) put32(next + 1, record);
        } else {
            // Length and spare always add up to the same capacity, so the block's closing length
            // word stays right without being touched.
            if (n != old_data) {
                put16(pos + 1 + prefix, n);
                put16(pos + 3 + prefix, old_spare + old_data - n);
            }
            std::copy(data.begin(), data.end(), b_.begin() + pos + 5 + prefix);
        }
        if (keyed) {
            for (int k : key_order()) {
                // The key did not change and the record did not move, so its slot is already
                // right.
                if (at[k].node == 0) continue;
                if (last[k].node != 0) {
                    // The removal may fold nodes away, which would make the walk in last[k] stale;
                    // the insert therefore walks again from the root.
                    remove_key(k, at[k].node, at[k].digit);
                    insert(k, record, data, nullptr);
                } else {
                    // Same key, new position: only the slot's value changes, and the shape of the
                    // index stays as it is.
                    load(k, at[k].node);
                    nb_[static_cast<size_t>(at[k].digit)] = record;
                    store(k, at[k].node);
                }
            }
        }
        return n;
    }

    // Links the new record in directly behind current, ahead of any record that followed it. The
    // position is taken first because both neighbours are pointed at the block before it is
    // appended.
    void append_continuation(int32_t current, const std::string &data) {
        int32_t added = length(), next = get32(current + 5);
        put32(current + 5, added);
        if (next != 0) put32(next + 1, added);
        append_record(0x02, current, next, data);
    }

    void toggle_lock(int32_t pos) { b_[static_cast<size_t>(pos)] ^= 0x01; }

private:
    // Where a walk ended. value is 0 for an empty slot or the position of a record. depth is the
    // index of the key character that chose digit, so an insert can go on from there.
    struct trie_position {
        int32_t node = 0;  // file position (0: none)
        int digit = 0;
        int depth = 0;
        int32_t value = 0;  // the slot's value
    };

    int slots(int k) const { return slots_per_node[keys_[static_cast<size_t>(k)].type]; }
    int32_t node_length(int k) const { return 4 * slots(k) + 3; }
    int16_t get16(int32_t at) const { return le16(b_, static_cast<size_t>(at)); }
    int32_t get32(int32_t at) const { return le32(b_, static_cast<size_t>(at)); }
    // Writes low byte first and extends the file when the word lies past its end; append_record
    // and store build new blocks by relying on this.
    void put16(int32_t at, int v) {
        if (b_.size() < static_cast<size_t>(at + 2)) b_.resize(static_cast<size_t>(at + 2));
        b_[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
        b_[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(int32_t at, int32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, (v >> 16) & 0xFFFF);
    }

    // The keys in the order an operation over every key takes them.
    std::vector<int> key_order() const {
        std::vector<int> order;
        for (int k = 0; k < static_cast<int>(keys_.size()); k++)
            if (k != current_) order.push_back(k);
        order.push_back(current_);
        return order;
    }

    // Pads a short record with zeros to min_short_ bytes, and adds one closing zero if the last
    // byte is not zero already. With limits of 6 and 5, "AB" becomes 5 bytes ending in three
    // zeros, and "ABCDE" becomes 6 bytes.
    std::string filled(std::string data) const {
        if (static_cast<int>(data.size()) >= min_record_) return data;
        size_t n = std::max(data.size(), static_cast<size_t>(min_short_));
        data.resize(static_cast<size_t>(min_record_), '\0');
        if (data[n - 1] != 0) n++;
        return data.substr(0, n);
    }
    std::string data_at(int32_t pos) const {
        int n = get16(pos + 1 + prefix);
        return std::string(b_.begin() + pos + 5 + prefix, b_.begin() + pos + 5 + prefix + n);
    }
    void append_record(uint8_t status, int32_t prev, int32_t next, const std::string &data) {
        int32_t at = length();
        int32_t n = static_cast<int32_t>(data.size());
        b_.push_back(status);
        put32(at + 1, prev);
        put32(at + 5, next);
        put16(at + 9, n);
        put16(at + 11, 0);
        b_.insert(b_.end(), data.begin(), data.end());
        // The whole block's length: 1 status byte, 8 of links, 4 of lengths, n of data and these
        // 2, so n + 15.
        put16(at + 13 + n, n + prefix + 7);
    }

    // Builds the key at its full length, padded with zeros. A part stops at a zero byte or at the
    // end of the data.
    std::string assemble(int k, const std::string &data) const {
        const LiteralKey &key = keys_[static_cast<size_t>(k)];
        std::string out(static_cast<size_t>(key.length), '\0');
        size_t pos = 0;
        for (auto [length, start] : key.parts) {
            int n = 0;
            while (n < length && start + n < static_cast<int>(data.size()) && data[static_cast<size_t>(start + n)] != 0) {
                out[pos + static_cast<size_t>(n)] = data[static_cast<size_t>(start + n)];
                n++;
            }
            // A part cut short takes up its text plus one zero, and the next part follows at once
            // instead of at its full offset. For two parts of length 2, an empty first part and
            // "BC" give 0, 'B', 'C', 0.
            pos += static_cast<size_t>(n == length ? length : n + 1);
        }
        return out;
    }
    // Orders keys by digit, not by byte, so it agrees with the slots a walk takes. Both strings
    // must come from assemble for the same key, which makes them equally long.
    int compare(int k, const std::string &a, const std::string &b) const {
        int type = keys_[static_cast<size_t>(k)].type;
        for (size_t i = 0; i < a.size(); i++) {
            int r = literal_digit(type, static_cast<uint8_t>(a[i])) - literal_digit(type, static_cast<uint8_t>(b[i]));
            if (r != 0) return r;
        }
        return 0;
    }
    int key_digit(int k, char c) const { return literal_digit(keys_[static_cast<size_t>(k)].type, static_cast<uint8_t>(c)); }

    // Copies one node into nb_, the only node buffer. Changes to the node held there are lost
    // unless store was called first.
    void load(int k, int32_t node) {
        nb_.assign(static_cast<size_t>(slots(k)), 0);
        for (int s = 0; s < slots(k); s++) nb_[static_cast<size_t>(s)] = get32(node + 1 + 4 * s);
    }
    void store(int k, int32_t node) {
        // Must be taken before the resize below, which would hide that the node is new. Only a new
        // node needs its closing length word written.
        bool appended = node == length();
        b_.resize(std::max(b_.size(), static_cast<size_t>(node + 1 + 4 * slots(k))));
        b_[static_cast<size_t>(node)] = static_cast<uint8_t>('0' + k);
        for (int s = 0; s < slots(k); s++) put32(node + 1 + 4 * s, nb_[static_cast<size_t>(s)]);
        if (appended) put16(node + 1 + 4 * slots(k), node_length(k));
    }

    // Follows child links, stored as negated node positions, until a slot is empty or holds a
    // record. Two different keys part at some digit, so no link leads beyond a key's last
    // character.
    trie_position descend(int k, const std::string &key) {
        trie_position p;
        p.node = keys_[static_cast<size_t>(k)].root;
        for (int i = 0;; i++) {
            p.depth = i;
            p.digit = key_digit(k, key[static_cast<size_t>(i)]);
            p.value = get32(p.node + 1 + 4 * p.digit);
            if (p.value >= 0) return p;
            p.node = -p.value;
        }
    }
    // A walk that ends at a record proves only that the digits so far are shared, so the full key
    // is compared with the one built from that record's data.
    bool present(int k, const std::string &key, const trie_position &p) const {
        return p.value > 0 && compare(k, key, assemble(k, data_at(p.value))) == 0;
    }

    // Tries keys in ascending order and returns base plus the first duplicate's number. On success
    // last_ holds a walk for every key; each key has its own tree, so inserting into one leaves
    // the other walks valid.
    int check_duplicates(const std::string &data, int base) {
        for (int k = 0; k < static_cast<int>(keys_.size()); k++) {
            std::string key = assemble(k, data);
            last_[k] = descend(k, key);
            if (present(k, key, last_[k])) return base + k;
        }
        return 0;
    }
    void index_record(int32_t record, const std::string &data) {
        for (int k : key_order()) insert(k, record, data, &last_[k]);
    }

    // insert_key: from the walk `from` left, or (null) walking from the root.
    void insert(int k, int32_t record, const std::string &data, const trie_position *from) {
        std::string key = assemble(k, data);
        int32_t node = from ? from->node : keys_[static_cast<size_t>(k)].root;
        load(k, node);
        int d, i;
        if (from) {
            d = from->digit;
            i = from->depth;
        } else {
            for (i = 0;; i++) {
                d = key_digit(k, key[static_cast<size_t>(i)]);
                if (nb_[static_cast<size_t>(d)] >= 0) break;
                node = -nb_[static_cast<size_t>(d)];
                load(k, node);
            }
        }
        int32_t v = nb_[static_cast<size_t>(d)];
        // The slot holds another record. One node is added for each further digit the two keys
        // share, until they part. "AB" and "AC" meet in root slot 4, so one node is added, with
        // slots 5 and 6 for the two records. Equal keys would never part, so callers rule out
        // duplicates first.
        if (v != 0) {
            std::string other = assemble(k, data_at(v));
            int32_t fresh = length();
            int d2;
            for (;;) {
                d2 = key_digit(k, other[static_cast<size_t>(i)]);
                d = key_digit(k, key[static_cast<size_t>(i)]);
                if (d2 != d) break;
                // The parent is stored with its link before nb_ is reused for the child. Each
                // child is stored before the next is begun, so fresh equals length() whenever a
                // new node is written.
                nb_[static_cast<size_t>(d)] = -fresh;
                store(k, node);
                int32_t parent = node;
                nb_.assign(static_cast<size_t>(slots(k)), 0);
                nb_[0] = -parent;
                node = fresh;
                fresh += node_length(k);
                i++;
            }
            nb_[static_cast<size_t>(d2)] = v;
        }
        nb_[static_cast<size_t>(d)] = record;
        store(k, node);
    }

    // Empties the slot, and when this leaves a node below the root with a single record, moves
    // that record up and drops the node.
    void remove_key(int k, int32_t node, int digit) {
        load(k, node);
        nb_[static_cast<size_t>(digit)] = 0;
        // Slot 0 is empty only in a root, which stays in place however few entries it has.
        if (nb_[0] == 0) return store(k, node);
        auto entries = [&](int32_t *first) {
            int count = 0;
            for (int d = 1; d < slots(k) && count < 2; d++) {
                if (nb_[static_cast<size_t>(d)] == 0) continue;
                if (count++ == 0) *first = nb_[static_cast<size_t>(d)];
            }
            return count;
        };
        int32_t survivor = 0;
        int count = entries(&survivor);
        // A sole child link has to stay, since the keys below it share this digit. Only a sole
        // record can move up.
        if (count >= 2 || survivor < 0) return store(k, node);
        // Climbs until a node has a second entry or is the root. Dropped nodes are not stored, so
        // their old bytes stay in the file, removed entry included. If "AAAAAA" and "AAAAAB" are
        // alone in a six-character key, removing one drops five nodes and puts the other in the
        // root.
        do {
            int32_t old = node;
            node = -nb_[0];
            load(k, node);
            // Finds the slot that links to the node just left, by its negated position; the search
            // has no bound because the parent must hold that link.
            int d = 1;
            while (nb_[static_cast<size_t>(d)] != -old) d++;
            nb_[static_cast<size_t>(d)] = survivor;
            int32_t unused;
            count = entries(&unused);
        } while (count < 2 && nb_[0] != 0);
        store(k, node);
    }

    // Serves delete (chain status 0x82) and undelete (0x02). For a record with a predecessor,
    // delete joins its neighbours to each other, and undelete points both back at it using the
    // links it kept.
    void write_status_and_links(int32_t pos, uint8_t status, uint8_t chain_status) {
        int32_t prev = get32(pos + 1), next = get32(pos + 5);
        int32_t x = next, y = prev;
        if (chain_status == 0x02) x = y = pos;
        b_[static_cast<size_t>(pos)] = status;
        // No predecessor: the record heads its chain or stands alone. Its links stay, and the
        // whole chain takes the new status with it. Members deleted one by one are already
        // unlinked, so this walk does not revive them.
        if (prev == 0) {
            for (int32_t p = next; p != 0; p = get32(p + 5)) b_[static_cast<size_t>(p)] = chain_status;
            return;
        }
        put32(prev + 5, x);
        if (next != 0) put32(next + 1, y);
    }

    std::vector<LiteralKey> keys_;
    bytes b_;
    int min_record_ = 1, min_short_ = 1;
    int current_ = 0;
    std::vector<int32_t> nb_;
    // The walks left by check_duplicates, indexed by key number; this array and those in rewrite
    // hold ten keys at most.
    trie_position last_[10];
};

// A keyed record both sides hold, and its chain.
struct Known {
    // Follows the record when a growing rewrite moves it.
    int32_t position;
    bool live;
    bool locked;
    // Positions of the continuations in link order, without the head. It is changed along with the
    // links, so back() is the end of the chain.
    std::vector<int32_t> chain;
};

class LiteralReplay : public ScratchDir {
protected:
    std::mt19937 rng_;
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::string part(const char *alphabet, int max) {
        std::string s;
        for (int n = pick(max + 1); n > 0; n--) s += alphabet[pick(static_cast<int>(strlen(alphabet)))];
        return s;
    }
    // Builds fields of up to two characters at offsets 0, 2 and 4 from tiny alphabets, so
    // duplicates and shared beginnings are frequent. Some records get a tail of up to 39
    // characters, and about a quarter are set to 1 to 6 bytes, which exercises the filling of
    // short records.
    std::string record() {
        std::string a = part("ABab- ", 2), b = part("ABC", 2), n = part("12/", 2);
        std::string d = a + std::string(2 - a.size(), '\0') + b + std::string(2 - b.size(), '\0') + n;
        if (pick(3) == 0) d += std::string(static_cast<size_t>(pick(40)), 'x');
        if (pick(4) == 0) d.resize(static_cast<size_t>(1 + pick(6)));
        return d.empty() ? "A" : d;
    }
};

TEST_F(LiteralReplay, EveryCallLeavesTheBytesTheAlgorithmsGive) {
    const unsigned seed = 5150;
    const int calls = 2500;
    printf("literal replay seed %u, %d calls\n", seed, calls);
    rng_.seed(seed);
    // Three keys, so that the order in which an operation takes the keys
    // (the others ascending, the current one last) decides where nodes go.
    int16_t h = create_and_open("lit", {{ALPHABETIC, 2, 0, 2, 2}, {NUMERIC, 2, 4}, {ALPHANUMERIC, 6, 0}}, 1);
    LiteralFile lit({{ALPHABETIC, {{2, 0}, {2, 2}}}, {NUMERIC, {{2, 4}}}, {ALPHANUMERIC, {{6, 0}}}});
    // The freshly created file must match before any call, or every later comparison would fail
    // for the same reason.
    ASSERT_EQ(read_file("lit.fil"), lit.file());
    std::vector<Known> known;
    char buf[512];
    // Sets the handle's position directly, without a key search, so that deleted records and
    // continuations can be made current too. It leaves the record's data in buf for the call that
    // follows.
    auto make_current = [&](int32_t pos) {
        handle_table[h - 1]->record_position = pos;
        return read_current_record(buf);
    };
    // Picks a random live record, leaving out locked ones on request, or returns null if none
    // fits. A null makes the branch's condition false, so the call falls through to a later kind
    // of operation.
    auto live_one = [&](bool unlocked) -> Known * {
        std::vector<Known *> fit;
        for (Known &k : known)
            if (k.live && !(unlocked && k.locked)) fit.push_back(&k);
        return fit.empty() ? nullptr : fit[static_cast<size_t>(pick(static_cast<int>(fit.size())))];
    };
    int current_key = 0;
    for (int i = 0; i < calls && !HasFailure(); i++) {
        std::string what = "call " + std::to_string(i);
        int op = pick(20);
        Known *r = nullptr;
        if (op < 6) {
            what += " add";
            std::string d = record();
            // An add appends its record before any node, so the size beforehand is the new
            // record's position.
            int32_t at = kf_file_size(h);
            int expected = lit.add(d);
            int16_t got = kf_add(h, d.data(), static_cast<int16_t>(d.size()));
            // Refusals are compared as well: both sides must name the same error, and with it the
            // same key.
            EXPECT_EQ(got ? 0 : kf_error, expected) << what;
            if (got) known.push_back({at, true, false, {}});
        } else if (op < 7) {
            what += " unkeyed add";
            std::string d = "loose " + std::to_string(i);
            lit.add_unkeyed(d);
            ASSERT_EQ(kf_add_unkeyed(h, d.data(), static_cast<int16_t>(d.size())), 1) << what;
        } else if (op < 9 && (r = live_one(true))) {
            what += " delete";
            ASSERT_GT(make_current(r->position), 0) << what;
            lit.remove(r->position);
            ASSERT_EQ(kf_delete(h, buf), 1) << what << " " << kf_error;
            r->live = false;
        } else if (op < 10) {
            // Undelete a record deleted by kf_delete (never an old copy).
            std::vector<Known *> deleted;
            for (Known &k : known)
                if (!k.live) deleted.push_back(&k);
            // Nothing was called on either side, so skipping the comparison at the end of the loop
            // loses nothing.
            if (deleted.empty()) continue;
            r = deleted[static_cast<size_t>(pick(static_cast<int>(deleted.size())))];
            what += " undelete";
            ASSERT_GT(make_current(r->position), 0) << what;
            int expected = lit.undelete(r->position);
            int16_t got = kf_undelete(h, buf);
            EXPECT_EQ(got ? 0 : kf_error, expected) << what;
            if (got) r->live = true;
        } else if (op < 13 && (r = live_one(true))) {
            what += " rewrite";
            int n = make_current(r->position);
            ASSERT_GT(n, 0) << what;
            // Half the rewrites take a fresh record, which mostly changes keys. The others keep
            // the first six bytes, which span every key part, and vary only the tail, so the
            // record stays, shrinks or grows.
            std::string d = pick(2) ? record() : std::string(buf, 6) + std::string(static_cast<size_t>(pick(50)), 'y');
            int expected = lit.rewrite(r->position, d);
            int16_t got = kf_rewrite(h, d.data(), static_cast<int16_t>(d.size()));
            EXPECT_EQ(got > 0 ? got : -kf_error, expected) << what;
            if (got > 0) r->position = handle_table[h - 1]->record_position;
        } else if (op < 16 && (r = live_one(false))) {
            // Behind the head, or behind the chain's last record.
            bool at_end = pick(2) && !r->chain.empty();
            what += at_end ? " append at the end" : " append behind the head";
            int32_t behind = at_end ? r->chain.back() : r->position;
            ASSERT_NE(make_current(behind), 0) << what;
            std::string d = "page " + std::to_string(i);
            int32_t added = kf_file_size(h);
            lit.append_continuation(behind, d);
            ASSERT_EQ(kf_append_continuation(h, d.data(), static_cast<int16_t>(d.size())), 1) << what;
            r->chain.insert(at_end ? r->chain.end() : r->chain.begin(), added);
        } else if (op < 17 && (r = live_one(false)) && !r->chain.empty()) {
            what += " delete a chain member";
            size_t m = static_cast<size_t>(pick(static_cast<int>(r->chain.size())));
            ASSERT_GT(make_current(r->chain[m]), 0) << what;
            lit.remove(r->chain[m]);
            ASSERT_EQ(kf_delete(h, buf), 1) << what;
            // The member is forgotten here and never undeleted, unlike a deleted head, which stays
            // in known.
            r->chain.erase(r->chain.begin() + static_cast<long>(m));
        } else if (op < 18 && (r = live_one(false))) {
            what += " lock";
            ASSERT_GT(make_current(r->position), 0) << what;
            lit.toggle_lock(r->position);
            ASSERT_EQ(r->locked ? kf_unlock(h) : kf_lock(h), 1) << what;
            r->locked = !r->locked;
        } else {
            current_key = pick(3);
            what += " select key " + std::to_string(current_key);
            // Both sides must switch together, since the current key is taken last and so decides
            // where new nodes go.
            lit.select_key(current_key);
            ASSERT_EQ(kf_select_key(h, static_cast<int16_t>(current_key)), 1);
        }
        // Compares the whole file after each call, so a difference is reported at the call that
        // caused it and not at a later one that trips over it.
        ASSERT_EQ(read_file("lit.fil"), lit.file()) << what << ": the bytes differ";
    }
    printf("%zu keyed records, file of %d bytes\n", known.size(), kf_file_size(h));
}

}  // namespace
