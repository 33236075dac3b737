// Card files: import, pack, split and the compact-form test, on card files
// written here from the records of a generated database.
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/importstate.h"
#include "import/trouble.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "store/datasets.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/tracklist.h"
#include "tests/import/generatedset.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using store::OUTING;
using store::RACE;
using store::WORKOUT;

// ---- Card files written in the layout --------------------------------------

struct CARD {
    std::vector<RACE> races;
    std::vector<OUTING> outings;
    std::vector<WORKOUT> workouts;
    bool compact = false;

    std::string bytes() const {
        std::string out;
        for (RACE r : races) {
            if (compact) {
                store::COMPACTRACE c;
                store::compactrace(0, &r, &c);
                out.append(reinterpret_cast<const char*>(&c), sizeof c);
            } else {
                out.append(reinterpret_cast<const char*>(&r), sizeof r);
            }
        }
        for (const OUTING& o : outings) out.append(reinterpret_cast<const char*>(&o), sizeof o);
        for (const WORKOUT& w : workouts) out.append(reinterpret_cast<const char*>(&w), sizeof w);
        return out;
    }
};

template <typename T> std::string bytesof(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

void settrack(char* code, const char* to) { std::memcpy(code, to, 3); }

// ---- Reading the open databases ----------------------------------------------

bool readrace(const std::string& key, RACE& race) {
    store::RACEDB& db = store::racedb;
    return store::readbykey(db.raceskey, db.races, sizeof race, key.c_str(), &race, 1) == 1;
}

std::vector<RACE> cardraces(const char* cardkey) {
    std::vector<RACE> races;
    for (int n = 1; n <= 14; n++) {
        char key[20];
        std::snprintf(key, sizeof key, "%s-%02d", cardkey, n);
        RACE r;
        if (readrace(key, r)) races.push_back(r);
    }
    return races;
}

std::string outingkey(std::string_view name, const char* date) {
    int32_t packed = 0;
    store::packdatetext(date, packed);
    char key[store::kKeyWorkArea];
    store::makeoutingkey(key, sizeof key, name, packed);
    return key;
}

bool readouting(const std::string& key, OUTING& o) {
    store::RACEDB& db = store::racedb;
    return store::readbykey(db.outingskey, db.outings, sizeof o, key.c_str(), &o, 1) == 1;
}

bool readworkout(const std::string& key, WORKOUT& w) {
    store::RACEDB& db = store::racedb;
    return store::readbykey(db.workoutskey, db.workouts, sizeof w, key.c_str(), &w, 1) == 1;
}

// Each named starter's outing of the race day, in slot order.
std::vector<OUTING> dayoutings(const std::vector<RACE>& races) {
    std::vector<OUTING> out;
    for (const RACE& r : races)
        for (const store::ANIMAL& a : r.animal) {
            if (a.name[0] == 0) break;
            OUTING o;
            if (readouting(outingkey(store::fieldtext(a.name), r.header.key + 4), o)) out.push_back(o);
        }
    return out;
}

// Every workout of the starters of the races, newest first per starter.
std::vector<WORKOUT> starterworkouts(const std::vector<RACE>& races) {
    store::RACEDB& db = store::racedb;
    std::vector<WORKOUT> out;
    for (const RACE& r : races)
        for (const store::ANIMAL& a : r.animal) {
            if (a.name[0] == 0) break;
            const std::string key = outingkey(store::fieldtext(a.name), r.header.key + 4);
            const std::string prefix = key.substr(0, key.size() - 8);
            WORKOUT w;
            store::walkbackkey(db.workoutskey, db.workouts, sizeof w, key.c_str(), &w, 1);
            while (store::walkbackkey(db.workoutskey, db.workouts, sizeof w, key.c_str(), &w, 0) > 0 &&
                   std::string_view(w.key).substr(0, prefix.size()) == prefix)
                out.push_back(w);
        }
    return out;
}

std::vector<std::string> tracklistcodes() {
    store::tracklist(0, {}, 0);
    std::vector<std::string> codes;
    for (const auto& e : store::dbtracks.entry)
        if (e[0]) codes.emplace_back(e, 3);
    return codes;
}

bool listed(const std::vector<std::string>& codes, const char* code) {
    for (const auto& c : codes)
        if (c == code) return true;
    return false;
}

// An outing as the import stores it: its trouble flag by the rules.
OUTING asimported(OUTING o, const char* track = nullptr) {
    if (track) settrack(o.track, track);
    o.trouble = uint8_t(importer::istrouble(o));
    return o;
}

// ---- The fixture -------------------------------------------------------------

// A home with a generated database (cards at ALB and BTP, 2022-01-01 to
// 2022-01-17), opened alone with the track list loaded, as the importer
// expects it. Each test ends with the key-file checker.
class CardFileTest : public importtest::GeneratedSetTest {
public:
    CardFileTest() : GeneratedSetTest(308) {}  // two tracks to 2022-01-17, BTP last

    std::string logical(const std::string& name) const { return "\\torvroot\\" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        testsupport::writeFile(home / name, bytes);
    }
    importer::CARDIMPORT import(const std::string& name) {
        const importer::CARDIMPORT n = importer::importcardfile(logical(name).c_str(), 0);
        store::tracklist(2, {}, 0);
        return n;
    }
    std::string importlog() const {
        return testsupport::exists(home / "daltcharterrors.txt")
                   ? testsupport::readFile(home / "daltcharterrors.txt")
                   : std::string();
    }
    // The one entry of a card archive, extracted with the archive password.
    std::string unpacked(const std::string& archive, const std::string& entry) const {
        std::vector<platform::ArchiveEntry> list;
        std::string error;
        EXPECT_TRUE(platform::listArchive(logical(archive), list, error)) << error;
        EXPECT_EQ(list.size(), 1u);
        if (list.size() != 1) return {};
        EXPECT_EQ(list[0].name, entry);
        EXPECT_EQ(list[0].method, platform::kArchiveDeflated);
        EXPECT_EQ(list[0].encryption, platform::kArchiveTraditional);
        std::vector<std::string> files;
        EXPECT_TRUE(platform::extractArchive(logical(archive), logical("unpacked"),
                                             platform::archivePassword(), files, error))
            << error;
        return testsupport::readFile(home / ("unpacked/" + entry));
    }
};

// ---- The edge cases, one row each --------------------------------------------

// A chart card named and keyed with "RD": its card key is "BTP 20220117"
// and its races and outings are stored under BTP.
void renamedtworletters(CardFileTest& t) {
    CARD card;
    card.races = cardraces("BTP 20220117");
    card.outings = dayoutings(card.races);
    ASSERT_GE(card.races.size(), 8u);
    const CARD original = card;
    for (RACE& r : card.races) settrack(r.header.key, "RD ");
    for (OUTING& o : card.outings) settrack(o.track, "RD ");
    t.fresh();
    t.write("RD20220117.CHT", card.bytes());

    const importer::CARDIMPORT n = t.import("RD20220117.CHT");
    EXPECT_EQ(n.races, int(card.races.size()));
    EXPECT_EQ(n.outings, int(card.outings.size()));
    for (const RACE& r : original.races) {
        RACE stored;
        ASSERT_TRUE(readrace(r.header.key, stored)) << r.header.key;
        EXPECT_EQ(bytesof(stored), bytesof(r)) << r.header.key;
    }
    for (const OUTING& o : original.outings) {
        OUTING stored;
        ASSERT_TRUE(readouting(o.key, stored)) << o.key;
        EXPECT_EQ(bytesof(stored), bytesof(asimported(o))) << o.key;
    }
    const auto codes = tracklistcodes();
    EXPECT_TRUE(listed(codes, "BTP"));
    EXPECT_FALSE(listed(codes, "RD "));
}

// An entries card named and keyed with "PLN": races, outings and workouts
// are stored under OTP, and the track list names OTP.
void renamedinrecords(CardFileTest& t) {
    CARD card;
    card.races = cardraces("ALB 20220112");
    card.outings = dayoutings(card.races);
    card.workouts = starterworkouts(card.races);
    ASSERT_FALSE(card.workouts.empty());
    const CARD original = card;
    for (RACE& r : card.races) settrack(r.header.key, "PLN");
    for (OUTING& o : card.outings) settrack(o.track, "PLN");
    for (WORKOUT& w : card.workouts) settrack(w.track, "PLN");
    t.fresh();
    t.write("PLN20220112.ENT", card.bytes());

    const importer::CARDIMPORT n = t.import("PLN20220112.ENT");
    EXPECT_EQ(n.races, int(card.races.size()));
    EXPECT_EQ(n.outings, int(card.outings.size()));
    EXPECT_EQ(n.workouts, int(card.workouts.size()));
    for (RACE r : original.races) {
        settrack(r.header.key, "OTP");
        RACE stored;
        ASSERT_TRUE(readrace(r.header.key, stored)) << r.header.key;
        EXPECT_EQ(bytesof(stored), bytesof(r));
    }
    for (const OUTING& o : original.outings) {
        OUTING stored;
        ASSERT_TRUE(readouting(o.key, stored));
        EXPECT_EQ(bytesof(stored), bytesof(asimported(o, "OTP"))) << o.key;
    }
    for (WORKOUT w : original.workouts) {
        settrack(w.track, "OTP");
        WORKOUT stored;
        ASSERT_TRUE(readworkout(w.key, stored));
        EXPECT_EQ(bytesof(stored), bytesof(w)) << w.key;
    }
    const auto codes = tracklistcodes();
    EXPECT_TRUE(listed(codes, "OTP"));
    EXPECT_FALSE(listed(codes, "PLN"));
}

// The name carries the old code, the races already the new one.
void renamedinnameonly(CardFileTest& t) {
    CARD card;
    card.races = cardraces("ALB 20220112");
    for (RACE& r : card.races) settrack(r.header.key, "PRX");
    t.fresh();
    t.write("PHA20220112.CHT", card.bytes());
    EXPECT_EQ(t.import("PHA20220112.CHT").races, int(card.races.size()));
    RACE stored;
    EXPECT_TRUE(readrace("PRX 20220112-01", stored));
}

// Free set: a race with a result makes no race-day outings; one without a
// result makes one for each named starter, built from the race and slot,
// with no class or race rating yet.
void racedayoutings(CardFileTest& t) {
    CARD card;
    card.races = cardraces("BTP 20220117");
    card.races.resize(2);
    RACE& open = card.races[1];
    std::memset(open.trailer.pays, 0, sizeof open.trailer.pays);
    open.animal[0].weight = 121.7f;
    t.fresh();
    t.write("BTP20220117.CHT", card.bytes());

    int named = 0;
    for (const store::ANIMAL& a : open.animal) named += a.name[0] != 0;
    const importer::CARDIMPORT n = t.import("BTP20220117.CHT");
    EXPECT_EQ(n.races, 2);
    EXPECT_EQ(n.outings, named);
    for (const store::ANIMAL& a : card.races[0].animal) {
        OUTING none;
        if (a.name[0] == 0) continue;
        EXPECT_FALSE(readouting(outingkey(store::fieldtext(a.name), "20220117"), none));
    }
    const store::ANIMAL& a = open.animal[0];
    OUTING o;
    ASSERT_TRUE(readouting(outingkey(store::fieldtext(a.name), "20220117"), o));
    OUTING want{};
    std::memcpy(want.date, "20220117", 8);
    want.racenumber = 2;
    want.packeddate = store::packdate(2022, 1, 17);
    std::memcpy(want.racetype, open.header.racetype, 2);
    const int16_t distance = open.header.distance;  // bytes 16-19 of the header, as they stand
    std::memcpy(want.agesex, &distance, 2);
    std::memcpy(want.jockey, a.jockey, sizeof want.jockey);
    std::memcpy(want.trainer, a.trainer, sizeof want.trainer);
    want.weight = 121;
    settrack(want.track, "BTP");
    want.distance = open.header.distance;
    want.surface = open.header.surface;
    want.post = a.post;
    want.classrating = store::kMissingF;  // not run yet: no ratings
    want.racerating = store::kMissingF;
    std::snprintf(want.key, sizeof want.key, "%s", outingkey(store::fieldtext(a.name), "20220117").c_str());
    EXPECT_EQ(bytesof(o), bytesof(want));
}

// Paid set: the file's race merged into the stored one of its key.
void paidmerge(CardFileTest& t) {
    platform::writeWholeFile(store::kPaidMarkerFile, store::kPaidMarkerText);
    const std::string key = "BTP 20220117-02";
    RACE stored;
    ASSERT_TRUE(readrace(key, stored));
    RACE file = stored;
    // In the database, slot 5 carries slot 0's name too: the later one wins.
    std::memcpy(stored.animal[5].name, stored.animal[0].name, sizeof stored.animal[0].name);
    stored.animal[5].daysoff = 55;
    store::RACEDB& db = store::racedb;
    ASSERT_EQ(store::rewritebykey(db.raceskey, db.races, sizeof stored, key.c_str(), &stored), 1);

    store::ANIMAL& f0 = file.animal[0];
    f0.weight = 130;
    store::setfield(f0.jockey, "FILE JOCKEY");
    store::setfield(f0.trainer, "FILE TRAINER");
    store::setfield(f0.program, "9A");
    f0.post = 9;
    f0.odds = 7.5f;
    f0.daysoff = 99;  // not taken
    store::setfield(file.animal[1].name, "NEW STARTER");
    file.animal[1].rated = 1;
    file.header.surface = stored.header.surface == 'T' ? 'D' : 'T';
    file.header.distance = int16_t(stored.header.distance + 110);
    file.header.prerating = 55;
    file.header.postrating = 66;
    file.header.purse = 1;  // not taken
    std::memcpy(file.trailer.x24, "ABCDEFGH", 8);
    file.trailer.finaltime = 99;
    CARD card;
    card.races = {file};
    OUTING extra = dayoutings({stored})[2];
    store::setfield(extra.key, outingkey("NEW STARTER", "20220117"));
    card.outings = {extra};
    t.write("BTP20220117.CHT", card.bytes());

    RACE want = file;
    want.header = stored.header;
    want.header.surface = file.header.surface;
    want.header.distance = file.header.distance;
    want.header.prerating = 55;
    want.header.postrating = 66;
    for (int k = 0; k < store::kSlots; k++) {
        want.animal[k].rated = 0;
        if (k == 0 || k == 1 || k == 5 || file.animal[k].name[0] == 0) continue;
        want.animal[k] = stored.animal[k];  // same name, same slot: the stored slot ...
        const store::ANIMAL& f = file.animal[k];
        store::ANIMAL& m = want.animal[k];  // ... with the six fields of the file
        m.weight = f.weight, m.post = f.post, m.odds = f.odds;
        std::memcpy(m.jockey, f.jockey, 25), std::memcpy(m.trainer, f.trainer, 25);
        std::memcpy(m.program, f.program, 3);
    }
    want.animal[0] = stored.animal[5];
    want.animal[0].weight = 130;
    std::memcpy(want.animal[0].jockey, f0.jockey, 25);
    std::memcpy(want.animal[0].trainer, f0.trainer, 25);
    std::memcpy(want.animal[0].program, f0.program, 3);
    want.animal[0].post = 9;
    want.animal[0].odds = 7.5f;

    const importer::CARDIMPORT n = t.import("BTP20220117.CHT");
    EXPECT_EQ(n.races, 1);
    EXPECT_EQ(n.outings, 0);
    RACE merged;
    ASSERT_TRUE(readrace(key, merged));
    EXPECT_EQ(bytesof(merged.header), bytesof(want.header));
    for (int k = 0; k < store::kSlots; k++)
        EXPECT_EQ(bytesof(merged.animal[k]), bytesof(want.animal[k])) << "slot " << k;
    EXPECT_EQ(bytesof(merged.trailer), bytesof(file.trailer));
    OUTING none;
    EXPECT_FALSE(readouting(extra.key, none));
}

// Paid set: a race not stored yet is stored as the file gives it, and the
// race a prefix search would have landed on stays as it was.
void paidmissingrace(CardFileTest& t) {
    platform::writeWholeFile(store::kPaidMarkerFile, store::kPaidMarkerText);
    RACE first, file;
    ASSERT_TRUE(readrace("BTP 20220116-01", first));
    ASSERT_TRUE(readrace("BTP 20220116-03", file));
    std::memcpy(file.header.key, "BTP 20220116-99", 15);
    CARD card;
    card.races = {file};
    t.write("BTP20220116.CHT", card.bytes());

    EXPECT_EQ(t.import("BTP20220116.CHT").races, 1);
    for (store::ANIMAL& a : file.animal) a.rated = 0;
    RACE stored;
    ASSERT_TRUE(readrace("BTP 20220116-99", stored));
    EXPECT_EQ(bytesof(stored), bytesof(file));
    ASSERT_TRUE(readrace("BTP 20220116-01", stored));
    EXPECT_EQ(bytesof(stored), bytesof(first));
}

// An entries card: a starter with 3 earlier outings and 2 of a namesake
// between them gets exactly those 3; another with 12 gets the newest 10;
// workouts the same way, before the card date only.
void entriesnamesakes(CardFileTest& t) {
    store::RACEDB& db = store::racedb;
    OUTING model = dayoutings(cardraces("ALB 20220105"))[0];
    WORKOUT wmodel = starterworkouts(cardraces("ALB 20220105"))[0];
    auto addouting = [&](const char* name, const char* date, const char* ident) {
        OUTING o = model;
        std::memcpy(o.date, date, 8);
        int32_t packed = 0;
        store::packdatetext(date, packed);
        o.packeddate = packed;
        store::setfield(o.ident, ident);
        store::setfield(o.key, outingkey(name, date));
        EXPECT_GE(store::storebykey(db.outingskey, db.outings, sizeof o, o.key, &o, 1), 0);
        return o;
    };
    auto addworkout = [&](const char* name, const char* date, const char* ident) {
        WORKOUT w = wmodel;
        std::memcpy(w.date, date, 8);
        int32_t packed = 0;
        store::packdatetext(date, packed);
        w.packeddate = packed;
        store::setfield(w.ident, ident);
        store::setfield(w.key, outingkey(name, date));
        EXPECT_GE(store::storebykey(db.workoutskey, db.workouts, sizeof w, w.key, &w, 1), 0);
        return w;
    };
    const char* kShared = "CARD NAMESAKE";
    const char* kOther = "CARD REGULAR";
    std::vector<OUTING> outings;  // what the card must carry, newest first
    std::vector<WORKOUT> workouts;
    addouting(kShared, "20220201", "AAAAA");  // after the card date
    outings.push_back(addouting(kShared, "20211220", "AAAAA"));
    addouting(kShared, "20211215", "BBBBB");
    outings.push_back(addouting(kShared, "20211210", "AAAAA"));
    addouting(kShared, "20211205", "BBBBB");
    outings.push_back(addouting(kShared, "20211201", "AAAAA"));
    for (int d = 12; d >= 1; d--) {
        char date[9];
        std::snprintf(date, sizeof date, "202112%02d", d + 12);
        OUTING o = addouting(kOther, date, "CCCCC");
        if (d > 2) outings.push_back(o);
    }
    addworkout(kShared, "20220121", "AAAAA");
    addworkout(kShared, "20220120", "AAAAA");  // on the card date
    for (int d = 14; d >= 1; d--) {
        char date[9];
        std::snprintf(date, sizeof date, "202111%02d", d);
        WORKOUT w = addworkout(kShared, date, d == 9 ? "BBBBB" : "AAAAA");
        if (d != 9 && workouts.size() < 10) workouts.push_back(w);
    }

    RACE race = cardraces("ALB 20220105")[0];
    std::memcpy(race.header.key, "ALB 20220120-01", 15);
    std::memset(race.animal, 0, sizeof race.animal);
    store::setfield(race.animal[0].name, kShared);
    store::setfield(race.animal[0].ident, "AAAAA");
    store::setfield(race.animal[1].name, kOther);
    store::setfield(race.animal[1].ident, "CCCCC");
    store::setfield(race.animal[3].name, "NOT REACHED");  // after the first empty slot
    addouting("NOT REACHED", "20211201", "");
    CARD card;
    card.races = {race};
    t.write("ALB20220120.ENT", card.bytes());

    ASSERT_TRUE(importer::packcardfile(t.logical("ALB20220120.ENT").c_str(), "20220120", "ALB",
                                       importer::kPackMode, importer::kEntriesCard))
        << t.importlog();
    EXPECT_FALSE(testsupport::exists(t.home / "ALB20220120.ENT"));
    card.outings = outings;
    card.workouts = workouts;
    EXPECT_EQ(t.unpacked("ALB20220120E.ZIP", "ALB20220120.ENT"), card.bytes());
}

// A chart card: each starter's outing of the day, at most one; none for a
// starter without one that day, even when it has a later one; imported
// again into empty databases it gives the same records.
void chartcard(CardFileTest& t) {
    CARD card;
    card.races = cardraces("BTP 20220117");
    OUTING later = dayoutings({card.races[0]})[0];
    std::memcpy(later.date, "20220120", 8);
    store::setfield(later.key, outingkey("LATER RUNNER", "20220120"));
    store::RACEDB& db = store::racedb;
    ASSERT_GE(store::storebykey(db.outingskey, db.outings, sizeof later, later.key, &later, 1), 0);
    int empty = 0;
    while (card.races[0].animal[empty].name[0]) empty++;
    ASSERT_LE(empty, store::kSlots - 2);
    store::setfield(card.races[0].animal[empty].name, "LATER RUNNER");
    store::setfield(card.races[0].animal[empty + 1].name, "NO OUTING TODAY");
    t.write("BTP20220117.CHT", card.bytes());
    card.outings = dayoutings(card.races);
    // An outing of the day for every starter (a scratched horse, without a
    // program number, ran none), none for the two names added.
    size_t named = 0;
    for (const RACE& r : card.races)
        for (const store::ANIMAL& a : r.animal) named += a.name[0] != 0 && a.program[0] != 0;
    ASSERT_EQ(card.outings.size(), named);

    ASSERT_TRUE(importer::packcardfile(t.logical("BTP20220117.CHT").c_str(), "20220117", "BTP",
                                       importer::kPackMode, importer::kChartCard));
    EXPECT_FALSE(testsupport::exists(t.home / "BTP20220117.CHT"));
    const std::string bytes = t.unpacked("BTP20220117C.ZIP", "BTP20220117.CHT");
    EXPECT_EQ(bytes, card.bytes());

    t.fresh();
    t.write("BTP20220117.CHT", bytes);
    const importer::CARDIMPORT n = t.import("BTP20220117.CHT");
    EXPECT_EQ(n.races, int(card.races.size()));
    EXPECT_EQ(n.outings, int(card.outings.size()));
    for (const OUTING& o : card.outings) {
        OUTING stored;
        ASSERT_TRUE(readouting(o.key, stored));
        EXPECT_EQ(bytesof(stored), bytesof(asimported(o)));
    }
}

// The compact form, with races under an old code: read, expanded (slot
// bytes 135-224 zero), renamed before the card key is compared, and the
// outings found after the compact records.
void compactcard(CardFileTest& t) {
    CARD card;
    card.compact = true;
    card.races = cardraces("ALB 20220112");
    card.outings = dayoutings(card.races);
    ASSERT_GE(card.races.size(), 3u);
    const CARD original = card;
    for (RACE& r : card.races) settrack(r.header.key, "CRC");
    t.fresh();
    t.write("CRC20220112.ENT", card.bytes());

    const importer::CARDIMPORT n = t.import("CRC20220112.ENT");
    EXPECT_EQ(n.races, int(card.races.size()));
    EXPECT_EQ(n.outings, int(card.outings.size()));
    for (RACE r : original.races) {
        store::COMPACTRACE c;
        store::compactrace(0, &r, &c);
        store::compactrace(1, &r, &c);
        settrack(r.header.key, "GPW");
        RACE stored;
        ASSERT_TRUE(readrace(r.header.key, stored)) << r.header.key;
        EXPECT_EQ(bytesof(stored), bytesof(r));
    }
    OUTING stored;
    EXPECT_TRUE(readouting(card.outings.back().key, stored));
}

// A compact card of one race is exactly one compact record long.
void compactone(CardFileTest& t) {
    CARD card;
    card.compact = true;
    card.races = {cardraces("ALB 20220112")[0]};
    t.fresh();
    t.write("ALB20220112.CHT", card.bytes());
    EXPECT_EQ(t.import("ALB20220112.CHT").races, 1);
}

// A race whose key text does not end inside its field ends the races; a
// name that gives no track and date is skipped with a log line.
void uncheckedrecords(CardFileTest& t) {
    CARD card;
    card.races = cardraces("ALB 20220112");
    std::memset(card.races[1].header.key + 15, 'X', 1);
    t.fresh();
    t.write("ALB20220112.CHT", card.bytes());
    EXPECT_EQ(t.import("ALB20220112.CHT").races, 1);

    t.write("A1B20220112.CHT", card.bytes());
    t.write("ALB2022011.CHT", card.bytes());
    EXPECT_EQ(t.import("A1B20220112.CHT").races, 0);
    EXPECT_EQ(t.import("ALB2022011.CHT").races, 0);
    EXPECT_NE(t.importlog().find("A1B20220112.CHT skipped"), std::string::npos) << t.importlog();
    EXPECT_NE(t.importlog().find("ALB2022011.CHT skipped"), std::string::npos);
}

// A race whose number is 00 or no number is refused alone: neither it nor
// its race-day outings are stored, the races after it are.
void badracenumbers(CardFileTest& t) {
    CARD card;
    card.races = cardraces("BTP 20220117");
    ASSERT_GE(card.races.size(), 3u);
    card.races.resize(3);
    for (RACE& r : card.races) std::memset(r.trailer.pays, 0, sizeof r.trailer.pays);
    std::memcpy(card.races[0].header.key + 13, "00", 2);
    std::memcpy(card.races[1].header.key + 13, "AB", 2);
    t.fresh();
    t.write("BTP20220117.CHT", card.bytes());
    EXPECT_EQ(t.import("BTP20220117.CHT").races, 1);
    RACE stored;
    EXPECT_FALSE(readrace("BTP 20220117-00", stored));
    EXPECT_FALSE(readrace("BTP 20220117-AB", stored));
    EXPECT_TRUE(readrace("BTP 20220117-03", stored));
    for (int i : {0, 1})
        for (const store::ANIMAL& a : card.races[size_t(i)].animal) {
            OUTING none;
            if (a.name[0] == 0) break;
            EXPECT_FALSE(readouting(outingkey(store::fieldtext(a.name), "20220117"), none))
                << store::fieldtext(a.name);
        }
    EXPECT_NE(t.importlog().find("Unable to Convert Race BTP 20220117-00"), std::string::npos)
        << t.importlog();
}

// The entries card's outings and workouts go onto the chart card; its races
// are dropped and the entries card deleted.
void splitcards(CardFileTest& t) {
    CARD entries, chart;
    entries.races = cardraces("ALB 20220112");
    entries.outings = dayoutings(entries.races);
    entries.workouts = starterworkouts(entries.races);
    chart.races = entries.races;
    chart.outings = {entries.outings[0]};
    t.write("ALB20220112.ENT", entries.bytes());
    t.write("ALB20220112.CHT", chart.bytes());

    EXPECT_TRUE(importer::splitcardfile(t.logical("ALB20220112.ENT").c_str(),
                                        t.logical("ALB20220112.CHT").c_str()));
    EXPECT_FALSE(testsupport::exists(t.home / "ALB20220112.ENT"));
    CARD joined = chart;
    joined.outings.insert(joined.outings.end(), entries.outings.begin(), entries.outings.end());
    joined.workouts = entries.workouts;
    EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112.CHT"), joined.bytes());
}

// An empty source (or one too short for a race) leaves both files as they are.
void splitempty(CardFileTest& t) {
    CARD chart;
    chart.races = cardraces("ALB 20220112");
    t.write("ALB20220112.CHT", chart.bytes());
    for (const std::string& source : {std::string(), std::string(100, 'A')}) {
        t.write("ALB20220112.ENT", source);
        EXPECT_FALSE(importer::splitcardfile(t.logical("ALB20220112.ENT").c_str(),
                                             t.logical("ALB20220112.CHT").c_str()));
        EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112.ENT"), source);
        EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112.CHT"), chart.bytes());
    }
    EXPECT_FALSE(importer::splitcardfile(t.logical("ALB20220112.CHT").c_str(),
                                         t.logical("ALB20220112.CHT").c_str()));
    EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112.CHT"), chart.bytes());
}

// An archive that cannot be written keeps the card file, with the records
// appended, and says why in the import log.
void packfails(CardFileTest& t) {
    CARD card;
    card.races = cardraces("ALB 20220112");
    const std::string garbage = "not an archive";
    for (bool folder : {true, false}) {
        platform::deleteFile(t.logical("ALB20220112C.ZIP"));
        platform::removeFolder(t.logical("ALB20220112C.ZIP"));
        if (folder)
            platform::makeFolder(t.logical("ALB20220112C.ZIP"));
        else
            t.write("ALB20220112C.ZIP", garbage);
        t.write("ALB20220112.CHT", card.bytes());
        EXPECT_FALSE(importer::packcardfile(t.logical("ALB20220112.CHT").c_str(), "20220112", "ALB",
                                            importer::kPackMode, importer::kChartCard));
        CARD packed = card;
        packed.outings = dayoutings(card.races);
        EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112.CHT"), packed.bytes());
        if (!folder) {
            EXPECT_EQ(testsupport::readFile(t.home / "ALB20220112C.ZIP"), garbage);
        }
    }
    EXPECT_NE(t.importlog().find("not packed into"), std::string::npos) << t.importlog();
}

struct CASE {
    const char* name;
    void (*run)(CardFileTest&);
};

const CASE kCases[] = {
    {"RenamedTwoLetters", renamedtworletters},
    {"RenamedInRecords", renamedinrecords},
    {"RenamedInNameOnly", renamedinnameonly},
    {"FreeSetRaceDayOutings", racedayoutings},
    {"PaidSetMerge", paidmerge},
    {"PaidSetRaceNotStored", paidmissingrace},
    {"EntriesCardNamesakes", entriesnamesakes},
    {"ChartCard", chartcard},
    {"CompactForm", compactcard},
    {"CompactOneRace", compactone},
    {"UncheckedRecords", uncheckedrecords},
    {"BadRaceNumbers", badracenumbers},
    {"Split", splitcards},
    {"SplitEmptySource", splitempty},
    {"ArchiveWriteFails", packfails},
};

void PrintTo(const CASE& c, std::ostream* os) { *os << c.name; }

class CardFiles : public CardFileTest, public ::testing::WithParamInterface<CASE> {};

TEST_P(CardFiles, EdgeCase) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Cases, CardFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CASE>& info) {
                             return std::string(info.param.name);
                         });

// ---- Small rules ---------------------------------------------------------------

TEST(CardFileRules, CompactFormBySize) {
    testsupport::TempHome home;
    struct {
        std::string bytes;
        int compact;
    } cases[] = {
        {std::string(), 0},
        {std::string(importer::kCardCompactBytes, 'x'), 1},
        {std::string(2 * importer::kCardCompactBytes, 'x'), 1},
        {std::string(importer::kCardRaceBytes, 'x'), 0},
        {std::string(importer::kCardCompactBytes + importer::kCardOutingBytes, 'x'), 0},
        {std::string(6932, 'x') + "ALB 2022", 1},
        {std::string(6932, 'x') + "ALB 2000", 0},
        {std::string(6932, 'x') + "ALB 20x2", 0},
        {std::string(6932, 'x') + "ALB 202", 0},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(home / "card", c.bytes);
        const int fd = platform::openFile("card", platform::kOpenRead);
        EXPECT_EQ(importer::iscompactfile(fd), c.compact) << c.bytes.size();
        platform::closeFile(fd);
    }
}

TEST(CardFileRules, TrackRenamesAndStarterIdentity) {
    struct {
        const char* code;
        const char* renamed;
    } renames[] = {{"PHA", "PRX"}, {"DUZ", "BHP"}, {"FPX", "BSR"}, {"RD ", "BTP"},
                   {"RDX", "BTP"}, {"PLN", "OTP"}, {"CRC", "GPW"}, {"AQU", "AQU"}, {"PH ", "PH "}};
    for (const auto& r : renames) {
        char code[4];
        std::memcpy(code, r.code, 4);
        EXPECT_EQ(importer::renamecardtrack(code), std::strcmp(r.code, r.renamed) != 0);
        EXPECT_STREQ(code, r.renamed);
    }
    struct {
        const char* starterident;
        const char* key;
        const char* ident;
        bool owns;
    } owns[] = {
        {"AAAAA", "BOLD RULER-0007e601", "AAAAA", true},
        {"AAAAA", "BOLD RULER-0007e601", "BBBBB", false},
        {"", "BOLD RULER-0007e601", "BBBBB", true},
        {"AAAAA", "BOLD RULER-0007e601", "", true},
        {"AAAAA", "BOLD RULER-0007e601", " ", true},
        {"AAAAA", "BOLD RULERS-0007e601", "AAAAA", false},
        {"AAAAA", "A BOLD RULER-0007e601", "AAAAA", false},
    };
    for (const auto& o : owns)
        EXPECT_EQ(importer::starterowns("BOLD RULER-", o.starterident, o.key, o.ident), o.owns)
            << o.key << " " << o.ident;
}

} // namespace
