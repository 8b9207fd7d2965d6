// dos_clock.cpp - local date and time from a time source.
#include "pc/dos/dos_clock.h"

#include <ctime>
#include <utility>

namespace pc {
namespace {

// Turns one reading of the time source into local calendar fields plus hundredths of a second,
// from which the date and the time are each cut. Each getter reads the source afresh, so a date
// and a time fetched in turn belong to two separate moments.
struct LocalMoment {
    std::tm tm{};
    int hundredths = 0;
};

LocalMoment local_moment(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    LocalMoment moment;
    // Rounding down, not toward zero, keeps the remainder non-negative before 1970: -250 ms floors
    // to -1 s, leaving 750 ms, or 75 hundredths.
    auto seconds = floor<std::chrono::seconds>(when);
    std::time_t t = system_clock::to_time_t(seconds);
    localtime_r(&t, &moment.tm);
    moment.hundredths = static_cast<int>(duration_cast<milliseconds>(when - seconds).count() / 10);
    return moment;
}

}  // namespace

DosClock::DosClock() : source_([] { return std::chrono::system_clock::now(); }) {}

DosClock::DosClock(TimeSource source) : source_(std::move(source)) {}

DosDate DosClock::get_date() const {
    LocalMoment m = local_moment(source_());
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return DosDate{static_cast<std::uint16_t>(m.tm.tm_year + 1900), static_cast<std::uint8_t>(m.tm.tm_mon + 1),
                   static_cast<std::uint8_t>(m.tm.tm_mday), static_cast<std::uint8_t>(m.tm.tm_wday)};
}

DosTime DosClock::get_time() const {
    LocalMoment m = local_moment(source_());
    return DosTime{static_cast<std::uint8_t>(m.tm.tm_hour), static_cast<std::uint8_t>(m.tm.tm_min),
                   static_cast<std::uint8_t>(m.tm.tm_sec), static_cast<std::uint8_t>(m.hundredths)};
}

}  // namespace pc
