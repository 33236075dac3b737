/*
 * Checks the calendar helpers against each other: day numbers count from 1970-01-01 as day 0,
 * dateOfDay inverts dayNumber, weekdays count Sunday as 0, month lengths follow the leap rule, and
 * a test clock replaces real sleeping.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, CivilDayNumbersRoundTrip) {
    struct Case {
        int y, m, d;
        int64_t day;
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 4},      {2000, 2, 29, 11016, 2}, {2024, 3, 1, 19783, 5},
        {1900, 3, 1, -25508, 4}, {2026, 12, 12, 20799, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::dayNumber(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        platform::dateOfDay(c.day, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(platform::weekdayOf(c.y, c.m, c.d), c.weekday);
    }
    // Across a leap day and a year end.
    EXPECT_EQ(platform::dayNumber(2025, 1, 1) - platform::dayNumber(2024, 2, 28), 308);
}

// A month's length is the gap between its first day and the next month's,
// leap years of the four-hundred-year rule included.
TEST(Clock, DaysInMonthAgreeWithTheDayNumbers) {
    for (int year = 1896; year <= 2104; year++)
        for (int month = 1; month <= 12; month++) {
            const int64_t next = month == 12 ? platform::dayNumber(year + 1, 1, 1) : platform::dayNumber(year, month + 1, 1);
            EXPECT_EQ(platform::daysInMonth(year, month), next - platform::dayNumber(year, month, 1)) << year << "-" << month;
        }
    // 1900 is a century year not divisible by 400, so it has no leap day; 2000 does.
    EXPECT_EQ(platform::daysInMonth(1900, 2), 28);
    EXPECT_EQ(platform::daysInMonth(2000, 2), 29);
}

TEST(Clock, TestClockSleepsWithoutWaiting) {
    platform::TestClock tc;
    platform::setClock(&tc);
    int64_t t0 = platform::nowMs();
    platform::sleepMs(1500);
    EXPECT_EQ(platform::nowMs() - t0, 1500);
    EXPECT_EQ(tc.sleptMs, 1500);
    // tc is a local, so the installed clock is cleared before tc goes out of scope.
    platform::setClock(nullptr);
}

// The time zone is fixed first, so the packed fields do not depend on where the test runs.
TEST(Clock, DosDateTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    uint16_t d, t;
    platform::dosDateTime(platform::dayNumber(2025, 12, 28) * 86400 + 13 * 3600 + 45 * 60 + 31, d, t);
    EXPECT_EQ(d, ((2025 - 1980) << 9) | (12 << 5) | 28);
    // A DOS time holds seconds in two-second units, so 31 seconds is stored as 15.
    EXPECT_EQ(t, (13 << 11) | (45 << 5) | 15);
}
