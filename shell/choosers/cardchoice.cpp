#include "shell/choosers/cardchoice.h"

#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/winshell.h"
#include "shell/choosers/cardtitles.h"
#include "shell/startup.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#include <vector>

namespace shell {

CARDCHOICE cardchoice;

namespace {

constexpr uint8_t kStatusColour = 227;

// The listing: its thread, the race-index cursor it reads through and the
// handshake with the history screen. The cursor is opened and closed on the
// UI thread, before the thread starts and after it has ended.
struct LISTING {
    std::thread thread;
    store::KeyCursor cursor = store::kNoCursor;
    std::atomic<uint8_t> ready{kListWaiting};
    std::atomic<int16_t> pages{0};
    std::atomic<bool> stop{false};
};
LISTING listing;

// What the listing thread works from, copied before it starts.
struct LISTJOB {
    std::string key;     // where the walk starts
    char track[4] = {};  // the track whose cards are listed (3 characters)
    std::string path;    // "results.txt", real path
    store::KeyCursor cursor = store::kNoCursor;
};

void setfield(int n, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string fieldtext(int n) {
    char buf[128] = {};
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::getfieldtext(index, buf, sizeof buf - 1, 0);
    return buf;
}

// The code of the choice `index` points at (0 when none), and its text.
int choicecode(int index, const char** text = nullptr) {
    const uint8_t* p = screen::pointat(index);
    if (text) *text = p ? screen::pointtext(p) : "";
    return p ? screen::pointcode(p) : 0;
}

// The track code padded to 3 characters, as race keys hold it.
std::string trackcode(const char* track) {
    std::string t(track, strnlen(track, 3));
    t.resize(3, ' ');
    return t;
}

void setdate(const std::string& date) {
    std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%.8s", date.c_str());
}

// The date or search bound of the date fields (see the header).
std::string fieldsbound() {
    const CARDCHOICE& c = cardchoice;
    char buf[16] = {};
    if (c.year == 0) return {};
    if (c.month == 0) std::snprintf(buf, sizeof buf, "%04d1300", c.year);
    else if (c.day == 0) std::snprintf(buf, sizeof buf, "%04d%02d32", c.year, c.month);
    else std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
    return buf;
}

// The date as far as it is set, for the program-date screen.
std::string partialdate() {
    const CARDCHOICE& c = cardchoice;
    char buf[16] = {};
    if (c.year == 0) return {};
    if (c.month == 0) std::snprintf(buf, sizeof buf, "%04d", c.year);
    else if (c.day == 0) std::snprintf(buf, sizeof buf, "%04d%02d", c.year, c.month);
    else std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
    return buf;
}

// A rated race held for tuning belongs to the card it came from.
void tuningoff() { tuning::tuningoff(); }

// Field 1 of the card screen: the track's name and rating; a code missing
// from the track table shows itself with rating 0.
std::string trackline(const char* track) {
    const size_t len = std::strlen(track);
    for (int r = 0; r < store::kTrackRows; r++) {
        if (len == 0 || std::strncmp(store::TRACKTABLE[r].code, track, len) != 0) continue;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s - TRACK RATING: %d", store::TRACKTABLE[r].name,
                      int(engine::calcdata.pars.head.TRACKRATING[r]));
        return buf;
    }
    return std::string(track) + " - TRACK RATING: 0";
}

// The card of the current track and date in the race index: true with the
// card's first race as the current race.
bool findcard() {
    engine::RACESTATE& rs = engine::racestate;
    std::string key = trackcode(rs.track) + " " + rs.date + "-";
    screen::winshell.programname = key;
    if (key.size() < 10) return false;   // no date: only the listing can help
    if (!store::setopen()) return false;
    static store::RACE race;   // UI thread only
    std::memset(&race, 0, sizeof race);
    store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key.c_str(), &race, 0);
    if (strncasecmp(race.header.key, key.c_str(), key.size()) != 0) return false;
    rs.racenumber = int16_t(std::atoi(race.header.key + key.size()));
    char exact[store::kKeyWorkArea];
    std::snprintf(exact, sizeof exact, "%s%02d", key.c_str(), int(rs.racenumber));
    store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, exact, &race, 1);
    return true;
}

// The listing thread: walks the race index backwards from the job's key and
// writes the key of each card's highest race, one line a card, newest first.
// The file is flushed at every complete page, after which the history
// screen may read it.
void writeresultslist(LISTJOB job) {
    std::FILE* out = std::fopen(job.path.c_str(), "w");
    if (!out) {
        listing.pages.store(0);
        listing.ready.store(kListNothing);
        return;
    }
    char work[store::kKeyWorkArea] = {};
    std::snprintf(work, sizeof work, "%s", job.key.c_str());
    uint32_t recno = 0;
    store::indexfindprefix(job.cursor, work, sizeof work, int(std::strlen(work)), recno);

    char previous[16];
    std::memset(previous, ' ', sizeof previous);
    int16_t pages = 0;
    int lines = 0;
    bool atstart = false;
    while (!listing.stop.load()) {
        if (store::indexprev(job.cursor, recno) != store::kKeyPositioned) {
            atstart = true;
            break;
        }
        char key[store::kKeyWorkArea] = {};
        if (store::indexgetkey(job.cursor, key, int(sizeof key - 1)) != 1) {
            atstart = true;
            break;
        }
        if (strncasecmp(key, job.track, 3) != 0) break;
        key[15] = 0;
        if (std::strncmp(key, previous, store::kCardKeyLen) == 0) continue;
        std::memcpy(previous, key, sizeof previous);
        std::fprintf(out, "%s\n", key);
        if (++lines == kHistoryRows) {
            std::fflush(out);
            listing.pages.store(++pages);
            listing.ready.store(kListReady);
            lines = 0;
        }
    }
    std::fclose(out);
    if (atstart && lines == 0 && pages == 0) {
        listing.ready.store(kListNothing);
        return;
    }
    if (lines > 0) pages++;
    listing.pages.store(int16_t(-pages));
    listing.ready.store(kListReady);
}

// The next line of the list (without its newline) into `line`: false at the
// end. Lines longer than the line buffer are passed over whole, and a last
// line without its newline is one the listing is still writing.
bool readline(std::FILE* f, std::string& line) {
    for (;;) {
        line.clear();
        int ch;
        bool toolong = false;
        while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
            if (line.size() < size_t(kHistoryLineChars)) line += char(ch);
            else toolong = true;
        }
        if (ch == EOF) return false;
        if (!toolong) return true;
    }
}

// A page of the list: the lines of page `page` (from 1); false when the file
// ends before it.
bool readpage(std::FILE* f, int page, std::vector<std::string>& rows) {
    rows.clear();
    std::rewind(f);
    std::string line;
    for (int skip = 0; skip < (page - 1) * kHistoryRows; skip++)
        if (!readline(f, line)) return false;
    while (int(rows.size()) < kHistoryRows && readline(f, line)) rows.push_back(line);
    return true;
}

} // namespace

void startresultslist(const std::string& key) {
    stopresultslist();
    listing.stop.store(false);
    listing.ready.store(kListWaiting);
    listing.pages.store(0);
    LISTJOB job;
    job.key = key;
    std::memcpy(job.track, trackcode(engine::racestate.track).c_str(), 3);
    job.path = platform::realPath(kResultsFile);
    if (store::racedb.raceskey != store::kNoCursor)
        listing.cursor = store::indexopenshared(store::kRacesKeyFile, nullptr);
    if (listing.cursor == store::kNoCursor) {
        listing.ready.store(kListNothing);
        return;
    }
    job.cursor = listing.cursor;
    listing.thread = std::thread(writeresultslist, std::move(job));
}

void stopresultslist() {
    listing.stop.store(true);
    if (listing.thread.joinable()) listing.thread.join();
    if (listing.cursor != store::kNoCursor) {
        store::indexclose(listing.cursor);
        listing.cursor = store::kNoCursor;
    }
}

uint8_t listready() { return listing.ready.load(); }
int16_t listpages() { return listing.pages.load(); }

int historycards() {
    struct Stop {   // every way out tells the listing to stop
        std::FILE* f = nullptr;
        ~Stop() {
            listing.stop.store(true);
            if (f) std::fclose(f);
        }
    } way;
    // A wait on a thread of this process, not on the user: real time.
    const auto giveup = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListWaitSteps * kListWaitStepMs);
    while (listing.ready.load() == kListWaiting && std::chrono::steady_clock::now() < giveup)
        std::this_thread::sleep_for(std::chrono::milliseconds(kListPollMs));
    if (listing.ready.load() != kListReady) return -1;
    way.f = std::fopen(platform::realPath(kResultsFile).c_str(), "r");
    if (!way.f) return -1;

    int page = 1;
    std::vector<std::string> rows;
    for (;;) {
        if (screen::showform(kHistoryForm, 1, screen::kFormShow) != 0) return -1;
        const int pages = std::abs(int(listing.pages.load()));
        while (!readpage(way.f, page, rows) && page > 1) page--;
        char num[16];
        setfield(1, "THESE RACE CARDS ARE AVAILABLE FROM YOUR HISTORY");
        std::snprintf(num, sizeof num, "%-2d", page);
        setfield(2, num);
        std::snprintf(num, sizeof num, "%-2d", pages);
        setfield(3, num);
        screen::gotofield(0);
        for (size_t n = 1; n <= rows.size() && !rows[n - 1].empty(); n++) {
            setfield(int(2 * n + 2), rows[n - 1]);
            setfield(int(2 * n + 3), racekeytitle(rows[n - 1]));
        }
        screen::drawfields();

        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) return -1;
        if (rc != screen::kPickPicked) continue;
        const int code = choicecode(index);
        if (code >= 1 && code <= kHistoryRows) {
            // The row's date: the 8 characters after the track and blank.
            const std::string row = fieldtext(2 * code + 2);
            const std::string date = row.size() >= 12 ? row.substr(4, 8) : std::string();
            bool digits = date.size() == 8;
            for (char ch : date) digits = digits && ch >= '0' && ch <= '9';
            if (!digits) continue;   // a row without a card
            setdate(date);
            return 1;
        }
        switch (code) {
        case kHistoryPrevious: page = page > 1 ? page - 1 : std::max(pages, 1); break;
        case kHistoryNext: page = page < pages ? page + 1 : 1; break;
        case kHistoryCard:
        case kHistoryCancel: return -1;
        default: break;
        }
    }
}

namespace {

// The days of a month; February of a year not set has 29.
int daysofmonth(int year, int month) { return year == 0 && month == 2 ? 29 : platform::daysInMonth(year, month); }

// False, with the status line saying why, when the fields would make a
// day the month does not have (a month or a day not set is always fine).
bool calendardate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return true;
    const int days = daysofmonth(year, month);
    if (day <= days) return true;
    char text[96];
    if (year) std::snprintf(text, sizeof text, kNotADate, month, day, year % 10000, days);
    else std::snprintf(text, sizeof text, kNotADayOfMonth, month, day, days);
    screen::keepnotice(text, screen::kColourError);
    return false;
}

} // namespace

void pickprogramdate() {
    CARDCHOICE& c = cardchoice;
    tuning::tunestate.dateorder = 0;   // program files most recent first
    const int thisyear = platform::localNow().year;
    for (;;) {
        screen::showform(kProgramDateForm, 1, screen::kFormShow);
        setdate(partialdate());
        setfield(1, engine::racestate.date);
        for (int i = 0; i < 5; i++) setfield(2 + i, std::to_string(thisyear - 4 + i));
        screen::drawfields();
        if (!c.dateparked) {
            screen::gotofield(0);
            c.dateparked = true;
        }
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        screen::winshell.mousecode = 0;
        if (rc == screen::kPickCancel || screen::forms.inputended) break;
        tuning::selectstate.programschanged = 1;
        if (rc != screen::kPickPicked) continue;
        const char* text = "";
        const int code = choicecode(index, &text);
        const int n = std::atoi(text);
        switch (code) {
        case kDateMonth:
            if (calendardate(c.year, n, c.day)) c.month = n;
            break;
        case kDateDay:
            if (calendardate(c.year, c.month, n)) c.day = n;
            break;
        case kDateYearOffset:
            if (calendardate(thisyear + n, c.month, c.day)) c.year = thisyear + n;
            break;
        case kDateClear: c.year = c.month = c.day = 0; break;
        default: break;
        }
    }
    setdate(fieldsbound());
    // The program date is also the back-test's most recent date.
    char* bound = tuning::selectstate.expdates[1];
    const size_t size = sizeof tuning::selectstate.expdates[1];
    if (c.year == 0) std::snprintf(bound, size, "00-00-0000");
    else std::snprintf(bound, size, "%02d-%02d-%04d", c.month ? c.month : 12, c.day ? c.day : 31, c.year);
}

int selectracecard() {
    engine::RACESTATE& rs = engine::racestate;
    const std::string keptdate = rs.date, kepttrack = rs.track;
    if (!rs.track[0]) return -1;
    rs.lastrace = 0;
    screen::printat("Select the Race Card You Wish to Handicap", 0, 0, kStatusColour);
    bool parked = false;
    for (;;) {
        tuningoff();
        bool search = false;
        while (!search) {
            setdate(fieldsbound());
            screen::showform(kCardForm, 1, screen::kFormShow);
            if (!parked) {
                screen::gotofield(0);
                parked = true;
            }
            setfield(1, trackline(rs.track));
            char num[16];
            std::snprintf(num, sizeof num, "%04d", cardchoice.year);
            setfield(2, cardchoice.year ? num : "  ");
            std::snprintf(num, sizeof num, "%02d", cardchoice.month);
            setfield(3, cardchoice.month ? num : "  ");
            std::snprintf(num, sizeof num, "%02d", cardchoice.day);
            setfield(4, cardchoice.day ? num : "  ");
            screen::drawfields();

            int16_t index = 0;
            const int rc = screen::pickfield(index, 255, 0);
            if (rc == screen::kPickCancel || screen::forms.inputended) {
                setdate(keptdate);
                std::snprintf(rs.track, sizeof rs.track, "%s", kepttrack.c_str());
                return std::strlen(rs.date) == 8 ? -2 : -1;
            }
            if (rc != screen::kPickPicked) continue;
            switch (choicecode(index)) {
            case kCardTomorrow: setdate(datestamp(1)); search = true; break;
            case kCardToday: setdate(datestamp(0)); search = true; break;
            case kCardYesterday: setdate(datestamp(-1)); search = true; break;
            case kCardSearch: rs.racenumber = 1; search = true; break;
            case kCardDate: pickprogramdate(); break;
            case kCardYearBox:
                if (cardchoice.year) pickprogramdate();
                break;
            case kCardMonthBox:
                if (cardchoice.month) pickprogramdate();
                break;
            default: break;
            }
        }
        // A set that is not open finds and lists no card: its reason is
        // said, and stays on the status line over the card screen.
        if (!needsetforcommand()) continue;
        if (findcard()) return 1;
        // A find that met damage inside the set: its file and the repair.
        if (saysetdamage()) continue;

        // Not found: list the track's cards back from the date (ten days
        // ahead of today without one).
        if (!rs.date[0]) setdate(datestamp(kCardSearchDaysAhead));
        char key[store::kKeyWorkArea];
        std::snprintf(key, sizeof key, "%s %s-%02d", trackcode(rs.track).c_str(), rs.date,
                      int(rs.racenumber));
        screen::winshell.programname = key;
        setfield(1, "SEARCHING FOR RACES...PLEASE WAIT");
        screen::drawfields();
        startresultslist(key);
        const int picked = historycards();
        stopresultslist();
        if (picked == 1 && std::strlen(rs.date) == 8) return 1;
    }
}

} // namespace shell
