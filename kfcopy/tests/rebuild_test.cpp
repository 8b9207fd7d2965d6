// rebuild_test.cpp - kfcopy's Rebuild, the two files of one rebuild from
// opening to closing: the reasons it gives when the old file cannot be
// opened, and that a rebuild which does not end with a durable new file
// (a failed write, a failed sync, an abandoned copy) leaves no new file and
// the old one as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fault_seam.h"
#include "kf.h"
#include "kfcopy/key_definitions.h"
#include "kfcopy/rebuild.h"
#include "read_back.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

class Quiet : public kfcopy::CopyObserver {
public:
    bool record_refused(const kfcopy::RefusedRecord&) override { return true; }
};

class RebuildTest : public ScratchDir {
protected:
    void make_old() {
        const int16_t h = create_and_open("old.fil", {{ALPHABETIC, 4, 0}});
        for (const char* r : {"SMIT001", "JONE002", "BROW003"}) ASSERT_EQ(kf_add(h, r, 7), 1);
        kf_close(h);
        before_ = read_file("old.fil");
    }
    // Opens the old file and makes the new one under the old keys.
    void start(kfcopy::Rebuild& rebuild) {
        ASSERT_TRUE(rebuild.open_old("old")) << kfcopy::reason_text(rebuild.reason());
        keys_ = kfcopy::definition_list(kfcopy::key_definitions(rebuild.old_file()));
        ASSERT_TRUE(rebuild.create_new(rebuild.old_file().key_count, keys_.data()));
        ASSERT_TRUE(rebuild.open_new());
    }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(".")) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    bytes before_;
    std::vector<int16_t> keys_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kfcopy::record_buffer_size);
    Quiet quiet_;
};

TEST_F(RebuildTest, AnOldFileThatCannotBeOpenedGivesTheSystemsAndTheEnginesReason) {
    struct Case {
        const char* what;
        const char* name;
        std::function<void()> make;
        kfcopy::Reason reason;
    };
    const Case cases[] = {
        {"missing", "nosuch", [] {}, {KF_E_CANT_OPEN, ENOENT}},
        {"a directory", "adir", [] { fs::create_directory("adir"); }, {KF_E_CANT_OPEN, EISDIR}},
        {"no keyed file", "text.txt", [] { write_file("text.txt", {'h', 'i'}); }, {KF_E_NOT_KEYED_FILE, 0}},
        {"empty", "empty", [] { write_file("empty.fil", {}); }, {KF_E_EMPTY_FILE, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        kfcopy::Rebuild rebuild;
        // A stale errno from before must not be taken for the reason.
        errno = EPERM;
        EXPECT_FALSE(rebuild.open_old(c.name));
        EXPECT_EQ(rebuild.reason().engine_error, c.reason.engine_error);
        EXPECT_EQ(rebuild.reason().system_error, c.reason.system_error);
    }
    EXPECT_EQ(kfcopy::reason_text({KF_E_CANT_OPEN, ENOENT}),
              "No such file or directory - error 2, KF_E_CANT_OPEN: file cannot be opened");
    EXPECT_EQ(kfcopy::reason_text({KF_E_EMPTY_FILE, 0}), "error 6, KF_E_EMPTY_FILE: file is empty");
}

TEST_F(RebuildTest, AFinishedRebuildLeavesADurableCompleteNewFileAndTheOldOneUnchanged) {
    make_old();
    std::string new_name;
    {
        kfcopy::Rebuild rebuild;
        start(rebuild);
        EXPECT_TRUE(rebuild.copy(buffer_, quiet_).whole());
        ASSERT_TRUE(rebuild.finish());
        new_name = rebuild.new_name();
        EXPECT_EQ(rebuild.old_handle(), 0) << "both files closed";
        EXPECT_EQ(rebuild.new_handle(), 0);
    }
    EXPECT_EQ(new_name, "TMP1.$$$");
    EXPECT_TRUE(fs::exists(new_name)) << "kept when the rebuild object goes";
    EXPECT_EQ(problems_of(new_name), "");
    EXPECT_EQ(blocks_of(new_name).size(), 3u);
    EXPECT_EQ(read_file("old.fil"), before_);
}

// Every way a rebuild can stop short: the new file goes, the old one stays.
TEST_F(RebuildTest, ARebuildThatDoesNotFinishLeavesNoNewFile) {
    struct Case {
        const char* what;
        long fail_write, fail_sync;
        kfcopy::Reason reason;  // {0, 0}: abandoned, no failure
    };
    for (const Case& c : {Case{"a write fails", 2, 0, {KF_E_WRITE, ENOSPC}},
                          Case{"the last sync fails", 0, 1, {KF_E_SYNC, EIO}}, Case{"abandoned", 0, 0, {0, 0}}}) {
        SCOPED_TRACE(c.what);
        make_old();
        {
            kfcopy::Rebuild rebuild;
            start(rebuild);
            FaultSeam seam;
            seam.fail_write = c.fail_write;
            seam.fail_sync = c.fail_sync;
            const kfcopy::CopyResult copied = rebuild.copy(buffer_, quiet_);
            if (c.fail_write != 0) {
                EXPECT_EQ(copied.end, kfcopy::CopyEnd::failed);
            } else if (c.fail_sync != 0) {
                EXPECT_FALSE(rebuild.finish());
            }
            EXPECT_EQ(rebuild.reason().engine_error, c.reason.engine_error);
            EXPECT_EQ(rebuild.reason().system_error, c.reason.system_error);
        }
        EXPECT_EQ(names(), std::vector<std::string>{"old.fil"}) << "no new file left";
        EXPECT_EQ(read_file("old.fil"), before_);
        fs::remove("old.fil");
    }
}

}  // namespace
