// The race card list (CREATE A RACE CARD LIST), the jockey and trainer
// export (EXPORT JOCKEY AND TRAINER DATABASE) and the two-past-performance
// file of the current card ("Export 2PPs to CSV", LAST 2 PPs, the script's
// " PLUS 2PPs").
#include "reports/cardexports.h"

#include <cerrno>

#include "engine/calcjob.h"
#include "engine/displaysiface.h"
#include "engine/jocktrainer.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "reports/exports.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "tuning/scripttune.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace reports {

namespace {

void comma(std::string& out) { out.push_back(','); }

// The current track code without its padding blanks ("AP " is "AP").
std::string_view currenttrackcode() {
    std::string_view code = textof(engine::racestate.track);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    return code;
}

// A date text of the frame as "YYYYMMDD", or `none` when it is no date.
std::string cardbound(const char (&text)[tuning::kDateTextBytes + 1], const char* none) {
    int month = 0, day = 0, year = 0;
    if (!exportdateparts(textof(text), month, day, year)) return none;
    std::string out;
    putint(out, year, 4, '0');
    putint(out, month, 2, '0');
    putint(out, day, 2, '0');
    return out;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// ---- The race card list ------------------------------------------------------

bool cardtext(std::string_view key, std::string& card) {
    card.clear();
    const size_t dash = key.substr(0, kCardKeyBuffer - 1).find('-');
    if (dash == std::string_view::npos) return false;
    for (char c : key.substr(0, dash))
        if (c != ' ') card.push_back(c);
    return true;
}

bool cardlisted(std::string_view card, std::string_view track, std::string_view from, std::string_view to) {
    size_t letters = 0;
    while (letters < card.size() && !isdigit(card[letters])) letters++;
    if (!track.empty() && (letters != track.size() || card.substr(0, letters) != track)) return false;
    const std::string_view date = card.substr(letters, 8);
    return !(date < from.substr(0, 8)) && !(date > to.substr(0, 8));
}

std::string cardprogress(int64_t listed, std::string_view track, int64_t searched) {
    std::string text = "RACE CARDS LISTED - ";
    putint(text, listed);
    text += ' ';
    if (track.empty()) {
        text += "ALL TRACKS RACES OF ";
    } else {
        text += track;
        text += " RACE CARDS OF ";
    }
    putint(text, searched);
    text += " SEARCHED";
    return text;
}

bool listracecards() {
    exportdaterange();  // the date form, unless a script runs
    const auto& dates = tuning::selectstate.expdates;
    const std::string from = cardbound(dates[0], "00000000"), to = cardbound(dates[1], "99999999");
    const bool all = engine::displays.alltracks == 1;
    const std::string track(all ? std::string_view() : currenttrackcode());

    showexportform();
    // Written whole: a list that cannot be written leaves the last one.
    EXPORTFILE list;
    if (!list.createwhole(kRaceCardList)) {
        exportfailed("WRITE", kRaceCardList);
        return false;
    }
    const store::KeyCursor keys = store::racedb.raceskey;
    if (keys == store::kNoCursor) {
        list.close();
        exportfailed("READ", store::kRacesKeyFile);
        return false;
    }

    char key[kCardKeyBuffer];
    std::string card, last;
    int64_t listed = 0, searched = 0, walked = 0;
    uint32_t recno = 0;
    // The walk takes the key file's shared lock and checks it for other
    // processes' changes once per stretch of keys rather than at every step,
    // and lets the window answer between stretches; a stretch is short, so a
    // writer in another process never waits long for it.
    auto hold = std::make_unique<store::KeyReadHold>();
    int moved = store::indexfirst(keys, recno);
    for (; moved == store::kKeyPositioned; moved = store::indexnext(keys, recno)) {
        if (++walked % kCardKeysPerHold == 0) {
            hold.reset();
            screen::grmouse(screen::kGrDrain);
            hold = std::make_unique<store::KeyReadHold>();
        }
        int len = 0;
        if (store::indexgetkey(keys, key, int(sizeof key - 1)) != 1 || store::indexkeylen(keys, len) != 1)
            break;
        key[std::min(size_t(std::max(len, 0)), sizeof key - 1)] = 0;
        if (cardtext(key, card)) {
            searched++;
            if (cardlisted(card, track, from, to) && card != last) {
                list.write(card);
                list.write("\n");
                last = card;
                listed++;
                if (listed % kCardProgressEvery == 0)
                    exportprogress(kExportLine2, cardprogress(listed, track, searched));
            }
        }
    }
    hold.reset();
    screen::grmouse(screen::kGrDrain);
    if (!list.close() || !list.place()) {
        exportfailed("WRITE", kRaceCardList);
        return false;
    }
    if (!platform::batchflag) {
        std::string text = "File: RACECARDLIST.TXT created - ";
        putint(text, listed);
        text += " RACE CARDS TOTAL...CLICK A MOUSE BUTTON";
        exportprogress(kExportLine2, text);
    }
    endexport();
    return true;
}

// ---- Jockey and trainer ------------------------------------------------------

std::string_view personofkey(std::string_view key) {
    for (size_t at = key.find('-'); at != std::string_view::npos; at = key.find('-', at + 1))
        if (at + 1 < key.size() && isdigit(key[at + 1])) return key.substr(0, at);
    return key;
}

std::string jocktrainheader(const char* first) {
    std::string line = first;
    for (const char* name :
         {"RATING THIS YEAR", "RATING LAST YEAR", "CURRENT YEAR STARTS", "CURRENT YEAR WINS",
          "CURRENT YEAR PLACES", "CURRENT YEAR SHOWS", "LAST YEAR STARTS", "LAST YEAR WINS", "LAST YEAR PLACES",
          "LAST YEAR SHOWS", "THIS MEET STARTS", "THIS MEET WINS", "THIS MEET PLACES", "THIS MEET SHOWS"}) {
        comma(line);
        line += name;
    }
    line.push_back('\n');
    return line;
}

namespace {

// One person's columns of a slot: the two ratings and the three groups of
// starts, wins, places and shows.
struct PERSONCOLUMNS {
    float thisyear, lastyear;
    int16_t counts[3][4];
};

PERSONCOLUMNS jockeycolumns(const store::ANIMAL& a) {
    PERSONCOLUMNS c{a.jockeyshare, a.jockeysharelast, {}};
    for (int i = 0; i < 4; i++) {
        c.counts[0][i] = a.jockeythisyear[i];
        c.counts[1][i] = a.jockeylastyear[i];
        c.counts[2][i] = a.jockeyrecent[i];
    }
    return c;
}

PERSONCOLUMNS trainercolumns(const store::ANIMAL& a) {
    PERSONCOLUMNS c{a.trainershare, a.trainersharelast, {}};
    for (int i = 0; i < 4; i++) {
        c.counts[0][i] = a.trainerthisyear[i];
        c.counts[1][i] = a.trainerlastyear[i];
        c.counts[2][i] = a.trainerrecent[i];
    }
    return c;
}

void writeperson(std::string_view fullkey, const PERSONCOLUMNS& c, EXPORTFILE& file) {
    std::string row;
    puttext(row, fullkey);
    comma(row);
    putfixed(row, c.thisyear, 2);
    comma(row);
    putfixed(row, c.lastyear, 2);
    for (const auto& group : c.counts)
        for (int16_t n : group) {
            comma(row);
            putint(row, n);
        }
    row.push_back('\n');
    file.write(row);
}

// The slot number after the first "_" of a key: 1..24, else 0.
int slotofkey(std::string_view key) {
    const size_t at = key.find('_');
    if (at == std::string_view::npos) return 0;
    int n = 0;
    for (size_t i = at + 1; i < key.size() && isdigit(key[i]) && n <= store::kSlots; i++) n = n * 10 + (key[i] - '0');
    return n >= 1 && n <= store::kSlots ? n : 0;
}

} // namespace

int writejocktrainrow(std::string_view personkey, std::string_view fullkey, const store::RACE& race,
                      EXPORTFILE& jockeyfile, EXPORTFILE& trainerfile) {
    const int slot = slotofkey(fullkey);
    if (slot == 0) return 0;
    const store::ANIMAL& a = race.animal[slot - 1];
    char jockey[engine::kPersonKeyBytes], trainer[engine::kPersonKeyBytes];
    engine::jocktrainerkey(jockey, sizeof jockey, a.jockey, sizeof a.jockey, engine::kJockey);
    engine::jocktrainerkey(trainer, sizeof trainer, a.trainer, sizeof a.trainer, engine::kTrainer);
    if (personkey == jockey) {
        writeperson(fullkey, jockeycolumns(a), jockeyfile);
        return 1;
    }
    if (personkey == trainer) {
        writeperson(fullkey, trainercolumns(a), trainerfile);
        return 1;
    }
    return 0;
}

namespace {

// One of the export's lines on the progress form.
void jocktrainerline(const char* format, int64_t rides) {
    char text[96];
    std::snprintf(text, sizeof text, format, (long long)rides);
    exportprogress(kExportLine1, text);
}

} // namespace

EXPORTRESULT exportjocktrainer() {
    EXPORTRESULT result;
    showexportform();
    screen::printat("EXPORT JOCKEY AND TRAINER DATABASE", 0, 0, screen::kColourInfo);
    jocktrainerline(kJockTrainerProgress, 0);
    // The rows come from the open "dbraces": without it (a set that did not
    // open) the export would put two files of headers alone in place of
    // the last ones.
    const int races = store::racedb.races;
    if (races < 0) {
        exportfailed("READ", store::kRacesFile);
        result.end = EXPORTEND::Failed;
        return result;
    }
    // Both files are written beside the last ones and put in their place
    // only when the export went through: a stopped or failed export leaves
    // the files of the last one as they were (the staged ones go with their
    // EXPORTFILE).
    EXPORTFILE jockeys, trainers;
    if (!jockeys.createstaged(kJockeyCsv)) {
        exportfailed("WRITE", kJockeyCsv);
        result.end = EXPORTEND::Failed;
        return result;
    }
    if (!trainers.createstaged(kTrainerCsv)) {
        exportfailed("WRITE", kTrainerCsv);
        result.end = EXPORTEND::Failed;
        return result;
    }
    jockeys.write(jocktrainheader("JOCKEY"));
    trainers.write(jocktrainheader("TRAINER"));

    const int64_t records = platform::fileSize(races) / int64_t(sizeof(store::RACE));
    // A row needs only the starter its key names: that one is read of the
    // race record, not the whole record (the other starters stay zero).
    std::unique_ptr<store::RACE> race(new store::RACE{});
    char key[store::kKeyWorkArea + 1];
    // The walk reads the file as written: the adding cursor is closed (it
    // opens again on its next use), and one key walk runs at a time.
    if (store::keyrec.jocktrainer != store::kNoCursor) {
        store::indexclose(store::keyrec.jocktrainer);
        store::keyrec.jocktrainer = store::kNoCursor;
    }
    if (store::keyrec.walkcursor != store::kNoCursor)
        store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    int64_t& rides = result.read;
    for (int64_t n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0); n > 0;
         n = store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 1)) {
        // The count through the long-job display, which keeps the window
        // alive and says when the user asked to stop.
        if (rides % kJockTrainerKeysPerLook == 0 &&
            engine::jobprogressfield(kExportLine1, kJockTrainerProgress, (long long)rides)) {
            result.end = EXPORTEND::Stopped;
            break;
        }
        rides++;
        // A key naming no whole record of "dbraces", or no starter of it,
        // writes no row.
        const std::string_view full(key);
        const int slot = slotofkey(full);
        if (n > records || slot == 0) continue;
        store::ANIMAL& a = race->animal[slot - 1];
        const int64_t at = (n - 1) * int64_t(sizeof *race) + int64_t(offsetof(store::RACE, animal)) +
                           int64_t(slot - 1) * int64_t(sizeof a);
        if (platform::readAt(races, &a, sizeof a, at) != int64_t(sizeof a)) continue;
        writejocktrainrow(personofkey(full), full, *race, jockeys, trainers);
    }
    store::walkindexkeys(key, sizeof key, store::kJockTrainerFile, 0);
    if (result.end == EXPORTEND::Stopped) {
        jocktrainerline(kJockTrainerStopped, rides);
        char text[96];
        std::snprintf(text, sizeof text, kJockTrainerStopped, (long long)rides);
        screen::keepnotice(text, screen::kColourError, true);
        return result;
    }
    // No key file, or one without keys, leaves both files with their
    // headers alone.
    if (placeboth(jockeys, trainers) != PAIREND::Placed) {
        result.end = EXPORTEND::Failed;
        return result;
    }
    jocktrainerline(kJockTrainerDone, rides);
    return result;
}

// ---- Two past performances ---------------------------------------------------

std::string twoppname(std::string_view racekey) {
    std::string path = std::string(kTwoPpFolder) + "\\";
    path += racekey.substr(0, 12);
    path += "_2PP.CSV";
    const size_t blank = path.find(' ');
    if (blank != std::string::npos) path[blank] = '_';
    return path;
}

namespace {

// "%d/%d/%d" of a date text YYYYMMDD: month, day, year.
void putoutingdate(std::string& out, const char (&date)[8]) {
    auto number = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count && isdigit(date[i]); i++) v = v * 10 + (date[i] - '0');
        return v;
    };
    putint(out, number(4, 2));
    out.push_back('/');
    putint(out, number(6, 2));
    out.push_back('/');
    putint(out, number(0, 4));
}

// The date, condition, race type, surface and comment of an outing.
void putouting(std::string& out, const store::OUTINGSLOT& s) {
    putoutingdate(out, s.date);
    comma(out);
    puttext(out, textof(s.condition));
    comma(out);
    puttext(out, textof(s.racetype));
    comma(out);
    char surface[store::kCodeTextMax] = {};
    const char code = s.surface;
    if (code) store::codelookup(store::kCodeSurface, 0, std::string_view(&code, 1), surface, sizeof surface);
    puttext(out, textof(surface));
    comma(out);
    puttext(out, textof(s.comment));
}

// The live tote board's scratches of this race: each of the first 16
// blocks whose win-odds text holds "SCR" or is empty is scratched, and the
// snapshot is taken again.
void totescratches() {
    const engine::CARDSTATE& c = engine::cardstate;
    engine::RACESTATE& r = engine::racestate;
    if (engine::tuning.batchrating || !c.totelive || c.toterace != r.racenumber) return;
    for (int k = 0; k < kToteScratchBlocks; k++) {
        const std::string& odds = c.toteentries[k];
        if (odds.empty() || odds.find("SCR") != std::string::npos) r.image.horse[k].animal.state = 1;
    }
    engine::takesnapshot();
}

} // namespace

void twoppblock(std::string& out) {
    const store::RACEIMAGE& image = engine::racestate.image;
    std::string title, distance, racetype;
    engine::raceheadings(title, distance, racetype, false);
    // A track missing from the track table shows its code where the name goes.
    char code[4] = {};
    std::memcpy(code, image.header.key, 3);
    if (store::trackindex(code) < 0) {
        std::string_view shown = textof(code);
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        title = std::string(shown) + " " + title;
    }
    out += title;
    out += '\n';
    out += distance;
    out += '\n';
    out += racetype;
    out += "\n\n";
    out += "Race ";
    putint(out, engine::racestate.racenumber);
    out += ",,,,,FIRST PAST PERFORMANCE,,,,,,SECOND PAST PERFORMANCE\n";
    out += ",,,,Date of Past,Outing,Outing,Outing,Outing,,Date of Past,Outing,Outing,Outing,Outing\n";
    out += ",,,,Performance,Condition,Grade,Surface,Comments,,Performance,Condition,Grade,Surface,Comments\n";
    for (const store::HORSEBLOCK& h : image.horse) {
        const store::ANIMAL& a = h.animal;
        if (!(uint8_t(a.name[0]) > ' ')) {
            out += '\n';
            continue;
        }
        out += "POST ";
        putint(out, a.post);
        comma(out);
        puttext(out, textof(a.name));
        if (h.slot[0].date[0] == 0) {
            out += '\n';
            continue;
        }
        out += ",,,";
        putouting(out, h.slot[0]);
        out += ",,";
        if (h.slot[1].date[0] != 0) putouting(out, h.slot[1]);
        out += '\n';
    }
    out += "\n\n";
}

int writeprogram2pp(std::string_view racekey) {
    engine::RACESTATE& r = engine::racestate;
    const int16_t racenumber = r.racenumber;
    r.racenumber = 0;
    screen::winshell.mousecode = 0;

    const std::string path = twoppname(racekey);
    if (!platform::folderExists(kTwoPpFolder)) platform::makeFolder(kTwoPpFolder);
    // The form, with the banner on its top line.
    screen::showform(kTwoPpForm, 1, screen::kFormShow);
    screen::printat(kTwoPpBanner, 0, 0, screen::kColourInfo);
    // Written whole beside the last one and then put in its place: a write
    // that fails (a full disk) leaves the last whole file, or none.
    EXPORTFILE file;
    if (!file.createwhole(path.c_str())) {
        const int error = errno != 0 ? errno : EIO;
        exportfailed("WRITE", path.c_str());
        r.racenumber = racenumber;
        return error;
    }
    std::string block;
    for (int n = 1; n < 100; n = r.racenumber + 1) {
        r.racenumber = int16_t(n);
        if (engine::loadrace(1) != 1 || engine::loadrace(2) != 1) break;
        totescratches();
        engine::setracecontext();
        block.clear();
        twoppblock(block);
        file.write(block);
    }
    errno = 0;
    const bool written = file.close() && file.place();
    const int error = errno != 0 ? errno : EIO;
    r.racenumber = racenumber;
    if (!written) {
        exportfailed("WRITE", path.c_str());
        return error;
    }
    return 0;
}

int exportprogram2pp(std::string_view racekey) {
    if (writeprogram2pp(racekey) != 0 || platform::batchflag) return platform::batchflag;
    screen::runprogram(true, true, "notepad.exe", twoppname(racekey));
    return 0;
}

} // namespace reports
