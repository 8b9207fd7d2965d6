// The C++ layer's values against the ways a C++ programmer keeps them: walk
// elements collected by the standard algorithms and views, found records
// kept across later finds and past their File, two walks on one File, null
// C-string parts, changes after a failed find, from() on each walk that has
// one, holds, std::error_code, and writes of plain objects and byte ranges.
#include "kf.hpp"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

namespace {

// Records of one 12-byte alphabetic key, the text and its zero byte.
std::string text_of(const kf::Record &r) { return std::string(r.text()); }

kf::File make_names(const std::vector<std::string> &names) {
    kf::File f = kf::File::create("names", kf::Keys().key(kf::KeyType::Alphabetic).part(12, 0)).value();
    for (const std::string &n : names) EXPECT_TRUE(f.add(kf::bytes(std::string_view(n.c_str(), n.size() + 1)))) << n;
    return f;
}

// PERSON00001 for 1.
std::string person_name(std::size_t number) {
    const std::string digits = std::to_string(number);
    return "PERSON" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// PERSON00001 ... PERSON<count>, one key of 11 ASCII bytes.
kf::File make_persons(std::size_t count) {
    kf::File f = kf::File::create("persons", kf::Keys().key(kf::KeyType::Ascii).part(11, 0)).value();
    for (std::size_t i = 1; i <= count; ++i) EXPECT_TRUE(f.add(person_name(i) + '\0'));
    return f;
}

std::vector<std::string> texts_of(const std::vector<kf::Record> &records) {
    std::vector<std::string> out;
    for (const kf::Record &r : records) out.push_back(text_of(r));
    return out;
}

template <class Walk> std::vector<std::string> walked(Walk walk) {
    std::vector<std::string> out;
    for (const auto &r : walk) out.emplace_back(r.text());
    EXPECT_EQ(walk.error().code(), KF_OK) << walk.error().message();
    return out;
}

class CxxValues : public ScratchDir {};

TEST_F(CxxValues, CollectedElementsAreTheRecordsAsDelivered) {
    kf::File f = make_names({"CLARK", "ADAMS", "BAKER", "DAVIS"});
    const std::vector<std::string> order = {"ADAMS", "BAKER", "CLARK", "DAVIS"};

    kf::KeyWalk walk = f.by_key(0);
    const std::vector<kf::Record> constructed(walk.begin(), walk.end());
    EXPECT_EQ(texts_of(constructed), order);

    std::vector<kf::Record> copied;
    std::ranges::copy(f.by_key(0), std::back_inserter(copied));
    EXPECT_EQ(texts_of(copied), order);

    std::vector<kf::Record> backward;
    std::copy(walk.begin(), walk.end(), std::back_inserter(backward));  // the same walk again, from its start
    EXPECT_EQ(texts_of(backward), order);

#if !defined(__clang__) || __clang_major__ >= 16  // clang before 16 cannot compile libstdc++ 12's views
    std::vector<kf::Record> taken;
    for (const kf::Record &r : f.by_key(0) | std::views::take(3)) taken.push_back(r);
    EXPECT_EQ(texts_of(taken), std::vector<std::string>(order.begin(), order.begin() + 3));
#endif
    // The zero-copy form by name: each view is read in place and taken as a
    // Record where it is to be kept.
    std::vector<kf::Record> from_views;
    for (const kf::RecordView &v : f.by_key(0).views().backward()) from_views.emplace_back(v);
    EXPECT_EQ(texts_of(from_views), std::vector<std::string>(order.rbegin(), order.rend()));
}

TEST_F(CxxValues, LargeWalkCollectsEveryRecordOnce) {
    kf::File f = make_persons(3000);
    kf::KeyWalk walk = f.by_key(0);
    const std::vector<kf::Record> all(walk.begin(), walk.end());
    ASSERT_EQ(all.size(), 3000u);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(text_of(all[i]), person_name(i + 1));
}

// Records past the inline storage go to the heap, and stay right as a walk
// moves from long to short records and back.
TEST_F(CxxValues, RecordsLongerThanTheInlineStorage) {
    kf::File f = kf::File::create("long", kf::Keys().key(kf::KeyType::Ascii).part(4, 0)).value();
    const std::size_t lengths[] = {3, kf::Record::inline_capacity, kf::Record::inline_capacity + 1, 5000, 10, 900};
    std::vector<std::string> written;
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        std::string r = "K" + std::to_string(100 + i);
        r.resize(std::max<std::size_t>(lengths[i], 5), static_cast<char>('a' + i));
        written.push_back(r);
        ASSERT_TRUE(f.add(r));
    }
    kf::KeyWalk walk = f.by_key(0);
    std::vector<kf::Record> all(walk.begin(), walk.end());
    ASSERT_EQ(all.size(), written.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(all[i].data()), all[i].size()), written[i]) << i;
    }
    kf::Record moved = std::move(all[3]);
    kf::Record assigned;
    assigned = all[1];
    assigned = moved;
    EXPECT_EQ(assigned, moved);
    EXPECT_EQ(moved.size(), 5000u);
    EXPECT_NE(assigned, all[1]);
}

TEST_F(CxxValues, AFoundRecordStaysWhatItWas) {
    kf::File f = make_persons(3);
    const auto a = f.find("PERSON00001");
    const auto b = f.find("PERSON00002");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text(), "PERSON00001");
    EXPECT_EQ(b->text(), "PERSON00002");
    for ([[maybe_unused]] const kf::Record &r : f.by_key(0)) {
    }
    EXPECT_EQ(a->text(), "PERSON00001");
    (void)f.close();

    // The File is a temporary, closed at the end of the statement: the
    // record is the caller's own (ASan would see a read of freed memory).
    const kf::Record r = *kf::File::open("persons").value().find("PERSON00003");
    EXPECT_EQ(r.text(), "PERSON00003");
    kf::File again = kf::File::open("persons").value();
    const kf::Record &bound = *again.find("PERSON00002");  // the value, kept alive by the reference
    const kf::Record &also = again.find("PERSON00001").value();
    EXPECT_EQ(bound.text(), "PERSON00002");
    EXPECT_EQ(also.text(), "PERSON00001");
}

// A walk keeps its File's state: moving the File takes nothing from the
// walk, and closing or destroying it makes the next step fail with 9.
TEST_F(CxxValues, AWalkOutlivingItsFileFailsWithBadHandle) {
    std::optional<kf::File> f = make_persons(5);
    kf::KeyWalk walk = f->by_key(0);
    auto it = walk.begin();
    ASSERT_EQ(it->text(), "PERSON00001");
    kf::File moved = std::move(*f);
    f.reset();
    ++it;
    ASSERT_NE(it, walk.end());
    EXPECT_EQ(it->text(), "PERSON00002");
    {
        kf::File gone = std::move(moved);
    }
    ++it;
    EXPECT_EQ(it, walk.end());
    EXPECT_EQ(walk.error().code(), KF_E_BAD_HANDLE);
}

TEST_F(CxxValues, ASecondWalkMakesTheFirstFailAtItsNextStep) {
    kf::File f = make_names({"ADAMS", "BAKER", "CLARK"});
    kf::KeyWalk first = f.by_key(0);
    auto it = first.begin();
    ASSERT_EQ(it->text(), "ADAMS");
    kf::FileOrderWalk second = f.in_file_order();
    auto other = second.begin();
    ASSERT_EQ(other->text(), "ADAMS");
    ++other;
    ASSERT_EQ(other->text(), "BAKER");
    ++it;
    EXPECT_EQ(it, first.end());
    EXPECT_EQ(first.error().code(), kf::E_WALK_SUPERSEDED);
    EXPECT_STREQ(first.error().message(), kf::strerror(kf::E_WALK_SUPERSEDED));
    ++other;  // the second goes on undisturbed
    EXPECT_EQ(other->text(), "CLARK");
    // A walk begun again owns the position again.
    EXPECT_EQ(walked(first), (std::vector<std::string>{"ADAMS", "BAKER", "CLARK"}));

    // Nested walks: the inner one is whole, the outer stops after one step.
    int outer = 0;
    kf::KeyWalk outer_walk = f.by_key(0);
    for ([[maybe_unused]] const kf::Record &r : outer_walk) {
        ++outer;
        EXPECT_EQ(std::ranges::distance(f.by_key(0).backward()), 3);
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(outer_walk.error().code(), kf::E_WALK_SUPERSEDED);
}

TEST_F(CxxValues, NullCStringPartsAreRefusedEverywhere) {
    kf::File f = make_names({"ADAMS", "BAKER"});
    const char *none = nullptr;
    char *none_writable = nullptr;
    EXPECT_EQ(f.find(none).code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find(none_writable).code(), KF_E_BAD_KEY_LIST);
    std::vector<std::byte> out;
    EXPECT_EQ(f.find(out, none).code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.exists(none).code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.is_locked(none).code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find_from(none).code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find_before(none).code(), KF_E_BAD_KEY_LIST);
    kf::PrefixWalk prefix = f.with_prefix(none);
    EXPECT_EQ(prefix.begin(), prefix.end());
    EXPECT_EQ(prefix.error().code(), KF_E_BAD_KEY_LIST);
    kf::KeyWalk from = f.by_key(0).from(none);
    EXPECT_EQ(from.begin(), from.end());
    EXPECT_EQ(from.error().code(), KF_E_BAD_KEY_LIST);
    kf::PrefixWalk prefix_from = f.with_prefix("A").from(none);
    EXPECT_EQ(prefix_from.begin(), prefix_from.end());
    EXPECT_EQ(prefix_from.error().code(), KF_E_BAD_KEY_LIST);
    kf::ChainWalk chain = f.chain(none);
    EXPECT_EQ(chain.begin(), chain.end());
    EXPECT_EQ(chain.error().code(), KF_E_BAD_KEY_LIST);

    // kf.h's thin layer for C++: the ranged and prefix finds, which would
    // read a null part as the end of the parts, refuse it as the exact ones
    // do, in the handle's own code too.
    const int16_t h = f.handle().value();
    std::vector<char> buffer(64);
    EXPECT_GT(kf::find_ge(h, buffer.data(), "A"), 0);
    EXPECT_EQ(kf::find_ge(h, buffer.data(), none), 0);
    EXPECT_EQ(kf_last_error(h), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(kf::find_le(h, buffer.data(), none), 0);
    EXPECT_EQ(kf::find_prefix(h, buffer.data(), none), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_KEY_LIST);
    EXPECT_EQ(kf::find(h, buffer.data(), none), 0);
    EXPECT_EQ(kf_last_error(h), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(kf::find_ge(h + 20, buffer.data(), none), 0);
    EXPECT_EQ(kf_error, KF_E_BAD_HANDLE);
}

TEST_F(CxxValues, ChangesAfterAFailedFindAreRefused) {
    kf::File f = make_persons(200);
    ASSERT_TRUE(f.find("PERSON00100"));
    EXPECT_EQ(f.find("PERSON0011").code(), KF_E_NOT_FOUND);
    // The engine's position rule would delete PERSON00100 (or the record its
    // walk stopped at); the C++ File refuses.
    EXPECT_EQ(f.erase().code(), kf::E_LAST_FIND_FAILED);
    EXPECT_EQ(f.rewrite(kf::bytes("PERSON99999")).code(), kf::E_LAST_FIND_FAILED);
    EXPECT_EQ(f.lock().code(), kf::E_LAST_FIND_FAILED);
    EXPECT_EQ(f.unlock().code(), kf::E_LAST_FIND_FAILED);
    EXPECT_EQ(f.undelete().code(), kf::E_LAST_FIND_FAILED);
    EXPECT_EQ(f.append_continuation(kf::bytes("X")).code(), kf::E_LAST_FIND_FAILED);
    EXPECT_TRUE(f.exists("PERSON00100"));
    EXPECT_EQ(f.count_records().value(), 200);
    // A refusal of the parts, exists and is_locked count as finds too.
    for (int how = 0; how < 3; ++how) {
        ASSERT_TRUE(f.find("PERSON00100"));
        const int16_t code = how == 0 ? f.find("A", "B").code() : how == 1 ? f.exists("NOBODY").code()
                                                                           : f.is_locked("NOBODY").code();
        EXPECT_NE(code, KF_OK);
        EXPECT_EQ(f.erase().code(), kf::E_LAST_FIND_FAILED) << how;
    }
    // A find that succeeds makes changes possible again.
    ASSERT_TRUE(f.find("PERSON00101"));
    ASSERT_TRUE(f.erase());
    EXPECT_EQ(f.exists("PERSON00101").code(), KF_E_NOT_FOUND);
    EXPECT_TRUE(f.exists("PERSON00100"));
    // So does a step that reads a record, and an add.
    EXPECT_EQ(f.find("NOBODY").code(), KF_E_NOT_FOUND);
    kf::KeyWalk walk = f.by_key(0);
    ASSERT_NE(walk.begin(), walk.end());
    EXPECT_TRUE(f.lock());
    EXPECT_TRUE(f.unlock());
    EXPECT_EQ(f.find_from("ZZZ").code(), KF_E_END_OF_KEYS);
    ASSERT_TRUE(f.add(kf::bytes("PERSON77777")));
    EXPECT_TRUE(f.erase());
}

// HULL records amid others: from() keeps a prefix walk within the prefix,
// both ways; a key past the prefix's records gives none; a key outside the
// prefix that would take the walk past them is refused.
TEST_F(CxxValues, FromKeepsEachWalkWhatItWas) {
    std::vector<std::string> names;
    for (const char *stem : {"ADAMS", "HULL", "JARROW"})
        for (int i = 0; i < 30; ++i) names.push_back(std::string(stem) + static_cast<char>('A' + i / 10) +
                                                     static_cast<char>('A' + i % 10));
    kf::File f = make_names(names);
    std::vector<std::string> hull;
    for (const std::string &n : names)
        if (n.starts_with("HULL")) hull.push_back(n);
    const std::vector<std::string> hull_back(hull.rbegin(), hull.rend());

    EXPECT_EQ(walked(f.with_prefix("HULL")), hull);
    EXPECT_EQ(walked(f.with_prefix("HULL").from("HULL")), hull);
    EXPECT_EQ(walked(f.with_prefix("hull").from("hullbe")),
              std::vector<std::string>(hull.begin() + 14, hull.end()));  // HULLBE is the 15th
    EXPECT_EQ(walked(f.with_prefix("HULL").from("HULLBE").backward()),
              std::vector<std::string>(hull_back.begin() + 15, hull_back.end()));
    EXPECT_EQ(walked(f.with_prefix("HULL").from("HULLZ")), std::vector<std::string>{});
    EXPECT_EQ(walked(f.with_prefix("HULL").from("HULL").backward()), std::vector<std::string>{});
    EXPECT_EQ(walked(f.with_prefix("HULL").from("HULLZ").backward()), hull_back);
    EXPECT_EQ(walked(f.with_prefix("HU").from("HULLCJ")), std::vector<std::string>{"HULLCJ"});

    // Before the prefix with no record between, or past every record, the
    // key leaves the walk what it was.
    EXPECT_EQ(walked(f.with_prefix("HULL").from("B")), hull);
    EXPECT_EQ(walked(f.with_prefix("HULL").from("Z")), std::vector<std::string>{});
    for (const char *outside : {"ADAMSCA", "JARROWAB"}) {
        kf::PrefixWalk w = f.with_prefix("HULL").from(outside);
        EXPECT_EQ(std::ranges::distance(w), 0) << outside;
        EXPECT_EQ(w.error().code(), KF_E_BAD_KEY_LIST) << outside;
    }
    // A key order walk from a key is a key order walk; it has no prefix.
    EXPECT_EQ(walked(f.by_key(0).from("JARROWCJ")), (std::vector<std::string>{"JARROWCJ"}));
    EXPECT_EQ(walked(f.by_key(0).from("JARROWCJ").views()).size(), 1u);
    EXPECT_EQ(walked(f.by_key(0).from("HULLCJ").backward()).size(), 60u);
}

TEST_F(CxxValues, HoldReleasesWhenItEnds) {
    kf::File f = make_names({"ADAMS"});
    kf::File other = kf::File::open("names", kf::Access::Writable).value();
    {
        kf::Hold hold = f.hold().value();
        kf::Hold moved = std::move(hold);
        EXPECT_EQ(hold.release().code(), KF_E_BAD_HANDLE);  // moved from: nothing to release
    }
    // Released: the other handle's change goes ahead instead of waiting.
    ASSERT_TRUE(other.add(kf::bytes("BAKER")));
    kf::Hold explicit_release = f.hold().value();
    EXPECT_TRUE(explicit_release.release());
    EXPECT_EQ(explicit_release.release().code(), KF_E_BAD_HANDLE);
    ASSERT_TRUE(other.add(kf::bytes("CLARK")));

    {
        kf::Hold outer = f.hold().value();
        EXPECT_TRUE(f.hold().value().release());  // an inner hold: the outer still holds
    }
    ASSERT_TRUE(other.add(kf::bytes("CAREY")));
    kf::Hold outliving = f.hold().value();
    (void)f.close();  // the close ends the hold
    EXPECT_EQ(outliving.release().code(), KF_E_BAD_HANDLE);
    ASSERT_TRUE(other.add(kf::bytes("DAVIS")));
    EXPECT_EQ(f.hold().code(), KF_E_BAD_HANDLE);
}

TEST_F(CxxValues, ErrorCodesTravelAsStdErrorCode) {
    kf::File f = make_names({"ADAMS"});
    const kf::Result<kf::Record> missing = f.find("NOBODY");
    const std::error_code ec = missing.error_code();
    EXPECT_TRUE(ec);
    EXPECT_EQ(ec.value(), KF_E_NOT_FOUND);
    EXPECT_EQ(&ec.category(), &kf::category());
    EXPECT_STREQ(ec.category().name(), "kf");
    EXPECT_EQ(ec.message(), kf_strerror(KF_E_NOT_FOUND));
    EXPECT_EQ(ec, make_error_code(kf::Error(KF_E_NOT_FOUND)));
    EXPECT_NE(ec, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(f.erase().error_code().message(), kf::strerror(kf::E_LAST_FIND_FAILED));
    EXPECT_FALSE(f.find("ADAMS").error_code());
    EXPECT_FALSE(f.commit().error_code());
    try {
        (void)kf::File::open("missing").value();
        ADD_FAILURE() << "value() of an error returned";
    } catch (const kf::Failure &e) {
        EXPECT_EQ(e.error_code(), std::error_code(KF_E_CANT_OPEN, kf::category()));
    }
    EXPECT_EQ(kf::category().message(100000), "unknown error code");
}

TEST_F(CxxValues, WritesTakePlainObjectsAndByteRanges) {
    struct Person {
        char name[12];
        int32_t number;
    };
    kf::File f = kf::File::create("people", kf::Keys().key(kf::KeyType::Alphabetic).part(12, 0)).value();
    const Person smith{"SMITH", 42};
    ASSERT_TRUE(f.add(smith));
    Person read{};
    ASSERT_EQ(f.find(std::as_writable_bytes(std::span(&read, 1)), "SMITH").value(), sizeof(Person));
    EXPECT_STREQ(read.name, "SMITH");
    EXPECT_EQ(read.number, 42);

    const std::string jones = "JONES";  // a string's characters, without a zero
    ASSERT_TRUE(f.add(jones));
    EXPECT_EQ(f.find("JONES").value().text(), "JONES");
    const std::array<char, 5> brown = {'B', 'R', 'O', 'W', 'N'};
    ASSERT_TRUE(f.add(brown));
    const std::vector<std::byte> adams = {std::byte{'A'}, std::byte{'D'}, std::byte{'A'}, std::byte{'M'},
                                          std::byte{'S'}};
    ASSERT_TRUE(f.add(adams));
    EXPECT_EQ(walked(f.by_key(0)), (std::vector<std::string>{"ADAMS", "BROWN", "JONES", "SMITH"}));
    ASSERT_TRUE(f.find("SMITH"));
    const Person smithers{"SMITHERS", 7};
    ASSERT_TRUE(f.rewrite(smithers));
    EXPECT_EQ(f.find("SMITHERS").value().size(), sizeof(Person));
    EXPECT_EQ(kf::bytes("SMITH").size(), 6u);  // the literal and its zero byte
    EXPECT_EQ(kf::bytes(std::string_view("SMITH")).size(), 5u);
}

}  // namespace
