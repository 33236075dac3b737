#include "tuning/backtest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "builder/method.h"
#include "engine/calcjob.h"
#include "engine/culling.h"
#include "engine/horsepps.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tuning/backstats.h"
#include "tuning/chart.h"
#include "tuning/profile.h"
#include "tuning/resultline.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"
#include "tuning/wager.h"
#include "tuning/wagersetup.h"
#include "tuning/wagertest.h"

namespace tuning {

BACKTESTSTATE backteststate;
BACKTESTHANDOVER backtesthandover;

namespace {

constexpr const char* kConditions[9] = {" ALL", "(FT)", "(WF)", "(GD)", "(SY)", "(MY)", "(FM)", "(YG)", "(ST)"};
constexpr const char* kDistances[6] = {"ALL", "", "S_SPRINT", "L_SPRINT", "SPRINT", "ROUTE"};
constexpr const char* kOrders[4] = {"TOP TO BOTTOM", "HIGHEST TO LOWEST", "LOWEST TO HIGHEST", "SCRIPTED ORDER"};
constexpr const char* kScopeOnly = "   BACKTEST ONLY RACES MATCHING THIS TRACK PROFILE";
constexpr const char* kScopeAll = "   BACKTEST ALL RACES USING RELATED TRACK PROFILES";
constexpr const char* kScopeTune = "          TUNE RACES MATCHING TRACK PROFILE";
constexpr const char* kForward = "OLDEST TO MOST RECENT PROGRAM FILE";
constexpr const char* kBackward = "MOST RECENT TO OLDEST PROGRAM FILE";
constexpr const char* kCouldNotComplete = "BackTest could not Complete Successfully";

void showfield(int field, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, field);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string format(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

bool tuningmode() { return engine::tuning.tunemode == 3; }

// The date text as the user set it, "" when it is no bound.
std::string boundtext(const char* text) { return datebound(text) < 0 ? std::string() : std::string(text); }

// The range line: which dates are set, in the run's direction.
std::string rangetext() {
    const std::string oldest = boundtext(selectstate.expdates[0]);
    const std::string recent = boundtext(selectstate.expdates[1]);
    const bool forward = tunestate.dateorder == 1;
    if (oldest.empty() && recent.empty()) return forward ? kForward : kBackward;
    if (oldest.empty()) return forward ? "BEGINNING OF HISTORY to " + recent : recent + " BACK THROUGH ALL HISTORY";
    if (recent.empty()) return forward ? oldest + " TO MOST RECENT" : "MOST RECENT BACK TO " + oldest;
    return forward ? "FROM " + oldest + " FWD TO " + recent : "FROM " + recent + " BACK TO " + oldest;
}

void showwager(int first, const engine::BACKTESTWAGER& w) {
    std::string ticket(w.ticket, strnlen(w.ticket, sizeof w.ticket));
    ticket.erase(0, ticket.find_first_not_of(' ') == std::string::npos ? ticket.size() : ticket.find_first_not_of(' '));
    showfield(first, ticket);
    showfield(first + 1, format("%-10.2f", w.net));
    const float roi = w.bets > 0 && w.cost > 0 ? w.net / (float(w.bets) * w.cost) * 100 : 0;
    showfield(first + 2, roitext(roi));
    showfield(first + 3, format("%-10.2f", w.lowest != 0 ? -w.lowest : w.cost));
    showfield(first + 4, format("%2.1f", w.bets > 0 ? float(w.hits) * 100 / float(w.bets) : 0.0f));
    showfield(first + 5, std::to_string(w.bets));
}

// The settings screen of the method kind: "analstd.tmp" for the standard
// method, "analmet.tmp" for a method file (its column names listed from the
// 103rd field on) or a column (its name there).
int showsettingsform() {
    const builder::METHODSTATE& m = builder::methodstate;
    if (m.METHODTYPE <= builder::kMethodStandard) return screen::showform(kBacktestStandardForm, 1, screen::kFormShow);
    if (screen::showform(kBacktestMethodForm, 1, screen::kFormShow) != 0) return 1;
    if (m.METHODTYPE == builder::kMethodFile) {
        for (int k = 0; k < builder::kMethodColumns; k++) {
            const std::string name(store::fieldtext(m.method.column[k]));
            showfield(kMethodColumnField + k, name.empty() ? "" : (m.method.nested[k] ? "*" : "") + name);
        }
    } else {
        showfield(kMethodColumnField, std::string(store::fieldtext(m.builderimage.name)));
    }
    return 0;
}

// The distance field: what the distance filter takes of the race.
std::string distancetext() {
    const int c = engine::culling.distanceclass;
    if (c == 1) return format("%1.1ff", double(engine::racestate.image.header.distance) * 3 / 660);
    return kDistances[c >= 0 && c <= 5 && c != 1 ? c : 0];
}

// The grade field: what the grade filter takes of the race.
std::string gradetext() {
    const store::RACEHEADER& h = engine::racestate.image.header;
    const float v = classrating(h);
    switch (tunestate.gradefilter) {
    case 1: return std::string(store::fieldtext(h.racetype));
    case 2: return "TIER " + std::to_string(classtier(v));
    case 3: return "LVL " + std::to_string(int(v) / 10);
    default: return "ALL";
    }
}

void showsettings() {
    const engine::CULLINGSTATE& c = engine::culling;
    showfield(kBtFieldCondition, kConditions[c.trackcondition >= 0 && c.trackcondition <= 8 ? c.trackcondition : 0]);
    showfield(kBtFieldDistance, distancetext());
    showfield(kBtFieldGrade, gradetext());
    showfield(kBtFieldScope, tuningmode() ? kScopeTune : engine::tuning.passall ? kScopeAll : kScopeOnly);
    showfield(kBtFieldOrder, kOrders[backteststate.order <= 3 ? backteststate.order : 0]);
    showfield(kBtFieldRankMode, engine::tuning.tallymode ? "B " + std::to_string(engine::tuning.tallytarget) : "A");
    showwager(kBtFieldWager1, engine::tuning.wager[0]);
    showwager(kBtFieldWager2, engine::tuning.wager[1]);
    showfield(kBtFieldDates, rangetext());
    showfield(kBtFieldCount, std::to_string(tunestate.backtestraces));
    showfield(kBtFieldKeepPick, backteststate.keeppick ? "YES" : "NO");
    showfield(kBtFieldSaveProfile, backteststate.saveprofile ? "YES" : "NO");
    screen::drawfields();
}

} // namespace

void editwager(engine::BACKTESTWAGER& slot) {
    WAGEREDIT w;
    std::memcpy(w.ticket, slot.ticket, sizeof w.ticket);
    w.ticket[kTicketChars] = 0;
    w.cost = slot.cost;
    w.unit = slot.unit;
    w.kind = slot.kind;
    std::memcpy(w.raceflags, slot.raceflags, sizeof w.raceflags);
    std::memcpy(w.weekday, slot.weekday, sizeof w.weekday);
    const int kind = wagersetup(w);
    std::memcpy(slot.ticket, w.ticket, sizeof slot.ticket);
    slot.cost = w.cost;
    slot.unit = w.unit;
    slot.kind = uint16_t(kind);
    std::memcpy(slot.raceflags, w.raceflags, sizeof w.raceflags);
    std::memcpy(slot.weekday, w.weekday, sizeof w.weekday);
}

const uint8_t* pickformpoint(bool& ended) {
    int16_t index = 0;
    uint8_t typed = 0;
    screen::winshell.mousecode = 0;  // a pick of the screen before is not one of this
    int rc = 0;
    do rc = screen::pickortype(index, typed);
    while (rc == screen::kPickTyped && !screen::forms.inputended);
    ended = screen::forms.inputended || rc != screen::kPickPicked;
    return ended ? nullptr : screen::pointat(index);
}

int pickformcode(bool& ended) {
    const uint8_t* point = pickformpoint(ended);
    return point ? screen::pointcode(point) : 0;
}

namespace {

// The date text put together again from its parts (month-day-year).
void setpart(char* text, int at, int width, int value) {
    int32_t m = 0, d = 0, y = 0;
    if (datebound(text) >= 0 || std::strlen(text) == 10) std::sscanf(text, "%d-%d-%d", &m, &d, &y);
    if (at == 0) m = value;
    else if (at == 3) d = value;
    else y = value;
    (void)width;
    std::snprintf(text, kDateTextBytes + 1, "%02d-%02d-%04d", int(m % 100), int(d % 100), int(y % 10000));
}

int thisyear() { return platform::localNow().year; }

} // namespace

int distanceclassof(int scheme, int yards) {
    const double f = double(yards) * 3 / 660;
    switch (scheme) {
    case 2: return f < 4 ? 1 : f < 8 ? 4 : 5;
    case 3: return f < 4 ? 1 : f <= 5.5 ? 2 : f < 8 ? 3 : 5;
    default: return scheme == 1 ? 1 : 0;
    }
}

int32_t datebound(std::string_view text) {
    if (text.size() != 10 || text.find(' ') != std::string_view::npos) return -1;
    int m = 0, d = 0, y = 0;
    const std::string t(text);
    if (std::sscanf(t.c_str(), "%2d-%2d-%4d", &m, &d, &y) != 3) return -1;
    if (y <= 0) return -1;  // "00-00-0000": no year was set
    return int32_t(y) * 65536 + m * 256 + d;
}

std::string racesbehind(int32_t races) {
    const int32_t asked = clampraces(tunestate.backtestraces);
    char text[64];
    std::string noun = races == 1 ? "RACE" : "RACES";
    char word[16] = {};
    const char code[2] = {backteststate.ransurface, 0};
    if (code[0] != 0 && store::codelookup(1, 0, code, word, sizeof word) && word[0]) noun = word + (" " + noun);
    else if (code[0] == 0 && backteststate.raneverysurface) noun = "ALL-SURFACE " + noun;
    if (races >= asked) std::snprintf(text, sizeof text, "%d %s", int(races), noun.c_str());
    else std::snprintf(text, sizeof text, "ONLY %d %s OF THE %d ASKED", int(races), noun.c_str(), int(asked));
    return text;
}

int32_t clampraces(int32_t requested) {
    if (requested == 0) return kDefaultRaces;
    return requested < 1 ? 1 : requested > kMostRaces ? kMostRaces : requested;
}

void backtestcounters(int mode) {
    if (mode == 0) resetstats();
    if (mode == 1)
        platform::findstate.findpattern =
            kProgramsFolder + programpattern(engine::tuning.profilename, engine::tuning.samesurface != 0);
}

std::string programpattern(std::string_view name, bool samesurface) {
    std::string p(name);
    const bool dashed = p.find_first_of("-_") != std::string::npos;
    const bool underscored = p.find('_') != std::string::npos;
    auto mask = [&](size_t from, size_t to) {
        for (size_t k = from; k <= to && k < p.size(); k++) p[k] = '?';
    };
    if (dashed) {
        mask(3, 5);
        mask(7, 8);
        if (underscored) mask(6, 6);
    } else if (p.size() == 13) {
        mask(5, 8);
    } else {
        mask(4, 8);
    }
    if (!samesurface) {
        if (dashed || name.size() == 13) p = p.substr(0, std::min<size_t>(9, p.size())) + "?.PRG";
        else p = p.substr(0, std::min<size_t>(3, p.size())) + "??????.PRG";
    }
    return p;
}

std::string wagerlognote() {
    return std::string("\n\nIf you notice a payout that is not correct, please send the\n") +
           "associated Web Program - text or html file - to " + kHelpDeskAddress + ",\n" +
           "along with a note showing the line of this file.\n";
}

void tunetitle() {
    if (!tuningmode()) return;
    std::string t = selectstate.supertune ? "SUPERTUNE" : "SINGLE TUNE";
    const engine::CULLINGSTATE& c = engine::culling;
    if (engine::tuning.samesurface)
        t += c.trackcondition > 0 && c.trackcondition <= 8 ? std::string(" ") + kConditions[c.trackcondition] : " ALL";
    static constexpr const char* kDist[6] = {"", " DIST: %d", " DIST: S_SPRINTS", " DIST: L_SPRINTS", " DIST: SPRINT", " DIST: ROUTE"};
    if (c.distanceclass > 0 && c.distanceclass <= 5) {
        char buf[32];
        std::snprintf(buf, sizeof buf, kDist[c.distanceclass], int(engine::racestate.image.header.distance));
        t += buf;
    }
    const store::RACEHEADER& h = engine::racestate.image.header;
    const float v = classrating(h);
    switch (tunestate.gradefilter) {
    case 1: t += " GRADE: " + std::string(store::fieldtext(h.racetype)); break;
    case 2: {
        static constexpr const char* kTiers[4] = {"", " CLS TIER 1", " CLS TIER 2", " CLASS TIER 3"};
        t += kTiers[classtier(v)];
        break;
    }
    case 3: t += " CLS LVL " + std::to_string(int(v) / 10); break;
    default: break;
    }
    t += " " + std::to_string(tunestate.backtestraces) + " RACES";
    if (!engine::tuning.racetypeexclusions.empty() && tunestate.gradefilter == 0)
        t += ", EXCLUDE " + engine::tuning.racetypeexclusions + ",";
    t += goaltitle(selectstate.target);
    screen::keepnotice(t, screen::kErrorColour, true);
}

bool daterangeform(const char* form, bool* escaped) {
    bool changed = false;
    if (escaped) *escaped = false;
    const int year = thisyear();
    for (;;) {
        if (screen::showform(form, 1, screen::kFormShow) != 0) return changed;
        // The first date shown is the recent one going backward.
        const bool forward = tunestate.dateorder == 1;
        char* first = selectstate.expdates[forward ? 0 : 1];
        char* second = selectstate.expdates[forward ? 1 : 0];
        showfield(kDtFieldFirst, first);
        showfield(kDtFieldSecond, second);
        showfield(kDtFieldDirection, forward ? "FORWARD" : "BACKWARD");
        for (int k = 0; k < 5; k++) showfield(kDtFieldYears + k, std::to_string(year - 4 + k));
        screen::drawfields();
        bool ended = false;
        const uint8_t* point = pickformpoint(ended);
        if (ended) {
            if (escaped) *escaped = screen::winshell.mousecode == 2 && screen::winshell.escaped;
            return changed;
        }
        if (!point) continue;
        const int code = screen::pointcode(point);
        const int value = std::atoi(screen::pointtext(point));
        switch (code) {
        case kDtFirstMonth: setpart(first, 0, 2, value); break;
        case kDtFirstDay: setpart(first, 3, 2, value); break;
        case kDtFirstYear: setpart(first, 6, 4, year + value); break;  // the button's offset
        case kDtSecondMonth: setpart(second, 0, 2, value); break;
        case kDtSecondDay: setpart(second, 3, 2, value); break;
        case kDtSecondYear: setpart(second, 6, 4, year + value); break;
        case kDtClear: first[0] = second[0] = 0; break;
        case kDtDirection: tunestate.dateorder = forward ? 0 : 1; break;
        default: continue;
        }
        changed = true;
        selectstate.programschanged = 1;
    }
}

namespace {

// A list entry's date as year x 65536 + month x 256 + day ("AQU 20261213 05").
int32_t entrydate(const char* key) {
    int32_t v = 0;
    for (int k = 4; k < 12; k++) {
        if (key[k] < '0' || key[k] > '9') return -1;
        v = v * 10 + (key[k] - '0');
    }
    return (v / 10000) * 65536 + (v / 100 % 100) * 256 + v % 100;
}

// Today plus `days` as YYYYMMDD.
std::string daysfromtoday(int days) {
    const platform::LocalTime now = platform::localNow();
    int y = 0, m = 0, d = 0;
    platform::dateOfDay(platform::dayNumber(now.year, now.month, now.day) + days, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

void status(const std::string& text, uint8_t colour) { screen::printat(text.c_str(), 0, 0, colour); }

// The list sorted on the whole entry: most recent first, or oldest first.
void sortracelist(bool ascending) {
    BACKTESTSTATE& s = backteststate;
    const size_t w = size_t(s.listwidth);
    std::vector<std::string> entries;
    entries.reserve(size_t(s.listcount));
    for (int i = 0; i < s.listcount; i++) entries.emplace_back(racelistentry(i));
    if (ascending) std::sort(entries.begin(), entries.end());
    else std::sort(entries.begin(), entries.end(), std::greater<>());
    for (size_t i = 0; i < entries.size(); i++) {
        char* e = s.racelist.data() + i * w;
        std::memset(e, 0, w);
        std::memcpy(e, entries[i].data(), entries[i].size());
    }
}

// The per-rank percentages of the race so far, and the wager lines.
void showprogress(bool blink) {
    char buf[32];
    const BACKSTATS& b = backstats;
    const bool standard = builder::methodstate.METHODTYPE <= 1;
    const int rows = standard ? engine::kFactors : engine::kColumns;
    for (int row = 0; row <= rows; row++) {
        const float* pct = row == rows ? b.pickpct : standard ? b.factorpct[row] : b.columnpct[row];
        const bool defined = row == rows || standard || builder::methodstate.method.column[row][0] != 0;
        for (int k = 0; k < kStatRanks; k++) {
            std::snprintf(buf, sizeof buf, "%2.1f", double(pct[k]));
            showfield(kBtFieldPercent + row * kStatRanks + k, defined ? buf : "");
        }
    }
    showwager(kBtFieldWager1, engine::tuning.wager[0]);
    showwager(kBtFieldWager2, engine::tuning.wager[1]);
    const int index = screen::findfield(screen::kPtText, kBtFieldRace);
    if (index >= 0) screen::setfieldattr(index, blink ? 11 : 12);
    screen::drawfields();
}

// The results of the run just made, on the settings screen: the per-rank
// percentages, the wagers, the culled races and the races they stand on
// (in place of the race last run).
void showresults() {
    char line[32];
    std::snprintf(line, sizeof line, "CR: %ld", long(engine::tuning.qualifying));
    showfield(kBtFieldCulled, line);
    showfield(kBtFieldRace, "RESULTS OF " + racesbehind(engine::tuning.counted));
    showprogress(false);
    // Fewer races than asked stand out in yellow; enough keep the line's cyan.
    constexpr uint8_t kCyan = 1, kYellow = 7;
    const int index = screen::findfield(screen::kPtText, kBtFieldRace);
    if (index >= 0) screen::setfieldattr(index, engine::tuning.counted < clampraces(tunestate.backtestraces) ? kYellow : kCyan);
    screen::drawfields();
}

// Loads and rates one listed race quietly; the rating run counts it (or not).
void rateentry(const char* track, const char* date, int racenumber) {
    engine::RACESTATE& r = engine::racestate;
    std::snprintf(r.track, sizeof r.track, "%s", track);
    std::snprintf(r.date, sizeof r.date, "%s", date);
    r.racenumber = int16_t(racenumber);
    engine::ppstate.maxraces = engine::ppstate.current.option[engine::kPpMaxRaces];
    if (engine::loadrace(1) != 1 || engine::loadrace(2) != 1) return;
    engine::setracecontext();
    builder::raterace();
}

// The value of the weight single tune moves (tunerun.tunedweight among the
// standard weights, or among the method's defined columns; the first when
// the index lies past them), as the tuning search takes it.
float tunedweightvalue() {
    const int index = tunerun.tunedweight;
    if (builder::methodstate.METHODTYPE <= 1) return engine::tuning.profile.weight[index < engine::kFactors ? index : 0];
    int defined = 0;
    while (defined < engine::kColumns && builder::methodstate.method.column[defined][0] != 0) defined++;
    return engine::tuning.profile.columnweight[index < defined ? index : 0];
}

enum class RUNEND { Settings, End };

// How many races apart a run looks at the sizes of the files it views.
constexpr int kCutLookEvery = 64;

// The run's progress on the settings screen: the race in hand, the status
// line and the percentages so far. Drawing them costs more than rating a
// race, so while someone can see the window they are drawn at most every
// kProgressMs, and on the null window not during the run at all; the last
// race's are drawn when the run ends, so it ends on the same screen.
constexpr int64_t kProgressMs = 100;
class PROGRESS {
public:
    void note(const std::string& entry, const char* line, bool blink) {
        entry_ = entry;
        line_ = line;
        blink_ = blink;
        pending_ = true;
        if (platform::headless()) return;
        const int64_t now = platform::nowMs();
        if (now - drawn_ >= kProgressMs) {
            draw();
            drawn_ = now;
        }
    }
    // Draws what the last race left, unless it stands drawn already.
    void finish() {
        if (pending_) draw();
    }

private:
    void draw() {
        showfield(kBtFieldRace, entry_);
        status(line_, kBacktestInfoColour);
        showprogress(blink_);
        pending_ = false;
    }
    std::string entry_, line_;
    bool blink_ = false, pending_ = false;
    int64_t drawn_ = INT64_MIN / 2;
};

// One run over the race list.
RUNEND runraces() {
    BACKTESTSTATE& s = backteststate;
    engine::TUNINGSTATE& t = engine::tuning;
    // The run reads its races and their starters' histories record by record
    // all over the data files: while the set is held alone they are read
    // through views instead of a system call a record.
    const store::RACEDB& db = store::racedb;
    const engine::JOBVIEWS views({db.exclusive ? db.races : -1, db.exclusive ? db.outings : -1,
                                  db.exclusive ? db.workouts : -1});
    // Each race's finds land all over the history key files: they are kept
    // cached whole rather than read again and again.
    const store::KeyCacheWhole outingkeys(db.outingskey), workoutkeys(db.workoutskey);
    // The same horses run race after race: each one's keys are found once.
    const engine::HISTORYKEYS histories;
    s.runs++;
    resetstats();
    backtestcounters(0);
    resetchartrows();
    s.ransurface = t.samesurface ? char(engine::culling.surface) : 0;
    s.raneverysurface = t.samesurface ? 0 : 1;
    profilestate.profilesave = s.saveprofile;
    t.backtestrunning = 1;
    t.batchrating = 1;
    engine::racestate.noadvance = 1;
    const bool tune = tuningmode();
    const int32_t requested = tunestate.backtestraces;
    // The wager log, when a wager has a ticket (in batch mode only when it is
    // to be kept or shown).
    const bool tickets = t.wager[0].ticket[0] != 0 || t.wager[1].ticket[0] != 0;
    const bool wanted = !platform::batchflag || tunestate.wagerlog != 0 || tunestate.wagerlogdisplay != 0;
    if (wagerstate.log) std::fclose(wagerstate.log);
    wagerstate.log = nullptr;
    if (tickets && !tune && wanted) {
        wagerstate.log = openwagerlog();
        if (!wagerstate.log)
            screen::keepnotice(std::string("CANNOT WRITE ") + kWagerLogFile + ": " + platform::lastErrorText(),
                               kBacktestErrorColour);
    }
    screen::winshell.mousecode = 0;
    std::string lastdate, lastkey;
    bool blink = false, cut = false;
    PROGRESS progress;
    s.stopped = 0;
    // A stop asked while the list was made ends the run at its first turn,
    // though no race was listed.
    for (int i = 0; (i < s.listcount || (i == 0 && s.cancel)) && t.counted < requested; i++) {
        screen::grmouse(screen::kGrDrain);
        if (screen::winshell.mousecode != 0 || s.cancel) {
            screen::winshell.mousecode = 0;
            s.cancel = 0;
            s.stopped = 1;
            progress.finish();
            status(kBacktestCancelled, kBacktestErrorColour);
            break;
        }
        const std::string entry(racelistentry(i));
        char track[8] = {}, date[16] = {};
        int racenumber = 0;
        if (std::sscanf(entry.c_str(), "%7s %15s %d", track, date, &racenumber) != 3) continue;
        if (!lastkey.empty() && lastdate != date) closechartrow(lastkey);
        lastdate = date;
        lastkey = entry;
        char line[96];
        if (tune)
            std::snprintf(line, sizeof line, "%s", selectstate.supertune ? "SUPERTUNE is collecting data...Please Wait"
                                                              : "SINGLE TUNE is collecting data...Please Wait");
        else
            std::snprintf(line, sizeof line, "Processing Program - %s %s-%d", track, date, racenumber);
        rateentry(track, date, racenumber);
        // A data file cut short by another program under the race: what it
        // read may be zeros, so the run keeps nothing (the caller fails). A
        // read that met the cut tells at once; the files' sizes are looked
        // at every kCutLookEvery races and at the end.
        if ((platform::filesCut() || i % kCutLookEvery == kCutLookEvery - 1) && engine::jobcut()) {
            cut = true;
            break;
        }
        rankpercentages();
        wagerstats();
        blink = !blink;
        progress.note(entry, line, blink);
    }
    progress.finish();
    if (cut || engine::jobcut()) {
        t.backtestrunning = 0;
        t.batchrating = 0;
        engine::racestate.noadvance = 0;
        if (wagerstate.log) std::fclose(wagerstate.log);
        wagerstate.log = nullptr;
        status(engine::calcjob.lasterror.c_str(), kBacktestErrorColour);
        return RUNEND::End;
    }
    // The closing texts: the races the results stand on, in place of the
    // race last run.
    char line[96];
    showresults();
    if (!lastkey.empty()) closechartrow(lastkey);
    averagescorebyrank();
    t.backtestrunning = 0;
    t.batchrating = 0;
    engine::racestate.noadvance = 0;
    // A stopped run says so, and over how many races, in place of the
    // closing line of a run that went through.
    const char* kind = selectstate.supertune ? "SUPERTUNE" : "SINGLE TUNE";
    if (tune && s.stopped) {
        std::snprintf(line, sizeof line, kTuneStoppedLine, kind, int(t.counted));
    } else if (tune) {
        std::snprintf(line, sizeof line, "Tuning Program - Weighting = %3.0f, Target = %4.0f, %d Races",
                      double(tunedweightvalue()), double(targetvalue()), int(t.counted));
    } else if (s.stopped) {
        std::snprintf(line, sizeof line, kBacktestStoppedLine, int(t.counted), int(requested));
    } else {
        std::snprintf(line, sizeof line, "BackTest Run Completed on %d valid races of %d races requested",
                      int(t.counted), int(requested));
    }
    // Kept: the settings screen drawn again after the run would cover it.
    screen::keepnotice(line, s.stopped ? kBacktestErrorColour : kBacktestInfoColour, true);
    s.closing = line;
    if (wagerstate.log) {
        std::fputs(wagerlognote().c_str(), wagerstate.log);
        std::fclose(wagerstate.log);
        wagerstate.log = nullptr;
        if (tunestate.wagerlogdisplay) screen::runprogram(false, true, "notepad.exe", kWagerLogFile);
    }
    if (tune) {
        // The search replays the captured races; its statistics are averaged
        // again. A collection the user stopped ends the tune without one.
        if (backtesthandover.supertunemode && !s.stopped) {
            backtesthandover.supertunemode(selectstate.supertune ? 2 : 3);
            averagescorebyrank();
        }
        selectstate.supertune = 0;
        // A stopped tune changed no weight; its report is that of the races
        // it collected, and one stopped before any race leaves the last.
        if (!s.stopped || t.counted > 0) pickstatsreport();
        return RUNEND::End;
    }
    pickstatsreport();
    return platform::batchflag ? RUNEND::End : RUNEND::Settings;
}

} // namespace

int buildracelist() {
    BACKTESTSTATE& s = backteststate;
    const engine::RACESTATE& r = engine::racestate;
    s.listwalks++;
    const int keylen = int(strnlen(r.racekey, sizeof r.racekey));
    s.listwidth = keylen > 12 ? keylen + 8 : kShortEntry;
    s.racelist.assign(size_t(s.listwidth) * size_t(kMostRaces + 1), 0);
    s.listcount = 0;
    s.inwindow = s.onsurface = 0;
    int32_t oldest = datebound(selectstate.expdates[0]);
    int32_t recent = datebound(selectstate.expdates[1]);
    if (oldest < 0) oldest = 0;
    if (recent < 0) recent = INT32_MAX;
    const int32_t low = std::min(oldest, recent), high = std::max(oldest, recent);

    if (store::racedb.races >= 0 && store::racedb.raceskey != store::kNoCursor) {
        char start[48];
        std::snprintf(start, sizeof start, "%.3s %s-%02d", r.track, daysfromtoday(kListDaysAhead).c_str(),
                      int(r.racenumber));
        auto race = std::make_unique<store::RACE>();
        store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof *race, start, race.get(), 0);
        // The walk takes seconds on a big database: every listpollevery
        // races it shows its count and reads the input, and Esc or a click
        // stops it (the run then stops at once, as it does between races).
        int32_t walked = 0;
        while (store::walkbackprefix(store::racedb.raceskey, store::racedb.races, sizeof *race, start,
                                     race.get(), 0) > 0) {
            if (++walked % std::max(s.listpollevery, 1) == 0) {
                char line[120];
                std::snprintf(line, sizeof line, "%s: %d read, %d selected", kBacktestSelecting,
                              int(walked), int(s.listcount));
                status(line, kBacktestInfoColour);
                screen::grmouse(screen::kGrDrain);
                if (screen::winshell.mousecode != 0) {
                    screen::winshell.mousecode = 0;
                    s.cancel = 1;
                }
                if (s.cancel) break;
            }
            const char* key = race->header.key;
            if (std::strncmp(key, r.track, 3) != 0) break;
            const int32_t date = entrydate(key);
            if (date < low || date > high) continue;
            s.inwindow++;
            if (!engine::tuning.samesurface || race->header.surface == engine::culling.surface) s.onsurface++;
            if (!engine::racerecordfilter(*race)) continue;
            if (s.listcount == kMostRaces) break;
            char* e = s.racelist.data() + size_t(s.listcount) * size_t(s.listwidth);
            const size_t n = std::min(strnlen(key, sizeof race->header.key), size_t(s.listwidth - 1));
            for (size_t k = 0; k < n; k++) e[k] = key[k] == '-' ? ' ' : key[k];
            s.listcount++;
        }
    }
    s.racelist[size_t(s.listcount) * size_t(s.listwidth)] = char(kListEnd);
    s.listed = s.listcount;
    sortracelist(false);
    return s.listcount;
}

std::string noracereason() {
    const BACKTESTSTATE& s = backteststate;
    std::string track(engine::racestate.track, strnlen(engine::racestate.track, 3));
    while (!track.empty() && track.back() == ' ') track.pop_back();
    char text[160];
    // A race counts when wager 1, holding a ticket, bets on it; a BQ or WQ
    // ticket is costed but never scored, so it bets on none.
    const engine::BACKTESTWAGER& first = engine::tuning.wager[0];
    const bool unscored = first.ticket[0] != 0 && (first.kind == kWagerBQ || first.kind == kWagerWQ);
    if (s.listed > 0 && unscored)
        std::snprintf(text, sizeof text,
                      "none of the %d races selected counted: wager 1 is %s, a kind the back-test does not score",
                      int(s.listed), first.kind == kWagerBQ ? "BQ" : "WQ");
    else if (s.listed > 0)
        std::snprintf(text, sizeof text, "none of the %d races selected could be rated", int(s.listed));
    else if (s.inwindow == 0)
        std::snprintf(text, sizeof text, "no race of %s in the date window", track.c_str());
    else if (s.onsurface == 0)
        std::snprintf(text, sizeof text, "none of the %d races of %s in the date window is on the surface",
                      int(s.inwindow), track.c_str());
    else
        std::snprintf(text, sizeof text, "none of the %d races of %s on the surface passes the track profile's filters",
                      int(s.onsurface), track.c_str());
    return text;
}

std::string_view racelistentry(int i) {
    const BACKTESTSTATE& s = backteststate;
    if (i < 0 || i >= s.listcount || s.listwidth <= 0) return {};
    const char* e = s.racelist.data() + size_t(i) * size_t(s.listwidth);
    return {e, strnlen(e, size_t(s.listwidth))};
}

namespace {

// The current race as the driver found it, put back on every turn and at
// the end.
struct CURRENTRACE {
    char track[4], date[9], racekey[sizeof engine::RACESTATE::racekey];
    int16_t racenumber;
    CURRENTRACE() {
        const engine::RACESTATE& r = engine::racestate;
        std::memcpy(track, r.track, sizeof track);
        std::memcpy(date, r.date, sizeof date);
        std::memcpy(racekey, r.racekey, sizeof racekey);
        racenumber = r.racenumber;
    }
    void putback() const {
        std::memcpy(engine::racestate.track, track, sizeof track);
        std::memcpy(engine::racestate.date, date, sizeof date);
        std::memcpy(engine::racestate.racekey, racekey, sizeof racekey);
        engine::racestate.racenumber = racenumber;
    }
    bool given() const { return date[0] != 0; }
};

// What the driver sets for its own runs, put back however it ends.
struct DRIVERSETTINGS {
    uint8_t surface, profilesave;
    DRIVERSETTINGS() : surface(engine::tuning.samesurface), profilesave(profilestate.profilesave) {
        backteststate.savedsurface = surface;
    }
    ~DRIVERSETTINGS() {
        engine::tuning.samesurface = surface;
        profilestate.profilesave = profilesave;
        backteststate.surface = 0;
    }
};

// The driver's start: a fresh run state, the surface the runs keep to (the
// current race's, or without one the surface the caller names; with
// neither, every surface) and the distance class of the current race by
// the profile's distance scheme.
void startdriver(const CURRENTRACE& current) {
    BACKTESTSTATE& s = backteststate;
    s.redraw = 1;
    s.saveprofile = 0;
    s.cancel = 0;
    s.stopped = 0;
    selectstate.programschanged = 0;
    s.racelist.clear();
    s.listcount = 0;
    s.inwindow = s.onsurface = s.listed = 0;
    const bool onesurface = current.given() || s.surface != 0;
    if (!current.given() && s.surface != 0) engine::culling.surface = s.surface;
    engine::tuning.samesurface = onesurface ? 1 : 0;
    tunestate.backtestraces = clampraces(tunestate.backtestraces);
    if (current.given() && engine::loadrace(1) == 1) {
        const int16_t yards = engine::racestate.image.header.distance;
        if (yards != -1) engine::culling.distanceclass = distanceclassof(tunestate.distancefilter, yards);
    }
    current.putback();
    tunetitle();
    resetchartrows();
}

// The next choice: the current race read again, then in a user's run the
// settings screen's pick (-1 when the user leaves it); a batch run takes
// START at once, but its progress is drawn on the settings screen's own
// fields, so that screen is put up once.
int nextchoice(const CURRENTRACE& current, bool batch, int32_t runsbefore) {
    BACKTESTSTATE& s = backteststate;
    current.putback();
    const bool loaded = current.given() && engine::loadrace(1) == 1;
    if (loaded) engine::setracecontext();
    else engine::clearraceimage();
    current.putback();
    if (!batch) {
        if (showsettingsform() != 0) return -1;
        showsettings();
        // The last run's results stay on the screen until the next run.
        if (s.runs > runsbefore) showresults();
        bool ended = false;
        const int choice = pickformcode(ended);
        return ended ? -1 : choice;
    }
    if (s.redraw) {
        if (showsettingsform() == 0) showsettings();
        s.redraw = 0;
    }
    return kBtStart;
}

// A choice of the settings screen: the setting it cycles or edits, and
// what it changes of the race list and the title.
void takechoice(int choice, bool batch) {
    BACKTESTSTATE& s = backteststate;
    switch (choice) {
    case kBtCondition:
    case kBtConditionToo:
        engine::culling.trackcondition = engine::culling.trackcondition >= 8 ? 0 : engine::culling.trackcondition + 1;
        break;
    case kBtDistance:
        engine::culling.distanceclass = engine::culling.distanceclass >= 5 ? 0 : engine::culling.distanceclass + 1;
        break;
    case kBtGrade: tunestate.gradefilter = int16_t(tunestate.gradefilter >= 3 ? 0 : tunestate.gradefilter + 1); break;
    case kBtCount:
        tunestate.backtestraces = clampraces(int32_t(engine::valuepanel(
            float(tunestate.backtestraces), 1, kMostRaces, kMostRacesDigits, kBacktestCountForm)));
        break;
    case kBtStart: s.starts++; break;
    case kBtKeepPick: s.keeppick = s.keeppick ? 0 : 1; break;
    case kBtSaveProfile: s.saveprofile = s.saveprofile ? 0 : 1; break;
    case kBtWager1: editwager(engine::tuning.wager[0]); break;
    case kBtWager2: editwager(engine::tuning.wager[1]); break;
    case kBtDates: daterangeform(); break;
    case kBtRankMode: engine::tuning.tallymode = engine::tuning.tallymode ? 0 : 1; break;
    case kBtPickRank: {
        const float n = engine::valuepanel(float(engine::tuning.tallytarget), 1, kMostPickRank, kPickRankDigits,
                                           kBacktestCountForm);
        engine::tuning.tallytarget = uint8_t(n < 1 ? 1 : n > kMostPickRank ? kMostPickRank : n);
        break;
    }
    case kBtChart:
        if (chartstate.count > 0) resultschart(chartstate.rows, chartstate.count, 0);
        else screen::keepnotice(kNoChartYet, kBacktestErrorColour);
        break;
    case kBtScope:
        if (!tuningmode()) engine::tuning.passall = engine::tuning.passall ? 0 : 1;
        break;
    case kBtOrder: s.order = uint8_t(s.order >= 2 ? 0 : s.order + 1); break;
    case kBtHelp:
        if (!batch) screen::runprogram(false, true, "notepad.exe", kBacktestHelp);
        break;
    default: break;
    }
    if (engine::tuning.tallymode == 0) s.keeppick = 0;
    if ((choice >= 1 && choice <= 4) || choice == kBtPickRank || choice == kBtScope) selectstate.programschanged = 1;
    if ((choice >= 1 && choice <= 3) || (choice >= kBtWager1 && choice <= kBtPickRank) || choice == kBtConditionToo)
        tunetitle();
}

// START: the race list, then a run over it. False when the driver ends
// (an armed tune handed over, a run that ends, no race in a batch run or
// left by the user), true to show the settings again.
bool startrun(const CURRENTRACE& current, bool batch) {
    BACKTESTSTATE& s = backteststate;
    loadwagerlimits();
    engine::tuning.backtestrunning = 1;
    if (tuningmode()) {
        // A tune keeps to a surface the caller names, else to the current
        // race's as the setting says.
        engine::tuning.samesurface = s.surface != 0 ? 1 : current.given() ? s.savedsurface : 0;
        if (s.armed) {
            if (backtesthandover.supertunemode) backtesthandover.supertunemode(selectstate.supertune ? 2 : 3);
            selectstate.supertune = 0;
            return false;
        }
    }
    status(kBacktestSelecting, kBacktestInfoColour);
    if (s.racelist.empty() || selectstate.programschanged) {
        buildracelist();
        // A list the user stopped is made again at the next start.
        selectstate.programschanged = s.cancel ? 1 : 0;
    }
    if (s.listcount == 0 && !s.cancel) {
        // No race: no statistics either, not those of the run before.
        resetstats();
        status(kBacktestFailed, kBacktestErrorColour);
        screen::keepnotice(kBacktestFailed, kBacktestErrorColour);
        bool ended = false;
        if (screen::showform(kBacktestErrorForm, 1, screen::kFormShow) == 0) pickformcode(ended);
        // A batch run ends here; a user's OK (or the right button) goes
        // back one step, to the settings, to change the range or filters.
        return !(batch || ended);
    }
    sortracelist(tunestate.dateorder == 1);
    if (tunestate.dateorder == 1 && backtesthandover.clearcapture) backtesthandover.clearcapture();
    const RUNEND end = runraces();
    current.putback();
    return end != RUNEND::End;
}

// The end: the run's flags cleared, the current race put back.
void enddriver(const CURRENTRACE& current, bool batch) {
    BACKTESTSTATE& s = backteststate;
    const bool tuned = tuningmode();
    s.armed = 0;
    selectstate.supertune = 0;
    if (backtesthandover.clearcapture) backtesthandover.clearcapture();
    s.racelist.clear();
    s.racelist.shrink_to_fit();
    s.listcount = 0;
    engine::tuning.batchrating = 0;
    engine::tuning.backtestrunning = 0;
    engine::tuning.tunemode = 0;
    engine::racestate.noadvance = 0;
    current.putback();
    // A tuning run leaves the last replayed race's result in the image: the
    // current race is read again.
    if (tuned) {
        if (current.given() && engine::loadrace(1) == 1 && engine::loadrace(2) == 1) engine::setracecontext();
        else engine::clearraceimage();
        current.putback();
    }
    if (!batch) resetchartrows();
}

} // namespace

void backtest() {
    tunecounts.backtest++;
    loadwagerlimits();
    BACKTESTSTATE& s = backteststate;
    const bool batch = platform::batchflag != 0;
    const CURRENTRACE current;
    if (s.wagertest && !tuningmode()) {
        if (backtesthandover.wagertest) backtesthandover.wagertest(builder::methodstate.METHODTYPE <= 1 ? 1 : 2);
        current.putback();
        s.wagertest = 0;
        return;
    }
    const DRIVERSETTINGS settings;
    startdriver(current);
    const int32_t runsbefore = s.runs;
    for (;;) {
        const int choice = nextchoice(current, batch, runsbefore);
        if (choice < 0) break;
        takechoice(choice, batch);
        if (choice != kBtStart) continue;
        if (!startrun(current, batch)) break;
    }
    enddriver(current, batch);
}

} // namespace tuning
