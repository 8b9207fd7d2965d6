// The C++ layer (kf.hpp) through its public header alone: a File's life and
// its use after close or after its handle number went to another open; every
// kind of result; buffers too short, grown, and lengths past the format's
// limit; key parts of every string-like type and of the wrong count; and
// each range against the C walks on the same file, both ways, after deletes
// and while deleting.
#include "kf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// These assertions bind at compile time: a change to the walks' iterators or to File's copying and
// moving that breaks them stops the build before any test runs.
static_assert(std::input_iterator<kf::KeyWalk::iterator>);
static_assert(std::ranges::input_range<kf::KeyWalk> && std::ranges::input_range<kf::FileOrderWalk>);
// begin() and end() share one type, which iterator-pair algorithms and constructors such as
// std::find_if demand.
static_assert(std::ranges::common_range<kf::PrefixWalk>);
// A File closes its handle when destroyed, so a copy would leave two owners of one handle; it can
// only be moved.
static_assert(!std::copy_constructible<kf::File> && std::move_constructible<kf::File>);
// char[4] is the type of an array such as "SMI", so literals pass as key parts without a
// conversion at the call.
static_assert(kf::KeyPart<std::string> && kf::KeyPart<std::string_view> && kf::KeyPart<const char *> &&
              kf::KeyPart<char[4]>);
// A literal nullptr is refused by the compiler; a char pointer that happens to be null has an
// accepted type and can only be caught at run time.
static_assert(!kf::KeyPart<int> && !kf::KeyPart<char> && !kf::KeyPart<std::nullptr_t> &&
              !kf::KeyPart<std::vector<std::byte>>);

// Gives each test a directory of its own, named by process id and test name, and makes it the
// current one. The tests can then use plain relative names such as "people" without meeting each
// other's files, even when several processes run at once.
class CxxLayer : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("kf_cxx_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run with the same process id would make File::create fail with
        // KF_E_EXISTS.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before removing it, so that the next SetUp finds a current directory
        // that still exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

// A person: surname in bytes 0-11 (key 0, alphabetic; filled with zero
// bytes, as a key part given shorter is), number in 12-17 (key 1, numeric),
// then a zero byte.
std::string person(const std::string &surname, int number) {
    // person("SMITH", 42) gives "SMITH", seven zero bytes, "000042" and a zero byte, 19 bytes in
    // all. The number may have at most six characters, as the filling is computed as 6 minus its
    // length; a surname past 12 bytes is cut by the resize.
    std::string r = surname;
    r.resize(12, '\0');
    std::string n = std::to_string(number);
    r += std::string(6 - n.size(), '0') + n;
    r.push_back('\0');
    return r;
}

// part() takes the length first, then the offset, and belongs to the key() named last: 12 bytes at
// 0 for key 0, 6 bytes at 12 for key 1.
kf::Keys people_keys() {
    return kf::Keys().key(kf::KeyType::Alphabetic).part(12, 0).key(kf::KeyType::Numeric).part(6, 12);
}

// Creates a file of count records and returns it open, positioned after the last add. value()
// throws if the file cannot be created. The seed is fixed, so every run gets the same surnames in
// the same order.
kf::File make_people(const char *name, int count, kf::Prefixes prefixes = kf::Prefixes::No) {
    kf::File f = kf::File::create(name, people_keys(), prefixes).value();
    std::mt19937 random(7);
    const char *stems[] = {"SMITH", "SMYTHE", "JONES", "SMALL", "BROWN", "SMIRNOV", "ADAMS", "ZED"};
    for (int i = 0; i < count; ++i) {
        std::string surname = stems[random() % 8];
        // Two letters counted from i keep surnames apart, since neither key here takes duplicates:
        // 0 gives AA, 27 gives BB. They repeat after 676 records, so a larger count could collide.
        // The longest stem with its letters is 9 bytes, within the 12 of the key.
        surname += static_cast<char>('A' + i % 26);
        surname += static_cast<char>('A' + (i / 26) % 26);
        // EXPECT rather than ASSERT: an ASSERT returns without a value, which a function returning
        // a File cannot do.
        EXPECT_TRUE(f.add(kf::bytes(person(surname, i)))) << i;
    }
    return f;
}

// Takes the full size, zero bytes included, so that comparisons also cover the filling and the
// final zero.
std::string text_of(const kf::Record &r) { return std::string(reinterpret_cast<const char *>(r.data()), r.size()); }

// The texts a C walk delivers: first, then next until it returns 0.
using Step = int16_t (*)(int16_t, void *);
// The caller makes the first call itself and passes its length, so the buffer already holds the
// first record on entry. A negative length counts by its magnitude, -19 as 19 bytes. A failed step
// returns 0 as the end does, so an error would show only as a shorter list.
std::vector<std::string> c_walk(int16_t h, int16_t first_length, Step next, std::vector<char> &buffer) {
    std::vector<std::string> texts;
    for (int16_t n = first_length; n != 0; n = next(h, buffer.data()))
        texts.emplace_back(buffer.data(), static_cast<std::size_t>(n < 0 ? -n : n));
    return texts;
}

// A walk that fails simply ends, just as one that is finished, so the error is asked afterwards,
// of the same walk object that the loop ran over.
template <class Walk> std::vector<std::string> texts(Walk walk) {
    std::vector<std::string> out;
    for (const kf::Record &r : walk) out.push_back(text_of(r));
    EXPECT_EQ(walk.error().code(), KF_OK);
    return out;
}

TEST_F(CxxLayer, DestructorClosesAndMovedFromFileHoldsNoHandle) {
    int16_t h;
    {
        kf::File f = make_people("people", 3);
        h = f.handle().value();
        kf::File g = std::move(f);
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ(f.find("SMITH").code(), KF_E_BAD_HANDLE);
        EXPECT_EQ(f.handle().code(), KF_E_BAD_HANDLE);
        // The handle number moves along with the File; nothing is reopened.
        EXPECT_EQ(g.handle().value(), h);
        EXPECT_EQ(g.count_records().value(), 3);
        kf::File other = make_people("other", 1);
        other = std::move(g);  // other's own file is closed first
        EXPECT_EQ(other.handle().value(), h);
    }
    EXPECT_EQ(kf_last_error(h), KF_E_BAD_HANDLE);  // closed: not open any more
}

TEST_F(CxxLayer, EveryCallAfterCloseFailsWithBadHandle) {
    kf::File f = make_people("people", 3);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(f.close().code(), KF_E_BAD_HANDLE);
    std::vector<std::byte> buffer;
    EXPECT_EQ(f.find(buffer, "SMITH").code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.add(kf::bytes(person("NEW", 1))).code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.erase().code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.exists("SMITH").code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.count_records().code(), KF_E_BAD_HANDLE);
    auto walk = f.by_key(0);
    // begin() reads the first record, so it is here that the walk meets the closed handle. Before
    // it, error() would still be KF_OK.
    EXPECT_EQ(walk.begin(), walk.end());
    EXPECT_EQ(walk.error().code(), KF_E_BAD_HANDLE);
}

// A handle number closed behind the File's back and handed to the next open
// is not the File's any more: nothing it does reaches the other file.
TEST_F(CxxLayer, HandleNumberReusedByAnotherOpenIsNotTheFilesAnyMore) {
    kf::File f = make_people("people", 3);
    const int16_t h = f.handle().value();
    // Closed through the C function and not through f, so the number becomes free while f is still
    // alive.
    ASSERT_EQ(kf_close(h), 1);
    kf::File g = make_people("other", 2);
    // An ASSERT, because without the same number the checks below would prove nothing.
    ASSERT_EQ(g.handle().value(), h);  // the same number, another file
    EXPECT_EQ(f.handle().code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.add(kf::bytes(person("STRAY", 9))).code(), KF_E_BAD_HANDLE);
    EXPECT_EQ(f.rewrite(kf::bytes(person("STRAY", 9))).code(), KF_E_BAD_HANDLE);
    // The walk is empty because it fails at its first step, although "people" has three records on
    // disk.
    EXPECT_EQ(std::ranges::distance(f.by_key(0)), 0);
    EXPECT_EQ(g.count_records().value(), 2);
    f = kf::File::open("people").value();  // the old File closes nothing of g's
    EXPECT_EQ(g.count_records().value(), 2);
    EXPECT_EQ(f.count_records().value(), 3);
}

TEST_F(CxxLayer, ResultsCarryValueOrCodeAndText) {
    kf::File f = make_people("people", 0);
    ASSERT_TRUE(f.add(kf::bytes(person("SMITH", 1))));

    // Lower case finds the upper-case record: an alphabetic key ignores case.
    kf::Result<kf::Record> found = f.find("smith");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found.code(), KF_OK);
    EXPECT_EQ(text_of(*found), person("SMITH", 1));

    kf::Result<kf::Record> missing = f.find("NOBODY");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.code(), KF_E_NOT_FOUND);
    EXPECT_STREQ(missing.message(), kf_strerror(KF_E_NOT_FOUND));
    try {
        (void)missing.value();
        ADD_FAILURE() << "value() of an error returned";
    } catch (const kf::Failure &e) {
        EXPECT_EQ(e.code(), KF_E_NOT_FOUND);
        EXPECT_STREQ(e.what(), kf_strerror(KF_E_NOT_FOUND));
    }
    // exists() gives the record's length, not a bool: 19 for SMITH. The 99 can therefore come only
    // from the fallback.
    EXPECT_EQ(f.exists("NOBODY").value_or(99u), 99u);
    EXPECT_EQ(f.exists("SMITH").value(), person("SMITH", 1).size());

    kf::Result<void> duplicate = f.add(kf::bytes(person("SMITH", 2)));
    // The number of the key that collided is added to the base code. Here the surname repeats, key
    // 0; in the JONES add below, number 1 repeats, key 1.
    EXPECT_EQ(duplicate.code(), KF_E_ADD_DUPLICATE + 0);
    EXPECT_THROW(duplicate.value(), kf::Failure);
    EXPECT_EQ(f.add(kf::bytes(person("JONES", 1))).code(), KF_E_ADD_DUPLICATE + 1);

    // The handle's own code, not the global one.
    kf_error = KF_E_WRITE;
    // kf_error was set to another code just above, so a File that reported the global value would
    // show KF_E_WRITE if this call left it standing.
    EXPECT_EQ(f.find("NOBODY").code(), KF_E_NOT_FOUND);

    kf::Result<kf::File> absent = kf::File::open("no-such-file");
    EXPECT_EQ(absent.code(), KF_E_CANT_OPEN);
    EXPECT_EQ(kf::File::create("people", people_keys()).code(), KF_E_EXISTS);
    // The file has keys 0 and 1, so 5 names no key.
    EXPECT_EQ(kf::File::open("people", kf::Access::ReadOnly, 5).code(), KF_E_KEY_NUMBER);
    // Opened without an access argument, a File is read-only, hence the refused add.
    kf::File reader = kf::File::open("people").value();
    EXPECT_EQ(reader.add(kf::bytes(person("NEW", 5))).code(), KF_E_READ_ONLY);
}

TEST_F(CxxLayer, LockRewriteEraseUndelete) {
    kf::File f = make_people("people", 0);
    ASSERT_TRUE(f.add(kf::bytes(person("SMITH", 1))));
    ASSERT_TRUE(f.add(kf::bytes(person("JONES", 2))));
    // is_locked() also finds the record. The last add left the position on JONES; this call moves
    // it to SMITH, and that is the record lock() takes.
    EXPECT_FALSE(f.is_locked("SMITH").value());
    ASSERT_TRUE(f.lock());
    EXPECT_TRUE(f.is_locked("SMITH").value());
    EXPECT_EQ(f.rewrite(kf::bytes(person("SMITH", 3))).code(), KF_E_LOCKED);
    EXPECT_EQ(f.erase().code(), KF_E_LOCKED);
    ASSERT_TRUE(f.unlock());
    ASSERT_TRUE(f.rewrite(kf::bytes(person("SMITHERS", 3))));
    // The match is on the whole filled key, so SMITH does not find SMITHERS. This failed find also
    // bars changes, which is why SMITHERS must be found before the erase.
    EXPECT_EQ(f.find("SMITH").code(), KF_E_NOT_FOUND);
    ASSERT_TRUE(f.find("SMITHERS"));
    ASSERT_TRUE(f.erase());  // the record just read
    // The position stays on the erased record, so a second erase names it as deleted rather than
    // not found.
    EXPECT_EQ(f.erase().code(), KF_E_DELETED);
    EXPECT_EQ(f.exists("SMITHERS").code(), KF_E_NOT_FOUND);
    EXPECT_EQ(std::ranges::count_if(f.in_file_order(), &kf::Record::deleted), 1);
    // A deleted record is reached in file order; read, it can be restored.
    auto blocks = f.in_file_order();
    // find_if stops on the deleted record and leaves it as the one last read, which undelete()
    // then restores. The walk is a named variable because a temporary would give back a dangling
    // result instead of an iterator.
    auto deleted = std::ranges::find_if(blocks, &kf::Record::deleted);
    ASSERT_NE(deleted, blocks.end());
    ASSERT_TRUE(f.undelete());
    EXPECT_EQ(f.exists("SMITHERS").value(), person("SMITHERS", 3).size());
    ASSERT_TRUE(f.add(kf::bytes("SHORT")));  // stored filled with zeros
    ASSERT_TRUE(f.erase());
}

TEST_F(CxxLayer, SpanTooShortIsRefusedAndVectorGrows) {
    kf::File f = make_people("people", 0);
    const std::string smith = person("SMITH", 1);
    ASSERT_TRUE(f.add(kf::bytes(smith)));

    // Eight spare bytes with a known pattern show any write past the span. The record has 19 bytes
    // and the first span 18, so that find must fail and leave all 27 untouched.
    std::vector<std::byte> guarded(smith.size() + 8, std::byte{0x5a});
    std::span<std::byte> short_span(guarded.data(), smith.size() - 1);
    EXPECT_EQ(f.find(short_span, "SMITH").code(), KF_E_BAD_LENGTH);
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.end(), [](std::byte b) { return b == std::byte{0x5a}; }));
    EXPECT_EQ(f.find(std::span<std::byte>(guarded.data(), smith.size()), "SMITH").value(), smith.size());
    EXPECT_EQ(guarded[smith.size()], std::byte{0x5a});
    EXPECT_EQ(std::memcmp(guarded.data(), smith.data(), smith.size()), 0);

    // The vector is set to the record's length from either side: from 0 up to 19, and below from
    // 1000 down to 19.
    std::vector<std::byte> grown;
    EXPECT_EQ(f.find(grown, "SMITH").value(), smith.size());
    EXPECT_EQ(grown.size(), smith.size());
    std::vector<std::byte> shrunk(1000);
    EXPECT_EQ(f.find(shrunk, "SMITH").value(), smith.size());
    EXPECT_EQ(shrunk.size(), smith.size());
    EXPECT_EQ(f.find(shrunk, "NOBODY").code(), KF_E_NOT_FOUND);
}

TEST_F(CxxLayer, LengthsPastTheFormatAreRefusedNotCut) {
    struct Case {
        kf::Prefixes prefixes;
        std::size_t limit;
    };
    // The limits come to 32760 bytes without prefixes and 32752 with them.
    for (const Case c : {Case{kf::Prefixes::No, 32767 - 7}, Case{kf::Prefixes::Yes, 32767 - 15}}) {
        const std::string name = c.prefixes == kf::Prefixes::Yes ? "with-prefix" : "plain";
        kf::File f = kf::File::create(name, people_keys(), c.prefixes).value();
        EXPECT_EQ(f.max_record_length(), c.limit);
        std::vector<std::byte> big(70000, std::byte{'A'});
        // Cut to 16 bits, 65542 would become 6 and 70000 would become 4464, both believable
        // lengths. A refusal shows that the length is checked before it is narrowed.
        for (std::size_t length : {std::size_t{0}, c.limit + 1, std::size_t{65536 + 6}, big.size()}) {
            EXPECT_EQ(f.add(std::span(big.data(), length)).code(), KF_E_BAD_LENGTH) << name << " " << length;
            EXPECT_EQ(f.add_unkeyed(std::span(big.data(), length)).code(), KF_E_BAD_LENGTH) << length;
        }
        EXPECT_EQ(f.count_records(0).value(), 0);
        // The limit itself is still accepted, so the check is not one byte too strict.
        ASSERT_TRUE(f.add(std::span(big.data(), c.limit))) << name;
        std::vector<std::byte> read;
        EXPECT_EQ(f.find(read, "AAAAAAAAAAAA").value(), c.limit);
        EXPECT_EQ(f.rewrite(std::span(big.data(), c.limit + 1)).code(), KF_E_BAD_LENGTH);
    }
}

TEST_F(CxxLayer, KeyPartsOfEveryStringTypeAndCheckedCount) {
    // One key of two parts, so a full key takes two arguments. "SMITHJOHN" with its zero byte
    // fills exactly the 10 bytes.
    kf::File f = kf::File::create("names", kf::Keys().key(kf::KeyType::Ascii).part(5, 0).part(5, 5)).value();
    ASSERT_TRUE(f.add(kf::bytes("SMITHJOHN")));
    const std::string surname = "SMITH";
    // Read on to the zero byte, this part would be JOHNNY and the find would fail.
    const std::string_view first = std::string_view("JOHNNY").substr(0, 4);  // not zero-terminated
    char array[] = "JOHN";
    const char *pointer = "SMITH";
    EXPECT_TRUE(f.find(surname, first));
    EXPECT_TRUE(f.find(pointer, array));
    EXPECT_TRUE(f.find(std::string_view(surname), std::string("JOHN")));
    // An exact find needs as many parts as the key has. find_from() accepts fewer, but not more.
    EXPECT_EQ(f.find("SMITH").code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find("SMITH", "JOHN", "X").code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.exists("SMITH").code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.is_locked("SMITH", "JOHN", "X").code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find_from("SMITH", "JOHN", "X").code(), KF_E_BAD_KEY_LIST);
    EXPECT_EQ(f.find_from("SM").value().text(), "SMITHJOHN");  // missing parts count as empty
    EXPECT_EQ(f.find_before("T").value().text(), "SMITHJOHN");
    // Each call makes a new walk, so the begin() here leaves no error in the walk asked on the
    // next line. The named walk below keeps its own.
    EXPECT_EQ(f.with_prefix("SMITH", "JOHN", "X").begin(), std::default_sentinel);
    EXPECT_EQ(f.with_prefix("SMITH", "JOHN", "X").error().code(), KF_OK);  // nothing begun yet
    auto walk = f.with_prefix("SMITH", "JOHN", "X");
    (void)walk.begin();
    EXPECT_EQ(walk.error().code(), KF_E_BAD_KEY_LIST);
}

TEST_F(CxxLayer, KeyBuilderRefusesWhatTheFormatCannotHold) {
    // In order: no key at all, a key without parts, a first key without parts before a complete
    // one, a part before any key, a length past 16 signed bits, and an offset that would become
    // 4464 if cut to 16 bits.
    const kf::Keys bad[] = {
        kf::Keys(),
        kf::Keys().key(kf::KeyType::Ascii),
        kf::Keys().key(kf::KeyType::Ascii).key(kf::KeyType::Numeric).part(3, 0),
        kf::Keys().part(3, 0),
        kf::Keys().key(kf::KeyType::Ascii).part(40000, 0),
        kf::Keys().key(kf::KeyType::Ascii).part(3, 70000),
    };
    for (const kf::Keys &keys : bad) EXPECT_EQ(kf::File::create("bad", keys).code(), KF_E_BAD_KEY_LIST);
    EXPECT_FALSE(fs::exists("bad.fil"));
}

// Each range against the C walk on the same handle, both ways, on a file
// with deleted records among its blocks.
TEST_F(CxxLayer, RangesDeliverWhatTheCWalksDeliver) {
    kf::File f = make_people("people", 300, kf::Prefixes::Yes);
    // Delete every seventh record in key 1's order.
    std::vector<std::string> doomed;
    // Numbers run from 0 to 299, so the multiples of 7 are 43 records and 257 remain. They are
    // collected first and erased afterwards, so this walk is not disturbed.
    for (const kf::Record &r : f.by_key(1))
        if (std::stoi(text_of(r).substr(12, 6)) % 7 == 0) doomed.push_back(text_of(r));
    // The finds below give surnames, so key 0 must be current again after the walk by key 1.
    ASSERT_TRUE(f.select_key(0));
    for (const std::string &d : doomed) {
        // The surname ends at its first zero byte; the find makes the record current for the
        // erase.
        ASSERT_TRUE(f.find(d.substr(0, d.find('\0'))));
        ASSERT_TRUE(f.erase());
    }
    // A chain on the first SMITH record: three continuations.
    ASSERT_TRUE(f.select_key(0));
    // The first key at or after SMITH. The find leaves the position on that record, and the
    // continuations are appended to it.
    const std::string head = text_of(f.find_from("SMITH").value());
    for (const char *c : {"ONE", "TWO", "THREE"}) ASSERT_TRUE(f.append_continuation(kf::bytes(c)));

    const int16_t h = f.handle().value();
    // Room for any length an int16_t can report.
    std::vector<char> b(32768);
    for (int16_t key : {int16_t{0}, int16_t{1}}) {
        ASSERT_EQ(kf_select_key(h, key), 1);
        const auto forward = c_walk(h, kf_first(h, b.data()), kf_next, b);
        const auto backward = c_walk(h, kf_last(h, b.data()), kf_prev, b);
        // Continuations have no place in key order, so only the 257 live records count.
        EXPECT_EQ(forward.size(), 300 - doomed.size());
        EXPECT_EQ(texts(f.by_key(key)), forward) << key;
        EXPECT_EQ(texts(f.by_key(key).backward()), backward) << key;
    }
    ASSERT_EQ(kf_select_key(h, 0), 1);
    EXPECT_EQ(texts(f.by_key(0).from("SM")), c_walk(h, kf::find_ge(h, b.data(), "SM"), kf_next, b));
    // Backward from a key starts at the last record at or before it, hence find_le as the
    // counterpart.
    EXPECT_EQ(texts(f.by_key(0).from("SM").backward()), c_walk(h, kf::find_le(h, b.data(), "SM"), kf_prev, b));
    ASSERT_TRUE(f.select_key(0));
    const auto prefix = c_walk(h, kf::find_prefix(h, b.data(), "SMI"), kf_next_prefix, b);
    // Guards against two empty lists agreeing with each other.
    EXPECT_GT(prefix.size(), 10u);
    EXPECT_EQ(texts(f.with_prefix("SMI")), prefix);
    // The expected backward order is the forward list reversed, not a C walk of its own.
    std::vector<std::string> prefix_back(prefix.rbegin(), prefix.rend());
    EXPECT_EQ(texts(f.with_prefix("SMI").backward()), prefix_back);
    // A prefix that matches nothing is an empty walk without error; texts() checks for KF_OK. A
    // chain whose head is missing, below, reports KF_E_NOT_FOUND instead.
    EXPECT_EQ(texts(f.with_prefix("QQQ")), std::vector<std::string>{});

    std::vector<std::string> blocks, blocks_back;
    blocks = c_walk(h, kf_first_physical(h, b.data()), kf_next_physical, b);
    blocks_back = c_walk(h, kf_last_physical(h, b.data()), kf_prev_physical, b);
    // 300 records and 3 continuations: deleted records keep their blocks and are still delivered
    // in file order.
    EXPECT_EQ(blocks.size(), 303u);
    EXPECT_EQ(texts(f.in_file_order()), blocks);
    EXPECT_EQ(texts(f.in_file_order().backward()), blocks_back);
    EXPECT_EQ(std::ranges::count_if(f.in_file_order(), &kf::Record::deleted), static_cast<long>(doomed.size()));

    const std::vector<std::string> chain = {head, "ONE", "TWO", "THREE"};
    const std::string surname = head.substr(0, head.find('\0'));
    EXPECT_EQ(texts(f.chain(surname)), chain);
    EXPECT_EQ(texts(f.chain(surname).backward()), std::vector<std::string>(chain.rbegin(), chain.rend()));
    auto lost = f.chain("NOBODY");
    EXPECT_EQ(std::ranges::distance(lost), 0);
    EXPECT_EQ(lost.error().code(), KF_E_NOT_FOUND);
}

TEST_F(CxxLayer, ErasingDuringAWalkGoesOnWithTheNeighbours) {
    kf::File f = make_people("people", 100);
    std::vector<std::string> kept;
    int i = 0;
    // erase() acts on the record the walk has just delivered, and the next step must go on from
    // that erased place. Erasing the 1st, 3rd, 5th and so on leaves 50; a step that skipped or
    // repeated a neighbour would change what is kept.
    for (const kf::Record &r : f.by_key(0)) {
        if (i++ % 2 == 0) {
            ASSERT_TRUE(f.erase());
        } else {
            kept.push_back(text_of(r));
        }
    }
    EXPECT_EQ(kept.size(), 50u);
    EXPECT_EQ(texts(f.by_key(0)), kept);
    std::vector<std::string> kept_back(kept.rbegin(), kept.rend());
    EXPECT_EQ(texts(f.by_key(0).backward()), kept_back);
    EXPECT_EQ(f.count_records().value(), 50);
}

TEST_F(CxxLayer, AlgorithmsAndRangesTakeTheWalks) {
    kf::File f = make_people("people", 50);
    auto walk = f.by_key(0);
    auto jones = std::find_if(walk.begin(), walk.end(), [](const kf::Record &r) { return r.text().starts_with("JONES"); });
    ASSERT_NE(jones, walk.end());
    EXPECT_TRUE(jones->text().starts_with("JONES"));
    // Range adaptors: clang before 16 cannot compile libstdc++ 12's views.
#if !defined(__clang__) || __clang_major__ >= 16
    auto all = f.by_key(0);
    // The filter tests the text of every record, while with_prefix() goes through the key; both
    // must count the same. SMYTHE and SMIRNOV fall outside.
    auto smiths = all | std::views::filter([](const kf::Record &r) { return r.text().starts_with("SMITH"); });
    EXPECT_EQ(std::ranges::distance(smiths), std::ranges::distance(f.with_prefix("SMITH")));
#endif
}

// A find inside a prefix walk ends the engine's prefix scan: the walk stops
// and says why.
TEST_F(CxxLayer, PrefixWalkEndedByAnotherFindSaysWhy) {
    kf::File f = make_people("people", 100);
    auto walk = f.with_prefix("SM");
    int seen = 0;
    for (auto it = walk.begin(); it != walk.end(); ++it) {
        ++seen;
        // This find succeeds, so what stops the walk at its next step is the lost prefix scan and
        // not a failed search.
        ASSERT_TRUE(f.find_from("A"));
    }
    // Without a look at error(), the early stop would pass for a prefix with a single record.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(walk.error().code(), KF_E_NO_PREFIX_SCAN);
}

}  // namespace
