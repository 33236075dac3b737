// The database export (EXPORT TO ACCESS, the database menu's TO ACCESS):
// every outing of "dboutings" to "OUTINGS.CSV" and every race with a result
// of "dbraces" to "RESULTS.CSV", for one track or all, within the frame's
// date range. The data files are read in record order, read-only.
#include "reports/dbexports.h"

#include "engine/calcjob.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "reports/exportframe.h"
#include "reports/exports.h"
#include "reports/hooks.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace reports {

namespace {

// Records read from a data file at a time.
constexpr int kReadBatch = 512;
// The status line's width: each says what was kept in it.
constexpr const char* kNoTrackChosen = "NO TRACK IS CHOSEN - CHOOSE ONE, OR ALL TRACKS; THE LAST EXPORT IS KEPT";

// An export that writes nothing says why on the status line (as the line
// holds it: a damaged set's file and repair) and whole on standard error,
// as a failed one does.
void exportrefused(const char* why) {
    screen::keepnotice(statusreason(why), screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s\n", why);
}

// The call groups of an outing row whose margin is missing: six empty
// fields in one piece.
constexpr const char* kAbsentGroup = "  ,  ,  ,  ,  ,  ";

void comma(std::string& out) { out.push_back(','); }

// "%2.2f", or one blank for the missing value.
void putvalue(std::string& out, float v) {
    if (v == store::kMissingF)
        out.push_back(' ');
    else
        putfixed(out, v, 2);
}
// "%02d" of a byte, or one blank for 128.
void putbyte02(std::string& out, uint8_t v) {
    if (v == store::kMissingByte)
        out.push_back(' ');
    else
        putint(out, v, 2, '0');
}
// "%d" of a byte, or one blank for 128.
void putbyte(std::string& out, uint8_t v) {
    if (v == store::kMissingByte)
        out.push_back(' ');
    else
        putint(out, v);
}
// "%02d" of a pace truncated (after adding `add`), or one blank for -999.
void putpace(std::string& out, float v, double add) {
    if (v == store::kMissingF)
        out.push_back(' ');
    else
        putint(out, truncated(double(v) + add), 2, '0');
}
// "%02d/%02d/%04d" of a packed date.
void putdate(std::string& out, int32_t packed) {
    putint(out, (packed >> 8) & 0xFF, 2, '0');
    out.push_back('/');
    putint(out, packed & 0xFF, 2, '0');
    out.push_back('/');
    putint(out, packed >> 16, 4, '0');
}
// A text field, or `none` when empty.
void puttextor(std::string& out, std::string_view text, const char* none) {
    if (text.empty())
        out.append(none);
    else
        puttext(out, text);
}
// A code turned into its text by a code table, "UNKNOWN" when not found.
void putcode(std::string& out, int table, std::string_view code) {
    char text[store::kCodeTextMax];
    if (store::codelookup(table, 0, code, text, sizeof text))
        puttext(out, text);
    else
        out.append("UNKNOWN");
}

// The current track as the exports compare it: 3 characters, a missing
// third one a blank.
void currenttrack(char (&code)[4]) { store::padtrackcode(textof(engine::racestate.track), code); }

} // namespace

// ---- Headers -------------------------------------------------------------------

std::vector<std::string> outingsheader() {
    std::vector<std::string> h = {"PP_TRACK",   "PP_NAME", "PP_DATE",     "PP_RACE",
                                  "PP_SURFACE", "PP_CONDITION", "PP_PURSEAMT", "PP_DIST",
                                  "PP_GRADE",   "PP_PP",   "PP_STARTCALL", "PP_STARTCALL_LENGTHS_BEATEN"};
    for (int k = 1; k <= 4; k++) {
        const std::string c = "PP_CALL" + std::to_string(k);
        for (const char* s : {"", "_LENGTHS_BEATEN", "_ART", "_WINNER_TIME", "_PACE", "_PACE_RATING"})
            h.push_back(c + s);
    }
    for (const char* s : {"PP_STRETCH_CALL", "PP_STRETCH_CALL_LENGTHS_BEATEN", "PP_STRETCH_ART",
                          "PP_STRETCH_WINNER_TIME", "PP_STRETCH_PACE", "PP_LATE_PACE_RATING",
                          "PP_FINISHCALL", "PP_FINISH_CALL_LENGTHS_BEATEN", "PP_FINISH_ART",
                          "PP_FINISH_WINNER_TIME", "PP_FINISH_PACE", "PP_SPEED_RATING", "PP_E1_PACE",
                          "PP_E2_PACE"})
        h.push_back(s);
    static constexpr const char* kTalw[8] = {"1Fr", "2Fr", "3Fr", "EP", "SP", "AP", "FX", "PctE"};
    for (const char* s : kTalw) h.push_back(std::string("PP_TALW_") + s);
    for (const char* s : kTalw) h.push_back(std::string("PP_TALW_RATING_") + s);
    for (const char* s : {"PP_ODDS", "PP_COMMENTS", "PP_JOCKEY", "PP_TRAINER", "PP_CLASS_RATING",
                          "PP_RACE_RATING", "PP_DATA_STATUS"})
        h.push_back(s);
    return h;
}

std::vector<std::string> resultsheader() {
    std::vector<std::string> h = {"R_DATE", "R_TRACK", "R_RACE", "R_DIST",
                                  "R_GRADE", "R_TIME", "R_PRE_RATING", "R_POST_RATING"};
    for (int n = 1; n <= store::kSlots; n++) {
        const std::string p = "R_PP" + std::to_string(n);
        for (const char* s : {"", "_HORSE", "_JOCKEY", "_TRAINER", "_FIN", "_MLODDS", "_ODDS"})
            h.push_back(p + s);
    }
    for (const char* s : {"R_WIN1", "R_PLACE1", "R_SHOW1", "R_PLACE2", "R_SHOW2", "R_SHOW3", "R_QUINELLA",
                          "R_EXACTA", "R_TRIFECTA", "R_SUPERFECTA"})
        h.push_back(s);
    return h;
}

// ---- Rows --------------------------------------------------------------------------

void outingrow(const store::OUTING& o, std::string_view name, int32_t packed, std::string& out) {
    char track[4];
    store::padtrackcode(textof(o.track), track);
    puttext(out, track);
    comma(out);
    puttext(out, name);
    comma(out);
    putdate(out, packed);
    comma(out);
    putint(out, o.racenumber);
    comma(out);
    const char surface = o.surface;
    putcode(out, store::kCodeSurface, std::string_view(&surface, 1));
    comma(out);
    putcode(out, store::kCodeCondition, textof(o.condition));
    comma(out);
    putfloat(out, o.purse, 6);
    comma(out);
    putint(out, o.distance);
    comma(out);
    puttext(out, textof(o.racetype));
    comma(out);
    if (o.post >= 1 && o.post <= 30)
        putint(out, o.post);
    else
        out.push_back('0');
    comma(out);
    if (o.position[store::kCallStart] >= 1 && o.position[store::kCallStart] <= 30) {
        putint(out, o.position[store::kCallStart]);
        comma(out);
        putfixed(out, o.gap[store::kCallStart][store::kGapBehind], 2);
    } else {
        out.append("0,0");
    }
    comma(out);

    // Calls 1-4. ART and winner time are taken in order by the groups that
    // are present; the pace ratings likewise from bytes 200..205, passing
    // over 0 and 128.
    int present = 0;
    int cursor = 0;
    for (int k = 1; k <= 4; k++) {
        if (o.gap[k][store::kGapLead] == store::kMissingF) {
            out.append(kAbsentGroup);
            comma(out);
            continue;
        }
        putbyte(out, o.position[k]);
        comma(out);
        putfixed(out, o.gap[k][store::kGapBehind], 2);
        comma(out);
        putfixed(out, o.owntime[present], 2);
        comma(out);
        putfixed(out, o.winnertime[present], 2);
        comma(out);
        present++;
        putpace(out, o.segspeed[k - 1], 0.5);
        comma(out);
        while (cursor < 6 && (o.callpct[cursor] == 0 || o.callpct[cursor] == store::kMissingByte)) cursor++;
        if (cursor < 6)
            putint(out, o.callpct[cursor++], 2, '0');
        else
            out.push_back(' ');
        comma(out);
    }

    // The stretch call.
    if (o.gap[store::kCallStretch][store::kGapLead] == store::kMissingF) {
        out.append(kAbsentGroup);
    } else {
        putbyte(out, o.position[store::kCallStretch]);
        comma(out);
        putvalue(out, o.gap[store::kCallStretch][store::kGapBehind]);
        comma(out);
        putvalue(out, o.owntime[store::kTimeStretch]);
        comma(out);
        putvalue(out, o.winnertime[store::kTimeStretch]);
        comma(out);
        putpace(out, o.segspeed[store::kTimeStretch], 0.0);
        comma(out);
        if (o.segspeed[store::kTimeStretch] == store::kMissingF)
            out.push_back(' ');
        else
            putint(out, o.pacepctcopy[0], 2, '0');
    }
    comma(out);

    // The finish.
    if (o.gap[store::kCallFinish][store::kGapLead] == store::kMissingF) {
        out.append(kAbsentGroup);
    } else {
        putbyte(out, o.position[store::kCallFinish]);
        comma(out);
        putfixed(out, o.gap[store::kCallFinish][store::kGapBehind], 2);
        comma(out);
        putfixed(out, o.owntime[store::kTimeFinish], 2);
        comma(out);
        putfixed(out, o.winnertime[store::kTimeFinish], 2);
        comma(out);
        putpace(out, o.segspeed[store::kTimeFinish], 0.0);
        comma(out);
        putbyte02(out, o.finalpct);
    }
    comma(out);

    putbyte02(out, o.pacepctcopy[1]);  // E1
    comma(out);
    putbyte02(out, o.pacepctcopy[2]);  // E2
    comma(out);
    for (int i = 0; i < 8; i++) {
        putvalue(out, o.pacefig[i]);
        comma(out);
    }
    for (int i = 0; i < 8; i++) {
        if (o.pacepct[i] == store::kMissingByte)
            out.push_back(' ');
        else
            putint(out, o.pacepct[i], 2, ' ');
        comma(out);
    }
    putfixed(out, o.odds, 2);
    comma(out);
    puttextor(out, textof(o.comment), "NO COMMENT FOUND");
    comma(out);
    puttextor(out, textof(o.jockey), "NO JOCKEY FOUND");
    comma(out);
    puttextor(out, textof(o.trainer), "NO TRAINER FOUND");
    comma(out);
    putvalue(out, o.classrating);
    comma(out);
    putvalue(out, o.racerating);
    comma(out);
    out.append(o.status == 3 ? "TV Pencil Out" : o.status == 1 ? "USER Pencil Out" : "DATA OK");
}

void resultrow(const store::RACE& r, int32_t packed, std::string& out) {
    char track[4];
    store::padtrackcode(textof(r.header.key), track);
    putdate(out, packed);
    comma(out);
    puttext(out, track);
    comma(out);
    // The race number: the key's text from 13, read as "%d".
    int racenumber = 0;
    for (int i = 13; i < store::kRaceKeyBytes && r.header.key[i] >= '0' && r.header.key[i] <= '9'; i++)
        racenumber = racenumber * 10 + (r.header.key[i] - '0');
    putint(out, racenumber);
    comma(out);
    putint(out, r.header.distance);
    comma(out);
    puttext(out, textof(r.header.racetype));
    comma(out);
    putfixed(out, r.trailer.finaltime, 2);
    comma(out);
    putfixed(out, r.header.prerating, 2);
    comma(out);
    putfixed(out, r.header.postrating, 2);
    comma(out);
    for (int n = 1; n <= store::kSlots; n++) {
        const store::ANIMAL& a = r.animal[n - 1];
        const uint8_t finish = r.trailer.finish[n - 1];
        if (finish == 0 && !(uint8_t(a.name[0]) > ' ')) {
            out.append("0, , , ,0,0,0,");
            continue;
        }
        putint(out, n);
        comma(out);
        puttext(out, textof(a.name));
        comma(out);
        puttext(out, textof(a.jockey));
        comma(out);
        puttext(out, textof(a.trainer));
        comma(out);
        if (finish == 0) {
            out.append("0,0,0,");
            continue;
        }
        putint(out, finish);
        comma(out);
        putfloat(out, a.mlodds, 6);
        comma(out);
        putfloat(out, a.odds, 6);
        comma(out);
    }
    const store::RACETRAILER& t = r.trailer;
    for (float v : {t.pays[0][0], t.pays[0][1], t.pays[0][2], t.pays[1][1], t.pays[1][2], t.pays[2][2],
                    t.quinella, t.exacta, t.trifecta}) {
        putfixed(out, v, 2);
        comma(out);
    }
    putfixed(out, t.superfecta, 2);
}

// ---- The export ----------------------------------------------------------------------

namespace {

// A header line: the names joined by commas.
std::string headerline(const std::vector<std::string>& names) {
    std::string line;
    for (size_t i = 0; i < names.size(); i++) {
        if (i) line.push_back(',');
        line.append(names[i]);
    }
    line.push_back('\n');
    return line;
}

// Reads a data file of fixed records in order, in batches.
struct RECORDREADER {
    int fd = -1;
    size_t size = 0;
    std::unique_ptr<uint8_t[]> buffer;
    int have = 0, next = 0;
    int64_t offset = 0;
    bool cutshort = false;  // the file lacks records its keys name (said already)
    // The set's database read, whose records' key texts are looked at; a
    // record holding one no key holds ends the read as damage (said).
    const store::SETDATABASE* db = nullptr;
    bool damaged = false;

    // False when the file does not open, or is shorter than its keys need:
    // a set cut short is said, rather than exported short.
    bool open(const char* path, size_t recordsize) {
        size = recordsize;
        db = store::setdatabasenamed(path);
        if (db && size_t(db->size) != size) db = nullptr;
        fd = platform::openFile(path, platform::kOpenRead);
        buffer.reset(new uint8_t[size * kReadBatch]);
        cutshort = fd >= 0 && store::shortdatafile(path, fd);
        if (cutshort) exportrefused(store::racedb.lasterror.c_str());
        return fd >= 0 && !cutshort;
    }
    // The next whole record, or null at the end (a short read).
    const uint8_t* get() {
        if (next == have) {
            const int64_t n = platform::readAt(fd, buffer.get(), size * kReadBatch, offset);
            if (n <= 0) return nullptr;
            offset += n;
            have = int(n / int64_t(size));
            next = 0;
            if (have == 0) return nullptr;
            if (db && !store::recordtextsheld(*db, buffer.get(), size_t(have), (offset - n) / int64_t(size))) {
                damaged = true;
                exportrefused(store::setdamage().c_str());
                have = 0;
                return nullptr;
            }
        }
        return buffer.get() + size * size_t(next++);
    }
    ~RECORDREADER() {
        if (fd >= 0) platform::closeFile(fd);
    }
};

std::string progressline(const char* file, int64_t exported, bool all, const char* track, const char* what,
                         int64_t searched) {
    char text[160];
    if (all)
        std::snprintf(text, sizeof text, "%s - %lld ALL TRACKS %s OF %lld SEARCHED", file, (long long)exported,
                      what, (long long)searched);
    else
        std::snprintf(text, sizeof text, "%s - %lld %s %s OF %lld SEARCHED", file, (long long)exported, track,
                      what, (long long)searched);
    return text;
}

// A pass's count through the long-job display, which draws it, keeps the
// window alive and says whether the user asked to stop (a click or Esc).
bool reported(int line, const std::string& text) { return engine::jobprogressfield(line, "%s", text.c_str()); }

// A stopped export: said on its line and on the status line, which stays for
// the card; the file being written goes with its EXPORTFILE, so the last
// export's stays as it was.
int stopped(int line, const char* format, int64_t searched) {
    char text[120];
    std::snprintf(text, sizeof text, format, (long long)searched);
    exportprogress(line, text);
    screen::keepnotice(text, screen::kColourError, true);
    return kExportStopped;
}

} // namespace

int exportoutings() {
    const bool all = engine::displays.alltracks == 1;
    char track[4];
    currenttrack(track);
    const std::string trackname(textof(engine::racestate.track));
    // One track and none chosen would match no row: the files there stay.
    if (!all && std::string_view(track, 3).find_first_not_of(' ') == std::string_view::npos) {
        exportrefused(kNoTrackChosen);
        return 0;
    }

    RECORDREADER outings;
    if (!outings.open(store::kOutingsFile, sizeof(store::OUTING))) {
        if (!outings.cutshort) exportfailed("READ", store::kOutingsFile);
        return 0;
    }
    const EXPORTRANGE range = exportdaterange();
    if (range.cancelled) return kExportCancelled;  // Esc: the last files stay as they are
    // Each file is written beside the one there; the two are put in place
    // together once both are written, so a stopped or failed export keeps
    // the last pair (the staged files go with their EXPORTFILEs).
    EXPORTFILE csv;
    if (!csv.createstaged(kOutingsCsv)) {
        exportfailed("WRITE", kOutingsCsv);
        return 0;
    }
    showexportform();
    screen::printat(kExportRunningLine, 0, 0, screen::kColourInfo);
    csv.write(headerline(outingsheader()));

    std::string line, name;
    line.reserve(1024);
    int64_t exported = 0, recno = 0;
    store::OUTING o;
    while (const uint8_t* p = outings.get()) {
        recno++;
        std::memcpy(&o, p, sizeof o);
        bool counted = false;
        int32_t packed = 0;
        char code[4];
        store::padtrackcode(textof(o.track), code);
        if (strnlen(o.date, sizeof o.date) >= 8 && (all || std::memcmp(code, track, 3) == 0) &&
            store::splitoutingkey(textof(o.key), name, packed) && packed >= range.from && packed <= range.to) {
            line.clear();
            outingrow(o, name, packed, line);
            line.push_back('\n');
            csv.write(line);
            exported++;
            counted = true;
        }
        if (((counted && exported % kProgressEvery == 0) || recno % kProgressEvery == 0) &&
            reported(kExportLine1, progressline("OUTINGS.CSV", exported, all, trackname.c_str(), "OUTINGS", recno)))
            return stopped(kExportLine1, kOutingsStoppedLine, recno);
    }
    if (outings.damaged) return 0;
    char text[160];
    std::snprintf(text, sizeof text, "OUTINGS.CSV HAS BEEN CREATED - %lld OUTINGS TOTAL", (long long)exported);
    exportprogress(kExportLine1, text);

    RECORDREADER races;
    if (!races.open(store::kRacesFile, sizeof(store::RACE))) {
        if (!races.cutshort) exportfailed("READ", store::kRacesFile);
        return 0;
    }
    EXPORTFILE results;
    if (!results.createstaged(kResultsCsv)) {
        exportfailed("WRITE", kResultsCsv);
        return 0;
    }
    results.write(headerline(resultsheader()));
    std::unique_ptr<store::RACE> race(new store::RACE);
    exported = recno = 0;
    while (const uint8_t* p = races.get()) {
        recno++;
        std::memcpy(race.get(), p, sizeof *race);
        bool counted = false;
        char code[4];
        store::padtrackcode(textof(race->header.key), code);
        int32_t packed = 0;
        if ((all || std::memcmp(code, track, 3) == 0) && race->trailer.finaltime > 0 &&
            store::packdatetext(std::string_view(race->header.key + 4, 8), packed) && packed >= range.from &&
            packed <= range.to) {
            line.clear();
            resultrow(*race, packed, line);
            line.push_back('\n');
            results.write(line);
            exported++;
            counted = true;
        }
        if (((counted && exported % kProgressEvery == 0) || recno % kProgressEvery == 0) &&
            reported(kExportLine2, progressline("RESULTS.CSV", exported, all, trackname.c_str(), "RESULTS", recno)))
            return stopped(kExportLine2, kResultsStoppedLine, recno);
    }
    if (races.damaged) return 0;
    switch (placeboth(csv, results)) {
    case PAIREND::Placed: break;
    case PAIREND::Kept: return 0;
    case PAIREND::Mixed: return kExportPairMixed;
    }
    std::snprintf(text, sizeof text, "RESULTS.CSV created - %lld RACES TOTAL...CLICK A MOUSE BUTTON",
                  (long long)exported);
    exportprogress(kExportLine2, text);
    // The export can no longer be stopped: the status line says it is done.
    std::string done(kExportDoneLine);
    done.resize(std::max(done.size(), std::strlen(kExportRunningLine)), ' ');
    screen::printat(done.c_str(), 0, 0, screen::kColourInfo);
    return endexport();
}

} // namespace reports
