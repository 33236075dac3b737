/*
 * Sends every time read and sleep through a replaceable Clock pointer that starts at a system
 * clock over POSIX calls, and adds calendar helpers. localTime fills LocalTime from localtime_r.
 * dayNumber and dateOfDay convert between civil dates and day counts from 1970-01-01 in integer
 * arithmetic. weekdayOf and dosDateTime build on them.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    int64_t monotonicMs() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Nanoseconds are truncated to whole milliseconds.
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    int64_t unixSeconds() override { return int64_t(::time(nullptr)); }
    void sleepMs(int64_t ms) override {
        if (ms <= 0) return;
        timespec ts{time_t(ms / 1000), long((ms % 1000) * 1000000)};
        // When interrupted, nanosleep writes the unslept remainder back into ts, so each retry
        // waits only for what is left.
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
};

SystemClock gSystemClock;
Clock* gClock = &gSystemClock;

} // namespace

Clock& clock() { return *gClock; }
void setClock(Clock* c) { gClock = c ? c : &gSystemClock; }

LocalTime localTime(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.weekday = tm.tm_wday;
    return lt;
}

LocalTime localNow() { return localTime(clock().unixSeconds()); }

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // (month + 11) % 12 maps months 1..12 to indexes 0..11, so January gives 0 and 31 days.
    if (month != 2) return kDays[(month + 11) % 12];
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
}

// Days from civil (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t dayNumber(int year, int month, int day) {
    int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    // Rounds the 400-year era down for negative years: y = -1 gives -400 / 400 = -1.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Counts months from March, so a leap day falls at the end of the year: March is 0 and January
    // is 10.
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void dateOfDay(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2 ? 1 : 0));
}

int weekdayOf(int year, int month, int day) {
    int64_t d = dayNumber(year, month, day);
    // Day 0 gives 4, Thursday. For d = -5 the remainder is -1, which the next line lifts to 6,
    // Saturday.
    int64_t w = (d + 4) % 7; // 1970-01-01 was a Thursday
    return int(w < 0 ? w + 7 : w);
}

void dosDateTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime) {
    LocalTime lt = localTime(unixSeconds);
    // Years are clamped to the 7-bit field, 0..127 (1980..2107).
    int y = lt.year < 1980 ? 0 : (lt.year > 2107 ? 127 : lt.year - 1980);
    dosDate = uint16_t((y << 9) | (lt.month << 5) | lt.day);
    // The field holds two-second steps, so second 59 is stored as 29.
    dosTime = uint16_t((lt.hour << 11) | (lt.minute << 5) | (lt.second / 2));
}

} // namespace platform
