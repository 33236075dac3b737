/*
 * Turns a user's comma-separated picks file into fixed PICKDATA records in "pickdata", reads those
 * records back one at a time as the current race, and carries out the picks menu actions.
 * importselvanna reads lines with readline, takes the distance and grade from the header with
 * readheader, parses each race line with readraceline, and lists rejected lines through
 * reportline. importandtest runs the import and then the wager test, which walks the records with
 * pickdatanext. The reading handle lives in the shared selvanna state and is closed with
 * pickdatanext(2) before "pickdata" is rewritten. selvannamenu sets engine::tuning.wagermode to 1
 * on entry, and every listed action sets it back to 0 before returning.
 */
#include "reports/selvanna.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "reports/hooks.h"
#include "screen/fields.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wagertest.h"

namespace reports {

SELVANNASTATE selvanna;

namespace {

// Only spaces and tabs count as blanks; a '\r' or any other control byte stays in the text.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// One line of the picks file without its line end. False at the end of the
// file. A line longer than kPicksLineBytes is read to its end and kept cut,
// with `overlong` set: it is never taken for two lines.
bool readline(std::FILE* in, std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    int c = std::getc(in);
    // An empty file, or a read at its end, gives false; an empty line before the end still gives
    // true with an empty line.
    if (c == EOF) return false;
    size_t length = 0;
    int last = 0;
    for (; c != EOF && c != '\n'; c = std::getc(in)) {
        // Up to kPicksLineBytes + 1 characters are kept, one more than a line may hold, so a
        // trailing '\r' can be dropped without losing a real character: a 300-character line
        // ending "\r\n" keeps 301, length falls to 300 at the '\r', and the line is not overlong.
        if (line.size() <= size_t(kPicksLineBytes)) line.push_back(char(c));
        length++;
        last = c;
    }
    // Only a '\r' just before the '\n' or the end of file is dropped; length counts the whole
    // line, so the overlong test below sees its true length.
    if (last == '\r') {
        length--;
        if (line.size() > length) line.resize(length);
    }
    if (length > size_t(kPicksLineBytes)) {
        overlong = true;
        line.resize(size_t(kPicksLineBytes));
    }
    return true;
}

// The header: after the first '-', a skipped field, the distance text and a
// grade code of up to two characters.
void readheader(std::string_view line) {
    const size_t dash = line.find('-');
    // Without a '-' nothing is set, and the distance and grade from before stay.
    if (dash == std::string_view::npos) return;
    std::string_view rest = line.substr(dash + 1);
    const size_t first = rest.find(',');
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first + 1);
    const size_t comma = rest.find(',');
    const std::string_view distance = trimmed(rest.substr(0, comma));
    std::string_view grade = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!grade.empty() && grade.front() == ' ') grade.remove_prefix(1);
    // Example: "R-9,6 FURLONGS, G1 OPEN" leaves "6 FURLONGS, G1 OPEN" after the skipped field, the
    // distance "6 FURLONGS", then " G1 OPEN", which is cut at its first blank to "G1".
    grade = grade.substr(0, std::min(grade.find(' '), size_t(2)));
    const int32_t yards = tuning::parsedistance(distance);
    // A distance parsedistance refuses is stored as 0.
    tuning::selectstate.distance = yards == tuning::kDistanceRefused ? 0 : yards;
    std::memset(tuning::selectstate.grade, 0, sizeof tuning::selectstate.grade);
    // The grade is padded with spaces: "A" is stored as "A " and no grade as two spaces; the bytes
    // after the second stay 0.
    for (size_t i = 0; i < 2; i++) tuning::selectstate.grade[i] = i < grade.size() ? grade[i] : ' ';
}

void copyfield(char* to, size_t width, std::string_view from) {
    // At most width bytes are copied and no zero byte is added, so the rest of the field keeps
    // what the record held; readraceline therefore fills the record before copying.
    const size_t n = std::min(from.size(), width);
    std::memcpy(to, from.data(), n);
}

bool eightdigits(std::string_view t) {
    if (t.size() != 8) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

bool trackletters(std::string_view t) {
    // Only two- or three-letter track codes pass; a digit or blank inside rejects the line.
    if (t.size() < 2 || t.size() > 3) return false;
    for (char c : t)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// A race line into the record. False when a field that builds the race key
// or the pick list is not valid (the record is then not written).
bool readraceline(std::string_view line, engine::PICKDATA& rec) {
    std::string_view field[kPicksFields];
    int fields = 0;
    // Splitting stops at kPicksFields fields, so text after the sixteenth field is ignored; fields
    // the line lacks stay empty views.
    for (size_t at = 0; fields < kPicksFields;) {
        const size_t comma = line.find(',', at);
        field[fields++] = line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    rec = engine::emptypickdata();
    const std::string_view date = trimmed(field[0]), track = trimmed(field[1]);
    copyfield(rec.date, 8, date);
    copyfield(rec.track, 3, track);
    // A two-letter track is padded to three bytes, so "SA" is stored as "SA ".
    if (track.size() == 2) rec.track[2] = ' ';
    int racenumber = 0;
    const std::string number(trimmed(field[2]));
    // Only 1 to 99 counts; "0", "100" or text store 0 and reject the line, though the other fields
    // are still filled.
    const bool numbered = std::sscanf(number.c_str(), "%d", &racenumber) == 1 && racenumber >= 1 && racenumber <= 99;
    rec.racenumber = numbered ? uint8_t(racenumber) : 0;
    // The text field's last byte is never written by the copy.
    copyfield(rec.text, sizeof rec.text - 1, field[3]);
    copyfield(rec.picks, sizeof rec.picks, field[4]);
    // Field 5 is not stored; fields 6..15 are the scores marker and scores.
    for (int k = 6; k < fields; k++) {
        if (field[k].empty()) continue;
        const std::string value(field[k]);
        float v = 0;
        // Field 6, the scores marker, lands in value[0] and field 15 in value[9]; an empty or
        // non-numeric field leaves its slot as emptypickdata set it.
        if (std::sscanf(value.c_str(), "%f", &v) == 1) rec.value[k - 6] = v;
    }
    const size_t picks = strnlen(rec.picks, sizeof rec.picks);
    // A pick list that fills the whole field has no zero byte and is accepted without the check. A
    // shorter list must pass checkfinishorder in mode 1, so a five-character list such as "01035"
    // is blanked to spaces and the line is rejected.
    const bool validpicks = picks == sizeof rec.picks || checkfinishorder(1, std::string_view(rec.picks, picks)) == 1;
    if (!validpicks) std::memset(rec.picks, ' ', sizeof rec.picks);
    // The record is filled even when this is false; the caller then just does not write it.
    return validpicks && eightdigits(date) && trackletters(track) && numbered;
}

// One line that did not become a record, in "notfound.fil" (opened with the
// import's heading when this is the first).
void reportline(const char* why, std::string_view line) {
    // The handle is left open for further lines. importandtest closes it with closenotfound when
    // the import fails; otherwise the wager test keeps it.
    std::FILE* f = tuning::opennotfound(kImportHeading);
    if (!f) return;
    std::fputs(why, f);
    std::fprintf(f, "%.*s\n", int(line.size()), line.data());
}

// The file name picked from "mypicks", or "" when none was.
std::string pickedname() {
    char* result = nullptr;
    // Anything but a result of 1 with a name counts as no pick; a name with a path in it is
    // refused by plainpicksname.
    if (pickfile(kPicksPattern, kPicksForm, kPicksTitle, "lr", result) != 1 || !result) return {};
    return plainpicksname(result);
}

void nopicksfiles() {
    screen::keepnotice(kNoPicksFiles, kNoPicksColour);
    // The notice is held for kNoPicksSeconds, unless waits return at once in this run mode.
    if (!platform::waitsreturnatonce()) screen::waitseconds(kNoPicksSeconds);
}

// 2: the wager tests over the stored races, with the databases opened alone
// around the back-test driver, which hands over to the wager test.
void wagertests() {
    tuning::backteststate.wagertest = 1;
    // The set is closed first so that opendatabases(0) can open it alone for the back test.
    store::closedatabases();
    const bool alone = store::opendatabases(0) == 1;
    if (alone) tuning::backtest();
    tuning::backteststate.wagertest = 0;
    engine::tuning.wagermode = 0;
    // When opening alone failed and another window holds the set, nothing is reopened; otherwise
    // the set is closed and opened again with opendatabases(1).
    if (!alone && store::racedb.held) return;  // another window holds the set: left closed
    store::closedatabases();
    store::opendatabases(1);
}

// 4: import a picks file and run the wager test over its races.
void importandtest() {
    engine::RACESTATE& r = engine::racestate;
    char racekey[sizeof r.racekey];
    // The current race key and number are saved because pickdatanext and pickdatakey overwrite
    // them for every record read.
    std::memcpy(racekey, r.racekey, sizeof racekey);
    const int16_t racenumber = r.racenumber;

    std::string name;
    if (selvanna.preset) {
        // The preset is taken once: it is cleared before its name is checked, so a bad name does
        // not carry over to the next import.
        selvanna.preset = 0;
        name = plainpicksname(selvanna.tipsheetfile);
        if (name.empty()) {
            screen::keepnotice("NOT A SELVANNA FILE NAME: " + selvanna.tipsheetfile, screen::kColourError);
            engine::tuning.wagermode = 0;
            return;
        }
    } else {
        name = pickedname();
        if (name.empty()) {
            nopicksfiles();
            engine::tuning.wagermode = 0;
            return;
        }
    }
    std::FILE* csv = std::fopen(platform::realPath(std::string(kPicksFolder) + name).c_str(), "r");
    // A picks file that cannot be opened ends the action with no notice and picks mode 0.
    if (!csv) {
        engine::tuning.wagermode = 0;
        return;
    }
    selvanna.pickfile = name;
    const int rc = importselvanna(csv);
    std::fclose(csv);
    if (rc == 0) {
        engine::tuning.wagermode = tuning::kPicksMine;
        // A METHODTYPE of 0 or 1 gives wagertest(1); any other gives wagertest(2).
        tuning::wagertest(builder::methodstate.METHODTYPE <= 1 ? 1 : 2);
    } else {
        // After a failed import the wager test does not run, so the not-found report is closed
        // here.
        tuning::closenotfound();
    }
    engine::tuning.wagermode = 0;
    // Closes "pickdata" if the wager test left it open, before the saved race is put back.
    pickdatanext(2);
    selvanna.pickfile.clear();
    std::memcpy(r.racekey, racekey, sizeof racekey);
    r.racenumber = racenumber;
}

// 5: the picked file, or a new one, in the editor.
void editpicks() {
    const std::string name = pickedname();
    std::string path = kNewPicksFile;
    if (!name.empty()) {
        const std::string picked = std::string(kPicksFolder) + name;
        // The picked name is used only when the file opens for reading; otherwise new.csv is
        // edited.
        if (std::FILE* f = std::fopen(platform::realPath(picked).c_str(), "r")) {
            std::fclose(f);
            path = picked;
        }
    }
    if (path == kNewPicksFile) {
        platform::makeFolder(platform::realPath(kPicksFolder));
        // The template is written only when new.csv is absent, so a file the user has written is
        // kept.
        if (!platform::fileExists(path)) platform::writeWholeFile(path, kNewPicksTemplate);
    }
    screen::runprogram(true, true, "notepad.exe", path);
}

} // namespace

std::string plainpicksname(std::string_view name) {
    // Example: " week1.csv " gives "week1.csv"; "..\x.csv", "c:x.csv" and "." give "".
    name = trimmed(name);
    if (name.empty() || name == "." || name.find_first_of("/\\:") != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return {};
    return std::string(name);
}

int checkfinishorder(int mode, std::string_view picks) {
    // Only the length is looked at: "0103" in mode 1 gives 1, "010" gives 0 in any mode, and an
    // even list in any other mode gives 0.
    if (picks.size() % 2 != 0) return 0;
    return mode == 1 ? 1 : 0;
}

void pickdatakey(const engine::PICKDATA& record) {
    engine::RACESTATE& r = engine::racestate;
    char code[4];
    // The record's fields need not end in a zero byte, so their lengths are bounded by the field
    // sizes; date "20261213" and race 5 give the padded track code followed by " 20261213-05".
    store::padtrackcode(std::string_view(record.track, strnlen(record.track, sizeof record.track)), code);
    std::snprintf(r.racekey, sizeof r.racekey, "%s %.*s-%02d", code, int(strnlen(record.date, 8)), record.date,
                  int(record.racenumber));
    r.racenumber = int16_t(record.racenumber);
}

int pickdatanext(int mode) {
    SELVANNASTATE& s = selvanna;
    if (mode == 2) {
        if (s.pickdata) std::fclose(s.pickdata);
        s.pickdata = nullptr;
        return 1;
    }
    // Modes other than 0, 1 and 2 do nothing and report 1.
    if (mode != 0 && mode != 1) return 1;
    if (mode == 0) {
        if (s.pickdata) std::fclose(s.pickdata);
        // Mode 0 reopens from the start even when a read-back is in progress, and resets the count
        // to 0.
        s.pickdata = std::fopen(platform::realPath(kPickDataFile).c_str(), "rb");
        s.recordnumber = 0;
        if (!s.pickdata) return 0;
    }
    engine::PICKDATA rec;
    if (!s.pickdata || std::fread(&rec, 1, sizeof rec, s.pickdata) != sizeof rec) {
        // The 255 byte in the race key marks that the records have run out; a short final record
        // also counts as the end.
        engine::racestate.racekey[0] = char(255);
        return 0;
    }
    engine::displays.pick = rec;
    s.recordnumber++;
    pickdatakey(rec);
    // Mode 0 always returns 1 and mode 1 returns the running number: after mode 0 reads record 1,
    // the next mode 1 call reads record 2 and returns 2.
    return mode == 0 ? 1 : int(s.recordnumber);
}

int importselvanna(std::FILE* csv) {
    // The reading handle is closed first so the old file can be deleted and replaced.
    pickdatanext(2);
    platform::deleteFile(kPickDataFile);
    std::FILE* out = std::fopen(platform::realPath(kPickDataFile).c_str(), "wb");
    // The count and culling filters are reset before the open check, so they are 0 even when the
    // file cannot be created.
    selvanna.records = 0;
    engine::culling.trackcondition = 0;
    engine::culling.classlevel = 0;
    engine::culling.distanceclass = 0;
    if (!out) {
        screen::keepnotice(std::string("CANNOT CREATE ") + kPickDataFile, screen::kColourError);
        return -1;
    }
    std::string line;
    bool overlong = false;
    bool failed = false;
    if (readline(csv, line, overlong)) {
        // An overlong header is reported and not parsed, so the previous distance and grade stay.
        if (overlong)
            reportline(kLongLine, line);
        else
            readheader(line);
        while (readline(csv, line, overlong)) {
            // A line starting with a space, tab or control byte ends the import like an empty
            // line; the lines after it are never read.
            if (line.empty() || static_cast<unsigned char>(line[0]) < '!') break;
            // Comments are skipped before the length check, so an overlong comment line is not
            // reported.
            if (line[0] == '*') continue;
            if (overlong) {
                reportline(kLongLine, line);
                continue;
            }
            engine::PICKDATA rec;
            if (!readraceline(line, rec)) {
                reportline(kInvalidLine, line);
                continue;
            }
            // A short write stops the import; the records written so far stay in the file, but the
            // result is -1.
            if (std::fwrite(&rec, 1, sizeof rec, out) != sizeof rec) {
                failed = true;
                break;
            }
            selvanna.records++;
        }
    }
    if (std::fclose(out) != 0) failed = true;
    // The back test's race count is set even when the import fails.
    tuning::tunestate.backtestraces = selvanna.records;
    if (failed) {
        screen::keepnotice(std::string("CANNOT WRITE ") + kPickDataFile, screen::kColourError);
        return -1;
    }
    return 0;
}

int selvannamenu(int code) {
    // Picks mode is 1 while an action runs; an unknown code leaves it at 1 and does nothing else.
    engine::tuning.wagermode = 1;
    switch (code) {
    case kSelvannaWagerTests: wagertests(); break;
    case kSelvannaOff: engine::tuning.wagermode = 0; break;
    case kSelvannaImport: importandtest(); break;
    case kSelvannaEdit:
        editpicks();
        engine::tuning.wagermode = 0;
        break;
    default: break;
    }
    return 0;
}

} // namespace reports
