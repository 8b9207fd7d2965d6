// check_test.cpp - the structure checker over files made by hand: sound ones
// give no problem, and each kind of damage gives a named problem at its byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "check.h"
#include "handmade_fixture.h"

namespace {

using handmade::alpha_digit;
using handmade::File;
using handmade::numeric_digit;
using handmade::SmallFile;

// Gives an empty string when there are no problems, so comparing it with "" both tests that a file
// is sound and prints every finding when it is not.
std::string listing(const kfcheck::Problems& problems) {
    std::string text;
    for (const auto& p : problems) text += "  at " + std::to_string(p.position) + ": " + p.what + "\n";
    return text;
}

// Position and words must match in one and the same problem. Other problems may stand beside it,
// since a single damaged field can upset several checks.
bool has_problem(const kfcheck::Problems& problems, int64_t position, const std::string& words) {
    for (const auto& p : problems) {
        if (p.position == position && p.what.find(words) != std::string::npos) return true;
    }
    return false;
}

TEST(CheckSound, FreshFileOfOneKeyIsSoundAndEmpty) {
    File f(false, {{0, {{10, 0}}}});
    // A 6-byte header, a 6-byte key entry, a 4-byte key part and a root node of 123 bytes: 6 + 6 +
    // 4 + 123 = 139.
    ASSERT_EQ(f.bytes.size(), 139u);
    kfcheck::CheckStats stats;
    EXPECT_EQ(listing(kfcheck::check_bytes(f.bytes, &stats)), "");
    // The data area starts where the file ends, so there are no blocks to walk, while the root
    // still counts as a node block below.
    EXPECT_EQ(stats.layout.data_start, 139);
    EXPECT_EQ(stats.record_blocks, 0);
    EXPECT_EQ(stats.node_blocks, 1);
}

TEST(CheckSound, SmallFileIsSoundAndCounted) {
    SmallFile s;
    kfcheck::CheckStats stats;
    EXPECT_EQ(listing(kfcheck::check_bytes(s.file.bytes, &stats)), "");
    // The five records are four live and one deleted. One of the live ones is unkeyed, which
    // leaves the three entries expected in key 0's index.
    EXPECT_EQ(stats.record_blocks, 5);
    EXPECT_EQ(stats.live_records, 4);
    EXPECT_EQ(stats.deleted_records, 1);
    EXPECT_EQ(stats.unkeyed_records, 1);
    // Two roots plus node_s, node_sm and node_0. Depth counts from 0 at the root, so node_sm,
    // reached through S and M, gives key 0 its depth of 2.
    EXPECT_EQ(stats.node_blocks, 5);
    EXPECT_EQ(stats.nodes_in_use, 5);
    ASSERT_EQ(stats.keys.size(), 2u);
    EXPECT_EQ(stats.keys[0].entries, 3);
    EXPECT_EQ(stats.keys[0].max_depth, 2);
    EXPECT_EQ(stats.keys[1].nodes, 2);
}

TEST(CheckSound, AbandonedNodeAndShortPaddedRecordAreNoProblem) {
    SmallFile s;
    // A folded node stays in the file unreferenced, its links stale.
    const int64_t abandoned = s.file.append_node(0, s.node_sm);
    // The stale slot names a record that the live index also leads to. It must not count as a
    // second entry, because no slot leads to this node.
    s.file.set_slot(abandoned, alpha_digit('Q'), s.smit);
    // A keyed record shorter than its keys reach, stored ending in a zero.
    const int64_t shorty = s.file.append_record(0x00, std::string("TE\0\0\0", 5));
    // A live keyed record has to be found in every key's index, so both roots get a slot for it;
    // leaving one out would be a problem of its own.
    s.file.set_slot(s.file.root(0), alpha_digit('T'), shorty);
    s.file.set_slot(s.file.root(1), 1, shorty);  // key 1 of it is empty: digit 1
    kfcheck::CheckStats stats;
    EXPECT_EQ(listing(kfcheck::check_bytes(s.file.bytes, &stats)), "");
    // The walk counts the abandoned node, 5 + 1 = 6, but the tries still reach only five.
    EXPECT_EQ(stats.node_blocks, 6);
    EXPECT_EQ(stats.nodes_in_use, 5);
}

// One way to spoil a sound SmallFile: apply makes the damage, position says at which byte the
// checker must report it, and words is a part of the message expected there.
struct Damage {
    const char* name;
    std::function<void(SmallFile&)> apply;
    std::function<int64_t(const SmallFile&)> position;
    const char* words;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class CheckDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CheckDamage, IsNamedAtItsByte) {
    // Every case starts from a fresh sound file, so no damage carries over into the next.
    SmallFile s;
    GetParam().apply(s);
    const kfcheck::Problems problems = kfcheck::check_bytes(s.file.bytes);
    // Asked only after the damage is done, because several cases compute the position from the
    // changed file's size, such as the start of a record just appended at its end.
    const int64_t at = GetParam().position(s);
    EXPECT_TRUE(has_problem(problems, at, GetParam().words))
        << "expected at " << at << ": " << GetParam().words << "\ngot:\n" << listing(problems);
}

// For damage whose byte is the same whatever the file holds, as in the header and the key table.
auto at = [](int64_t p) { return [p](const SmallFile&) { return p; }; };

// The offsets follow the layout. After the 6-byte header each key has a 6-byte entry (root
// position, type, part count), and the 4-byte parts come after all entries. With two keys of one
// part each the table takes 2 * 6 + 2 * 4 = 20 bytes, key 1's entry starts at 12 and the first
// part at 18. Key 0's root lies at 26 and key 1's at 26 + 123 = 149. In a record without prefix
// the data starts at byte 5 and a 2-byte trailer ends the block, so a record adds 7 bytes to its
// data: "AB" takes 9, "ABCDE" 12.
const Damage damages[] = {
    {"Signature", [](SmallFile& s) { s.file.poke8(1, 'X'); }, at(0), "not one of RV, RW, SV, SW"},
    {"ShorterThanHeader", [](SmallFile& s) { s.file.bytes.resize(4); }, at(0), "shorter than the 6-byte header"},
    {"NoKeys", [](SmallFile& s) { s.file.poke16(2, 0); }, at(2), "key count is 0"},
    {"ElevenKeys", [](SmallFile& s) { s.file.poke16(2, 11); }, at(2), "key count is 11"},
    {"TableSizeDisagreesWithParts", [](SmallFile& s) { s.file.poke16(4, 30); }, at(4), "need 20"},
    {"KeyType", [](SmallFile& s) { s.file.poke16(6 + 2, 4); }, at(8), "key 0 has type 4"},
    {"PartLength", [](SmallFile& s) { s.file.poke16(6 + 12, 0); }, at(18), "has length 0"},
    {"RootRecordedElsewhere", [](SmallFile& s) { s.file.poke16(6 + 6, 200); }, at(12), "so it lies at 149"},
    {"RootBeforeTheTable", [](SmallFile& s) { s.file.poke16(6 + 6, -100); }, at(12), "inside the header or the key table"},
    {"RootTag", [](SmallFile& s) { s.file.poke8(s.file.root(1), '0'); },
     [](const SmallFile& s) { return s.file.root(1); }, "key 1's root has tag 0x30, not '1'"},
    {"RootParentLink", [](SmallFile& s) { s.file.set_slot(s.file.root(0), 0, -34); },
     [](const SmallFile& s) { return s.slot_at(s.file.root(0), 0); }, "a root has none"},
    {"CutInsideRoots", [](SmallFile& s) { s.file.bytes.resize(100); }, at(100), "torn block at the end of the file"},
    {"TornLastBlock", [](SmallFile& s) { s.file.bytes.resize(s.file.bytes.size() - 3); },
     [](const SmallFile& s) { return s.unkeyed; }, "torn block at the end of the file"},
    {"TornRecordHead", [](SmallFile& s) { s.file.bytes.resize(static_cast<size_t>(s.unkeyed) + 2); },
     [](const SmallFile& s) { return s.unkeyed; }, "torn block at the end of the file"},
    {"RecordTrailer", [](SmallFile& s) { s.file.poke16(s.smyt + 11, 99); },
     [](const SmallFile& s) { return s.smyt + 11; }, "has trailer 99, but the block is 13 bytes long"},
    {"NodeTrailer", [](SmallFile& s) { s.file.poke16(s.node_s + 121, 0); },
     [](const SmallFile& s) { return s.node_s + 121; }, "has trailer 0, but the block is 123 bytes long"},
    {"ZeroDataLength", [](SmallFile& s) { s.file.poke16(s.snow + 1, 0); },
     [](const SmallFile& s) { return s.snow; }, "data length 0"},
    {"ZerosAtTheEnd", [](SmallFile& s) { s.file.bytes.resize(s.file.bytes.size() + 5000, 0); },
     [](const SmallFile& s) { return static_cast<int64_t>(s.file.bytes.size()) - 5000; },
     "the last 5000 bytes are zeros, room a writer holding the file grew it by"},
    {"OversizedBlock", [](SmallFile& s) { s.file.poke16(s.snow + 3, 40000); },
     [](const SmallFile& s) { return s.snow; }, "above the 32767-byte limit"},
    {"NodeOfKeyTheFileLacks", [](SmallFile& s) { s.file.poke8(s.node_0, '7'); },
     [](const SmallFile& s) { return s.node_0; }, "names key 7, but the file has 2 keys"},
    {"UnknownStatusBits", [](SmallFile& s) { s.file.poke8(s.unkeyed, 0x06); },
     [](const SmallFile& s) { return s.unkeyed; }, "status byte is 0x06"},
    {"SlotIntoMiddleOfBlock", [](SmallFile& s) { s.file.set_slot(s.node_sm, alpha_digit('I'), s.smit + 3); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('I')); }, "which is not the start of a block"},
    {"SlotPastEnd", [](SmallFile& s) { s.file.set_slot(s.node_sm, alpha_digit('I'), 99999); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('I')); }, "past the end of the file"},
    {"SlotAtNodeAsRecord", [](SmallFile& s) { s.file.set_slot(s.node_sm, alpha_digit('I'), s.node_0); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('I')); }, "is a node block, not a record"},
    {"SlotAtDeletedRecord", [](SmallFile& s) { s.file.poke8(s.smit, 0x80); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('I')); }, "points at the deleted record"},
    {"SlotAtUnkeyedRecord", [](SmallFile& s) { s.file.poke8(s.snow, 0x02); },
     [](const SmallFile& s) { return s.slot_at(s.node_s, alpha_digit('N')); }, "points at the unkeyed record"},
    {"RecordUnderWrongDigits", [](SmallFile& s) { s.file.poke8(s.smit + 5 + 2, 'A'); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('I')); },
     "under digits 22.16.12, but its key 'SMAT' begins with digits 22.16.4"},
    {"RecordMissingFromIndex", [](SmallFile& s) { s.file.set_slot(s.node_0, numeric_digit('3'), 0); },
     [](const SmallFile& s) { return s.snow; }, "'03' is missing from key 1's index"},
    {"RecordIndexedTwice", [](SmallFile& s) { s.file.set_slot(s.node_0, numeric_digit('9'), s.smit); },
     [](const SmallFile& s) { return s.slot_at(s.node_0, numeric_digit('9')); }, "another slot of the same key"},
    {"ParentLink", [](SmallFile& s) { s.file.set_slot(s.node_sm, 0, -static_cast<int32_t>(s.file.root(0))); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, 0); }, "but its parent is the node at"},
    {"ChildBeforeParent", [](SmallFile& s) { s.file.point_at_node(s.node_sm, alpha_digit('Z'), s.node_s); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('Z')); }, "does not lie after its parent"},
    {"ChildOfOtherKey", [](SmallFile& s) { s.file.point_at_node(s.node_sm, alpha_digit('Z'), s.node_0); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('Z')); }, "a node of key 1"},
    {"ChildIsRecord", [](SmallFile& s) { s.file.point_at_node(s.node_sm, alpha_digit('Z'), s.snow); },
     [](const SmallFile& s) { return s.slot_at(s.node_sm, alpha_digit('Z')); }, "is a record block, not a node"},
    {"NodeHoldingOneRecord", [](SmallFile& s) { s.file.set_slot(s.node_sm, alpha_digit('Y'), 0); },
     [](const SmallFile& s) { return s.node_sm; }, "holds a single record"},
    {"EmptyNode", [](SmallFile& s) {
         // Both slots have to go: clearing only the one for Y leaves a node with a single record,
         // which is the case before this one and has a different message.
         s.file.set_slot(s.node_sm, alpha_digit('Y'), 0);
         s.file.set_slot(s.node_sm, alpha_digit('I'), 0);
     },
     [](const SmallFile& s) { return s.node_sm; }, "is empty"},
    {"ShortKeyedRecordWithoutZero", [](SmallFile& s) { s.file.append_record(0x00, "AB"); },
     [](const SmallFile& s) { return static_cast<int64_t>(s.file.bytes.size()) - 9; }, "shorter than 5"},
    {"ShortKeyedRecordNotEndingInZero", [](SmallFile& s) { s.file.append_record(0x00, "ABCDE"); },
     [](const SmallFile& s) { return static_cast<int64_t>(s.file.bytes.size()) - 12; },
     "does not end in a zero byte"},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Damages, CheckDamage, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckDamageDepth, NodeDeeperThanTheKeyIsLong) {
    // Key of 2 bytes: a node at depth 2 has no key byte to stand for.
    File f(false, {{0, {{2, 0}}}});
    // The root branches on the first key byte and node a on the second, so node b at depth 2 would
    // need a third byte that this key does not have.
    const int64_t ab1 = f.append_record(0x00, "AB");
    const int64_t ab2 = f.append_record(0x00, "ab");
    // The nodes are appended from the top down, since a child that does not lie after its parent
    // is a problem itself.
    const int64_t a = f.append_node(0, f.root(0));
    const int64_t b = f.append_node(0, a);
    f.point_at_node(f.root(0), alpha_digit('A'), a);
    f.point_at_node(a, alpha_digit('B'), b);
    // Two records are hung under b so that it is not also a node holding a single record.
    f.set_slot(b, 2, ab1);
    f.set_slot(b, 3, ab2);
    const auto problems = kfcheck::check_bytes(f.bytes);
    EXPECT_TRUE(has_problem(problems, b, "lies at depth 2, but a key of 2 bytes")) << listing(problems);
}

// A chain A -> B -> C of a prefixed file, and what breaking it gives.
struct Chain {
    // The first argument asks for record prefixes, which put a 4-byte prev link at byte 1 and a
    // 4-byte next link at byte 5 of each record. The one key covers the first 4 data bytes.
    File file{true, {{3, {{4, 0}}}}};
    int64_t a, b, c;
    Chain() {
        a = file.append_record(0x00, "HEAD");
        // Status 0x02 marks the record unkeyed, as a continuation has to be; only the head carries
        // a key.
        b = file.append_record(0x02, "second");
        c = file.append_record(0x02, "third");
        // The links are written once all three records exist, because a next link needs the
        // position of a record appended later. A's prev link and C's next link stay untouched, as
        // they are the ends of the chain.
        file.poke32(a + 5, static_cast<int32_t>(b));
        file.poke32(b + 1, static_cast<int32_t>(a));
        file.poke32(b + 5, static_cast<int32_t>(c));
        file.poke32(c + 1, static_cast<int32_t>(b));
        // Only the head goes into the index. It is the only keyed record, so one slot in the root
        // is enough: 'H' is 72, and 72 - 29 gives slot 43.
        file.set_slot(file.root(0), 'H' - 29, a);
    }
};

TEST(CheckChains, SoundChainAndItsBreaks) {
    {
        Chain ch;
        kfcheck::CheckStats stats;
        EXPECT_EQ(listing(kfcheck::check_bytes(ch.file.bytes, &stats)), "");
        EXPECT_EQ(stats.chains, 1);
    }
    {
        Chain ch;  // C's back link names A, which links forward to B
        // Both ends of the broken pair are reported, each at its own link field: C's prev link at
        // c + 1 and B's next link at b + 5.
        ch.file.poke32(ch.c + 1, static_cast<int32_t>(ch.a));
        const auto problems = kfcheck::check_bytes(ch.file.bytes);
        EXPECT_TRUE(has_problem(problems, ch.c + 1, "links back to " + std::to_string(ch.a))) << listing(problems);
        EXPECT_TRUE(has_problem(problems, ch.b + 5, "links forward to " + std::to_string(ch.c))) << listing(problems);
    }
    for (const bool past_end : {false, true}) {
        Chain ch;  // B links forward into the middle of A, or past the end: the number is said once
        // Position a + 2 lies inside the head's block, while 16711680 is far beyond this small
        // file. The two cases share everything but the end of the message.
        const int64_t target = past_end ? 16711680 : ch.a + 2;
        ch.file.poke32(ch.b + 5, static_cast<int32_t>(target));
        const auto problems = kfcheck::check_bytes(ch.file.bytes);
        // The full sentence is built here, with the target's number in it once, so a message that
        // repeated the number would not match.
        const std::string said = "next_link of the record at " + std::to_string(ch.b) + " is " + std::to_string(target) +
                                 (past_end ? ", which lies past the end of the file" : ", which is not the start of a block");
        EXPECT_TRUE(has_problem(problems, ch.b + 5, said)) << listing(problems);
    }
    {
        Chain ch;  // C links forward to B, B to C: the chain runs in a circle
        // C is the last member and had no next link. With this one, following the chain from A
        // comes to B a second time, and the problem is reported there.
        ch.file.poke32(ch.c + 5, static_cast<int32_t>(ch.b));
        const auto problems = kfcheck::check_bytes(ch.file.bytes);
        EXPECT_TRUE(has_problem(problems, ch.b, "runs in a circle")) << listing(problems);
    }
    {
        Chain ch;  // the head forgets B: B and C are cut off
        // B still links back to A, but chains are followed from their heads by next links, so that
        // does not help. The problem is expected at B, the first member cut off.
        ch.file.poke32(ch.a + 5, 0);
        const auto problems = kfcheck::check_bytes(ch.file.bytes);
        EXPECT_TRUE(has_problem(problems, ch.b, "cannot be reached from any chain head")) << listing(problems);
    }
    {
        Chain ch;  // a continuation must be unkeyed
        // Clearing the unkeyed bit leaves the links whole, so the problem is reported at the
        // record's status byte and not at a link.
        ch.file.poke8(ch.c, 0x00);
        const auto problems = kfcheck::check_bytes(ch.file.bytes);
        EXPECT_TRUE(has_problem(problems, ch.c, "continuations are unkeyed")) << listing(problems);
    }
    {
        Chain ch;  // a deleted continuation keeps its stale links: no problem
        // Status 0x82 joins the deleted bit 0x80 and the unkeyed bit 0x02. The record claims the
        // place between A and C, yet neither links to it, and the live chain A, B, C must still
        // pass.
        const int64_t d = ch.file.append_record(0x82, "old", static_cast<int32_t>(ch.a), static_cast<int32_t>(ch.c));
        (void)d;
        EXPECT_EQ(listing(kfcheck::check_bytes(ch.file.bytes)), "");
    }
}

TEST(CheckFile, UnreadableFileIsOneProblemAtNoPosition) {
    // The directory does not exist, so reading fails before there are any bytes to check; -1
    // stands for a problem that has no place in the file.
    const auto problems = kfcheck::check_file("/nonexistent/dir/x.fil");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].position, -1);
    EXPECT_NE(problems[0].what.find("cannot read the file"), std::string::npos);
}

TEST(CheckFile, EveryCutInsideABlockIsATornBlock) {
    SmallFile s;
    kfcheck::Problems none;
    // The file is known to be sound, so the layout can be dereferenced without a test.
    const kfcheck::Layout layout = *kfcheck::read_layout(s.file.bytes, none);
    std::set<size_t> boundaries;
    // Collects the start of every block after the roots. A file cut to such a length ends exactly
    // where the block before it ended.
    for (int64_t p = layout.data_start; p < layout.file_length; p += kfcheck::read_block(s.file.bytes, layout, p).length) {
        boundaries.insert(static_cast<size_t>(p));
    }
    // A name of this process's own: another test run may be cutting too.
    const std::string path = ::testing::TempDir() + "cut-" + std::to_string(getpid()) + ".fil";
    // Starts one byte into the first block after the roots and stops one short of the full length,
    // so every length tried is a real cut within the data area.
    for (size_t length = static_cast<size_t>(layout.data_start) + 1; length < s.file.bytes.size(); ++length) {
        // Each cut is made from a copy, as later and longer cuts still need the bytes that this
        // one drops.
        File cut = s.file;
        cut.bytes.resize(length);
        cut.save(path);
        const auto problems = kfcheck::check_file(path);
        // Only the torn block counts here. Links that point past the cut bring problems of their
        // own, so the list need not be empty even on a boundary.
        const bool torn = std::any_of(problems.begin(), problems.end(), [&](const kfcheck::Problem& p) {
            return p.what.find("torn block at the end of the file") != std::string::npos;
        });
        // A cut on a block boundary leaves whole blocks (only what points
        // past the end can tell); a cut inside a block leaves a torn one.
        EXPECT_EQ(torn, boundaries.count(length) == 0) << "cut at " << length << "\n" << listing(problems);
    }
    // Every pass writes to the same path, so one removal is enough. The loop uses EXPECT and not
    // ASSERT, so a failed cut does not return before this line.
    std::remove(path.c_str());
}

}  // namespace
