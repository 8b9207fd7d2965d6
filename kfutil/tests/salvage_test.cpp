// salvage_test.cpp - damaged files through the salvage scan and the tools
// that read whole files.
//
// A table of damage (a bad chain link, a bad length, two bad lengths around
// a record only the indexes reach, a bad trailer, a torn tail, a damaged
// node) runs through `kfutil export`, `list`, `dump`, `rebuild`,
// `rebuild --dry-run` and `salvage`: every record that a sound route still
// reaches is delivered or named, the exit statuses are the documented ones,
// a rebuild never replaces a file with fewer records than it holds, and a
// dry run leaves the file's bytes and its directory as they were; dump's
// lines for what it passed over and how it read a damaged block are held
// to their words. Then every byte of a small file and random places of a large one are damaged
// in turn, and the salvage scan copied into a new file must hold every
// record whose own block is untouched, each chain whose blocks are all
// untouched still whole, and pass the structure checker.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "format_reader.h"
#include "kf.h"
#include "kfcopy/copy_salvaged.h"
#include "salvage_scan.h"
#include "run_kfutil.h"
#include "test_files.h"

#ifndef KFUTIL_PROGRAM
#error "KFUTIL_PROGRAM must name the kfutil program under test"
#endif

namespace {

namespace fs = std::filesystem;

using Outcome = kfutil_run::Streams;

Outcome kfutil(const std::string& arguments) { return kfutil_run::kfutil_streams(arguments); }

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

std::string problems_of(const std::string& name) {
    std::string text;
    for (const auto& p : kfcheck::check_file(name)) text += std::to_string(p.position) + ": " + p.what + "\n";
    return text;
}

// A live record of a sound file: where its block lies and what it holds.
struct Original {
    int64_t position = 0;
    int64_t length = 0;  // the whole block
    std::string data;
    bool unkeyed = false;
    int64_t head = 0;    // a continuation: its head's position
};

// The live records of a sound file, each continuation with its head, read
// by the format reader.
std::vector<Original> originals_of(const bytes& file) {
    const kfcheck::Salvage s = kfcheck::salvage_scan(file);
    std::vector<Original> list;
    for (const kfcheck::Salvage::Entry& e : s.entries) {
        const auto add = [&](size_t i, int64_t head) {
            const kfcheck::FoundRecord& r = s.records[i];
            const auto data = s.data_of(r, file);
            const int64_t length = r.data_offset + r.data_length + 2 - r.position;  // no spare in these files
            list.push_back({r.position, length, std::string(data.begin(), data.end()), r.unkeyed(), head});
        };
        add(e.record, 0);
        for (size_t m : e.chain) add(m, s.records[e.record].position);
    }
    return list;
}

// The file the table and the per-byte test damage: two keys, record
// prefixes, chains of one and three continuations, a locked record, a
// deleted one, an unkeyed one, and two keys that share their start, so
// that both tries have nodes below their roots. Every key differs from every other in two
// places, so that no single damaged byte makes two keys the same.
void make_small_file(const char* name) {
    int16_t h = create_and_open(name, {{ALPHABETIC, 4, 0}, {NUMERIC, 3, 4}}, 1);
    const auto add = [h](const std::string& r) { ASSERT_EQ(kf_add(h, r.data(), int16_t(r.size())), 1) << r; };
    const auto cont = [h](const std::string& r) {
        ASSERT_EQ(kf_append_continuation(h, r.data(), int16_t(r.size())), 1) << r;
    };
    add("ABLE101 first");
    add("BAKE202 second");
    cont("second, more");
    add("CORK303 third");
    ASSERT_EQ(kf_lock(h), 1);
    add("DUSK404 fourth");
    cont("fourth, one");
    cont("fourth, two");
    cont("fourth, three");
    const std::string gone = "EPIC505 gone";
    add(gone);
    ASSERT_EQ(kf_delete(h, gone.data()), 1);
    const std::string loose = "a loose note";
    ASSERT_EQ(kf_add_unkeyed(h, loose.data(), int16_t(loose.size())), 1);
    add("ABLY111 shares ABL");  // three nodes under key 0, one under key 1
    add("FERN606 sixth");
    add("GUST707 seventh");
    kf_close(h);
}

// Salvages `damaged` into a new file `name` in process, as `kfutil
// salvage` does; returns the positions of the records refused for a key
// another record holds.
std::set<int64_t> salvage_into(const bytes& damaged, const char* name) {
    std::set<int64_t> refused;
    const kfcheck::Salvage s = kfcheck::salvage_scan(damaged);
    if (!s.layout_read) return refused;
    std::vector<int16_t> list;
    for (const kfcheck::KeyDefinition& key : s.layout.keys) {
        list.push_back(static_cast<int16_t>(key.type));
        for (const kfcheck::KeyPart& p : key.parts) {
            list.push_back(static_cast<int16_t>(p.length));
            list.push_back(static_cast<int16_t>(p.start));
        }
        list.push_back(-1);
    }
    fs::remove(name);
    EXPECT_EQ(kf_create(name, s.layout.prefix_length > 0 ? 1 : 0, int16_t(s.layout.key_count), list.data()), 1);
    const int16_t h = kf_open(name, 1, 0);
    EXPECT_GT(h, 0);
    struct Refusals : kfcopy::CopyObserver {
        std::set<int64_t>& refused;
        explicit Refusals(std::set<int64_t>& r) : refused(r) {}
        bool record_refused(const kfcopy::RefusedRecord& r) override {
            refused.insert(r.position);
            return true;
        }
        void continuation_dropped(const kfcopy::RefusedRecord& r) override { refused.insert(r.position); }
    } observer(refused);
    const kfcopy::CopyResult result = kfcopy::copy_salvaged(s, damaged, h, observer, {.keep_locks = true});
    EXPECT_TRUE(result.whole()) << result.error;
    kf_close(h);
    return refused;
}

// The records of a sound file in chain order: each head's data with its
// continuations' data behind it, as one list per head.
std::multiset<std::vector<std::string>> chains_of(const bytes& file) {
    std::multiset<std::vector<std::string>> chains;
    const kfcheck::Salvage s = kfcheck::salvage_scan(file);
    for (const kfcheck::Salvage::Entry& e : s.entries) {
        std::vector<std::string> chain;
        const auto data = [&](size_t i) {
            const auto d = s.data_of(s.records[i], file);
            return std::string(d.begin(), d.end());
        };
        chain.push_back(data(e.record));
        for (size_t m : e.chain) chain.push_back(data(m));
        chains.insert(chain);
    }
    return chains;
}

// What the salvaged file must hold, with `hit` the damaged byte positions:
// every record whose own block is untouched (or that was refused for a key a
// damaged record took first), and every chain whose blocks are all
// untouched, whole. The salvaged file must pass the checker.
void expect_salvaged(const std::vector<Original>& originals, const std::set<int64_t>& hit, const char* salvaged,
                     const std::set<int64_t>& refused, const std::string& context) {
    ASSERT_EQ(problems_of(salvaged), "") << context;
    const bytes file = read_file(salvaged);
    const std::multiset<std::vector<std::string>> chains = chains_of(file);
    std::multiset<std::string> records;
    for (const auto& chain : chains) records.insert(chain.begin(), chain.end());
    const auto touched = [&](const Original& o) {
        auto it = hit.lower_bound(o.position);
        return it != hit.end() && *it < o.position + o.length;
    };
    std::map<int64_t, std::vector<const Original*>> by_head;
    for (const Original& o : originals) {
        by_head[o.head != 0 ? o.head : o.position].push_back(&o);
        if (touched(o) || refused.count(o.position) != 0) continue;
        EXPECT_GT(records.count(o.data), 0u) << context << ": the record at " << o.position << " (\"" << o.data
                                             << "\") is lost";
    }
    for (const auto& [head, members] : by_head) {
        if (members.size() < 2 || refused.count(head) != 0) continue;
        if (std::any_of(members.begin(), members.end(), [&](const Original* o) { return touched(*o); })) continue;
        std::vector<std::string> chain;
        for (const Original* o : members) chain.push_back(o->data);
        EXPECT_GT(chains.count(chain), 0u) << context << ": the chain of the head at " << head << " is not whole";
    }
}

class SalvageTest : public ScratchDir {};

// One kind of damage done to the small file: what it does to the bytes,
// and the records it leaves no sound route to.
struct Damage {
    const char* name;
    void (*apply)(bytes& file, const std::vector<Original>& records);
    std::set<size_t> lost;  // indexes into the originals
    bool walk_meets_damage;  // the storage walk meets a block it cannot read as it stands
};

// The originals in entry order: 0 ABLE, 1 BAKE, 2 its continuation, 3 CORK
// (locked), 4 DUSK, 5-7 its continuations, 8 the loose note, 9 ABLY, 10
// FERN, 11 GUST, the last block.
const Damage damages[] = {
    {"BadLinkOfAChainHead", [](bytes& f, const std::vector<Original>& r) { f[size_t(r[4].position + 1)] ^= 0x01; }, {}, false},
    {"BadLength", [](bytes& f, const std::vector<Original>& r) { f[size_t(r[3].position + 1 + 8)] ^= 0x40; }, {}, true},
    // Two records lost with the record between them, which the walk cannot
    // reach again (the block after it is damaged too) but the indexes do.
    {"TwoBadLengthsAroundARecord",
     [](bytes& f, const std::vector<Original>& r) {
         f[size_t(r[0].position + 1 + 8)] ^= 0x40;
         f[size_t(r[2].position + 1 + 8)] ^= 0x40;
     },
     {0, 2},
     true},
    {"BadTrailer", [](bytes& f, const std::vector<Original>& r) { f[size_t(r[1].position + r[1].length - 2)] ^= 0x01; }, {}, true},
    {"TornTail", [](bytes& f, const std::vector<Original>& r) { f.resize(size_t(r[11].position + 5)); }, {11}, true},
    {"DamagedNode",
     [](bytes& f, const std::vector<Original>&) {
         kfcheck::Problems problems;
         const auto layout = kfcheck::read_layout(f, problems);
         for (int64_t at = layout->data_start; at < int64_t(f.size());) {
             const kfcheck::Block b = kfcheck::read_block(f, *layout, at);
             if (b.is_node() && b.key == 0) {
                 f[size_t(at)] = 0x00;  // its tag: the walk now takes it for a record
                 return;
             }
             at += b.length;
         }
     },
     {},
     true},
};

std::string position_field(int64_t p) { return "\"position\":" + std::to_string(p) + ","; }
std::string list_field(int64_t p) {
    char text[32];
    std::snprintf(text, sizeof text, "%10lld ", static_cast<long long>(p));
    return "\n" + std::string(text);
}
std::string dump_field(int64_t p) {
    char text[32];
    std::snprintf(text, sizeof text, "%10lld  record ", static_cast<long long>(p));
    return "\n" + std::string(text);
}
std::string named(int64_t p) { return "record at " + std::to_string(p) + " not "; }

TEST_F(SalvageTest, EachDamageThroughExportListRebuildAndSalvage) {
    make_small_file("sound.fil");
    const bytes sound = read_file("sound.fil");
    const std::vector<Original> originals = originals_of(sound);
    ASSERT_EQ(originals.size(), 12u);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        bytes damaged = sound;
        damage.apply(damaged, originals);
        fs::remove_all("d");
        fs::create_directory("d");
        write_file("d/f.fil", damaged);
        std::set<int64_t> hit;  // the damaged block, excused from coming back unchanged
        for (size_t i = 0; i < originals.size(); ++i)
            if (damage.lost.count(i) != 0) hit.insert(originals[i].position);

        // export, list and dump: every record a sound route reaches is
        // delivered or named.
        for (const char* command : {"export -f jsonl", "list", "dump"}) {
            const Outcome run = kfutil(std::string(command) + " d/f.fil");
            bool all = true;
            for (size_t i = 0; i < originals.size(); ++i) {
                if (damage.lost.count(i) != 0) continue;
                const int64_t p = originals[i].position;
                const std::string field = command[0] == 'e'   ? position_field(p)
                                          : command[0] == 'l' ? list_field(p)
                                                              : dump_field(p);
                const bool delivered = run.out.find(field) != std::string::npos;
                all = all && delivered;
                EXPECT_TRUE(delivered || run.err.find(named(p)) != std::string::npos)
                    << command << ": the record at " << p << " is neither delivered nor named\n" << run.err;
            }
            // dump shows what the walk meets; it fails where that is damaged.
            const bool sound = all && damage.lost.empty() && run.err.empty() &&
                               (command[0] != 'd' || !damage.walk_meets_damage);
            EXPECT_EQ(run.status == 0, sound) << command << "\n" << run.err;
        }

        // A dry run changes nothing and gives the status the rebuild gives.
        const Outcome dry = kfutil("rebuild --dry-run d/f.fil");
        EXPECT_EQ(read_file("d/f.fil"), damaged);
        EXPECT_EQ(names_in("d"), std::set<std::string>{"f.fil"});
        EXPECT_NE(dry.out.find("nothing was written"), std::string::npos) << dry.out << dry.err;
        const Outcome rebuilt = kfutil("rebuild d/f.fil");
        EXPECT_EQ(rebuilt.status, dry.status) << rebuilt.err;
        if (fs::exists("d/f.bak")) {
            // Replaced: then nothing a sound route reaches is gone.
            expect_salvaged(originals, hit, "d/f.fil", {}, "rebuild");
            fs::remove("d/f.bak");
            write_file("d/f.fil", damaged);
        } else {
            EXPECT_NE(rebuilt.status, 0);
            EXPECT_EQ(read_file("d/f.fil"), damaged);
            EXPECT_EQ(names_in("d"), std::set<std::string>{"f.fil"});
        }

        // salvage: everything back, the file sound, the damage reported.
        const Outcome salvaged = kfutil("salvage d/f.fil");
        EXPECT_EQ(salvaged.status, 1) << salvaged.err;
        EXPECT_NE(salvaged.out.find("d/f.fil: salvaged with "), std::string::npos) << salvaged.out << salvaged.err;
        EXPECT_FALSE(salvaged.err.empty());
        expect_salvaged(originals, hit, "d/f.fil", {}, "salvage");
        // Nothing comes back that the file did not hold: a damaged node is
        // no record.
        size_t records = 0;
        for (const auto& chain : chains_of(read_file("d/f.fil"))) records += chain.size();
        EXPECT_EQ(records, originals.size() - damage.lost.size());
        EXPECT_EQ(read_file("d/f.bak"), damaged);
    }
}

// What dump shows of damage: the block it could not read and where the
// walk went on, a record read by its trailer with its data as stored, a
// trailer that disagrees, a node whose tag is damaged; and the record only
// an index still reaches, named with where it lies.
TEST_F(SalvageTest, DumpShowsWhereItPassedOverDamageAndHowItReadEachBlock) {
    make_small_file("sound.fil");
    const bytes sound = read_file("sound.fil");
    const std::vector<Original> originals = originals_of(sound);
    const auto line = [](int64_t p, const std::string& rest) {
        char text[16];
        std::snprintf(text, sizeof text, "%10lld  ", static_cast<long long>(p));
        return "\n" + std::string(text) + rest;
    };
    // With ABLE's length and BAKE's continuation's damaged, the walk goes on
    // at CORK.
    const int64_t able = originals[0].position, bake = originals[1].position, cork = originals[3].position;
    struct Case {
        const char* damage;
        std::vector<std::string> out;  // lines dump must print
        std::string err;
    };
    const Case cases[] = {
        {"BadLength",
         {line(cork, "record     28  status 0x01 live keyed locked  prev 0 next 0  length 13 spare 0  "
                     "\"CORK303 third\"  (length field says 77 + 0; read as its trailer says)\n")},
         ""},
        {"BadTrailer",
         {line(bake, "record     29  status 0x00 live keyed  prev 0 next " + std::to_string(originals[2].position) +
                         "  length 14 spare 0  \"BAKE202 second\"  (trailer says 28)\n")},
         ""},
        // The first node under key 0's root, its tag zeroed.
        {"DamagedNode",
         {"  node      123  key 0  parent 26  5:node 690  (tag says 0x00; read as the trie that leads to it says)\n"},
         ""},
        {"TwoBadLengthsAroundARecord",
         {line(able, "record block has trailer 0, but is 92 bytes long, and no block follows it\n"),
          line(cork, "the walk goes on here, past " + std::to_string(cork - able) +
                               " bytes it cannot read\n")},
         "kfutil: f.fil: record at " + std::to_string(bake) + " not shown: it lies in bytes " + std::to_string(able) +
             " to " + std::to_string(cork - 1) +
             ", which the walk cannot read; key 0's index leads to it\n"
             "kfutil: f.fil: the file holds 10 live records (the storage walk meets 9, key 0's index leads to 6); 9 "
             "shown, 1 not; kfutil salvage recovers what it still holds\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const Damage* damage = nullptr;
        for (const Damage& d : damages)
            if (std::string(d.name) == c.damage) damage = &d;
        ASSERT_NE(damage, nullptr);
        bytes damaged = sound;
        damage->apply(damaged, originals);
        write_file("f.fil", damaged);
        const Outcome run = kfutil("dump f.fil");
        EXPECT_EQ(run.status, 1);
        for (const std::string& expected : c.out) EXPECT_NE(run.out.find(expected), std::string::npos) << expected << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(SalvageTest, ASoundFileIsSalvagedWholeWithStatusZero) {
    make_small_file("f.fil");
    const bytes sound = read_file("f.fil");
    const Outcome run = kfutil("salvage f.fil");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "f.fil: salvaged with 8 records and 4 continuation records (12 by the storage walk, 0 only "
                       "through an index, 0 only through a chain link); the old file is kept as f.bak\n");
    expect_salvaged(originals_of(sound), {}, "f.fil", {}, "sound");
    EXPECT_EQ(chains_of(read_file("f.fil")), chains_of(sound));
}

// Every byte of the small file behind its header and key table, given
// three other values in turn.
TEST_F(SalvageTest, EveryByteOfASmallFileDamagedInTurnLosesOnlyTheRecordItHits) {
    make_small_file("small.fil");
    const bytes sound = read_file("small.fil");
    const std::vector<Original> originals = originals_of(sound);
    ASSERT_EQ(originals.size(), 12u);
    kfcheck::Problems problems;
    const auto layout = kfcheck::read_layout(sound, problems);
    ASSERT_TRUE(layout);
    const int64_t table_end = kfcheck::header_size + layout->table_size;
    for (int64_t at = table_end; at < static_cast<int64_t>(sound.size()); ++at) {
        for (uint8_t change : {0x01, 0x80, 0xFF}) {
            bytes damaged = sound;
            damaged[static_cast<size_t>(at)] ^= change;
            const std::set<int64_t> refused = salvage_into(damaged, "new.fil");
            expect_salvaged(originals, {at}, "new.fil", refused,
                            "byte " + std::to_string(at) + " ^ " + std::to_string(change));
            if (HasFailure()) return;
        }
    }
}

TEST_F(SalvageTest, RandomPlacesOfALargeFileDamagedLoseOnlyTheRecordsTheyHit) {
    const unsigned seed = 20270105;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    int16_t h = create_and_open("large.fil", {{ALPHANUMERIC, 8, 0}, {NUMERIC, 5, 8}}, 1);
    for (int i = 0; i < 3000; ++i) {
        char head[64], text[64];
        std::snprintf(head, sizeof head, "K%07d%05d record number %d", i * 7919 % 9999991, i, i);
        ASSERT_EQ(kf_add(h, head, int16_t(std::strlen(head))), 1) << head;
        for (int c = 0; c < int(random() % 4 == 0 ? random() % 3 + 1 : 0); ++c) {
            std::snprintf(text, sizeof text, "continuation %d of %d", c, i);
            ASSERT_EQ(kf_append_continuation(h, text, int16_t(std::strlen(text))), 1);
        }
        if (random() % 10 == 0) {
            ASSERT_EQ(kf_delete(h, head), 1);
        }
    }
    kf_close(h);
    const bytes sound = read_file("large.fil");
    const std::vector<Original> originals = originals_of(sound);
    kfcheck::Problems problems;
    const auto layout = kfcheck::read_layout(sound, problems);
    ASSERT_TRUE(layout);
    for (int round = 0; round < 12; ++round) {
        bytes damaged = sound;
        std::set<int64_t> hit;
        const int places = 1 + round % 6;
        for (int p = 0; p < places; ++p) {
            const int64_t at = layout->data_start + static_cast<int64_t>(random() % (sound.size() - layout->data_start));
            const int run = 1 + static_cast<int>(random() % 8);  // a few bytes in a row
            for (int b = 0; b < run && at + b < static_cast<int64_t>(sound.size()); ++b) {
                damaged[static_cast<size_t>(at + b)] = static_cast<uint8_t>(random());
                if (damaged[static_cast<size_t>(at + b)] != sound[static_cast<size_t>(at + b)]) hit.insert(at + b);
            }
        }
        const std::set<int64_t> refused = salvage_into(damaged, "new.fil");
        std::string where;
        for (int64_t at : hit) where += " " + std::to_string(at);
        expect_salvaged(originals, hit, "new.fil", refused, "seed " + std::to_string(seed) + " round " +
                                                                std::to_string(round) + ", bytes" + where);
        if (HasFailure()) return;
    }
}

}  // namespace
