// Clock: wall time, local calendar time and sleeps.
//
// Everything in the program that reads the time or waits goes through the
// current Clock, so a test can install a TestClock whose sleeps only advance
// its own time, and check a "one second" wait without waiting.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;    // 4 digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0, minute = 0, second = 0;
    int weekday = 0; // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (for timeouts and pauses).
    virtual int64_t monotonicMs() = 0;
    // Seconds since 1970 (UTC).
    virtual int64_t unixSeconds() = 0;
    virtual void sleepMs(int64_t ms) = 0;
};

// The clock in use; the system clock unless a test installed another.
Clock& clock();
// Installs a clock (nullptr restores the system clock). The caller keeps
// ownership and must restore before the clock dies.
void setClock(Clock* c);

// A clock for tests: starts at a fixed moment; sleeps advance it at once.
class TestClock : public Clock {
public:
    explicit TestClock(int64_t unixSeconds = 1767225600 /* 2026-01-01 00:00 UTC */)
        : ms_(unixSeconds * 1000) {}
    int64_t monotonicMs() override { return ms_; }
    int64_t unixSeconds() override { return ms_ / 1000; }
    void sleepMs(int64_t ms) override {
        if (ms > 0) ms_ += ms;
        sleptMs += ms > 0 ? ms : 0;
    }
    void advanceMs(int64_t ms) { ms_ += ms; }
    int64_t sleptMs = 0;

private:
    int64_t ms_;
};

// Shorthands over clock().
inline int64_t nowMs() { return clock().monotonicMs(); }
inline void sleepMs(int64_t ms) { clock().sleepMs(ms); }
// The local calendar time of a moment (seconds since 1970); of now by default.
LocalTime localTime(int64_t unixSeconds);
LocalTime localNow();

// Civil-date arithmetic: the day number (days since 1970-01-01) of a date and
// back, for day counts that never depend on time zones or summer time.
int64_t dayNumber(int year, int month, int day);
void dateOfDay(int64_t dayNumber, int& year, int& month, int& day);
// 0 = Sunday.
int weekdayOf(int year, int month, int day);
// The days of a month (1..12) of the Gregorian calendar: 28 to 31.
int daysInMonth(int year, int month);

// The MS-DOS date and time words of a moment in local time:
// date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 | second / 2.
void dosDateTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime);

} // namespace platform
