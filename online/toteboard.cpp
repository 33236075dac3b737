/*
 * Turns the published tote blocks into board rows, one a track, and draws the board, the race view
 * and the probables page from them. livetoteboard drives it all: opening turns fetching on and, on
 * a first opening, waits for data; rebuild calls toteoddsboard, which takes a fresh totebuffer
 * snapshot into toteboard.blocks and rebuilds rows, races and tabs from it. For the chosen track,
 * or for each changed row when none is chosen, racelabel loads the matching local race into
 * engine::racestate, and the row is then filled and rated from it. The race view redraws whenever
 * the poller sets totenewdata. drawrace needs toteoddsboard to have run first, because it indexes
 * toteboard.races by the row's block number.
 */
#include "online/toteboard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/exchange.h"
#include "online/servers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/records.h"
#include "store/reftables.h"

namespace online {

// State shared by every function here: the block snapshot, the rows, one race record per block,
// the print tabs, the current row and whether a track is chosen.
TOTEBOARD toteboard;

namespace {

// Alert file lines are cut to this many characters before they are parsed.
constexpr size_t kAlertLineChars = 100;
// The keyword must be followed by exactly one space and the pick's sequence number.
constexpr const char* kPickKeyword = "TORVANE PICK";
// This marker switches readalerts from the high list to the low list, and does so only once.
constexpr const char* kLowAlertsLine = "BEGIN LOW ALERT ODDS";
// A low alert of this value marks the runner as an entry, whatever its odds.
constexpr float kLowAlertEntry = 999.0f;
// The value oddsvalue gives to a "---" odds text.
constexpr float kDashOdds = 99.0f;
// 43200 seconds is 12 hours: the race date is the local date 12 hours before now, so at 10:00 on
// the 5th the date is the 4th.
constexpr int64_t kRaceDateBackSeconds = 43200;

// The race view's text points.
constexpr int kViewTrack = 1, kViewDate = 2, kViewLabel = 3, kViewPurse = 4, kViewStatus = 5,
              kViewPost = 6;
// Runner p (0-based) takes the four points starting at 7 + 4p; program 3 (p = 2), for example,
// uses points 15..18.
constexpr int kViewRunnerFirst = 7, kViewRunnerFields = 4; // program, morning line, odds, pools
constexpr int kViewPools = kViewRunnerFirst + kToteRunners * kViewRunnerFields; // 71
constexpr int kViewResults = kViewPools + 1, kViewResultsRace = kViewPools + 2;
// Four finishers with four points each: the program, then the win, place and show payoffs.
constexpr int kViewFinisherFirst = kViewPools + 3, kViewFinisherFields = 4;    // 74..89
// Six exotic lines with two points each: the text, then its payoff.
constexpr int kViewExoticFirst = kViewFinisherFirst + 4 * kViewFinisherFields; // 90..101
// The probables page (the left click's other display): the quinella
// heading and its 16 rows, then the exacta's.
constexpr int kProbQuinella = 1, kProbExacta = kProbQuinella + 1 + kToteRunners;
// The probables page is the page after the race page in the board book.
constexpr int kProbablesPage = kRacePage + 1;
// The board page's text points: the title, then four a row.
constexpr int kBoardTitleField = 1, kBoardRowFirst = 2, kBoardRowFields = 4;

using engine::cardformat;

// Zero-fills the whole field, then copies at most N-1 bytes, so the field always ends in a NUL;
// "ABCDE" put into char[4] keeps "ABC".
template <size_t N> void putfixed(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}
// Reads up to the first NUL or N bytes, so a field with no NUL is not read past its end.
template <size_t N> std::string fixedtext(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The text point is looked up on every call, and a page without point n is skipped quietly, so the
// same helpers can draw on pages that lack some points.
void put(int n, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}
void paint(int n, uint8_t attr) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldattr(index, attr);
}

void status(const std::string& text, uint8_t colour) {
    screen::printat(text.c_str(), 0, 0, colour);
}

// No user can answer any more (the null window with its input used up, or
// a batch run): the board takes that as the right button.
bool inputgone() {
    return platform::waitsreturnatonce() && !platform::messageWaiting();
}

// Checks row.block against the current snapshot, which a newer, shorter file may have replaced;
// null when there are no blocks or the index is past the end.
const TOTEBLOCK* blockof(const BOARDROW& row) {
    const auto& b = toteboard.blocks;
    return b && row.block < b->size() ? &(*b)[row.block] : nullptr;
}

// Failure: the poller stopped, the server told, the view off.
int fail(const char* text) {
    status(text, kToteErrorColour);
    screen::keepnotice(text, kToteErrorColour, true);
    stoplivetote();
    onlinestate.toteview = kViewOff;
    toteboard.firstopen = true;
    return 0;
}

// The number after `word` in a text; false when none follows.
bool numberafter(const std::string& text, const char* word, float& value) {
    const size_t at = text.find(word);
    if (at == std::string::npos) return false;
    const char* p = text.c_str() + at + std::strlen(word);
    char* end = nullptr;
    value = std::strtof(p, &end);
    return end != p;
}

// The method record of a row from the method's result line: the number
// after "WIN ", the one after "ROI " and the one just before " RACES".
void methodrecord(BOARDROW& row) {
    // -999 means not found; recordtext checks these values to pick its format.
    row.winpct = -999.0f;
    row.roi = -999.0f;
    row.races = -999;
    const int kind = builder::methodstate.METHODTYPE;
    const char* line = engine::tuning.profile.resultline[engine::resultslot(kind)];
    const std::string text(line, strnlen(line, engine::kResultLineBytes));
    float v = 0;
    if (numberafter(text, "WIN ", v)) row.winpct = v;
    if (numberafter(text, "ROI ", v)) row.roi = v;
    const size_t at = text.find(" RACES");
    if (at != std::string::npos) {
        size_t start = at;
        // Walks back over the digits just before " RACES": "120 RACES" gives 120, and "x RACES"
        // leaves -999.
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            start--;
        if (start < at) row.races = std::atoi(text.c_str() + start);
    }
}

// Fills the row's runner arrays and the race record from the loaded race.
void fillrunners(BOARDROW& row, TOTERACE& record, const TOTEBLOCK& b) {
    // The program number comes from each slot's program text. Numbers outside 1..16 leave that
    // slot's entries zero, and program 0 means no runner to setcardtote. The win odds are taken at
    // program - 1, so a slot gets the odds of its program number, not of its slot.
    const store::RACEIMAGE& image = engine::racestate.image;
    std::memset(row.programs, 0, sizeof row.programs);
    std::memset(row.programtexts, 0, sizeof row.programtexts);
    std::memset(row.winodds, 0, sizeof row.winodds);
    for (int k = 0; k < kToteRunners && k < store::kSlots; k++) {
        const store::ANIMAL& a = image.horse[k].animal;
        const std::string text(store::fieldtext(a.program));
        const int program = std::atoi(text.c_str());
        if (!toteprogram(program)) continue;
        row.programs[k] = uint8_t(program);
        putfixed(row.programtexts[k], text);
        putfixed(row.winodds[k], totetext(b.winodds[program - 1]));
        record.programs[k] = uint8_t(program);
        putfixed(record.programtexts[k], text);
        record.posts[k] = a.post;
    }
    const store::RACEHEADER& h = image.header;
    // The distance's magnitude over 220, as furlongs: 1320 gives 6.0.
    const float furlongs = float(std::abs(int(h.distance))) / 220.0f;
    char surface[store::kCodeTextMax] = {}, racetype[store::kCodeTextMax] = {};
    // The one-letter surface code and the two-letter race type code are turned into their texts
    // for the label, such as "5 - 6.0f <surface> <type>".
    store::codelookup(store::kCodeSurface, 0, std::string_view(&h.surface, 1), surface,
                      sizeof surface);
    store::codelookup(store::kCodeRaceType, 0, std::string_view(h.racetype, 2), racetype,
                      sizeof racetype);
    putfixed(record.label,
             cardformat("%d - %1.1ff %s %s", int(row.race), furlongs, surface, racetype));
    std::string title, distance, purse;
    engine::raceheadings(title, distance, purse, false);
    putfixed(record.purse, purse);
    putfixed(row.distance, cardformat("%2.1f f", furlongs));
    putfixed(row.racetype, std::string(h.racetype, strnlen(h.racetype, 2)));
}

// The tote tab entry of block i.
void filltab(int i, const BOARDROW& row, int rowindex) {
    // Only blocks below kPrintTabs get a tab. A tab keeps the track, date, race, row index and
    // method, so picking it later in raceview can restore them.
    if (i >= reports::kPrintTabs) return;
    reports::PRINTTAB& t = toteboard.tabs[i];
    std::memset(&t, 0, sizeof t);
    const engine::RACESTATE& rs = engine::racestate;
    // race % 100 keeps the label at two digits.
    putfixed(t.label, cardformat("%s %s %02d", rs.track, rs.date, int(row.race) % 100));
    putfixed(t.track, std::string_view(rs.track, strnlen(rs.track, sizeof rs.track)));
    putfixed(t.date, std::string_view(rs.date, strnlen(rs.date, sizeof rs.date)));
    t.toteindex = int16_t(rowindex);
    t.racenumber = int16_t(row.race);
    t.METHODTYPE = builder::methodstate.METHODTYPE;
    t.method = builder::methodstate.method;
}

// Rates the loaded race of a row with the current method, quietly as a
// back-test rates its races (engine::tuning.batchrating): scored and
// ranked, with no card or method page drawn over the board. The record
// from the result line of the race's track profile.
void raterow(BOARDROW& row) {
    // The record is read before loading, so the row still shows the profile's line when the race
    // fails to load or rate.
    methodrecord(row);
    if (engine::loadrace(2) != 1) return;
    engine::setracecontext();
    engine::raceprofile(engine::racestate.image.header);
    uint8_t& quiet = engine::tuning.batchrating;
    // The batch-rating flag is saved and restored around the rating, so the caller's setting
    // survives it.
    const uint8_t was = quiet;
    quiet = 1;
    const int rc = builder::raterace();
    quiet = was;
    // Read again after a successful rating (0), so the row shows the result line as it stands
    // afterwards.
    if (rc == 0) methodrecord(row);
}

bool sametrack(const char* a, const char* b) {
    // Compares all 4 bytes of a track field; strncmp stops at the NUL, so "AQ" and "AQU" differ.
    return std::strncmp(a, b, 4) == 0;
}

} // namespace

// ---- Alerts and texts ---------------------------------------------------------------

ALERTS readalerts(std::string_view file) {
    // The high list is read first; after the marker line, the low list. Each pick line reads
    // "TORVANE PICK n ... = value", and n must be the next expected number, starting at 1, so
    // out-of-order or repeated picks are skipped. "TORVANE PICK 1 = 4.5" sets high[0] to 4.5; a
    // following "PICK 3" line is skipped because 2 is expected. A missing file gives the default
    // ALERTS.
    ALERTS alerts;
    std::ifstream in(platform::realPath(file), std::ios::binary);
    if (!in) return alerts;
    float* list = alerts.high;
    int expected = 1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kAlertLineChars) line.resize(kAlertLineChars);
        if (line.find(kLowAlertsLine) != std::string::npos && list == alerts.high) {
            list = alerts.low;
            expected = 1;
            continue;
        }
        const size_t at = line.find(kPickKeyword);
        if (at == std::string::npos) continue;
        const char* p = line.c_str() + at + std::strlen(kPickKeyword);
        if (*p != ' ') continue;
        char* end = nullptr;
        const long n = std::strtol(p + 1, &end, 10);
        if (end == p + 1 || n != expected) continue;
        const size_t eq = line.find('=', size_t(end - line.c_str()));
        // The value is looked for starting two bytes after '='; lines too short for that are
        // skipped.
        if (eq == std::string::npos || eq + 2 > line.size()) continue;
        const char* v = line.c_str() + eq + 2;
        while (*v && !std::isdigit(static_cast<unsigned char>(*v)) && *v != '.')
            v++;
        if (!*v) continue;
        const float value = std::strtof(v, &end);
        if (end == v) continue;
        // Picks past 16 are counted but not stored.
        if (expected <= kToteRunners) list[expected - 1] = value;
        expected++;
    }
    return alerts;
}

// "5/2" gives 2.5, "x/0" gives 0, "---" gives 99, a text with ENT or SCR gives 0, a blank text
// gives 0, and anything else goes through strtof: "7" gives 7, and a non-numeric text gives 0.
float oddsvalue(std::string_view text) {
    const std::string t(text);
    float a = 0, b = 0;
    if (t.find('/') != std::string::npos && std::sscanf(t.c_str(), "%f/%f", &a, &b) == 2)
        return b != 0 ? a / b : 0.0f;
    if (t.find("---") != std::string::npos) return kDashOdds;
    if (t.find("ENT") != std::string::npos || t.find("SCR") != std::string::npos) return 0.0f;
    if (t.find_first_not_of(' ') == std::string::npos) return 0.0f;
    return std::strtof(t.c_str(), nullptr);
}

uint8_t oddsattr(std::string_view text, float value, float high, float low, bool blink,
                 bool nearpost) {
    // A value of 0 (scratched, entry or blank) takes its attribute from the text alone.
    if (value == 0) {
        if (text.find("SCR") != std::string_view::npos) return kAttrScratched;
        if (text.find("ENT") != std::string_view::npos) return kAttrEntry;
        return kAttrNormal;
    }
    if (low == kLowAlertEntry) return kAttrEntry;
    // An alert fires when a high limit is set and the odds are at or above it, or when a low limit
    // is set and the odds are at or below it. With high 10, "12" alerts; with low 3, "5/2" (2.5)
    // alerts. The blink phase or nearness to post picks the lit attribute.
    if ((high != 0 && high <= value) || (low > 0 && low >= value))
        return blink || nearpost ? kAttrAlertOn : kAttrAlertOff;
    return kAttrNormal;
}

std::string boardstatus(const TOTEBLOCK& b) {
    // With mtp 7 and pools 12345, this gives "7 MTP - POOLS $12345", cut to 29 characters.
    const long long pools = totepools(b);
    std::string s;
    switch (b.mtp) {
    case kMtpPostTime:
        s = cardformat("POST TIME - POOLS $%lld", pools);
        break;
    case kMtpOff:
        s = cardformat("THEY'RE OFF - POOLS $%lld", pools);
        break;
    case kMtpStandBy:
        s = cardformat("STAND BY - POOLS $%lld", pools);
        break;
    default:
        s = cardformat("%d MTP - POOLS $%lld", int(b.mtp), pools);
        break;
    }
    return s.substr(0, 29);
}

std::string racestatus(uint8_t mtp) {
    switch (mtp) {
    case kMtpOff:
        return "THEY'RE OFF";
    case kMtpStandBy:
        return "STAND BY";
    case kMtpPostTime:
        return "POST TIME";
    default:
        return cardformat("%d MINS. TO POST", int(mtp));
    }
}

uint8_t statusattr(std::string_view s) {
    // drawrace treats any result except kAttrStatusOther as near post.
    if (s.find("OFF") != std::string_view::npos || s.find("STAND BY") != std::string_view::npos)
        return kAttrStatusNear;
    if (s.find("POST TIME") != std::string_view::npos) return kAttrStatusPost;
    return kAttrStatusOther;
}

std::string posttimetext(const TOTEBLOCK& b, int64_t now) {
    // Only the minutes come from the block; the hour is the local clock's. A post time of "13:25"
    // at local 16:02 shows "16:25". Without a colon, the minutes are 0.
    const std::string post = totetext(b.posttime);
    const size_t colon = post.find(':');
    const int minutes = colon == std::string::npos ? 0 : std::atoi(post.c_str() + colon + 1) % 60;
    return cardformat("%02d:%02d", platform::localTime(now).hour, minutes);
}

std::string toteracedate(int64_t now) {
    const platform::LocalTime t = platform::localTime(now - kRaceDateBackSeconds);
    return cardformat("%04d%02d%02d", t.year, t.month, t.day);
}

// ---- Rows ----------------------------------------------------------------------------

int racelabel(const BOARDROW& row, std::string& key) {
    // Tries the row's track code and, for "DUZ", then "OTH". For each code it builds a key from
    // the code, the race date and the race number, writes them into racestate and loads the race
    // with noadvance forced to 1, restoring noadvance afterwards. It succeeds only when the load
    // returns 1 and the loaded header's key equals the built key. When every code fails, racestate
    // keeps the last values tried.
    engine::RACESTATE& rs = engine::racestate;
    const std::string date = toteracedate(platform::clock().unixSeconds());
    const std::string track = fixedtext(row.labeltrack);
    const uint8_t noadvance = rs.noadvance;
    for (const std::string& code : {track, std::string(track == "DUZ" ? "OTH" : "")}) {
        if (code.empty()) continue;
        store::RACEKEY k{};
        if (!store::makeracekey(k, code, date, row.race)) continue;
        putfixed(rs.track, code);
        putfixed(rs.date, date);
        rs.racenumber = int16_t(row.race);
        std::memcpy(rs.racekey, k, sizeof rs.racekey);
        rs.noadvance = 1;
        const int rc = engine::loadrace(0);
        rs.noadvance = noadvance;
        if (rc == 1 && std::strncmp(rs.image.header.key, k, sizeof k) == 0) {
            key.assign(k, strnlen(k, sizeof k));
            return 1;
        }
    }
    return 0;
}

bool toteblockrow(size_t i, bool load, int rowindex, BOARDROW& row) {
    // With load false, the row comes from the block alone: programs 1..16 with the block's odds.
    // With load true, the matching race is loaded, the runners are filled from it and the race is
    // rated; when no race loads, the program arrays are cleared so the card shows no runners.
    // Returns false for an index out of range or a bad track code.
    TOTEBOARD& tb = toteboard;
    if (!tb.blocks || i >= tb.blocks->size() || i >= size_t(kToteMaxBlocks)) return false;
    // races is grown to the block count, so record index i is always valid.
    if (tb.races.size() < tb.blocks->size()) tb.races.resize(tb.blocks->size());
    const TOTEBLOCK& b = (*tb.blocks)[i];
    const std::string code = totetrack(b);
    if (code.empty()) return false; // a bad code builds no race key
    TOTERACE& record = tb.races[i];
    std::memcpy(record.block, &b, sizeof record.block);
    // The row is reset first, so nothing from an earlier use of it survives.
    row = BOARDROW{};
    putfixed(row.time, posttimetext(b, platform::clock().unixSeconds()));
    putfixed(row.status, boardstatus(b));
    putfixed(row.track, code);
    putfixed(row.labeltrack, code);
    std::memcpy(row.lasttrack, tb.current.track, sizeof row.lasttrack);
    row.block = uint16_t(i);
    row.race = b.race;
    row.lastrace = tb.current.race;
    putfixed(row.feature, kFeatureWps);
    for (int p = 0; p < kToteRunners; p++) {
        putfixed(row.winodds[p], totetext(b.winodds[p]));
        row.programs[p] = uint8_t(p + 1);
        putfixed(row.programtexts[p], std::to_string(p + 1));
    }
    row.resultsrace = b.resultsrace;
    row.winpct = row.roi = -999.0f;
    row.races = -999;
    // With no current track (a zeroed current row), no row's code matches it, so every row counts
    // as changed and gets loaded.
    row.changed = !sametrack(row.track, tb.current.track) || row.race != tb.current.race;
    if (!load) return true;
    std::string key;
    if (racelabel(row, key) == 1) {
        fillrunners(row, record, b);
        raterow(row);
        if (builder::methodstate.METHODTYPE != builder::kMethodNone) filltab(int(i), row, rowindex);
    } else {
        std::memset(row.programs, 0, sizeof row.programs);
        std::memset(row.programtexts, 0, sizeof row.programtexts);
    }
    return true;
}

int toteoddsboard() {
    // Each call takes a new snapshot and resets races and tabs. Each block is first built without
    // a load, then built again with one when wanted. Building stops at the first block with an
    // empty track.
    TOTEBOARD& tb = toteboard;
    tb.blocks = totebuffer();
    std::vector<BOARDROW> rows;
    tb.races.assign(tb.blocks->size(), TOTERACE{});
    std::memset(tb.tabs, 0, sizeof tb.tabs);
    for (size_t i = 0; i < tb.blocks->size() && i < size_t(kToteMaxBlocks); i++) {
        const TOTEBLOCK& b = (*tb.blocks)[i];
        if (toteend(b)) break;
        BOARDROW row{};
        if (!toteblockrow(i, false, 0, row)) continue;
        const bool wanted = tb.chosen ? sametrack(row.track, tb.current.track) : bool(row.changed);
        // rows.size() before the push_back is the row's own position, which the tab keeps as its
        // row index.
        if (wanted) toteblockrow(i, true, int(rows.size()), row);
        // The chosen current row is replaced by the fresh row for its track, so its block index
        // and odds follow the new file.
        if (tb.chosen && sametrack(row.track, tb.current.track)) tb.current = row;
        rows.push_back(row);
    }
    tb.rows = std::move(rows);
    // In side-panel mode 2, the filled tabs are copied into the report tabs in row order.
    if (screen::winshell.sidepanel == 2) {
        reports::PRINTTAB* tabs = reports::reportstate.tabs;
        std::memset(tabs, 0, sizeof reports::reportstate.tabs);
        int n = 0;
        for (const BOARDROW& row : tb.rows)
            if (row.block < reports::kPrintTabs && tb.tabs[row.block].label[0] &&
                n < reports::kPrintTabs)
                tabs[n++] = tb.tabs[row.block];
    }
    return int(tb.rows.size());
}

void setcardtote(const BOARDROW* row) {
    engine::CARDSTATE& c = engine::cardstate;
    c.totelive = row ? 1 : 0;
    c.toterace = row ? int16_t(row->race) : 0;
    for (int k = 0; k < engine::kToteEntries; k++)
        c.toteentries[k] = row && row->programs[k] ? fixedtext(row->winodds[k]) : std::string();
}

void totetab(const reports::PRINTTAB& tab) {
    const int index = tab.toteindex;
    // kToteNone or an index outside the current rows clears the chosen track and the card.
    if (index == reports::kToteNone || index < 0 || size_t(index) >= toteboard.rows.size()) {
        toteboard.current = BOARDROW{};
        toteboard.chosen = false;
        setcardtote(nullptr);
        return;
    }
    toteboard.current = toteboard.rows[size_t(index)];
    toteboard.chosen = true;
    setcardtote(&toteboard.current);
}

// ---- Pages -----------------------------------------------------------------------------

namespace {

bool showboardpage(int page) {
    uint8_t p = uint8_t(page);
    // True when the page was shown (the call returned 0).
    return screen::showbookpage(kBoardBook, &p, 0) == 0;
}

std::string rowlabel(const BOARDROW& row) {
    // The track table's name when the code is known, else the code itself, cut and padded to 15
    // characters.
    const int t = store::trackindex(fixedtext(row.track));
    std::string name = t >= 0 ? std::string(store::TRACKTABLE[t].name) : fixedtext(row.track);
    name = name.substr(0, 15);
    return cardformat("%-15s %d %s %s", name.c_str(), int(row.race),
                      fixedtext(row.racetype).c_str(), fixedtext(row.distance).c_str());
}

std::string recordtext(const BOARDROW& row) {
    // Three forms: the full record, races and ROI only, or dashes when nothing was found.
    if (row.winpct != -999.0f)
        return cardformat("%2.1f %d %3.1f", row.winpct, int(row.races), row.roi);
    if (row.races != -999) return cardformat("--- %d %3.1f", int(row.races), row.roi);
    return "---------";
}

void drawboard() {
    showboardpage(kBoardPage);
    put(kBoardTitleField, kBoardTitle);
    for (int r = 0; r < kBoardRows; r++) {
        const int f = kBoardRowFirst + r * kBoardRowFields;
        // Board rows past the data are blanked, so text from an earlier draw does not stay.
        if (size_t(r) >= toteboard.rows.size()) {
            for (int k = 0; k < kBoardRowFields; k++)
                put(f + k, "");
            continue;
        }
        const BOARDROW& row = toteboard.rows[size_t(r)];
        put(f, rowlabel(row));
        put(f + 1, fixedtext(row.status));
        put(f + 2, recordtext(row));
        put(f + 3, fixedtext(row.feature));
    }
    screen::drawfields();
    status(kBoardTitle, kToteInfoColour);
}

// The probables of one matrix, a row a program number.
void drawprobables(int first, const char* heading, const uint32_t (&m)[16][16], uint32_t pool) {
    // A zero pool total blanks the heading and all the rows. Otherwise row r lists program r+1's
    // 15 pairings, skipping the pair with itself and showing "-" where a pairing is not offered.
    put(first, pool != 0 ? heading : "");
    for (int r = 0; r < kToteRunners; r++) {
        std::string line;
        if (pool != 0) {
            line = cardformat("%2d:", r + 1);
            for (int c = 0; c < kToteRunners; c++) {
                if (c == r) continue;
                const uint32_t v = m[r][c];
                line += v == kNotOffered ? " -" : cardformat(" %u", v);
            }
        }
        put(first + 1 + r, line);
    }
}

void drawrace(bool probables) {
    TOTEBOARD& tb = toteboard;
    const BOARDROW& row = tb.current;
    const TOTEBLOCK* bp = blockof(row);
    // Returns without drawing when the current row's block is not in the snapshot.
    if (!bp) return;
    const TOTEBLOCK& b = *bp;
    const TOTERACE& record = tb.races[row.block];
    if (probables) {
        showboardpage(kProbablesPage);
        // Pool totals 3 and 4 are the quinella and exacta pools, so each matrix is shown only when
        // its pool is nonzero.
        drawprobables(kProbQuinella, "QUINELLA PAYOFFS", b.quinella, b.pooltotals[3]);
        drawprobables(kProbExacta, "EXACTA PAYOFFS", b.exacta, b.pooltotals[4]);
        screen::drawfields();
        return;
    }
    showboardpage(kRacePage);
    const int t = store::trackindex(fixedtext(row.track));
    std::string name = t >= 0 ? std::string(store::TRACKTABLE[t].name) : fixedtext(row.track);
    // An all-blank name becomes empty, since npos + 1 wraps to 0.
    name.erase(name.find_last_not_of(' ') + 1);
    put(kViewTrack, name);
    put(kViewDate, cardformat("%s %s", name.c_str(), engine::racestate.date));
    put(kViewLabel, fixedtext(record.label));
    put(kViewPurse, fixedtext(record.purse));
    const std::string st = racestatus(b.mtp);
    put(kViewStatus, st);
    paint(kViewStatus, statusattr(st));
    const bool nearpost = statusattr(st) != kAttrStatusOther;
    put(kViewPost, posttimetext(b, platform::clock().unixSeconds()));
    for (int p = 0; p < kToteRunners; p++) {
        const int f = kViewRunnerFirst + p * kViewRunnerFields;
        const std::string odds = totetext(b.winodds[p]);
        const std::string ml = totetext(b.morningline[p]);
        // A runner with neither odds nor a morning line is blanked on all four of its points.
        if (odds.empty() && ml.empty()) {
            for (int k = 0; k < kViewRunnerFields; k++)
                put(f + k, "");
            continue;
        }
        const float value = oddsvalue(odds);
        const uint8_t attr =
            oddsattr(odds, value, tb.alerts.high[p], tb.alerts.low[p], tb.blink, nearpost);
        put(f, cardformat("%d", p + 1));
        put(f + 1, ml);
        put(f + 2, odds);
        auto pool = [](int32_t v) {
            return v < 0 ? std::string("???") : cardformat("%ld", long(v));
        };
        put(f + 3, pool(b.pools[p][0]) + "  " + pool(b.pools[p][1]) + "  " + pool(b.pools[p][2]));
        paint(f, attr);
        paint(f + 2, attr);
    }
    put(kViewPools, cardformat("WIN %ld  PLACE %ld  SHOW %ld", long(b.pooltotals[0]),
                               long(b.pooltotals[1]), long(b.pooltotals[2])));
    const bool results = b.resultsrace > 0;
    put(kViewResults, results ? "RESULTS:" : "");
    put(kViewResultsRace, results ? cardformat("RACE %d", int(b.resultsrace)) : "");
    for (int f = 0; f < 4; f++) {
        const int at = kViewFinisherFirst + f * kViewFinisherFields;
        const int program = b.finishers[f];
        // Finishers are shown only when results exist and the program number is in 1..16; zero
        // payoffs stay blank.
        const bool shown = results && toteprogram(program);
        put(at, shown ? cardformat("%d", program) : "");
        for (int k = 0; k < 3; k++) {
            const float pay = b.payoffs[f][k];
            put(at + 1 + k, shown && pay > 0 ? cardformat("%4.2f", double(pay)) : "");
        }
    }
    for (int e = 0; e < 6; e++) {
        std::string line = results ? totetext(b.exotics[e]) : "";
        std::string pay;
        if (!line.empty() && line[0] == '$') {
            pay = cardformat("%4.2f", double(b.exoticpayoffs[e]));
            line = line.size() > 3 ? line.substr(3) : "";
        } else if (e == 4) {
            const size_t cut = line.find("RACE:");
            if (cut != std::string::npos) line.resize(cut);
        } else if (e == 5 && line.find("RACE:") != std::string::npos) {
            line.clear();
        }
        put(kViewExoticFirst + 2 * e, line);
        put(kViewExoticFirst + 2 * e + 1, pay);
    }
    screen::drawfields();
    // Kept for the race view's return prompt.
    tb.laststatus = fixedtext(row.status);
}

// The opening steps of every call: the settings, the alerts and, on a
// first opening, the wait for data. False when no data came.
bool opening() {
    // Fetching is enabled and the back-off zeroed on every call, so the poller fetches at once.
    // The alerts are read again each time.
    TOTEBOARD& tb = toteboard;
    onlinestate.totefetch = 1;
    totepoller.backoff = 0;
    tb.alerts = readalerts();
    if (tb.firstopen) {
        bool came = false;
        // The wait counts down in the status line, one second a step, draining mouse input as it
        // goes.
        for (int left = kToteWaitSeconds; left > 0; left--) {
            if (onlinestate.totenewdata) {
                came = true;
                break;
            }
            status(cardformat(kToteConnecting, left), kToteInfoColour);
            platform::sleepMs(1000);
            screen::grmouse(screen::kGrDrain);
        }
        // The flag is checked once more, so data that arrived during the last sleep still counts.
        if (!came && !onlinestate.totenewdata) return false;
    }
    status(kToteConnected, kToteInfoColour);
    // Cleared only after data has come, so a failed opening waits again next time.
    tb.firstopen = false;
    return true;
}

// Reloads the rows after new data or a refresh.
void rebuild() {
    // The rows are rebuilt before the flag is cleared.
    toteoddsboard();
    onlinestate.totenewdata = 0;
}

void openvideo() {
    // Nothing happens unless the form returns 1.
    if (screen::pickchoice(kVideoForm, nullptr, true) != 1) return;
    status(kVideoTitle, kToteInfoColour);
    std::ifstream in(platform::realPath(kVideoStreamsFile), std::ios::binary);
    const std::string code = fixedtext(toteboard.current.track);
    std::string line;
    while (!code.empty() && std::getline(in, line)) {
        if (line.size() > 300) line.resize(300);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.compare(0, 3, (code + "   ").substr(0, 3)) != 0) continue;
        const std::string address = line.size() > 3 ? line.substr(3) : "";
        status(kVideoOpening, kToteInfoColour);
        if (webaddress(address)) screen::runprogram(false, true, "explorer.exe", address);
        return;
    }
}

// The race view until a right click (true) or a race tab that leaves the
// board (false, view state kViewLeft).
bool raceview() {
    // Loops on: draw, then wait for a mouse code, toggling the blink phase each step and redrawing
    // on new data. Cancel returns true. A race tab with a label restores the race and method and
    // returns false. Any other click, clearing all tabs included, flips between the race and
    // probables pages.
    TOTEBOARD& tb = toteboard;
    bool probables = false;
    for (;;) {
        drawrace(probables);
        status(cardformat(kToteReturn, tb.laststatus.c_str()), kToteInfoColour);
        screen::winshell.mousecode = 0;
        while (screen::winshell.mousecode == 0) {
            // With no user left to answer, the view ends as on the right button.
            if (inputgone()) return true;
            platform::sleepMs(kToteViewStepMs);
            screen::grmouse(screen::kGrDrain);
            tb.blink = !tb.blink;
            if (onlinestate.totenewdata) {
                rebuild();
                drawrace(probables);
            }
        }
        const uint8_t code = screen::winshell.mousecode;
        if (code == screen::kPickCancel) return true;
        int16_t index = 0;
        const int rc = screen::pickfield(index, 0, -1);
        if (rc == screen::kPickPicked) {
            const uint8_t* point = screen::pointat(index);
            if (point && screen::pointcode(point) == kItemRaceTab) {
                const int n = std::atoi(screen::pointtext(point));
                if (n == kClearAllTabs) {
                    std::memset(reports::reportstate.tabs, 0, sizeof reports::reportstate.tabs);
                } else if (n >= 1 && n <= reports::kPrintTabs &&
                           reports::reportstate.tabs[n - 1].label[0]) {
                    const reports::PRINTTAB& t = reports::reportstate.tabs[n - 1];
                    engine::RACESTATE& rs = engine::racestate;
                    std::memcpy(rs.track, t.track, sizeof rs.track);
                    // The copies are NUL-terminated, since the tab fields may lack a NUL.
                    rs.track[sizeof rs.track - 1] = 0;
                    std::memcpy(rs.date, t.date, sizeof rs.date);
                    rs.date[sizeof rs.date - 1] = 0;
                    rs.racenumber = t.racenumber;
                    builder::methodstate.METHODTYPE = t.METHODTYPE;
                    builder::methodstate.method = t.method;
                    totetab(t);
                    onlinestate.toteview = kViewLeft;
                    // A pending mouse code that leaves for the tab's race.
                    screen::winshell.mousecode = kPendingHandicap;
                    return false;
                }
            }
        }
        probables = !probables;
    }
}

// A track row chosen: its race loaded and made current.
bool choose(size_t r) {
    TOTEBOARD& tb = toteboard;
    std::string key;
    // The row becomes current and chosen only when its race loads.
    if (r >= tb.rows.size() || racelabel(tb.rows[r], key) != 1) return false;
    tb.current = tb.rows[r];
    tb.chosen = true;
    setcardtote(&tb.current);
    return true;
}

} // namespace

bool webaddress(std::string_view a) {
    const bool web = a.rfind("http://", 0) == 0 || a.rfind("https://", 0) == 0;
    // One argument: no blank or control character in it.
    return web &&
           std::all_of(a.begin(), a.end(), [](char c) { return uint8_t(c) > ' ' && c != 0x7F; });
}

namespace {
// Record 1 of an address file, cut at its first blank or control byte.
bool addressrecord(const char* file, std::string& address) {
    // The buffer is one byte longer than the record and zeroed. The record is cut at its first
    // byte at or below blank or equal to DEL. False when the read fails or nothing is left.
    char buf[kAddressRecordBytes + 1] = {};
    if (platform::readrecord(file, buf, 1, kAddressRecordBytes) <= 0) return false;
    size_t n = 0;
    while (n < kAddressRecordBytes && uint8_t(buf[n]) > ' ' && buf[n] != 0x7F)
        n++;
    address.assign(buf, n);
    return !address.empty();
}
} // namespace

void wageronline() {
    std::string address;
    // Without a signed-up address, choice 1 uses the wager-online file's address. Choice 2 writes
    // kWagerSite as the signed-up address, so later calls skip the form. Any other choice returns.
    if (!addressrecord(kSignedUpFile, address)) {
        switch (screen::pickchoice(kSignUpForm, nullptr, true)) {
        case 1:
            if (!addressrecord(kWagerOnlineFile, address)) {
                screen::keepnotice(kNoSignUpAddress, kToteErrorColour);
                return;
            }
            break;
        case 2: {
            char buf[kAddressRecordBytes] = {};
            std::snprintf(buf, sizeof buf, "%s", kWagerSite);
            platform::writerecord(kSignedUpFile, buf, 1, kAddressRecordBytes);
            address = kWagerSite;
            break;
        }
        default:
            return;
        }
    }
    if (webaddress(address)) screen::runprogram(false, true, "explorer.exe", address);
}

int livetoteboard(int mode) {
    // Mode 1 shows the chosen track's race view directly; any other mode runs the board loop.
    // Every return path gives 0.
    TOTEBOARD& tb = toteboard;
    uint8_t& view = onlinestate.toteview;
    // F9 opens the alerts' list while the board runs.
    screen::online.alertsactive = 1;
    // Clears the flag on every return path.
    struct ALERTSOFF {
        ~ALERTSOFF() { screen::online.alertsactive = 0; }
    } alertsoff;
    if (!opening()) return fail(kToteDark);
    if (mode == 1) {
        // No track chosen: no live event to show; a chosen track whose race
        // program has no block in the tote data has not begun.
        if (!tb.chosen) return fail(kToteNotStarted);
        if (!blockof(tb.current)) return fail(kToteNotBegun);
        rebuild();
        if (!raceview()) return 0;
        status(kToteRefreshing, kToteInfoColour);
        view = kViewBoard;
        return 0;
    }
    // rebuild runs first; the board fails when no rows came.
    if (rebuild(), tb.rows.empty()) return fail(kToteUnavailable);
    // Nothing is chosen, so rebuilds load the changed rows rather than a single track's.
    tb.chosen = false;
    for (;;) {
        drawboard();
        screen::winshell.mousecode = 0;
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) {
            view = kViewLeft;
            return 0;
        }
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        // Item codes kItemRow + r pick board row r.
        if (code >= kItemRow && code < kItemRow + kBoardRows) {
            if (!choose(size_t(code - kItemRow))) continue;
            // The window modes with the side panel (4-6) open the race view at once.
            if (!screen::winshell.sidepanel) continue;
        } else if (code == kItemBoard) {
            continue;
        } else if (code == kItemVideo) {
            tb.video = !tb.video;
            if (tb.video) openvideo();
            continue;
        } else if (code == kItemRefresh) {
            tb.alerts = readalerts();
            status(kToteRefreshing, kToteInfoColour);
            view = kViewBoard;
            tb.chosen = false;
            rebuild();
            continue;
        } else if (code == kItemMyTracks) {
            screen::runprogram(false, true, "notepad.exe", kMyLiveTracksFile);
            continue;
        } else if (code == kItemWager) {
            wageronline();
            rebuild();
            continue;
        } else if (code != kItemRaceView) {
            continue;
        }
        // The race view of the chosen track.
        if (!tb.chosen) continue;
        view = kViewRace;
        rebuild();
        // A race tab left the board: fetching is turned off.
        if (!raceview()) {
            onlinestate.totefetch = 0;
            return 0;
        }
        // Back from the race view: the track choice, with nothing chosen and the rows rebuilt.
        view = kViewChoice;
        tb.chosen = false;
        status(kToteRefreshing, kToteInfoColour);
        rebuild();
    }
}

bool openliveboard(int mode) {
    // The poller starts only when it is stopped and the server accepts the start (0). firstopen
    // then makes the opening wait for data.
    if (totestate() == kToteStopped) {
        if (serverrequest(kRequestToteStart) != 0) return false;
        startlivetote();
        toteboard.firstopen = true;
    }
    if (mode == 1) {
        onlinestate.toteview = kViewRace;
        livetoteboard(1);
        // Left with the right button: back at the track choice.
        if (onlinestate.toteview != kViewBoard) return true;
    }
    onlinestate.toteview = kViewBoard;
    while (livetoteboard(3) != 0) {
    }
    return true;
}

} // namespace online
