#include "tuning/wagertest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/records.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/keyfile.h"
#include "store/racedb.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/resultline.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"
#include "tuning/wagerdefs.h"
#include "tuning/wagersetup.h"
#include "tuning/tune.h"

namespace tuning {

PICKSOURCE picksource;
NOTFOUNDREPORT notfoundreport;
WAGERTESTSTATE wagerteststate;

namespace {

constexpr const char* kAnalyzing = "Backtest is Analyzing Program files from its Database     ";
constexpr const char* kSelecting = "VANNER is Selecting Program files from its Database     ";
constexpr const char* kCouldNotComplete = "BackTest could not Complete Successfully";
constexpr const char* kCancelled = "You have Cancelled the ANALYSIS";
constexpr const char* kSortNames[7] = {"", "WAGER #", "# RACES", "FUNDS", "BANKROLL", "ROI", "WIN %"};

engine::WAGERDEF (&defs())[engine::kWagerDefs] { return engine::culling.wagerdefs; }

// The track profile in use: its folder, name, the path read last and the
// image, so that the profile the races of a run selected is not left behind
// (nor its path taken for the one in memory).
struct PROFILEKEPT {
    std::string folder, name, loadedpath;
    engine::TRACKPROFILE image{};
    void keep() {
        folder = engine::tuning.profilefolder;
        name = engine::tuning.profilename;
        loadedpath = tunestate.loadedpath;
        std::memcpy(&image, &engine::tuning.profile, sizeof image);
    }
    void putback() const {
        engine::tuning.profilefolder = folder;
        engine::tuning.profilename = name;
        tunestate.loadedpath = loadedpath;
        std::memcpy(&engine::tuning.profile, &image, sizeof image);
    }
};

// What the test changes and puts back: the selection, the find pattern,
// the track profile and the profile-name choices, the race image.
struct SAVED {
    char track[4] = {};
    char date[9] = {};
    int16_t racenumber = 0;
    char racekey[store::kRaceKeyBytes] = {};
    int16_t lastrace = 0;
    uint8_t noadvance = 0;
    std::string findpattern;
    PROFILEKEPT profile;      // as found on entry
    PROFILEKEPT raceprofile;  // the current race's, selected at the start
    int16_t surfacefilter = 0, distancefilter = 0, gradefilter = 0;
    uint8_t samesurface = 0;
    bool imagesaved = false;  // "racedata.fil" holds the whole image
    int imageblocks = 0, snapshotblocks = 0;
    std::unique_ptr<store::RACEIMAGE> snapshot;  // the snapshot, kept beside the file
};

void showfield(int field, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, field);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string format(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

void status(const std::string& text, uint8_t colour) { screen::printat(text.c_str(), 0, 0, colour); }

// The wager file's name after the home path.
std::string shownpath(const std::string& path) {
    const std::string home = "\\TORVROOT\\";
    if (path.size() > home.size() && strncasecmp(path.c_str(), home.c_str(), home.size()) == 0)
        return path.substr(home.size());
    return path;
}

// ---- Start and end ----------------------------------------------------------------------

void save(SAVED& s) {
    const engine::RACESTATE& r = engine::racestate;
    std::memcpy(s.track, r.track, sizeof s.track);
    std::memcpy(s.date, r.date, sizeof s.date);
    std::memcpy(s.racekey, r.racekey, sizeof s.racekey);
    s.racenumber = r.racenumber;
    s.lastrace = r.lastrace;
    s.noadvance = r.noadvance;
    s.findpattern = platform::findstate.findpattern;
    s.profile.keep();
    s.surfacefilter = tunestate.surfacefilter;
    s.distancefilter = tunestate.distancefilter;
    s.gradefilter = tunestate.gradefilter;
    s.samesurface = engine::tuning.samesurface;
}

// The race image to "racedata.fil"; the snapshot stays in memory.
void saveimage(SAVED& s) {
    const std::string_view bytes(reinterpret_cast<const char*>(&engine::racestate.image),
                                 sizeof engine::racestate.image);
    s.imagesaved = platform::writeWholeFile(kRaceImageFile, bytes);
    s.imageblocks = engine::racestate.imageblocks;
    s.snapshotblocks = engine::racestate.snapshotblocks;
    s.snapshot = std::make_unique<store::RACEIMAGE>();
    std::memcpy(s.snapshot.get(), &engine::racestate.snapshot, sizeof(store::RACEIMAGE));
}

// The selection and the current race's profile put back (after a run), or
// everything as found on entry (on leaving: also the find pattern and the
// profile-name choices), and the race image read back from "racedata.fil"
// when it was written whole (else the race is loaded again).
void putback(const SAVED& s, bool leaving) {
    engine::RACESTATE& r = engine::racestate;
    std::memcpy(r.track, s.track, sizeof s.track);
    std::memcpy(r.date, s.date, sizeof s.date);
    std::memcpy(r.racekey, s.racekey, sizeof s.racekey);
    r.racenumber = s.racenumber;
    r.lastrace = s.lastrace;
    r.noadvance = s.noadvance;
    engine::tuning.samesurface = s.samesurface;
    if (leaving) {
        s.profile.putback();
        platform::findstate.findpattern = s.findpattern;
        tunestate.surfacefilter = s.surfacefilter;
        tunestate.distancefilter = s.distancefilter;
        tunestate.gradefilter = s.gradefilter;
    } else {
        s.raceprofile.putback();
    }
    if (!s.snapshot) return;  // the image was never saved
    std::string image;
    if (s.imagesaved && platform::readWholeFile(kRaceImageFile, image) &&
        image.size() == sizeof(store::RACEIMAGE)) {
        std::memcpy(&r.image, image.data(), image.size());
        std::memcpy(&r.snapshot, s.snapshot.get(), sizeof(store::RACEIMAGE));
        r.imageblocks = s.imageblocks;
        r.snapshotblocks = s.snapshotblocks;
        return;
    }
    // The image could not be kept: the race is loaded again from the database.
    engine::clearraceimage();
    if (r.date[0] != 0 && engine::loadrace(0) == 1) engine::loadrace(2);
}

// The script distance class of a race of `yards` by the profile's distance
// choice: 0 and 1 as they are; 2 (SP/RTE) 1 below 4 furlongs, SPRINT below 8,
// ROUTE from 8; 3 (SPRINTS) 1 below 4, S_SPRINT up to 5.5, L_SPRINT below 8,
// ROUTE from 8.
int scriptclass(int choice, int yards) {
    const float f = float(yards) * 3 / 660;
    switch (choice) {
    case 2: return f < 4 ? 1 : f < 8 ? 4 : 5;
    case 3: return f < 4 ? 1 : f <= 5.5f ? 2 : f < 8 ? 3 : 5;
    default: return choice == 1 ? 1 : 0;
    }
}

// The wager file of the current race under the current class, read into the
// table the culling test evaluates. A file cut short is said: its whole
// wagers are shown, and it is not written over until the user says so.
void readwagers() {
    WAGERTESTSTATE& w = wagerteststate;
    if (w.picksmode != kPicksMine)
        w.wagerpath = wagerfilepath(engine::racestate.image.header, engine::culling.distanceclass);
    w.cutpath.clear();
    if (readwagerfile(w.wagerpath, defs()) == kWagerFileCut) {
        w.cutpath = w.wagerpath;
        screen::keepnotice("WAGER FILE CUT SHORT, ONLY ITS WHOLE WAGERS SHOWN: " + shownpath(w.wagerpath),
                           screen::kColourError);
    }
}

// The wagers shown written as their file; a cut file only once the user
// says so. What was not written is said (the wagers typed are not kept).
void writewagers() {
    WAGERTESTSTATE& w = wagerteststate;
    if (!w.cutpath.empty() && w.cutpath == w.wagerpath) {
        const int choice = platform::batchflag ? kWagerCutKeep : screen::showchoice(kWagerCutForm, nullptr);
        if (choice != kWagerCutWrite) {
            screen::keepnotice("WAGER FILE CUT SHORT, KEPT AS IT IS, NOT WRITTEN: " + shownpath(w.wagerpath),
                               screen::kColourError);
            return;
        }
        w.cutpath.clear();
    }
    if (!writewagerfile(w.wagerpath, defs()))
        screen::keepnotice("WAGER FILE NOT WRITTEN (" + platform::lastErrorText() + "): " + shownpath(w.wagerpath),
                           screen::kColourError);
}

// A pick file's name is used only when it is one plain name.
bool plainname(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name.find(':') == std::string::npos;
}

// ---- The list screen --------------------------------------------------------------------

const char* listform() {
    return wagerteststate.mode == 1 ? kWagerTestStandardForm : kWagerTestMethodForm;
}

void showrows() {
    int order[engine::kWagerDefs];
    wagerorder(order, wagerteststate.sortcolumn);
    const int first = (wagerteststate.page - 1) * kListRows;
    for (int row = 0; row < kListRows; row++) {
        const int f = kWtFieldRowFirst + row * kWtRowFields;
        const int n = first + row < engine::kWagerDefs ? order[first + row] : -1;
        if (n < 0) {
            for (int k = 0; k < kWtRowFields; k++) showfield(f + k, "");
            continue;
        }
        const engine::WAGERDEF& d = defs()[n];
        std::string_view ticket = store::fieldtext(d.ticket);
        while (!ticket.empty() && ticket[0] == ' ') ticket.remove_prefix(1);
        char head[48];
        std::snprintf(head, sizeof head, "%3d %.*s", n + 1, int(ticket.size()), ticket.data());
        showfield(f, head);
        showfield(f + 1, std::to_string(d.bets));
        showfield(f + 2, format("%-10.2f", d.funds));
        showfield(f + 3, format("%-10.2f", d.net));
        showfield(f + 4, roitext(d.roi));
        showfield(f + 5, format("%2.1f", d.winpct));
    }
}

void showlist() {
    const WAGERTESTSTATE& w = wagerteststate;
    showfield(kWtFieldPeriod, periodline());
    showfield(kWtFieldCondition, reportcondition());
    showfield(kWtFieldDistance, reportdistance());
    showfield(kWtFieldClass, reportclass());
    char line[160];
    if (w.picksmode == kPicksMine)
        std::snprintf(line, sizeof line, "MYPICKS - Wager File: %s", shownpath(w.wagerpath).c_str());
    else
        std::snprintf(line, sizeof line, "Method %s - Wager File: %s", w.methodname.c_str(),
                      shownpath(w.wagerpath).c_str());
    showfield(kWtFieldFile, line);
    showfield(kWtFieldRaces, std::to_string(tunestate.backtestraces));
    const int column = w.sortcolumn >= 1 && w.sortcolumn <= 6 ? w.sortcolumn : 1;
    showfield(kWtFieldSort, std::string("SORTED BY ") + kSortNames[column]);
    showfield(kWtFieldPage, "PAGE " + std::to_string(w.page) + " OF " + std::to_string(kListPages));
    showrows();
    screen::drawfields();
}

// The condition choice 0..15: the surface letter and the condition 0..7.
void setcondition(int choice) {
    static const char kLetters[4] = {'D', 'T', 'd', 't'};
    const int group = choice <= 4 ? 0 : choice <= 7 ? 1 : choice <= 12 ? 2 : 3;
    selectstate.surface = kLetters[group];
    engine::culling.trackcondition = choice >= 8 ? choice - 8 : choice;
}

// The distance action: the class cycles 0..5, the profile's distance choice
// follows it, and the wager file with it.
void nextdistance() {
    writewagers();
    int& c = engine::culling.distanceclass;
    c = c >= 5 || c < 0 ? 0 : c + 1;
    tunestate.distancefilter = int16_t(c <= 1 ? c : c <= 3 ? 3 : 2);
    readwagers();
}

// Tidy: 1 clears every definition, 3 moves those with a ticket to the front
// in their order and clears the rest.
void tidy(int choice) {
    if (choice == kTidyClear) {
        for (engine::WAGERDEF& d : defs()) emptywagerdef(d);
    } else if (choice == kTidyCompact) {
        std::vector<engine::WAGERDEF> kept(engine::kWagerDefs);
        int n = 0;
        for (const engine::WAGERDEF& d : defs())
            if (wagerticketset(d)) std::memcpy(&kept[size_t(n++)], &d, sizeof d);
        for (int k = n; k < engine::kWagerDefs; k++) emptywagerdef(kept[size_t(k)]);
        std::memcpy(defs(), kept.data(), sizeof(WAGERTABLE));
    } else {
        return;
    }
    wagerteststate.page = 1;
    writewagers();
}

// ---- The run ----------------------------------------------------------------------------

// The races of the current track whose dates lie in the date range and that
// pass the race filters, in the run's date order, at most `requested`: going
// forward the oldest, going backward the most recent.
std::vector<std::string> chooseraces(int32_t requested) {
    std::vector<std::string> keys;
    const store::KeyCursor cursor = store::racedb.raceskey;
    if (store::racedb.races < 0 || cursor == store::kNoCursor) return keys;
    int32_t low = datebound(selectstate.expdates[0]), high = datebound(selectstate.expdates[1]);
    if (low < 0) low = 0;
    if (high < 0) high = INT32_MAX;
    if (low > high) std::swap(low, high);
    char code[4];
    store::padtrackcode(engine::racestate.track, code);
    const char prefix[5] = {code[0], code[1], code[2], ' ', 0};
    char work[store::kKeyWorkArea] = {};
    std::memcpy(work, prefix, sizeof prefix);
    uint32_t recno = 0;
    int at = store::indexfindprefix(cursor, work, sizeof work, 4, recno);
    static store::RACE race;  // UI thread only
    while ((at == store::kKeyFound || at == store::kKeyGreater || at == store::kKeyPrefix ||
            at == store::kKeyPositioned) && recno != 0) {
        char key[store::kKeyWorkArea] = {};
        if (store::indexgetkey(cursor, key, sizeof key - 1) != 1) break;
        if (std::strncmp(key, prefix, 4) != 0) break;
        store::RACEKEYPARTS parts;
        int32_t date = 0;
        if (store::splitracekey(key, parts) && store::packdatetext(parts.date, date) && date >= low &&
            date <= high && platform::readrecordat(store::racedb.races, &race, recno, sizeof race) &&
            engine::racerecordfilter(race) == 1)
            keys.emplace_back(key);
        at = store::indexnext(cursor, recno);
    }
    // Keys run oldest first: forward keeps the first ones, backward the last
    // ones, most recent first.
    if (tunestate.dateorder != 1) std::reverse(keys.begin(), keys.end());
    if (keys.size() > size_t(requested)) keys.resize(size_t(requested));
    return keys;
}

// Loads, rates and scores one race; false when it cannot be loaded.
bool runrace(std::string_view track, std::string_view date, int racenumber) {
    engine::RACESTATE& r = engine::racestate;
    std::snprintf(r.track, sizeof r.track, "%.*s", int(track.size()), track.data());
    std::snprintf(r.date, sizeof r.date, "%.*s", int(date.size()), date.data());
    r.racenumber = int16_t(racenumber);
    status("PROCESSING PROGRAM - " + std::string(r.track) + " " + std::string(r.date) + "-" +
               std::to_string(racenumber),
           screen::kColourInfo);
    if (engine::loadrace(0) != 1) return false;
    if (engine::loadrace(2) != 1) return false;
    store::makeracekey(r.racekey, r.track, r.date, racenumber);
    engine::setracecontext();
    engine::ppstate.maxraces = engine::ppstate.current.option[engine::kPpMaxRaces];
    engine::tuning.batchrating = 1;
    builder::raterace();
    engine::tuning.batchrating = 0;
    for (engine::WAGERDEF& d : defs()) wagerfigures(d);
    return true;
}

// A click or key stops the run (Shift, Ctrl and Alt alone do not).
bool cancelled() {
    screen::winshell.mousecode = 0;
    screen::winshell.inputkind = 0;
    screen::grmouse(screen::kGrDrain);
    const uint16_t key = screen::winshell.lastkey;
    const bool modifier = screen::winshell.inputkind == 1 && key >= 0x10 && key <= 0x12;
    return screen::winshell.mousecode != 0 || (screen::winshell.inputkind != 0 && !modifier);
}

// Each definition's results cleared for a new run.
void clearresults() {
    for (engine::WAGERDEF& d : defs()) {
        d.bets = 0;
        d.hits = 0;
        d.lowest = 0;
        d.net = 0;
        wagerfigures(d);
    }
}

} // namespace

std::FILE* openwagerlog() {
    std::FILE* log = std::fopen(platform::realPath(kWagerLogFile).c_str(), "w");
    if (log && !wagerstate.limitrefused.empty()) std::fputs(wagerstate.limitrefused.c_str(), log);
    return log;
}

namespace {

std::FILE* openlog() {
    if (engine::tuning.tunemode == 3) return nullptr;
    if (platform::batchflag && tunestate.wagerlog == 0) return nullptr;
    return openwagerlog();
}

void closelog(std::FILE* log) {
    if (!log) return;
    std::fputs(wagerlognote().c_str(), log);
    std::fclose(log);
    wagerstate.log = nullptr;
    if (tunestate.wagerlog != 0 || tunestate.wagerlogdisplay != 0)
        screen::runprogram(false, true, "notepad.exe", kWagerLogFile);
}

// The races of the pick file: each race found runs with its pick text; the
// races not found are listed in "notfound.fil".
void runpicks(int32_t requested) {
    status(kSelecting, screen::kColourInfo);
    if (!picksource.nextpick) return;
    PICKENTRY entry;
    int line = 0;
    int rc = picksource.nextpick(0, entry);
    while (rc == 1 && engine::tuning.counted < requested) {
        line++;
        engine::displays.pick = entry.picks;
        wagerstate.pickrecord = store::fieldtext(entry.text);
        if (!runrace(entry.track, entry.date, entry.racenumber)) {
            const std::string program = std::string(entry.track) + " " + entry.date;
            if (std::FILE* f = opennotfound(kNotFoundHeading))
                std::fprintf(f, "Line %d - Program %s, Race %d\n", line, program.c_str(),
                             int(entry.racenumber));
        } else {
            showrows();
            screen::drawfields();
            if (cancelled()) {
                wagerteststate.cancel = 1;
                status(kCancelled, screen::kColourInfo);
                break;
            }
        }
        entry = PICKENTRY{};
        rc = picksource.nextpick(1, entry);
    }
    picksource.nextpick(2, entry);
    wagerstate.pickrecord.clear();
}

// One run of the test over the chosen races. Returns false when no race
// could be chosen (the test then ends).
bool run(SAVED& saved) {
    WAGERTESTSTATE& w = wagerteststate;
    w.runs++;
    w.cancel = 0;
    const int32_t requested = clampraces(tunestate.backtestraces);
    tunestate.backtestraces = requested;
    if (w.picksmode != kPicksMine) {
        status(kAnalyzing, screen::kColourInfo);
        engine::tuning.samesurface = 1;  // the races of the surface of the race, or of the one chosen
        engine::setracecontext();
        if (selectstate.surface != 0) engine::culling.surface = selectstate.surface;
        w.races = chooseraces(requested);
        if (w.races.empty()) {
            status(kCouldNotComplete, screen::kColourError);
            screen::showchoice(kBacktestErrorForm, nullptr);
            putback(saved, false);
            return false;
        }
    }
    resetstats();
    engine::tuning.counted = 0;
    clearresults();
    engine::tuning.backtestrunning = 1;
    profilestate.profilesave = 0;
    std::FILE* log = openlog();
    wagerstate.log = log;
    engine::racestate.noadvance = 1;  // a race not stored is never replaced by the next one
    if (w.picksmode == kPicksMine) {
        runpicks(requested);
    } else {
        for (const std::string& key : w.races) {
            if (engine::tuning.counted >= requested) break;
            store::RACEKEYPARTS parts;
            if (!store::splitracekey(key, parts)) continue;
            if (!runrace(parts.track, parts.date, parts.racenumber)) continue;
            showrows();
            screen::drawfields();
            if (cancelled()) {
                w.cancel = 1;
                status(kCancelled, screen::kColourInfo);
                break;
            }
        }
    }
    engine::tuning.backtestrunning = 0;
    engine::tuning.batchrating = 0;
    w.tested = engine::tuning.counted;
    char text[160];
    std::snprintf(text, sizeof text, "VANNER - %s Method Tested on %d of %d races requested",
                  w.methodname.c_str(), int(w.tested), int(requested));
    screen::keepnotice(text, screen::kColourInfo, true);
    closelog(log);
    if (notfoundreport.file) {
        std::fprintf(notfoundreport.file, "\n%s\n", kNotFoundClosing);
        closenotfound();
        screen::runprogram(false, true, "notepad.exe", kNotFoundFile);
    }
    writewagers();
    putback(saved, false);
    return true;
}

} // namespace

std::FILE* opennotfound(std::string_view heading) {
    if (notfoundreport.file) return notfoundreport.file;
    std::FILE* f = std::fopen(platform::realPath(kNotFoundFile).c_str(), "w");
    if (!f) return nullptr;
    std::fprintf(f, "%.*s\n\n", int(heading.size()), heading.data());
    notfoundreport.file = f;
    return f;
}

bool closenotfound() {
    if (!notfoundreport.file) return false;
    std::fclose(notfoundreport.file);
    notfoundreport.file = nullptr;
    return true;
}

void programpath(int mode) {
    if (mode != 1) {
        platform::findstate.findpattern.clear();
        return;
    }
    std::string name = engine::tuning.profilename;
    const int last = engine::tuning.samesurface ? 10 : 11;
    for (int k = 3; k <= last && k < int(name.size()); k++) name[size_t(k)] = '?';
    platform::findstate.findpattern = std::string(kProfileHome) + "\\programs\\" + name;
}

int32_t wagertest(int mode) {
    WAGERTESTSTATE& w = wagerteststate;
    w.picksmode = engine::tuning.wagermode == kPicksMine ? kPicksMine : kPicksBackTest;
    w.mode = mode == 1 ? 1 : 2;
    w.methodname = mode == 1 ? std::string("STANDARD")
                             : std::string(store::fieldtext(builder::methodstate.method.name));
    w.page = 1;
    w.tested = 0;
    if (w.sortcolumn < 1 || w.sortcolumn > 6) w.sortcolumn = 1;

    // The pick file's name gives the wager file in MYPICKS: only a plain name
    // inside the picks folder.
    if (w.picksmode == kPicksMine) {
        const std::string name = picksource.pickfile ? picksource.pickfile() : std::string();
        if (!plainname(name)) {
            screen::keepnotice("MYPICKS - NOT A PICK FILE NAME: " + name, screen::kColourError, true);
            engine::tuning.wagermode = kPicksOff;
            w.picksmode = kPicksOff;
            return 0;
        }
        w.wagerpath = pickswagerpath(std::string(kPicksFolder) + name);
    }

    // Start.
    engine::tuning.wagermode = w.picksmode;
    loadwagerlimits();
    SAVED saved;
    save(saved);
    backteststate.saveprofile = 0;
    profilestate.profilesave = 0;
    if (engine::culling.trackcondition < 0 || engine::culling.trackcondition > 8)
        engine::culling.trackcondition = 0;
    engine::culling.distanceclass =
        scriptclass(tunestate.distancefilter, engine::racestate.image.header.distance);
    engine::culling.distance = engine::racestate.image.header.distance;
    saveimage(saved);
    readwagers();
    engine::raceprofile(engine::racestate.image.header);
    saved.raceprofile.keep();

    const bool batch = platform::batchflag != 0;
    bool ran = false;
    for (;;) {
        int choice = 0;
        if (batch) {
            choice = ran ? kWtReport : kWtRun;
        } else {
            if (screen::showform(listform(), 1, screen::kFormShow) != 0) break;
            showlist();
            bool ended = false;
            choice = pickformcode(ended);
            if (ended) break;
        }
        switch (choice) {
        case kWtCondition: {
            const uint8_t c = screen::showchoice(kConditionForm, nullptr);
            if (c >= 1 && c <= kConditionChoices) setcondition(c - 1);
            break;
        }
        case kWtDistance: nextdistance(); break;
        case kWtClass: tunestate.gradefilter = int16_t(tunestate.gradefilter >= 3 ? 0 : tunestate.gradefilter + 1); break;
        case kWtRaces:
            tunestate.backtestraces = clampraces(
                int32_t(engine::valuepanel(float(tunestate.backtestraces), 1, kMostRaces, kMostRacesDigits, kBacktestCountForm)));
            clearcapture();  // a new race set: the next tuning capture starts empty
            break;
        case kWtRun:
            ran = true;
            // Nothing could be chosen: a batch test ends; a user is back on
            // the list to change the range or filters.
            if (!run(saved) && batch) choice = -1;
            break;
        case kWtPageDown: w.page = w.page >= kListPages ? 1 : w.page + 1; break;
        case kWtPageUp: w.page = w.page <= 1 ? kListPages : w.page - 1; break;
        case kWtTidy: tidy(screen::showchoice(kTidyForm, nullptr)); break;
        case kWtDates:
            daterangeform(kBacktestDatesForm);
            clearcapture();  // a new race set: the next tuning capture starts empty
            break;
        case kWtClearAll:
            for (engine::WAGERDEF& d : defs()) emptywagerdef(d);
            writewagers();
            break;
        case kWtSort:
            w.sortcolumn = w.sortcolumn >= 6 ? 1 : w.sortcolumn + 1;
            break;
        case kWtHelp:
            if (!batch) screen::runprogram(false, true, "notepad.exe", kWagerTestHelp);
            break;
        case kWtReport: multiwagerreport(w.wagerpath, kWagerReportTitle, w.sortcolumn); break;
        default:
            if (choice >= kWtRowFirst && choice < kWtRowFirst + kListRows) {
                int order[engine::kWagerDefs];
                wagerorder(order, w.sortcolumn);
                const int n = order[(w.page - 1) * kListRows + choice - kWtRowFirst];
                wagersetup(defs()[n]);
                writewagers();
            }
            break;
        }
        if (choice == -1) break;
        if (batch && choice == kWtReport) break;
    }

    // End.
    putback(saved, true);
    engine::tuning.wagermode = kPicksOff;
    engine::tuning.backtestrunning = 0;
    engine::tuning.batchrating = 0;
    w.picksmode = kPicksOff;
    if (notfoundreport.file) closenotfound();
    return w.tested;
}

} // namespace tuning
