// The file name beside the title box: broken after separators, shortened
// from the left, never broken inside a word.
#include "file_name_lines.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

TEST(FileNameLines, BreakAfterASeparatorOrLoseTheStart) {
    struct Case {
        const char* path;
        Lines lines;
    };
    // The last line is filled first, from the right, with as many whole folders as fit in 18
    // characters, and the rest goes above it. /srv/archives/older/ is 20 characters, so its first
    // folder goes: ...archives/older/ is exactly 18. A single name too long for a line is cut
    // within itself: ...G-FILE-NAME.fil keeps the last 15 characters behind three dots.
    const Case cases[] = {
        {"people.fil", {"people.fil"}},
        {"/work/data/PEOPLE.fil", {"/work/", "data/PEOPLE.fil"}},
        {"/work/data/ACCOUNTS.fil", {"/work/", "data/ACCOUNTS.fil"}},
        {"/srv/archive/data/ACCOUNTS.fil", {"/srv/archive/", "data/ACCOUNTS.fil"}},
        {"/srv/archives/older/data/ACCOUNTS.fil", {"...archives/older/", "data/ACCOUNTS.fil"}},
        {"/home/someone/projects/ledgers/2027/ACCOUNTS.fil", {"...ledgers/", "2027/ACCOUNTS.fil"}},
        {"/d/A-VERY-LONG-FILE-NAME.fil", {"...G-FILE-NAME.fil"}},
        {"A-VERY-LONG-FILE-NAME-INDEED.fil", {"...NAME-INDEED.fil"}},
        {"data/averyveryverylongfolder/X.fil", {"...verylongfolder/", "X.fil"}},
    };
    for (const Case& c : cases) {
        const Lines lines = rekey::file_name_lines(c.path, 18, 2);
        EXPECT_EQ(lines, c.lines) << c.path;
        for (const auto& line : lines) EXPECT_LE(line.size(), 18u) << c.path;
    }
}

}  // namespace
