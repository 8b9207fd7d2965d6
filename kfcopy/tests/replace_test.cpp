// replace_test.cpp - the backup name, the temporary file beside the old one,
// and the renames of the replacement: each step that can fail, and where
// the old data and the new file are afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "kfcopy/replace_file.h"
#include "failing_renames.h"
#include "kf.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kfcopy::ReplaceStep;

std::string content(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
mode_t mode_of(const std::string& name) {
    struct stat st;
    EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

TEST(BackupName, TheLastComponentsExtensionBecomesBak) {
    struct Case {
        const char* name;
        const char* backup;
    };
    for (const Case& c : {Case{"ACCOUNTS.fil", "ACCOUNTS.bak"}, Case{"ACCOUNTS", "ACCOUNTS.bak"},
                          Case{"/v1.0/ACCOUNTS.FIL", "/v1.0/ACCOUNTS.bak"}, Case{"/v1.0/ACCOUNTS", "/v1.0/ACCOUNTS.bak"},
                          Case{"a.b.c", "a.b.bak"}, Case{"dir/x.", "dir/x.bak"}})
        EXPECT_EQ(kfcopy::backup_name(c.name), c.backup) << c.name;
    EXPECT_EQ(kfcopy::directory_of("a.fil"), "");
    EXPECT_EQ(kfcopy::directory_of("d.x/a.fil"), "d.x/");
    EXPECT_EQ(kfcopy::directory_of("/x/y.fil"), "/x/");
}

class TemporaryFileTest : public ScratchDir {
protected:
    const std::vector<int16_t> keys_ = {ALPHABETIC, 4, 0, -1};
};

TEST_F(TemporaryFileTest, IsMadeInTheOldFilesDirectoryUnderTheFirstFreeName) {
    fs::create_directory("sub");
    put("sub/old.fil", "old");
    put("sub/TMP1.$$$", "someone else's");
    fs::create_directory("sub/TMP2.$$$");
    const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("sub/old.fil", 1, 1, keys_.data());
    ASSERT_TRUE(t.made) << t.error;
    EXPECT_EQ(t.name, "sub/TMP3.$$$");
    EXPECT_EQ(content("sub/TMP1.$$$"), "someone else's");
    EXPECT_FALSE(fs::exists("TMP1.$$$")) << "nothing in the current directory";
    const int16_t h = kf_open(t.name.c_str(), 1, 0);
    ASSERT_GT(h, 0) << "an empty keyed file";
    EXPECT_EQ(handle_table[h - 1]->prefix_length, 8);
}

TEST_F(TemporaryFileTest, RefusedDefinitionsLeaveNothingBehind) {
    put("old.fil", "old");
    const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("old.fil", 0, 0, keys_.data());
    EXPECT_FALSE(t.made);
    EXPECT_EQ(t.error, KF_E_BAD_KEY_LIST);
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
}

TEST_F(TemporaryFileTest, IsNoMoreOpenToOthersThanTheOldFile) {
    put("old.fil", "old");
    for (mode_t old_mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
        chmod("old.fil", old_mode);
        const kfcopy::TemporaryFile t = kfcopy::create_temporary_file("old.fil", 0, 1, keys_.data());
        ASSERT_TRUE(t.made);
        EXPECT_EQ(mode_of(t.name), (old_mode & 0077) | 0600) << std::oct << old_mode;
        unlink(t.name.c_str());
    }
}

kfcopy::ReplaceResult replace_failing(unsigned calls) {
    return kfcopy::replace_with_backup("data.fil", "TMP1.$$$", renames_failing_on(calls));
}

class ReplaceTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        put("data.fil", "old data");
        put("TMP1.$$$", "new data");
    }
    void expect_untouched_except_backup() {
        EXPECT_EQ(content("data.fil"), "old data");
        EXPECT_EQ(content("TMP1.$$$"), "new data");
    }
};

TEST_F(ReplaceTest, TheNewFileTakesTheNameTheOldOneBecomesTheBackup) {
    put("data.bak", "older backup");
    chmod("data.fil", 0640);
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.fil", "TMP1.$$$");
    ASSERT_TRUE(r.ok()) << int(r.failed);
    EXPECT_EQ(r.backup, "data.bak");
    EXPECT_EQ(content("data.fil"), "new data");
    EXPECT_EQ(content("data.bak"), "old data");
    EXPECT_FALSE(fs::exists("TMP1.$$$"));
    EXPECT_EQ(mode_of("data.fil"), mode_t{0640}) << "the old file's permission bits";
}

TEST_F(ReplaceTest, ABackupNameHeldByADirectoryIsNeverRemoved) {
    fs::create_directories("data.bak/inside");
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.fil", "TMP1.$$$");
    EXPECT_EQ(r.failed, ReplaceStep::remove_old_backup);
    EXPECT_NE(r.error, 0);
    expect_untouched_except_backup();
    EXPECT_TRUE(fs::exists("data.bak/inside"));
}

TEST_F(ReplaceTest, AFileNamedLikeItsBackupIsNotRemovedAsOne) {
    put("data.bak", "the only copy");
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("data.bak", "TMP1.$$$");
    EXPECT_EQ(r.failed, ReplaceStep::backup_is_the_file);
    EXPECT_EQ(content("data.bak"), "the only copy");
    EXPECT_EQ(content("TMP1.$$$"), "new data");
}

TEST_F(ReplaceTest, AFailedRenameOfTheOldFileLeavesItInPlace) {
    const kfcopy::ReplaceResult r = replace_failing(1u << 1);
    EXPECT_EQ(r.failed, ReplaceStep::old_to_backup);
    EXPECT_EQ(r.error, EIO);
    expect_untouched_except_backup();
}

TEST_F(ReplaceTest, AFailedRenameOfTheNewFileMovesTheOldOneBack) {
    const kfcopy::ReplaceResult r = replace_failing(1u << 2);
    EXPECT_EQ(r.failed, ReplaceStep::new_to_old);
    EXPECT_EQ(r.error, EIO);
    EXPECT_TRUE(r.old_file_restored);
    expect_untouched_except_backup();
    EXPECT_FALSE(fs::exists("data.bak"));
}

TEST_F(ReplaceTest, WhenTheMoveBackFailsTooTheOldDataIsUnderTheBackupName) {
    const kfcopy::ReplaceResult r = replace_failing(1u << 2 | 1u << 3);
    EXPECT_EQ(r.failed, ReplaceStep::new_to_old);
    EXPECT_FALSE(r.old_file_restored);
    EXPECT_EQ(content("data.bak"), "old data");
    EXPECT_EQ(content("TMP1.$$$"), "new data");
    EXPECT_FALSE(fs::exists("data.fil"));
}

TEST_F(ReplaceTest, ADirectoryTheUserCannotWriteStopsTheFirstRename) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
    fs::create_directory("locked");
    put("locked/data.fil", "old data");
    put("locked/TMP1.$$$", "new data");
    chmod("locked", 0555);
    const kfcopy::ReplaceResult r = kfcopy::replace_with_backup("locked/data.fil", "locked/TMP1.$$$");
    chmod("locked", 0755);
    EXPECT_EQ(r.failed, ReplaceStep::old_to_backup);
    EXPECT_EQ(r.error, EACCES);
    EXPECT_EQ(content("locked/data.fil"), "old data");
    EXPECT_EQ(content("locked/TMP1.$$$"), "new data");
}

}  // namespace
