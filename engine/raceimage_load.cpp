// The race loader: the selected race from "dbraces" into the race image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/horsepps.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "engine/raceimage.h"

#include "engine/longjob.h"
#include "store/keyfile.h"
#include "store/keyrec.h"
#include "store/racedb.h"

namespace engine {

namespace {

// Why the past performances of a race could not be read, in words a user
// can act on: the damaged file and the repair, a database missing, the
// databases held by another program, or the system's reason.
std::string historyfailurereason() {
    if (std::string damage = store::setdamage(); !damage.empty()) return damage;
    const store::RACEDB& db = store::racedb;
    if (db.outings < 0 || db.outingskey == store::kNoCursor)
        return std::string(store::kOutingsFile) + " or its key file cannot be opened";
    if (store::indexerrors().code == store::kErrOpen)
        return "another program holds the databases: try again once it has finished";
    return "a read of the databases failed (" + platform::lastErrorText() + ")";
}

// A race whose past performances could not be read is never shown as rated:
// the reason goes on the status line, and on standard error once a run.
void reporthistoryfailure() {
    const std::string reason = historyfailurereason();
    const std::string text = "THE PAST PERFORMANCES OF THIS RACE CANNOT BE READ - " + reason;
    if (longjob.status) longjob.status(text.c_str(), true);
    std::vector<std::string>& said = racestate.historyfailuressaid;
    if (std::find(said.begin(), said.end(), reason) != said.end()) return;
    said.push_back(reason);
    std::fprintf(stderr, "%s\n", platform::realPathsIn(text).c_str());
}

bool racesopen() {
    return store::racedb.races >= 0 && store::racedb.raceskey != store::kNoCursor;
}

// The race number after the "-" of a race key, or -1.
int racenumberof(const char (&key)[store::kRaceKeyBytes]) {
    std::string_view k = store::fieldtext(key);
    size_t dash = k.find('-');
    if (dash == std::string_view::npos) return -1;
    int n = -1;
    std::string tail(k.substr(dash + 1));
    if (std::sscanf(tail.c_str(), "%d", &n) != 1) return -1;
    return n;
}

// Fills the image from a stored race: the header, the runners packed into
// blocks 0.. in slot order (a slot without a program number is scratched),
// and the trailer with its finish positions packed the same way.
void fillimage(const store::RACE& race) {
    store::RACEIMAGE& image = racestate.image;
    clearraceimage();
    image.header = race.header;
    int blocks = 0;
    for (int k = 0; k < store::kSlots; k++) {
        const store::ANIMAL& a = race.animal[k];
        if (a.name[0] == 0) break;
        if (a.program[0] == 0) continue;
        image.horse[blocks++].animal = a;
    }
    racestate.imageblocks = blocks;
    image.trailer = race.trailer;
    uint8_t packed[store::kSlots] = {};
    int n = 0;
    for (uint8_t f : race.trailer.finish)
        if (f != 0) packed[n++] = f;
    std::memcpy(image.trailer.finish, packed, sizeof packed);
}

// Finds the selected race, moving on to the next race of the card when it
// is missing (unless told not to). 1 with the race in `race`, or -1.
int findrace(store::RACE& race) {
    if (!racesopen()) return -1;
    for (;;) {
        char key[store::kRaceKeyBytes];
        if (!store::makeracekey(key, racestate.track, racestate.date, racestate.racenumber))
            return -1;
        std::memcpy(racestate.racekey, key, sizeof key);
        // A find that lands past every key reads nothing: start from zero so
        // no earlier race is taken for this one.
        std::memset(&race, 0, sizeof race);
        int rc = store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key,
                                  &race, 1);
        if (rc == 1) return 1;
        if (rc < 0) return -1;
        if (std::memcmp(race.header.key, key, store::kCardKeyLen) != 0) return -1;
        int next = racenumberof(race.header.key);
        if (racestate.noadvance || next <= racestate.racenumber) return -1;
        racestate.racenumber = int16_t(next);
    }
}

} // namespace

int loadrace(int mode) {
    // One shared lock per key file for the whole load instead of one per find
    // and step (a race with full histories makes about a thousand calls).
    store::KeyReadHold hold;
    if (mode == 0 || mode == 1) {
        store::RACE race;
        if (findrace(race) != 1) return -1;
        fillimage(race);
        if (mode == 1 && !platform::batchflag && racestate.lastrace == 0)
            racestate.lastrace = int16_t(lastracenumber(racestate.track, racestate.date));
        return 1;
    }
    if (mode == 2) {
        const int16_t csr = racestate.csr;
        racestate.csr = 0;
        loadhorsepps();
        racestate.csr = csr;
        char& surface = racestate.image.header.surface;
        if (racestate.forcedirt && (surface == 'T' || surface == 't')) surface = 'D';
        takesnapshot();
        if (racestate.historyfailed) {
            reporthistoryfailure();
            return -1;
        }
        return 1;
    }
    return 0;
}

int lastracenumber(std::string_view track, std::string_view date) {
    if (!racesopen()) return 0;
    char key[store::kRaceKeyBytes];
    if (!store::makeracekey(key, track, date, 99)) return 0;
    store::RACE race;
    std::memset(&race, 0, sizeof race);
    // Position at the card's race 99 or the key after it, then step back
    // through the card. The race the find landed on counts too (race 99).
    store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, key, &race, 0);
    int last = 0;
    auto consider = [&]() {
        if (std::memcmp(race.header.key, key, store::kCardKeyLen + 1) != 0) return false;
        int n = racenumberof(race.header.key);
        if (n > last) last = n;
        return true;
    };
    consider();
    while (store::walkbackprefix(store::racedb.raceskey, store::racedb.races, sizeof race, key,
                                 &race, 0) > 0) {
        if (!consider()) break;
    }
    return last;
}

} // namespace engine
