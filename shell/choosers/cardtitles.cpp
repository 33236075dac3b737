/*
 * Builds the titles shown by the card choice from fixed-position text. A track code in the first
 * three characters is looked up in the track table, and the date parts are cut out by position and
 * put back in a new order. datestamp counts calendar days from the local clock through day numbers
 * and formats the result as YYYYMMDD.
 */
#include "shell/choosers/cardtitles.h"

#include "platform/clock.h"
#include "store/reftables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shell {

namespace {

// The first track-table row whose code equals the first 3 characters, or -1.
int trackrow(std::string_view text) {
    if (text.size() < 3) return -1;
    // Rows whose code is empty never match, and when two rows share a code the first one wins.
    for (int r = 0; r < store::kTrackRows; r++)
        if (store::TRACKTABLE[r].code[0] && std::memcmp(store::TRACKTABLE[r].code, text.data(), 3) == 0) return r;
    return -1;
}

constexpr const char* kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

} // namespace

std::string racekeytitle(std::string_view line) {
    int row = trackrow(line);
    if (row < 0 || line.size() < 12) return "TRACK NAME UNKNOWN, PLEASE TELL US ABOUT THIS";
    std::string out = store::TRACKTABLE[row].name;
    // For "TRK 20020518" positions 8-9 give "05", 10-11 give "18" and 4-7 give "2002", so the name
    // is followed by "05-18-2002".
    out += std::string(line.substr(8, 2)) + "-" + std::string(line.substr(10, 2)) + "-" + std::string(line.substr(4, 4));
    return out;
}

std::string monthtracktitle(std::string_view name, int& row) {
    std::string month;
    if (name.size() >= 9) {
        // For "TRK200205" positions 7-8 give 5, so the month text is "MAY, 2002". A month outside
        // 1..12 leaves only ", 2002".
        int m = std::atoi(std::string(name.substr(7, 2)).c_str());
        month = std::string(m >= 1 && m <= 12 ? kMonths[m - 1] : "") + ", " + std::string(name.substr(3, 4));
    }
    // The eleven blanks followed by the resize make the month text exactly 20 characters. "MAY,
    // 2002" is padded out with blanks, and "SEPTEMBER, 2002" is cut to 20.
    month += "           ";
    month.resize(20, ' ');
    int r = trackrow(name);
    row = r < 0 ? 100 : r;
    if (r < 0) return month + " RACES RUN AT UNKNOWN TRACK - WRITE US ABOUT THIS";
    return month + " RACES RUN AT " + store::TRACKTABLE[r].name;
}

std::string datestamp(int days) {
    platform::LocalTime now = platform::localNow();
    int y = 0, m = 0, d = 0;
    // Adding days to a day number lets the calendar conversion carry the date across month and
    // year ends.
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + days, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

} // namespace shell
