// Tests of the DOS date and time services with a clock the test sets.
#include "pc/dos/dos_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace pc {
namespace {

using namespace std::chrono;

// Checks the conversion of a clock reading into DOS date and time fields, in UTC, in a zone east
// of it and with the real clock. The time zone belongs to the whole process, so the fixture sets
// it to UTC before each test and puts the old value back afterwards. Each change of TZ is followed
// by tzset, which makes the C library read it again.
class DosClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz != nullptr ? tz : "";
        // An empty TZ and an unset one are different states, so the string alone could not say
        // which to restore.
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(DosClockTest, DateAndTimeComeFromTheInjectedClock) {
    // 2024-02-29 13:05:09.876 UTC, a Thursday.
    system_clock::time_point when = sys_days{year{2024} / 2 / 29} + 13h + 5min + 9s + 876ms;
    // The lambda holds a reference, so assigning to when later moves this same clock.
    DosClock clock([&] { return when; });
    EXPECT_EQ(clock.get_date(), (DosDate{2024, 2, 29, 4}));
    // Hundredths are cut off, not rounded: 876 ms gives 87, and 999 ms below gives 99, never 100.
    EXPECT_EQ(clock.get_time(), (DosTime{13, 5, 9, 87}));
    when = sys_days{year{1999} / 12 / 31} + 23h + 59min + 59s + 999ms;
    EXPECT_EQ(clock.get_date(), (DosDate{1999, 12, 31, 5}));
    EXPECT_EQ(clock.get_time(), (DosTime{23, 59, 59, 99}));
}

TEST_F(DosClockTest, LocalTimeFollowsTheTimeZone) {
    // In a POSIX TZ string the offset counts westwards, so -10 lies east. 20:00 UTC on 1 January
    // becomes 06:00 on the 2nd, a Monday, weekday 1.
    setenv("TZ", "XST-10", 1);  // ten hours east of UTC
    tzset();
    system_clock::time_point when = sys_days{year{2023} / 1 / 1} + 20h;
    DosClock clock([&] { return when; });
    EXPECT_EQ(clock.get_date(), (DosDate{2023, 1, 2, 1}));
    EXPECT_EQ(clock.get_time().hour, 6);
}

TEST_F(DosClockTest, TheSystemClockIsTheDefault) {
    DosClock clock;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    DosDate date = clock.get_date();
    // The two readings may fall on either side of midnight, and then the dates cannot be compared.
    if (date.day != tm.tm_mday) GTEST_SKIP() << "the day changed during the test";
    EXPECT_EQ(date.year, tm.tm_year + 1900);
    EXPECT_EQ(date.month, tm.tm_mon + 1);
}

}  // namespace
}  // namespace pc
