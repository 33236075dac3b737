// The race tabs: filling them with a day's cards and printing them.
#include "reports/printtabs.h"

#include "builder/method.h"
#include "builder/report.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "platform/runmode.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/keyfile.h"
#include "store/racedb.h"
#include "store/tracklist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reports {

REPORTSTATE reportstate;

namespace {

constexpr const char* kOddSeparator = "\n\n";
constexpr char kFormFeed = 12;

// The first race of the card whose key prefix ("TRK YYYYMMDD-") is given:
// the number after the "-" of the first race key at or after the prefix
// that begins with it; 0 when the card has no race.
int firstrace(const char* prefix) {
    if (store::racedb.raceskey == store::kNoCursor) return 0;
    char key[store::kRaceKeyBytes + 8] = {};
    const int len = int(std::strlen(prefix));
    std::memcpy(key, prefix, size_t(len));
    uint32_t recno = 0;
    const int rc = store::indexfindprefix(store::racedb.raceskey, key, sizeof key, len, recno);
    if (rc != 2 && rc != 100) return 0;
    return std::atoi(key + len);
}

// A copy of a text into a fixed field, cut to leave its zero byte.
template <size_t N> void copytext(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

void failed() { screen::keepnotice(kPrintTabsFailed, screen::kColourError); }

} // namespace

int filltabs(int n) {
    engine::RACESTATE& r = engine::racestate;
    char track[sizeof r.track], date[sizeof r.date];
    std::memcpy(track, r.track, sizeof track);
    std::memcpy(date, r.date, sizeof date);
    const platform::LocalTime today = platform::localNow();
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(today.year, today.month, today.day) + n, y, m, d);
    std::snprintf(r.date, sizeof r.date, "%04d%02d%02d", y % 10000, m, d);
    for (PRINTTAB& tab : reportstate.tabs) tab = PRINTTAB{};
    int filled = 0;
    for (int i = store::kTrackListEntries - 1; i >= 0 && filled < kPrintTabs; i--) {
        const char* entry = store::dbtracks.entry[i];
        if (entry[0] == 0) continue;
        std::memset(r.track, 0, sizeof r.track);
        std::memcpy(r.track, entry, 3);
        std::snprintf(r.racekey, sizeof r.racekey, "%s %s-", r.track, r.date);
        const int race = firstrace(r.racekey);
        if (race <= 0) continue;
        PRINTTAB& tab = reportstate.tabs[filled++];
        char label[sizeof tab.label + 8];
        std::snprintf(label, sizeof label, "%s %s %02d", r.track, r.date, race % 100);
        copytext(tab.label, label);
        copytext(tab.track, r.track);
        copytext(tab.date, r.date);
        tab.toteindex = kToteNone;
        tab.racenumber = int16_t(race);
        tab.METHODTYPE = builder::methodstate.METHODTYPE;
        tab.method = builder::methodstate.method;
    }
    std::memcpy(r.track, track, sizeof track);
    std::memcpy(r.date, date, sizeof date);
    return filled;
}

int runprinttabs() {
    engine::RACESTATE& r = engine::racestate;
    engine::DISPLAYSTATE& d = engine::displays;
    char track[sizeof r.track], date[sizeof r.date];
    std::memcpy(track, r.track, sizeof track);
    std::memcpy(date, r.date, sizeof date);
    const int16_t racenumber = r.racenumber;
    const uint8_t noadvance = r.noadvance;
    const uint8_t batch = platform::batchflag;
    screen::winshell.mousecode = 0;
    int printed = 0;
    if (!engine::openprintfile(kPrintTabsFile)) {
        failed();
        printed = -1;
    } else {
        d.printtabs = 1;
        d.printsingle = 0;
        for (const PRINTTAB& tab : reportstate.tabs) {
            if (tab.track[0] == 0) continue;
            // The race loads by its number: no card end known yet, no
            // stepping on to a later race.
            r.lastrace = 0;
            r.noadvance = 1;
            copytext(r.track, tab.track);
            copytext(r.date, tab.date);
            r.racenumber = tab.racenumber;
            d.printrace = uint8_t(tab.racenumber);
            builder::methodstate.METHODTYPE = tab.METHODTYPE;
            if (tab.METHODTYPE != builder::kMethodFile) {
                if (engine::runstandard(r.racekey, 1) == 0) printed++;
            } else {
                builder::methodstate.method = tab.method;
                builder::runmethod({});
                printed++;
            }
            if (!d.printfile && !engine::reopenprintfile()) {
                failed();
                break;
            }
            if (printed % 2 == 1) {
                engine::printtext(kOddSeparator);
            } else {
                const char feed = kFormFeed;
                engine::printtext(std::string_view(&feed, 1));
            }
        }
        d.printtabs = 0;
        // A print that could not be written is said; the last whole file
        // there is an older print and is not shown.
        if (engine::finishprintfile()) screen::runprogram(true, true, "notepad.exe", kPrintTabsFile);
        else printed = -1;
    }
    d.printrace = engine::kPrintNone;
    platform::batchflag = batch;
    r.noadvance = noadvance;
    std::memcpy(r.track, track, sizeof track);
    std::memcpy(r.date, date, sizeof date);
    r.racenumber = racenumber;
    return printed;
}

int printtabs(int n) {
    if (n == kTabsClear) {
        for (PRINTTAB& tab : reportstate.tabs) tab = PRINTTAB{};
        return 0;
    }
    if (n == kTabsPrint) return runprinttabs();
    return filltabs(n);
}

} // namespace reports
