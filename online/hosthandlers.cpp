/*
 * Answers the remote client's numbered requests. hostdispatch looks the code up in kHostCmd and
 * runs its handler with the zero-ended body, with hoststate.busy raised for the call. Each handler
 * checks its fields with the hostcheck* functions, acts on the race database, the tuning state or
 * files under the home folder, and leaves exactly one reply through hostreplytext, hostreplyfile
 * or hostrefuse. List replies are built as HOSTRECORDS: fixed-width, blank-padded, zero-ended
 * records, capped in count and bytes, then sorted. The script, profile and method listings serve
 * both the list replies and the checks, so a run or switch request can name only an entry a
 * listing holds.
 */
#include "online/hosthandlers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "online/hooks.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"
#include "store/sorts.h"
#include "store/tracklist.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/wager.h"

namespace online {

namespace {

// ASCII letters only; any other byte is returned unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool samenocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// False when `end` is longer than `text`, so substr never gets an offset past the end.
bool endsnocase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && samenocase(text.substr(text.size() - end.size()), end);
}

std::string_view trimblanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// The entries of a home-folder pattern: folders or files.
std::vector<platform::FileInfo> listing(std::string_view pattern, bool folders) {
    std::vector<platform::FileInfo> found, kept;
    std::vector<std::string> outside, unlisted;
    // Only `found` is read; the other lists are filled by the call and dropped.
    platform::listHomeFolder(pattern, found, outside, &unlisted);
    for (platform::FileInfo& f : found)
        if (f.isFolder == folders && f.name != "." && f.name != "..") kept.push_back(std::move(f));
    return kept;
}

// Whether `name` is one of `names` (the case ignored); the listed spelling
// goes to `listed`.
bool inlist(std::string_view name, const std::vector<std::string>& names, std::string& listed) {
    // The first entry in listing order that matches wins, and its spelling, not the request's,
    // goes to `listed` for building paths.
    for (const std::string& n : names)
        if (samenocase(n, name)) {
            listed = n;
            return true;
        }
    return false;
}

// Today from the local clock as YYYYMMDD.
std::string today() {
    const platform::LocalTime t = platform::localNow();
    char date[16];
    // The modulo keeps each number to its printed width, so the text is always 8 digits and fits
    // the buffer.
    std::snprintf(date, sizeof date, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
    return date;
}

// Calls `each` with today's races of the track (its 3-character code),
// newest key first: positioned by the key of the next day, then walking
// back while the keys begin with today's card. False when no race database
// is open.
template <class EACH> bool todaysraces(const char (&code)[4], const std::string& date, EACH each) {
    store::RACEKEY key{};
    // A key that cannot be built (bad code or date) reports no races.
    if (!store::makeracekey(key, std::string_view(code, 3), date, 0)) return false;
    // The prefix ends in the day's two digits and the '-', so those digits sit at prefixlen - 3
    // and prefixlen - 2.
    const size_t prefixlen = store::kCardKeyLen + 1;  // "TRK YYYYMMDD-"
    const std::string prefix(key, prefixlen);
    // The next day's card: the day number plus one (31 gives 32, after
    // every key of the month's last day).
    std::string after = prefix;
    char day[8];
    // Day 15 gives "16" and day 31 gives "32"; both sort after every key of the asked day, which
    // is all the backward walk needs.
    std::snprintf(day, sizeof day, "%02d", (std::atoi(prefix.substr(prefixlen - 3, 2).c_str()) + 1) % 100);
    after.replace(prefixlen - 3, 2, day);
    // A negative file handle or missing key cursor means no database is open; the walk is not
    // tried.
    if (store::racedb.races < 0 || store::racedb.raceskey == store::kNoCursor) return false;
    auto race = std::make_unique<store::RACE>();
    // Zeroed so that a read that finds nothing leaves no stale bytes in the record.
    std::memset(race.get(), 0, sizeof *race);
    store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof *race, after.c_str(), race.get(), 0);
    // The walk ends when the cursor has no earlier record, when a key leaves today's card, or when
    // `each` returns false.
    while (store::walkbackprefix(store::racedb.raceskey, store::racedb.races, sizeof *race, after.c_str(),
                                 race.get(), 0) > 0) {
        if (std::memcmp(race->header.key, prefix.data(), prefixlen) != 0) break;
        if (!each(*race)) break;
    }
    return true;
}

bool anyracetoday(const char (&code)[4], const std::string& date) {
    bool any = false;
    // Returning false stops the walk at the first race found, so one hit is enough.
    todaysraces(code, date, [&](const store::RACE&) {
        any = true;
        return false;
    });
    return any;
}

// The race number of a race key (after "TRK YYYYMMDD-").
int racenumberof(const store::RACE& race) {
    const char* n = race.header.key + store::kCardKeyLen + 1;
    // Both characters must be digits: "07" gives 7, while a blank or letter gives 0, which
    // hostraces skips.
    if (n[0] < '0' || n[0] > '9' || n[1] < '0' || n[1] > '9') return 0;
    return (n[0] - '0') * 10 + (n[1] - '0');
}

// A float as whole units, truncated; 0 for what is no number or too large.
int wholeof(float value) {
    // Converting a float outside int's range to int is undefined, so such values, NaN and
    // infinities give 0 instead.
    if (!std::isfinite(value) || value > 2e9f || value < -2e9f) return 0;
    return int(value);
}

// The fields of a body separated by commas: the text up to the first comma
// in `field`, and the rest after it; false when there is no comma.
bool splitfield(std::string_view& body, std::string_view& field) {
    // "a,b,c" gives field "a" and leaves "b,c"; "a" gives field "a", an empty body and false.
    const size_t comma = body.find(',');
    field = body.substr(0, comma);
    if (comma == std::string_view::npos) {
        body = {};
        return false;
    }
    body.remove_prefix(comma + 1);
    return true;
}

// The value of the first name of the table that `field` contains; -1 when
// it names none.
struct NAMEDVALUE {
    const char* name;
    int value;
};
template <size_t N> int namedvalue(std::string_view field, const NAMEDVALUE (&table)[N]) {
    // The first table entry found inside the field wins, so table order matters: "Wet_Fast" is
    // listed before "Fast" so it gives 2, not 1.
    for (const NAMEDVALUE& n : table)
        if (field.find(n.name) != std::string_view::npos) return n.value;
    return -1;
}

// The first line of a script file, at most 80 characters, up to its first
// CR or LF.
std::string firstline(const std::string& path) {
    // One byte past the 80 read stays zero, so the text is always ended.
    char text[81] = {};
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return {};
    const int64_t got = platform::readAt(fd, text, 80, 0);
    platform::closeFile(fd);
    std::string line(text, size_t(std::max<int64_t>(got, 0)));
    line = line.substr(0, line.find_first_of("\r\n"));
    // A zero byte inside the first 80 bytes also ends the line.
    return line.substr(0, strnlen(line.c_str(), line.size()));
}

// Text field `n` of the shown form.
void setformfield(int n, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, n);
    // A form without that field is left as it is.
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

} // namespace

// ---- The code table ---------------------------------------------------------------------

const HOSTCMD kHostCmd[kHostLastHandler] = {
    {1, "HOSTTRACKS", hosttracks, {}},
    {2, "HOSTRACES", hostraces, std::string_view("\0Error", 6)},
    {3, "HOSTMETHODS", hostmethods, {}},
    {4, "HOSTCOMMANDS", hostcommands, {}},
    {5, "HOSTRUN", hostruncommand, {}},
    {6, "HOSTWAGER", hostwager, {}},
    {7, "HOSTSCRIPTS", hostscripts, {}},
    {8, "HOSTPROFILES", hostprofiles, {}},
    {9, "HOSTFILTERS", hostfilters, "??"},
};

// A linear walk over the table's rows; the first row with the code is returned.
const HOSTCMD* hostcommand(int code) {
    for (const HOSTCMD& c : kHostCmd)
        if (c.code == code) return &c;
    return nullptr;
}

void hostdispatch(int code, const uint8_t* request) {
    const HOSTCMD* c = hostcommand(code);
    // The reply buffer is not touched, so the reply of the previous request is what the client
    // gets.
    if (!c) return;  // no handler: the last reply stays to go again
    const char* body = reinterpret_cast<const char*>(request + 4);
    // The body is at most kHostRequestBodyBytes long even when no zero byte ends it.
    const size_t length = strnlen(body, kHostRequestBodyBytes);
    // The old value is put back after the handler rather than cleared, so a dispatch made while
    // busy leaves the flag raised.
    const uint8_t wasbusy = hoststate.busy;
    hoststate.busy = 1;
    c->run(std::string_view(body, length));
    hoststate.busy = wasbusy;
}

// ---- Codes 1 to 4 --------------------------------------------------------------------------

void hosttracks(std::string_view) {
    // The track list: 100 codes of 4 bytes, sorted.
    char codes[store::kTrackListEntries][4] = {};
    // Without the track-list file every entry stays zero and the reply is an empty list.
    const int fd = platform::openFile(store::kTrackListFile, platform::kOpenRead);
    if (fd >= 0) {
        platform::readAt(fd, codes, sizeof codes, 0);
        platform::closeFile(fd);
    }
    // Entries that begin with a zero byte are skipped in the loop.
    store::sortrecordsasc(codes, 4, store::kTrackListEntries, 0, 3, nullptr);
    const std::string date = today();
    HOSTRECORDS records(kHostTrackRecordBytes, store::kTrackListEntries);
    for (const auto& entry : codes) {
        if (entry[0] == 0) continue;
        char code[4];
        std::memcpy(code, entry, 3);
        code[3] = 0;
        // Only tracks with at least one race on today's card are listed.
        if (!anyracetoday(code, date)) continue;
        // The code, then the marker right after it: "AQU*", "CD* ".
        std::string record(code, entry[2] == ' ' ? 2 : 3);
        // The marker is '*' when the track has real-time data and a blank otherwise, so a 2-letter
        // code gives "CD* " and a 3-letter code "AQU*".
        record += store::trackrealtime(store::trackindex(code)) ? '*' : ' ';
        records.add(record);
    }
    records.sort();
    // With width 5 each record is the 4 bytes of code and marker plus the ending zero.
    hostreplytext(records.bytes);
}

void hostraces(std::string_view body) {
    // The code: up to the comma, a marker or blanks after it dropped.
    std::string_view field = body.substr(0, body.find(','));
    while (!field.empty() && (field.back() == '*' || field.back() == ' ')) field.remove_suffix(1);
    // An empty code gets the count byte 0 and "Error", which is also row 2's refusal.
    if (field.empty()) {
        hostreplytext(std::string_view("\0Error", 6));
        return;
    }
    if (!hostchecktrack(field)) return hostrefuse(2, "the track code is not 2 or 3 letters");
    char code[4];
    store::padtrackcode(field, code);
    // The status shows in kHostInfoColour while the list is built; this handler sets no other
    // status afterwards.
    hoststatus("Today's Available Races", kHostInfoColour);

    const std::string date = today();
    // The race list for whoever watches the window; with none (no display)
    // its fields are filled as they would be, and nothing is drawn.
    const bool watched = !platform::headless();
    // Without a display the form is still loaded so its fields take the values, but nothing is
    // drawn until drawfields below, which runs only when watched.
    screen::showform(kHostRaceListForm, 1, watched ? screen::kFormShow : screen::kFormPointsOnly);
    const int row = store::trackindex(code);
    // A code missing from the track table gives a blank name.
    setformfield(1, row >= 0 ? store::TRACKTABLE[row].name : "");
    char text[64];
    // YYYYMMDD from today() is shown month first: characters 4-5, then 6-7, then 0-3, as
    // MM-DD-YYYY.
    std::snprintf(text, sizeof text, "%c%c-%c%c-%c%c%c%c", date[4], date[5], date[6], date[7], date[0], date[1],
                  date[2], date[3]);
    setformfield(2, text);

    HOSTRECORDS records(kHostRaceRecordBytes, kHostLastRace);
    int highest = 0;
    // The lambda returns true in every case, so the walk goes through every race of the card.
    todaysraces(code, date, [&](const store::RACE& race) {
        const int n = racenumberof(race);
        // A key without a two-digit race number adds neither a record nor a form row.
        if (n < 1) return true;
        highest = std::max(highest, n);
        const float yards = race.header.distance;
        int entries = 0;
        while (entries < store::kSlots && uint8_t(race.animal[entries].name[0]) > ' ') entries++;
        const std::string type(race.header.racetype, strnlen(race.header.racetype, sizeof race.header.racetype));
        const std::string agesex(race.header.agesex, strnlen(race.header.agesex, sizeof race.header.agesex));
        char furlongs[16];
        // The distance times 3 over 660 is its value over 220: 1320 gives "6.0f".
        std::snprintf(furlongs, sizeof furlongs, "%2.1ff", double(yards) * 3 / 660.0);
        const int purse = wholeof(race.header.purse);
        char line[128];
        std::snprintf(line, sizeof line, "%2d %s %s $%d #E:%d %s", n, furlongs, type.c_str(), purse, entries,
                      agesex.c_str());
        records.add(line);
        // The race's row of the form: six fields from (n - 1) * 6 + 3.
        if (n <= kHostRaceListRows) {
            // Race 1 fills fields 3 to 8 and race 15 fields 87 to 92; races above
            // kHostRaceListRows are sent in the reply only.
            const int at = (n - 1) * 6 + 3;
            setformfield(at, std::to_string(n));
            setformfield(at + 1, furlongs);
            setformfield(at + 2, type);
            setformfield(at + 3, std::to_string(purse));
            setformfield(at + 4, std::to_string(entries));
            setformfield(at + 5, agesex);
        }
        return true;
    });
    if (watched) screen::drawfields();
    records.sort();
    // The leading byte is the highest race number seen, not the number of records, so a card with
    // a gap still reports its last race.
    hostreplytext(std::string(1, char(highest)) + records.bytes);
}

void hostmethods(std::string_view) {
    HOSTRECORDS records(kHostMethodRecordBytes, kHostMostMethods);
    for (const std::string& file : hostmethodfiles()) {
        builder::METHOD method;
        // Zeroed first, so a file shorter than METHOD leaves empty text in its fields.
        std::memset(&method, 0, sizeof method);
        const int fd = platform::openFile(std::string(kHostMethodFolder) + file, platform::kOpenRead);
        if (fd < 0) continue;
        platform::readAt(fd, &method, sizeof method, 0);
        platform::closeFile(fd);
        const std::string name(method.name, strnlen(method.name, sizeof method.name));
        const std::string description(method.description, strnlen(method.description, sizeof method.description));
        // The loop stops when the list is full (kHostMostMethods or the reply room), so the count
        // byte never exceeds 255.
        if (!records.add(name + " " + description)) break;
    }
    records.sort();
    hostreplytext(std::string(1, char(records.count())) + records.bytes);
}


void hostcommands(std::string_view) {
    // The count 5, five names of 13 characters each with a zero byte after
    // it (sorted), then LIVE_ODDS without its last padding blank.
    static const char* const kSorted[] = {"BACKTEST", "DOWNLOAD", "HANDICAP", "RUN_SCRIPT", "SUPERTUNE"};
    // Each name takes 14 bytes: 13 for the blank-padded name and the zero after it.
    std::string body(1, char(5));
    for (const char* name : kSorted) {
        std::string record(name);
        record.resize(13, ' ');
        body += record;
        body += '\0';
    }
    std::string last("LIVE_ODDS");
    // The last record is 12 bytes with no zero after it, so it is one byte shorter than the first
    // five names' padded width.
    last.resize(12, ' ');
    body += last;
    hostreplytext(body);
}

// ---- Codes 6 to 9 --------------------------------------------------------------------------

void hostwager(std::string_view body) {
    std::string_view wager, amounttext, racestext, target;
    // Each split consumes one field; the target is what is left, cut at its next comma.
    splitfield(body, wager);
    splitfield(body, amounttext);
    splitfield(body, racestext);
    target = body.substr(0, body.find(','));
    double amount = 0;
    int32_t races = 0;
    // Both numbers are checked before the shared wager set is touched, so a refused request leaves
    // the previous wager in place.
    if (!hostcheckamount(amounttext, amount)) return hostrefuse(6, "the amount is not a number above 0 up to 1000000");
    if (!hostcheckraces(racestext, races)) return hostrefuse(6, "the race count is out of range");
    static constexpr NAMEDVALUE kTargets[] = {{"WinPct", 'F'}, {"ROI", 'E'}, {"Bank Roll", 'G'}};
    HOSTWAGER& w = hostwagerset;
    std::memset(w.wager, 0, sizeof w.wager);
    // The wager text is cut to leave at least one zero byte at the end of the array.
    std::memcpy(w.wager, wager.data(), std::min(wager.size(), sizeof w.wager - 1));
    w.amount = amount;
    w.races = races;
    const int t = namedvalue(target, kTargets);
    // A target that names none of the three keeps the previous target.
    if (t >= 0) w.target = char(t);
    w.kind = tuning::parsewager(w.wager, w.cost, float(w.amount), 0);
    hostreplytext("OK");
    hoststatus(kHostTalkingText, kHostStatusColour);
}

void hostscripts(std::string_view body) {
    // Without a comma the request is a listing; the cap of kHostReplyBodyBytes records means the
    // reply room is what really limits the list.
    if (body.find(',') == std::string_view::npos) {
        HOSTRECORDS records(kHostScriptRecordBytes, kHostReplyBodyBytes);
        for (const std::string& name : hostscriptnames())
            if (!records.add(name + " " + firstline("\\torvroot\\" + name + ".SCRIPT"))) break;
        records.sort();
        hostreplytext(records.bytes);
        return;
    }
    // The name ends at the first blank or comma, so "DAILY," and "DAILY x," both name DAILY.
    const std::string_view name = body.substr(0, body.find_first_of(" ,"));
    std::string listed;
    if (!hostcheckscript(name, listed)) return hostrefuse(7, "the script is not one of the listed scripts");
    // The path uses the listed spelling, not the request's, and the second argument is false.
    if (onlinehooks.runhostscript) onlinehooks.runhostscript("\\torvroot\\" + listed + ".SCRIPT", false);
    // The reply is read from the .RES file after the hook returns, even when no hook is set.
    hostreplyfile("\\torvroot\\" + listed + ".RES");
    hoststatus(kHostTalkingText, kHostStatusColour);
}

void hostprofiles(std::string_view body) {
    if (body.find(',') == std::string_view::npos) {
        HOSTRECORDS records(kHostProfileRecordBytes, kHostMostProfiles);
        for (const std::string& name : hostprofilenames())
            if (!records.add(name)) break;
        records.sort();
        hostreplytext(records.bytes);
        return;
    }
    const std::string_view name = body.substr(0, body.find_first_of(" ,"));
    std::string listed;
    if (!hostcheckprofile(name, listed)) return hostrefuse(8, "the folder is not one of the listed profile folders");
    // The settings line into the folder left (once start-up has read the
    // settings), and its profile saved.
    if (tuning::profileshell.settingsline) {
        const std::string line = tuning::profileshell.settingsline();
        if (!line.empty()) platform::writeWholeFile(tuning::profilefolderpath() + "dbparms.fil", line);
    }
    if (engine::profilechosen()) tuning::saveprofile();
    // The folder entered: its own settings line read back, the folder kept
    // as chosen, its profile of the current name read; then the profile of
    // the current race.
    const std::string folder = "\\torvroot\\" + listed + "\\";
    // The folder is set before the settings line is read and set again after it, so the chosen
    // folder stands whatever the read line held.
    engine::tuning.profilefolder = folder;
    std::string line;
    if (tuning::profileshell.readsettingsline && platform::readWholeFile(folder + "dbparms.fil", line)) {
        tuning::profileshell.readsettingsline(line);
        engine::tuning.profilefolder = folder;
    }
    // Only with a profile chosen: the folder's profile is loaded, the current name cleared, and a
    // race profile applied when a race image is loaded.
    if (engine::profilechosen()) {
        tuning::loadprofile();
        engine::tuning.profilename.clear();
        const store::RACEHEADER& race = engine::racestate.image.header;
        if (race.key[0] != 0) tuning::raceprofile(race);
    }
    char text[200];
    std::snprintf(text, sizeof text, "Track Profile Folder is %s", engine::tuning.profilefolder.c_str());
    hostreplytext(text);
    hoststatus(kHostTalkingText, kHostStatusColour);
}

void hostfilters(std::string_view body) {
    std::string_view condition, distance, klass;
    // Three commas are needed: "Fast,Yes,No" lacks the third and is refused, while "Fast,Yes,No,"
    // passes.
    if (!splitfield(body, condition) || !splitfield(body, distance) || !splitfield(body, klass))
        return hostrefuse(9, "fewer than three fields");
    static constexpr NAMEDVALUE kConditions[] = {{"All", 0},    {"Wet_Fast", 2}, {"Fast", 1},
                                                 {"Good", 3},   {"Sloppy", 4},   {"Muddy", 5},
                                                 {"Firm", 6},   {"Yielding", 7}, {"Soft", 8}};
    static constexpr NAMEDVALUE kDistances[] = {{"No", 0}, {"Yes", 1}, {"Sprints", 3}, {"SP_RTE", 2}};
    static constexpr NAMEDVALUE kClasses[] = {{"No", 0}, {"Race_Grade", 1}, {"Class_Tier", 2}, {"Class_Level", 3}};
    constexpr size_t kFieldChars = 19;
    // Only the first 19 characters of each field are searched for a name.
    const int c = namedvalue(condition.substr(0, kFieldChars), kConditions);
    const int d = namedvalue(distance.substr(0, kFieldChars), kDistances);
    const int k = namedvalue(klass.substr(0, kFieldChars), kClasses);
    // A field naming nothing in its table leaves that setting as it was.
    if (c >= 0) engine::culling.trackcondition = c;
    if (d >= 0) tuning::tunestate.distancefilter = int16_t(d);
    if (k >= 0) tuning::tunestate.gradefilter = int16_t(k);
    hostreplytext("OK");
    hoststatus(kHostTalkingText, kHostStatusColour);
}

// ---- Replies ---------------------------------------------------------------------------

void hostreplytext(std::string_view text) { sethostreply(text.data(), text.size()); }

void hostreplyempty() { sethostreply("", 0); }

bool hostreplyfile(std::string_view path, std::string_view tail) {
    // A tail longer than the reply body is cut to fit it on its own.
    tail = tail.substr(0, kHostReplyBodyBytes);
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) {
        hostreplyempty();
        return false;
    }
    // The read is capped at the reply size less the tail, so file text and tail together never
    // exceed kHostReplyBodyBytes.
    std::string body(kHostReplyBodyBytes - tail.size(), '\0');
    const int64_t got = platform::readAt(fd, body.data(), body.size(), 0);
    platform::closeFile(fd);
    // A failed read gives an empty reply; the tail is not sent.
    if (got < 0) {
        hostreplyempty();
        return false;
    }
    body.resize(size_t(got));
    body.append(tail);
    hostreplytext(body);
    return true;
}

std::string_view hosterrorreply(int code) {
    const HOSTCMD* c = hostcommand(code);
    // A code without a row gives an empty view, so its refusal is an empty reply.
    return c ? c->refusal : std::string_view();
}

void hostrefuse(int code, std::string_view why) {
    // The reason is logged first; the client gets only the row's fixed refusal text.
    hostsayrefused(code, why);
    hostreplytext(hosterrorreply(code));
}

HOSTRECORDS::HOSTRECORDS(size_t width_, size_t most_, size_t room_) : width(width_), most(most_), room(room_) {}

bool HOSTRECORDS::add(std::string_view text) {
    // A zero width, a full count or a record that would overflow `room` all refuse the text, and
    // `bytes` is left unchanged.
    if (width == 0 || count() >= most || bytes.size() + width > room) return false;
    // With width 5, "AQU*" becomes "AQU*" plus zero, and "LONGER" is cut to "LONG" plus zero.
    std::string record(text.substr(0, width - 1));
    record.resize(width - 1, ' ');
    bytes += record;
    bytes += '\0';
    return true;
}

void HOSTRECORDS::sort() {
    // Zero or one record needs no sorting; the sort runs only when there are at least two.
    if (count() > 1)
        store::sortrecordsasc(bytes.data(), int32_t(width), int32_t(count()), 0, int32_t(width - 1), nullptr);
}

// ---- Request fields ----------------------------------------------------------------------

bool hostchecktrack(std::string_view code) {
    if (code.size() < 2 || code.size() > 3) return false;
    // Only ASCII letters pass, so digits, blanks and the '*' marker are refused.
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool hostcheckrace(int race) { return race >= 1 && race <= kHostLastRace; }

bool hostcheckmethod(std::string_view name) {
    if (samenocase(name, kHostStandardMethod)) return true;
    // A name the builder cannot make a file name of is refused before the listing is read.
    if (builder::namefile(builder::NAMEFILE::Method, name).empty()) return false;
    const std::string file = "M_" + std::string(name) + ".MET";
    std::string listed;
    // Passes only when "M_<name>.MET" is a file in the methods listing, the case ignored.
    return inlist(file, hostmethodfiles(), listed);
}

bool hostcheckscript(std::string_view name, std::string& listed) {
    return !name.empty() && inlist(name, hostscriptnames(), listed);
}

bool hostcheckprofile(std::string_view name, std::string& listed) {
    return !name.empty() && inlist(name, hostprofilenames(), listed);
}

bool hostcheckamount(std::string_view text, double& amount) {
    text = trimblanks(text);
    // One leading "$" is dropped after trimming: " $25.50 " gives 25.5.
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    if (text.empty() || text.size() > 40) return false;
    const std::string t(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // `!(v > 0)` refuses zero, negatives and NaN alike.
    if (end == t.c_str() || errno == ERANGE || !std::isfinite(v) || !(v > 0)) return false;
    // Anything but blanks after the number refuses it: "12abc" fails.
    if (trimblanks(std::string_view(end)).size() > 0) return false;
    // The stake a script's WAGER line takes at most: beyond it the ticket's
    // cost leaves the float and the whole dollars the wager's counts hold.
    if (v > double(tuning::kMostUnit)) return false;
    amount = v;
    return true;
}

bool hostcheckraces(std::string_view text, int32_t& races) {
    text = trimblanks(text);
    // At most 9 digits, so n stays below 1,000,000,000 and fits int32_t before the range check.
    if (text.empty() || text.size() > 9) return false;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > tuning::kMostRaces) return false;
    races = n;
    return true;
}

std::vector<std::string> hostscriptnames() {
    std::vector<std::string> names;
    for (const platform::FileInfo& f : listing(kHostScriptPattern, false))
        // A name holding another '.' is left out: the runner would take the
        // name up to its first '.' for it.
        if (endsnocase(f.name, ".SCRIPT") && f.name.find('.') == f.name.size() - 7)
            names.push_back(f.name.substr(0, f.name.size() - 7));
    return names;
}

std::vector<std::string> hostprofilenames() {
    std::vector<std::string> names;
    // Every folder matching the TP_ pattern is listed with its whole name.
    for (const platform::FileInfo& f : listing(kHostProfilePattern, true)) names.push_back(f.name);
    return names;
}

std::vector<std::string> hostmethodfiles() {
    std::vector<std::string> names;
    // Names keep their "M_" prefix and ".MET" ending, as hostcheckmethod compares them.
    for (const platform::FileInfo& f : listing(kHostMethodPattern, false)) names.push_back(f.name);
    return names;
}

} // namespace online
