#include "shell/choosers/selectrace.h"

#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "screen/colours.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/winshell.h"
#include "shell/startup.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace shell {

namespace {

void setfield(int n, const std::string& text) {
    int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string trackname(const char* track) {
    const size_t len = std::strlen(track);
    for (const store::TRACKROW& row : store::TRACKTABLE)
        if (len > 0 && std::strncmp(row.code, track, len) == 0) return row.name;
    return {};
}

// Fills the card's rows from the race index; returns the highest race number.
void fillraces(int16_t& lastrace) {
    const engine::RACESTATE& rs = engine::racestate;
    store::RACEKEY prefixkey{};
    if (!store::makeracekey(prefixkey, rs.track, rs.date, 0)) return;
    const size_t prefixlen = store::kCardKeyLen + 1;   // "TRK YYYYMMDD-"
    std::string prefix(prefixkey, prefixlen);

    // The key after the card: its date with the day plus one (day 31 gives
    // 32, which sorts after every key of the month's last day).
    std::string after = prefix;
    char day[16];
    const int next = std::atoi(prefix.substr(prefixlen - 3, 2).c_str()) + 1;  // two digits: 1..100
    std::snprintf(day, sizeof day, "%02d", next);
    after.replace(prefixlen - 3, 2, std::string(day).substr(0, 2));
    screen::winshell.programname = after;

    if (!store::setopen()) return;
    store::RACE race;
    std::memset(&race, 0, sizeof race);
    store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, after.c_str(), &race, 0);
    while (store::walkbackprefix(store::racedb.raceskey, store::racedb.races, sizeof race, after.c_str(),
                                 &race, 0) > 0) {
        if (std::strncmp(race.header.key, prefix.c_str(), prefixlen) != 0) break;
        const int n = std::atoi(race.header.key + prefixlen);
        if (n > lastrace) lastrace = int16_t(n);
        if (n < 1 || n > 15) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d", n);
        setfield(6 * n - 3, buf);
        std::snprintf(buf, sizeof buf, "%2.1ff", race.header.distance * 3 / 660.0);
        setfield(6 * n - 2, buf);
        setfield(6 * n - 1, std::string(race.header.racetype, 2));
        // Whole dollars, the fraction dropped, as the card's header shows
        // the same purse; six decimals of a dollar amount only crowd the row.
        std::snprintf(buf, sizeof buf, "%.0f", std::trunc(double(race.header.purse)));
        setfield(6 * n, buf);
        int starters = 0;
        while (starters < store::kSlots && uint8_t(race.animal[starters].name[0]) > ' ') starters++;
        std::snprintf(buf, sizeof buf, "%d", starters);
        setfield(6 * n + 1, buf);
        setfield(6 * n + 2, std::string(race.header.agesex, strnlen(race.header.agesex, sizeof race.header.agesex)));
    }
}

} // namespace

int selectrace(int16_t& lastrace) {
    screen::printat("Select the Race You Wish to Handicap", 0, 0, 227);
    const engine::RACESTATE& rs = engine::racestate;
    for (;;) {
        // A rated race held for tuning belongs to the race it came from.
        tuning::tuningoff();
        screen::showform(kRaceListForm, 1, screen::kFormShow);
        screen::gotofield(0);
        setfield(1, trackname(rs.track));
        const char* d = rs.date;
        char date[16];
        std::snprintf(date, sizeof date, "%c%c-%c%c-%c%c%c%c", d[4], d[5], d[6], d[7], d[0], d[1], d[2], d[3]);
        setfield(2, std::strlen(d) == 8 ? date : "");
        // A set that is not open lists no race, and a row picked leads
        // nowhere: its reason is said at each turn, and stays on the
        // status line over the race choice.
        const bool setopen = needsetforcommand();
        if (setopen) fillraces(lastrace);
        // Damage the listing met inside the set: its file and the repair.
        saysetdamage();
        screen::drawfields();

        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) return -1;
        if (rc != screen::kPickPicked) continue;
        const uint8_t* p = screen::pointat(index);
        const int code = p ? screen::pointcode(p) : 0;
        if (code == 0 || code > 15) return -1;
        if (setopen && code <= lastrace) return code;
    }
}

} // namespace shell
