// The monthly history export: EXPORT TO MONTHLY HISTORY [track] year [month]
// writes the history files of a year or one month, for one track or every
// track of the track table.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/calcjob.h"
#include "import/cards/history.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "store/reftables.h"

namespace shell {

namespace {

// Where the arguments begin: one character after the keyword.
constexpr size_t kHistoryArgumentsAt = 26;
constexpr int kHistoryDoneSeconds = 2;
// The years a history file's name can carry (four digits).
constexpr int kYearFirst = 0, kYearLast = 9999;

} // namespace

void buildhistoryfiles(int32_t year, int32_t month, char* track) {
    engine::jobform(engine::kFormCrehist, "");
    const int first = month == 0 ? 1 : month, last = month == 0 ? 12 : month;
    char text[160];
    if (track[0] == '\0') {
        for (int row = 0; row < store::kTrackRows && store::TRACKTABLE[row].code[0]; row++) {
            for (int m = first; m <= last; m++) {
                drainpump();
                // The row's letters: a two-letter code without its pad.
                const std::string code = importer::trackrowcode(row);
                std::memset(track, 0, importer::kHistoryTrackBytes);
                std::memcpy(track, code.data(), std::min(code.size(), size_t(importer::kHistoryTrackBytes - 1)));
                scriptcalls.writemonthhistory(track, m, year);
                std::snprintf(text, sizeof text, "History Files created for %s, Year %d, Month %d",
                              track, int(year), m);
                engine::jobfield(engine::kFieldStatus, text);
            }
        }
        std::memset(track, 0, importer::kHistoryTrackBytes);
    } else {
        for (int m = first; m <= last; m++) {
            drainpump();
            scriptcalls.writemonthhistory(track, m, year);
            std::snprintf(text, sizeof text,
                          "History Files created for %s, Year %d, Month %d, Track %s", track,
                          int(year), m, track);
            engine::jobfield(engine::kFieldStatus, text);
        }
    }
    if (track[0] != '\0')
        std::snprintf(text, sizeof text, "History Files created for %s, Year %d, All Months", track,
                      int(year));
    else
        std::snprintf(text, sizeof text, "History Files created for All Tracks Year %d All Months",
                      int(year));
    engine::jobfield(engine::kFieldStatus, text);
    engine::jobpause(kHistoryDoneSeconds);
}

// After the keyword and a blank: a track code (two or three letters, a
// blank after two ends it) unless a digit stands there, then one character
// and the year and an optional month. A line without
// a year exports nothing and says so.
FLOW cmdmonthlyhistory(const SCRIPTLINE& l) {
    char track[importer::kHistoryTrackBytes] = {};
    size_t numbers = kHistoryArgumentsAt;
    if (numbers < l.text.size() && !(l.text[numbers] >= '0' && l.text[numbers] <= '9')) {
        size_t n = 0;
        for (; n < 3 && numbers + n < l.text.size() && uint8_t(l.text[numbers + n]) > ' '; n++)
            track[n] = l.text[numbers + n];
        numbers += n + 1;
    }
    const std::string rest(numbers < l.text.size() ? l.text.substr(numbers) : std::string_view());
    // The year and the month as whole numbers, each read within its range
    // (a number too long for an int is no year either).
    int year = 0, month = 0, n = 0;
    const char* at = rest.c_str();
    for (int* value : {&year, &month}) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(at, &end, 10);
        if (end == at) break;
        if (errno == ERANGE || v < (value == &year ? kYearFirst : 0) || v > (value == &year ? kYearLast : 12)) {
            refusednumber(l, "a year is from " + std::to_string(kYearFirst) + " to " + std::to_string(kYearLast) +
                                 " and a month from 0 (all months) to 12");
            return {};
        }
        *value = int(v);
        at = end;
        n++;
    }
    if (n < 1) {
        logtext(l.log, "Export History - no year given, nothing exported\n");
    } else if (!needset(l)) {
        return {};
    } else if (n == 1) {
        buildhistoryfiles(year, 0, track);
        logformat(l.log, "Export History for the Year %d, All Months, Track %s\n", year, track);
    } else {
        buildhistoryfiles(year, month, track);
        logformat(l.log, "Export History for the Year %d, Month %d, Track %s\n", year, month,
                  track);
    }
    return {};
}

} // namespace shell
