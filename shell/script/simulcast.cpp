#include "shell/script/simulcast.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/method.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "store/keyfile.h"

namespace shell {

SIMULCASTSTATE simulcast;

namespace {

constexpr int kStartMode = 1, kRecordMode = 2, kPrintMode = 0;
constexpr int kNameWidth = 11;  // track code without blanks (2..3) and the date (8)
constexpr char kFormFeed = 12;

store::KeyCursor keycursor = store::kNoCursor;
int recorded = 0;  // races recorded since the last ON

uint8_t selectionbyte(int at) { return simulcast.selection[at]; }
int16_t racesthreshold() {
    int16_t v;
    std::memcpy(&v, simulcast.selection + kSimulcastRacesAt, sizeof v);
    return v;
}

void deletekeyfile() {
    platform::deleteFile(kSimulcastKeyFile);
    platform::deleteFile(std::string(kSimulcastKeyFile) + store::kKeyJournalSuffix);
    platform::deleteFile(std::string(kSimulcastKeyFile) + store::kKeyCounterSuffix);
}

// The list's key file, opened. It is no part of the race set, but shares the
// key-file library's page pool, which goes when the set closes: a set that
// did not open (a damaged one) leaves none, so the pool is made here when
// there is none.
store::KeyCursor openkeyfile() {
    if (store::indexpagesize() == 0) store::indexinit(0, 0);
    return store::indexopen(kSimulcastKeyFile, nullptr);
}

// Adds a race's key to the list. A job that held the set alone, or an open
// of the set that failed, closed every key file, the list's among them; its
// cursor is then refused, and the list, whole on disk, is opened again.
bool insertkey(const char* key) {
    for (int tries = 0; tries < 2; tries++) {
        {
            store::KeyWriteHold hold(keycursor);
            if (store::indexinsert(keycursor, key, int(std::strlen(key)), 1, 0) >= 0) return true;
        }
        if (store::indexerrors().code != store::kErrUnknownCursor) break;
        keycursor = openkeyfile();
    }
    if (keycursor == store::kNoCursor) {
        screen::printat(kSimulcastOpenFailed, 0, 0, screen::kErrorColour);
        logformat(scriptstate.scriptlog, "%s\n", kSimulcastOpenFailed);
    }
    return false;
}

void start() {
    if (keycursor == store::kNoCursor) {
        deletekeyfile();
        recorded = 0;
        for (int tries = 0; tries < kSimulcastOpenTries; tries++) {
            keycursor = openkeyfile();
            if (keycursor == store::kNoCursor)
                keycursor = store::indexcreate(kSimulcastKeyFile, nullptr, kSimulcastPageSize);
            if (keycursor != store::kNoCursor) break;
            platform::sleepMs(1000);
        }
        if (keycursor == store::kNoCursor) {
            screen::printat(kSimulcastOpenFailed, 0, 0, screen::kErrorColour);
            logformat(scriptstate.scriptlog, "%s\n", kSimulcastOpenFailed);
            return;
        }
    }
    simulcast.flag = 2;
}

// The first number of the text from `from`: blanks and other characters up to
// the first digit or '.' skipped.
float firstnumber(const char* from) {
    while (*from && !(*from >= '0' && *from <= '9') && *from != '.') from++;
    float v = 0;
    std::sscanf(from, "%f", &v);
    return v;
}

bool passes(const char* line, int option) {
    if (!std::strstr(line, "Pct")) return false;
    const float pct = firstnumber(line);
    const uint8_t win = selectionbyte(kSimulcastWinAt), roi = selectionbyte(kSimulcastRoiAt);
    if (win && std::strncmp(line, "WIN ", 4) == 0 && pct < win) return false;
    if (roi && std::strncmp(line, "ROI ", 4) == 0 && pct < roi) return false;
    if (selectionbyte(kSimulcastOptionAt) && option == 0) return false;
    const int16_t races = racesthreshold();
    if (races > 0) {
        if (const char* at = std::strstr(line, " RACES")) {
            const char* blank = at;
            while (blank > line && blank[-1] != ' ') blank--;
            float n = 0;
            std::sscanf(blank, "%f", &n);
            if (n < races) return false;
        }
    }
    return true;
}

void record(int option) {
    if (simulcast.flag != 2 || keycursor == store::kNoCursor) return;
    const int type = builder::methodstate.METHODTYPE;
    char line[engine::kResultLineBytes + 1] = {};
    std::memcpy(line, engine::tuning.profile.resultline[engine::resultslot(type)],
                engine::kResultLineBytes);
    if (!passes(line, option)) return;
    std::string name;
    for (char c : std::string(engine::racestate.track, strnlen(engine::racestate.track, 3)))
        if (c != ' ') name.push_back(c);
    name += std::string(engine::racestate.date, strnlen(engine::racestate.date, 8));
    if (name.size() < 2) return;
    char key[64];
    std::snprintf(key, sizeof key, "%04d,%c%c,%02d,%s,%d", recorded + 1, name[0], name[1],
                  int(engine::racestate.racenumber), name.c_str(), type);
    if (insertkey(key)) recorded++;
}

// The fields of a key; false when they do not parse.
bool readkey(const char* key, std::string& track, std::string& date, int& race, int& type) {
    if (std::strlen(key) < 5 || key[4] != ',') return false;
    int order = 0;
    char c1 = 0, c2 = 0;
    char name[kNameWidth + 2] = {};
    int used = 0;
    if (std::sscanf(key, "%4d,%c%c,%2d,%12[^,],%n", &order, &c1, &c2, &race, name, &used) != 5 ||
        used == 0)
        return false;
    if (std::sscanf(key + used, "%d", &type) != 1) return false;
    const size_t n = std::strlen(name);
    if (n > kNameWidth || n < 10) return false;
    track = std::string(name, n - 8);
    date = std::string(name + n - 8, 8);
    return race > 0 && race < 100;
}

void print() {
    engine::finishprintfile();  // a print left open: its failure is said
    engine::displays.printpath = kSimulcastTipSheet;
    engine::openprintfile(kSimulcastTipSheet);
    if (keycursor != store::kNoCursor) store::indexclose(keycursor);
    keycursor = openkeyfile();
    simulcast.flag = 1;
    int count = 0;
    if (keycursor != store::kNoCursor) {
        const std::string blanks(100, ' ');
        uint32_t recno = 0;
        int at = store::indexfind(keycursor, blanks.data(), int(blanks.size()), recno);
        while (at == store::kKeyFound || at == store::kKeyGreater || at == store::kKeyPositioned) {
            char key[128] = {};
            if (store::indexgetkey(keycursor, key, sizeof key - 1) != 1) break;
            std::string track, date;
            int race = 0, type = 0;
            if (readkey(key, track, date, race, type)) {
                builder::methodstate.METHODTYPE = int16_t(type);
                std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%-3s",
                              track.c_str());
                std::snprintf(engine::racestate.date, sizeof engine::racestate.date, "%s",
                              date.c_str());
                engine::racestate.racenumber = int16_t(race);
                engine::racestate.lastrace = 0;  // the heading counts this card's races
                engine::displays.printrace = uint8_t(race);
                if (type == builder::kMethodStandard || type == builder::kMethodFile)
                    builder::raterace();
                count++;
                if (count % 2) engine::printtext("\n");
                else engine::printtext(std::string(1, kFormFeed) + "\n");
            }
            at = store::indexnext(keycursor, recno);
        }
    }
    engine::printtext(std::string(1, kFormFeed));
    engine::displays.printrace = engine::kPrintNone;
    // Written whole or not at all: the line that printed it fails on a
    // tip sheet not written.
    simulcast.printerror = engine::closeprintfile() ? 0 : (errno != 0 ? errno : EIO);
    setbatchmode(true);
    screen::winshell.mousecode = 0;
    if (keycursor != store::kNoCursor) store::indexclose(keycursor);
    keycursor = store::kNoCursor;
}

} // namespace

void simulcasttipsheet(int mode, int option) {
    if (mode == kStartMode) start();
    else if (mode == kRecordMode) record(option);
    else if (mode == kPrintMode) print();
}

void closesimulcastkeys() {
    if (keycursor != store::kNoCursor) store::indexclose(keycursor);
    keycursor = store::kNoCursor;
    recorded = 0;
}

} // namespace shell
