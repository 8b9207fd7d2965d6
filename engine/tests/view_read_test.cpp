/*
 * view_read_test.cpp - a handle that reads its file through the memory view
 * and one that reads it with pread (KF_NO_MMAP at open) give the same
 * answers: every read's result, error code, delivered bytes and handle
 * fields agree after every call, on a sound file and on every file made
 * from it by damaging one byte. So do a handle whose every read meets
 * another handle's change, and is put back and run again, and one that
 * reads alone.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "io_seam.h"
#include "kf_internal.h"
#include "shared_file.h"
#include "test_files.h"

namespace {

// The handle record fields a read may set.
struct read_state {
    int16_t current_digit, last_direction;
    // These names and their order matter to state_of, which fills the struct by position.
    int32_t node_position, prefix_node, record_position, next_position, file_length, prev_link, next_link,
        prefix_digit;
    uint8_t status;
    // The defaulted comparison covers every member, so a field added to the struct is compared
    // without further change here, provided state_of fills it too.
    bool operator==(const read_state &) const = default;
};

// Handles count from 1 while the table counts from 0, so handle 1 is entry 0. The handle must be
// open, as the entry is dereferenced unchecked. The result is a copy, unaffected by later calls.
read_state state_of(int16_t h) {
    const kf_handle_record &f = *handle_table[h - 1];
    // The values are matched to members by position. Several neighbours share a type, so swapping
    // two would compile and only mislabel them.
    return {f.current_digit, f.last_direction, f.node_position, f.prefix_node, f.record_position, f.next_position,
            f.file_length, f.prev_link, f.next_link, f.prefix_digit, f.status};
}

using read_call = std::function<int32_t(int16_t, char *)>;

// Every reading entry point, several steps of each walk, and a read limit
// for some of them.
const struct {
    // Labels repeat, so compare adds the step number to tell one "next physical" from another.
    const char *what;
    // Calls that deliver no record ignore the buffer, which then keeps its fill on both sides.
    read_call call;
} script[] = {
    {"first physical", [](int16_t h, char *b) { return kf_first_physical(h, b); }},
    {"next physical", [](int16_t h, char *b) { return kf_next_physical(h, b); }},
    {"next physical", [](int16_t h, char *b) { return kf_next_physical(h, b); }},
    {"next physical", [](int16_t h, char *b) { return kf_next_physical(h, b); }},
    {"next physical", [](int16_t h, char *b) { return kf_next_physical(h, b); }},
    {"next continuation", [](int16_t h, char *b) { return kf_next_continuation(h, b); }},
    {"prev continuation", [](int16_t h, char *b) { return kf_prev_continuation(h, b); }},
    {"last physical", [](int16_t h, char *b) { return kf_last_physical(h, b); }},
    {"prev physical", [](int16_t h, char *b) { return kf_prev_physical(h, b); }},
    {"prev physical", [](int16_t h, char *b) { return kf_prev_physical(h, b); }},
    {"prev physical", [](int16_t h, char *b) { return kf_prev_physical(h, b); }},
    {"count all", [](int16_t h, char *) { return kf_count_records(h, 0); }},
    {"count deleted", [](int16_t h, char *) { return kf_count_records(h, -1); }},
    {"first", [](int16_t h, char *b) { return kf_first(h, b); }},
    {"next", [](int16_t h, char *b) { return kf_next(h, b); }},
    {"next", [](int16_t h, char *b) { return kf_next(h, b); }},
    {"next continuation", [](int16_t h, char *b) { return kf_next_continuation(h, b); }},
    {"last", [](int16_t h, char *b) { return kf_last(h, b); }},
    {"prev", [](int16_t h, char *b) { return kf_prev(h, b); }},
    {"find", [](int16_t h, char *b) { return kf_find(h, b, "ABCE", "13"); }},
    {"find absent", [](int16_t h, char *b) { return kf_find(h, b, "ABCF", "13"); }},
    {"find at or after", [](int16_t h, char *b) { return kf_find_ge(h, b, "ABCC", "00"); }},
    {"find at or before", [](int16_t h, char *b) { return kf_find_le(h, b, "ZZZZ", "99"); }},
    {"exists", [](int16_t h, char *) { return kf_exists(h, "QQQQ", "77"); }},
    {"is locked", [](int16_t h, char *) { return kf_is_locked(h, "ABCD", "12"); }},
    {"read limit", [](int16_t h, char *) { return kf_set_read_limit(h, 6); }},
    {"prefix", [](int16_t h, char *b) { return kf_find_prefix(h, b, "AB", nullptr); }},
    {"next prefix", [](int16_t h, char *b) { return kf_next_prefix(h, b); }},
    {"next prefix", [](int16_t h, char *b) { return kf_next_prefix(h, b); }},
    {"first physical", [](int16_t h, char *b) { return kf_first_physical(h, b); }},
    {"next physical", [](int16_t h, char *b) { return kf_next_physical(h, b); }},
    {"second key", [](int16_t h, char *) { return kf_select_key(h, 1); }},
    {"first", [](int16_t h, char *b) { return kf_first(h, b); }},
    {"next", [](int16_t h, char *b) { return kf_next(h, b); }},
    {"prev", [](int16_t h, char *b) { return kf_prev(h, b); }},
    {"find", [](int16_t h, char *b) { return kf_find(h, b, "77"); }},
    {"no read limit", [](int16_t h, char *) { return kf_set_read_limit(h, 0); }},
    {"prev physical", [](int16_t h, char *b) { return kf_prev_physical(h, b); }},
    {"file size", [](int16_t h, char *) { return kf_file_size(h); }},
};

// The reads of one handle meet a writer: while armed, the first read of
// its file in a call moves the lock page's counter on by two, as a change
// that only appended would, so the read's answer is thrown away and the
// read runs again after catching up.
struct MeetingSeam {
    int fd = -1;
    uint64_t *counter = nullptr;
    bool armed = false;
    int met = 0;
    static MeetingSeam *installed;
};
MeetingSeam *MeetingSeam::installed = nullptr;

ssize_t pread_meeting_a_writer(int fd, void *buffer, size_t n, off_t position) {
    MeetingSeam &s = *MeetingSeam::installed;
    if (s.armed && fd == s.fd) {
        s.armed = false;
        s.met++;
        __atomic_fetch_add(s.counter, 2, __ATOMIC_SEQ_CST);
    }
    return pread(fd, buffer, n, position);
}
const kf_io_ops meeting_ops = {pread_meeting_a_writer, pwritev, fdatasync};

class ViewRead : public ScratchDir {
protected:
    // Two keys, prefixed records (one with a continuation chain), one
    // deleted, one locked, and records long enough to pass the read limit.
    bytes sound_file() {
        int16_t h = create_and_open("sound", {{ALPHABETIC, 4, 0}, {NUMERIC, 2, 4}}, 1);
        // Three of the names start with AB, which gives the script's prefix search and its two
        // following steps records to walk. The length passed leaves out the terminating zero.
        for (const char *r : {"ABCD12 first record", "ABCE13", "QQQQ77 another one", "ABZZ40", "MMMM55 gone"})
            EXPECT_EQ(kf_add(h, r, static_cast<int16_t>(strlen(r))), 1);
        // The find makes ABCD12 the current record. The continuation and the lock below name no
        // record and act on that one, so they must follow it directly.
        EXPECT_GT(kf_find(h, scratch_, "ABCD", "12"), 0);
        EXPECT_EQ(kf_append_continuation(h, "more of it", 10), 1);
        EXPECT_EQ(kf_lock(h), 1);
        // This find moves the handle on to the record to be deleted and fills the buffer that
        // kf_delete is given.
        EXPECT_GT(kf_find(h, scratch_, "MMMM", "55"), 0);
        EXPECT_EQ(kf_delete(h, scratch_), 1);
        kf_close(h);
        return read_file("sound.fil");
    }

    // The variable is present only during this one open, so two handles on the same file can read
    // in different ways within one process. It is removed again even when the open fails, so a
    // later open is not affected.
    int16_t open_reading(const char *name, bool through_view) {
        if (!through_view) setenv("KF_NO_MMAP", "1", 1);
        int16_t h = kf_open(name, 0, 0);
        unsetenv("KF_NO_MMAP");
        return h;
    }

    // Runs the script on both handles of `content`, checking that they agree
    // after every call.
    void compare(const bytes &content, const std::string &label) {
        write_file("probe.fil", content);
        int16_t viewed = open_reading("probe", true);
        int16_t viewed_error = kf_error;
        int16_t read = open_reading("probe", false);
        ASSERT_EQ(viewed != 0, read != 0) << label;
        ASSERT_EQ(viewed_error, kf_error) << label;
        if (viewed == 0) return;
        agree_on_script(viewed, read, label);
        kf_close(viewed);
        kf_close(read);
    }

    // Runs the script on handles `one` and `other`, checking that they agree
    // after every call; *arm, when given, is true during each call on other.
    void agree_on_script(int16_t one, int16_t other, const std::string &label, bool *arm = nullptr) {
        int step = 0;
        for (const auto &s : script) {
            char a[256], b[256];
            memset(a, '?', sizeof a);
            memset(b, '?', sizeof b);
            const int32_t ra = s.call(one, a);
            const int16_t ea = kf_error;
            if (arm) *arm = true;
            const int32_t rb = s.call(other, b);
            const int16_t eb = kf_error;
            if (arm) *arm = false;
            const std::string where = label + ", step " + std::to_string(step++) + " (" + s.what + ")";
            ASSERT_EQ(ra, rb) << where;
            ASSERT_EQ(ea, eb) << where;
            ASSERT_EQ(kf_last_error(one), kf_last_error(other)) << where;
            ASSERT_EQ(memcmp(a, b, sizeof a), 0) << where;
            ASSERT_TRUE(state_of(one) == state_of(other)) << where;
        }
    }

    // Runs the script on a handle that reads alone and one whose every read
    // meets a writer, each on its own copy of `content` (so the first never
    // has to catch up), both without a view; they agree after every call.
    void compare_met(const bytes &content) {
        write_file("alone.fil", content);
        write_file("met.fil", content);
        const int16_t alone = open_reading("alone", false);
        const int16_t met = open_reading("met", false);
        ASSERT_GT(alone, 0);
        ASSERT_GT(met, 0);
        const kf_handle_record &f = *handle_table[met - 1];
        shared_page *const page = static_cast<kf_handle_private *>(f.internal)->share.page;
        ASSERT_NE(page, nullptr);
        MeetingSeam seam;
        seam.fd = f.dos_handle;
        seam.counter = &page->counter;
        MeetingSeam::installed = &seam;
        kf_io_override = &meeting_ops;
        agree_on_script(alone, met, "met a writer", &seam.armed);
        kf_io_override = nullptr;
        MeetingSeam::installed = nullptr;
        // Most calls read the file, and each that did met a writer (some
        // answer from what the handle holds: the read limits, the key
        // selection, the file size, a step the handle refuses).
        EXPECT_GT(seam.met, static_cast<int>(std::size(script)) / 2);
        kf_close(alone);
        kf_close(met);
    }

    char scratch_[256];
};

TEST_F(ViewRead, BothWaysOfReadingAgreeOnASoundFile) { compare(sound_file(), "sound file"); }

// Each byte is damaged three ways: lowest bit, highest bit, and all bits inverted. A byte 0x41
// becomes 0x40, 0xC1 and 0xBE in turn.
TEST_F(ViewRead, BothWaysOfReadingAgreeOnEveryFileWithOneByteDamaged) {
    const bytes sound = sound_file();
    for (size_t at = 0; at < sound.size(); at++) {
        for (uint8_t flip : {0x01, 0x80, 0xff}) {
            // A fresh copy each time keeps the damage to a single byte.
            bytes damaged = sound;
            damaged[at] ^= flip;
            // The mask is printed in decimal, so 0x80 appears as 128.
            compare(damaged, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
            // A failed ASSERT inside compare returns only from compare, so the loops have to stop
            // themselves.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(ViewRead, BothWaysOfReadingAgreeOnAFileCutShort) {
    const bytes sound = sound_file();
    // Cuts three bytes more each time: a file of 100 bytes is tried at 99, 96 and so on down to 9.
    // The lower bound also keeps the unsigned length from wrapping below zero.
    for (size_t length = sound.size() - 1; length > 6; length -= 3) {
        compare(bytes(sound.begin(), sound.begin() + static_cast<long>(length)), "cut to " + std::to_string(length));
        if (HasFatalFailure()) return;
    }
}

TEST_F(ViewRead, AReadThatMetAWriterAnswersAsOneThatReadAlone) { compare_met(sound_file()); }

}  // namespace
