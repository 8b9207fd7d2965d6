// dos_clock.h - the DOS date and time services (INT 21h 2Ah and 2Ch).
//
// DosClock reads the local date and time from a time source: the system
// clock by default, or a function a test provides, so that a test can say
// what time it is. Local time follows the process's time zone (TZ).
// Reading the time is all it does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace pc {

// INT 21h 2Ah: CX year, DH month, DL day, AL day of the week.
struct DosDate {
    std::uint16_t year = 1980;
    std::uint8_t month = 1;        // 1-12
    std::uint8_t day = 1;          // 1-31
    std::uint8_t day_of_week = 0;  // 0 Sunday - 6 Saturday
    friend bool operator==(const DosDate&, const DosDate&) = default;
};

// INT 21h 2Ch: CH hour, CL minute, DH second, DL hundredths.
struct DosTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t hundredths = 0;
    friend bool operator==(const DosTime&, const DosTime&) = default;
};

class DosClock {
public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    DosClock();                          // the system clock
    explicit DosClock(TimeSource source);

    DosDate get_date() const;            // 2Ah
    DosTime get_time() const;            // 2Ch

private:
    TimeSource source_;
};

}  // namespace pc
