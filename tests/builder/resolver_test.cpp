// The field resolver on a hand-made race image and small catalogues written
// into a temporary home.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "store/records.h"
#include "store/reftables.h"
#include "tests/support/testsupport.h"

namespace {

using builder::MISSING;

// One catalogue entry to write: the field name looked up, a type code, a byte size and a byte
// offset. The cases below show the resolver taking type 1 with size 1, 2 with 2, and 3 or 4 with
// 4, and refusing type 5 and type 2 with size 4.
struct ENTRYSPEC {
    const char* name;
    int16_t type, size, offset;
};

// Serialises the specs as zero-filled DICTENTRY records placed back to back, the form a catalogue
// file is read in. Copying at most size - 1 bytes into the zeroed struct keeps a terminating NUL
// even when a name fills the field.
std::string catalogue(const std::vector<ENTRYSPEC>& specs) {
    std::string out;
    for (const ENTRYSPEC& s : specs) {
        builder::DICTENTRY e{};
        std::strncpy(e.name, s.name, sizeof e.name - 1);
        std::strncpy(e.description, "test entry", sizeof e.description - 1);
        e.type = s.type;
        e.size = s.size;
        e.offset = s.offset;
        out.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return out;
}

// Base offsets the entries add to: animal fields from 129 and outing-slot fields from 129 + 225 =
// 354. The resolver steps these by horse and outing, as the OUTING_DISTANCE case for horse 2,
// outing 5 shows.
constexpr int16_t kAnimal = 129, kSlot = 129 + 225;

// The method catalogue. Names are matched in file order, so only the first of the two
// OUTING_DISTANCE entries is used. BAD_TYPE and BAD_SIZE are refused by type and size, and
// NEAR_END and NEGATIVE test the bounds of the image.
const std::vector<ENTRYSPEC> kFields = {
    {"RACE_DISTANCE", 2, 2, 18},
    {"ANIMAL_POST", 1, 1, kAnimal + 31},
    {"ANIMAL_ODDS", 4, 4, kAnimal + 96},
    {"OUTING_DISTANCE", 2, 2, kSlot + 112},
    {"OUTING_FINALPCT", 1, 1, kSlot + 209},
    {"OUTING_PACKEDDATE", 3, 4, kSlot + 9},
    {"OUTING_RACERATING", 4, 4, kSlot + 213},
    {"OUTING_DISTANCE", 2, 2, kSlot + 70},  // a later twin: never found
    {"BAD_TYPE", 5, 4, kSlot + 213},
    {"BAD_SIZE", 2, 4, kSlot + 213},
    {"NEAR_END", 4, 4, 1030},               // leaves the image from horse 24, outing 200
    {"NEGATIVE", 4, 4, -4},
};

void writehome(const testsupport::TempHome& home, const std::string& name, const std::string& data) {
    testsupport::writeFile(home / name, data);
}

// Each test starts with cleared method state, race state and calc data, both catalogue files
// present, and a race image holding the values the cases read.
class Resolver : public ::testing::Test {
protected:
    void SetUp() override {
        builder::methodstate = builder::METHODSTATE{};
        engine::resetracestate();
        engine::clearcalcdata();
        // Only this file's presence is relied on: the missing-catalogue test shows that without it
        // every field resolves to type 0 and MISSING.
        writehome(home, "dbcomponent", std::string(162, '\0'));
        writehome(home, "dbmethod", catalogue(kFields));
        store::RACEIMAGE& im = engine::racestate.image;
        // Fifteen bytes copy the 14-character key and its NUL. The key's first characters name the
        // track: the table test finds the CD rows through it, and a key starting ZZZ finds none.
        std::memcpy(im.header.key, "CD 20240101-01", 15);
        im.header.distance = 1760;
        im.header.surface = 'D';
        im.horse[0].animal.post = 3;
        im.horse[0].animal.odds = 4.5f;
        // Horse 3's post is 128, which a one-byte field reads as MISSING rather than as a number.
        im.horse[2].animal.post = 128;
        // Slot 0 of horse 0 is read as outing 1 of horse 1: the resolver's horse and outing
        // numbers are one-based.
        im.horse[0].slot[0].distance = 1320;
        im.horse[0].slot[0].finalpct = 77;
        im.horse[0].slot[0].packeddate = store::packdate(2024, 1, 2);
        // Ratings above 1e9 read as MISSING, while 1e9 itself in slot 1 is kept, so the bound is
        // strictly greater than.
        im.horse[0].slot[0].racerating = 2e9f;
        im.horse[0].slot[1].racerating = 1e9f;
        im.horse[0].slot[1].finalpct = 128;
        // Horse 2, outing 5 uses both strides at once.
        im.horse[1].slot[4].distance = 1870;
        // The last horse and outing, 24 and 200. A negative two-byte value comes back signed as
        // -5.
        im.horse[23].slot[199].distance = -5;
    }
    // The method state, race state and calc data are globals, so they are cleared here as well as
    // in SetUp.
    void TearDown() override {
        builder::methodstate = builder::METHODSTATE{};
        engine::resetracestate();
        engine::clearcalcdata();
    }
    testsupport::TempHome home;
};

TEST_F(Resolver, ReadsFieldsOfTheImage) {
    struct CASE {
        const char* field;
        int horse, outing;
        int type;
        float value;
    } cases[] = {
        {"RACE_DISTANCE", 1, 1, 2, 1760},
        {"ANIMAL_POST", 1, 1, 1, 3},
        {"animal_post", 1, 1, 1, 3},               // case does not matter
        {"ANIMAL_POST", 3, 1, 1, MISSING},         // a byte of 128
        {"ANIMAL_ODDS", 1, 1, 4, 4.5f},
        {"OUTING_DISTANCE", 1, 1, 2, 1320},
        {"OUTING_DISTANCE", 2, 5, 2, 1870},        // horse and outing strides
        {"OUTING_DISTANCE", 24, 200, 2, -5},
        {"A:OUTING_DISTANCE 5)", 1, 1, 2, 1320},   // the prefix and the count
        {"OUTING_DISTANCE) IF GT 3", 1, 1, 2, 1320},
        {"OUTING_FINALPCT", 1, 1, 1, 77},
        {"OUTING_FINALPCT", 1, 2, 1, MISSING},
        {"OUTING_PACKEDDATE", 1, 1, 3, float(store::packdate(2024, 1, 2))},
        {"OUTING_RACERATING", 1, 1, 4, MISSING},   // above 1e9
        {"OUTING_RACERATING", 1, 2, 4, 1e9f},      // 1e9 itself stays
        {"OUTING_NOSUCH", 1, 1, -1, MISSING},
        {"BAD_TYPE", 1, 1, -1, MISSING},
        {"BAD_SIZE", 1, 1, -1, MISSING},
        {"NEAR_END", 1, 1, 4, 0},
        {"NEAR_END", 24, 200, -1, MISSING},
        {"NEGATIVE", 2, 1, -1, MISSING},
        {"OUTING_DISTANCE", 0, 1, -1, MISSING},
        {"OUTING_DISTANCE", 25, 1, -1, MISSING},
        {"OUTING_DISTANCE", 1, 0, -1, MISSING},
        {"OUTING_DISTANCE", 1, 201, -1, MISSING},
        {"", 1, 1, 0, 12345},                      // no field text: out untouched
    };
    // out starts at 12345 so that a call leaving it untouched, as the empty field does, can be
    // told apart from one that writes MISSING.
    for (const CASE& c : cases) {
        float out = 12345;
        // The return value is the entry's type code. It is -1 when the name, the entry or the
        // position is refused, and 0 when there is no field text.
        EXPECT_EQ(builder::resolvevariable(c.field, c.horse, c.outing, out), c.type) << c.field;
        EXPECT_EQ(out, c.value) << c.field << " horse " << c.horse << " outing " << c.outing;
    }
}

// The count is the number after the field name, read up to a closing parenthesis or the end of the
// text, and it is kept in methodstate.countargument.
TEST_F(Resolver, CountArgumentFollowsTheName) {
    float out;
    // Preset to 7 so the first call shows the count being overwritten.
    builder::methodstate.countargument = 7;
    builder::resolvevariable("A:OUTING_DISTANCE 5)", 1, 1, out);
    EXPECT_EQ(builder::methodstate.countargument, 5);
    builder::resolvevariable("OUTING_DISTANCE)", 1, 1, out);   // no count: left as it was
    EXPECT_EQ(builder::methodstate.countargument, 5);
    builder::resolvevariable("OUTING_DISTANCE 12", 1, 1, out);
    EXPECT_EQ(builder::methodstate.countargument, 12);
    builder::resolvevariable("OUTING_DISTANCE 0) IF GT 2", 1, 1, out);
    EXPECT_EQ(builder::methodstate.countargument, 0);
    builder::resolvevariable("OUTING_DISTANCE 99999999)", 1, 1, out);
    // A count too large for 16 bits is held at 32767 rather than wrapped.
    EXPECT_EQ(builder::methodstate.countargument, 32767);
}

// Both catalogue files are needed. With either gone, a field resolves to type 0 and MISSING, and
// the load is tried again on the next call, so putting the file back is enough.
TEST_F(Resolver, MissingCatalogueGivesZeroAndMissingUntilItAppears) {
    for (const char* name : {"dbmethod", "dbcomponent"}) {
        // Cleared so that a catalogue loaded in the previous pass does not carry over.
        builder::methodstate = builder::METHODSTATE{};
        const std::string keep = testsupport::readFile(home / name);
        std::remove((home / name).c_str());
        float out = 42;
        // Even with no catalogue, empty text returns 0 at once.
        EXPECT_EQ(builder::resolvevariable("", 0, 0, out), 0);
        EXPECT_EQ(builder::resolvevariable("OUTING_DISTANCE", 1, 1, out), 0) << name;
        EXPECT_EQ(out, MISSING) << name;
        testsupport::writeFile(home / name, keep);
        EXPECT_EQ(builder::resolvevariable("OUTING_DISTANCE", 1, 1, out), 2) << name;
        EXPECT_EQ(out, 1320);
    }
}

// A file whose length is not a whole number of entries keeps only the whole ones. Here that is one
// entry, so ANIMAL_POST is unknown.
TEST_F(Resolver, CatalogueIsTakenUpToItsLastWholeEntry) {
    std::string file = catalogue({{"RACE_DISTANCE", 2, 2, 18}, {"ANIMAL_POST", 1, 1, kAnimal + 31}});
    file.resize(file.size() - 1);  // the second entry cut short
    writehome(home, "dbmethod", file);
    float out;
    EXPECT_EQ(builder::resolvevariable("RACE_DISTANCE", 1, 1, out), 2);
    EXPECT_EQ(builder::methodstate.METHODDATATABLE.entries, 1);
    EXPECT_EQ(builder::resolvevariable("ANIMAL_POST", 1, 1, out), -1);
    EXPECT_EQ(out, MISSING);
}

// TABLE0 (efficiency) and TABLE1 (the per-track pars) for the race's track
// and signed distance.
TEST_F(Resolver, TableFieldsReadTheRaceRow) {
    const int cd = store::trackindex("CD");
    ASSERT_GE(cd, 0);
    // Row 0 holds the distance 1760 and row 1 the same distance negated. A turf race is looked up
    // by the negated distance.
    engine::EFFROW& e0 = engine::calcdata.eff.row[cd][0];
    engine::EFFROW& e1 = engine::calcdata.eff.row[cd][1];
    e0.distance = 1760;
    e0.group[0].mean[0] = 81.5f;
    e1.distance = -1760;
    e1.group[0].mean[0] = 63.0f;
    engine::PARROW& p0 = engine::calcdata.pars.row[cd][0];
    p0.distance = 1760;
    p0.group[2].count[1] = 9;
    // Table entry offsets count bytes from the start of a row, not of the race image; the comments
    // name the member each offset reaches.
    const int16_t mean0 = 2;                                // EFFROW group[0].mean[0]
    const int16_t count1 = 2 + 2 * 330 + 220 + 2;           // PARROW group[2].count[1]
    // dbtable1 catalogues the efficiency rows and dbtable2 the par rows. dbtable3 has no calc-data
    // table behind it, so its field resolves with type 4 but only MISSING.
    writehome(home, "dbtable1", catalogue({{"EFF_GROUP1_MEAN1", 4, 4, mean0},
                                           {"EFF_GROUP1_MEAN2", 4, 4, mean0 + 4},
                                           {"EFF_OUTSIDE", 4, 4, 1584}}));
    writehome(home, "dbtable2", catalogue({{"PAR_GROUP3_COUNT2", 2, 2, count1},
                                           {"PAR_GROUP3_COUNT3", 2, 2, count1 + 2}}));
    writehome(home, "dbtable3", catalogue({{"T3_VALUE", 4, 4, 2}}));
    float out = 0;
    // Table number -1 loads the table catalogues and returns 0 without reading a row. The later
    // tests make the same call before resolving table fields.
    EXPECT_EQ(builder::tablevariable(-1, 0, out), 0);

    struct CASE {
        const char* field;
        char surface;
        const char* key;
        int type;
        float value;
    } cases[] = {
        {"EFF_GROUP1_MEAN1", 'D', "CD 20240101-01", 4, 81.5f},
        {"eff_group1_mean1", 'T', "CD 20240101-01", 4, 63.0f},   // turf: the row -1760
        {"EFF_GROUP1_MEAN1", 'd', "CD 20240101-01", 4, 81.5f},
        {"EFF_GROUP1_MEAN1", 'S', "CD 20240101-01", 4, 81.5f},
        {"EFF_GROUP1_MEAN2", 'D', "CD 20240101-01", 4, MISSING},  // stored 0
        {"EFF_OUTSIDE", 'D', "CD 20240101-01", -1, MISSING},       // leaves the row
        {"PAR_GROUP3_COUNT2", 'D', "CD 20240101-01", 2, 9},
        {"PAR_GROUP3_COUNT3", 'D', "CD 20240101-01", 2, MISSING},  // stored 0
        {"PAR_GROUP3_COUNT2", 'T', "CD 20240101-01", 0, MISSING},  // no row -1760
        {"EFF_GROUP1_MEAN1", 'D', "ZZZ20240101-01", 0, MISSING},  // unknown track
        {"T3_VALUE", 'D', "CD 20240101-01", 4, MISSING},          // no table behind it
    };
    // Of the surfaces tried, only T negates the distance; d and S read the same row as D. A stored
    // zero reads as MISSING in a table field, unlike the image field NEAR_END, which returns 0.
    for (const CASE& c : cases) {
        engine::racestate.image.header.surface = c.surface;
        std::memcpy(engine::racestate.image.header.key, c.key, 15);
        out = 12345;
        EXPECT_EQ(builder::resolvevariable(c.field, 1, 1, out), c.type) << c.field << " " << c.surface;
        EXPECT_EQ(out, c.value) << c.field << " " << c.surface;
    }
    // Resolving a table field records the race's track in calcdata.curtrack.
    EXPECT_EQ(engine::calcdata.curtrack, cd);

    // Directly: no distance row leaves out as it was.
    engine::racestate.image.header.distance = 1000;
    // At distance 1000 no row matches, so the lookup returns 0 and leaves out at 5.
    out = 5;
    EXPECT_EQ(builder::tablevariable(builder::kTable0, 0, out), 0);
    EXPECT_EQ(out, 5);
    // An argument of 99 is refused with -1 and MISSING even though no row matches, so it is
    // checked before the row lookup.
    EXPECT_EQ(builder::tablevariable(builder::kTable0, 99, out), -1);
    EXPECT_EQ(out, MISSING);
}

// Rows the start-up load put off are read when a table field asks for them.
TEST_F(Resolver, TableFieldsReadDeferredRows) {
    // The rows are saved, cleared and then loaded deferred, so they reach memory only when a table
    // field first asks for them.
    const int cd = store::trackindex("CD");
    engine::calcdata.eff.row[cd][0].distance = 1760;
    engine::calcdata.eff.row[cd][0].group[0].mean[0] = 81.5f;
    engine::calcdata.pars.row[cd][0].distance = 1760;
    engine::calcdata.pars.row[cd][0].group[0].mean[0] = 12.25f;
    ASSERT_EQ(engine::savecalcdata(engine::kCalcEfficiency | engine::kCalcPars), 1);
    engine::clearcalcdata();
    // The deferred load returns 1 but leaves the rows to be read later.
    ASSERT_EQ(engine::deferloadcalcdata(engine::kCalcEfficiency | engine::kCalcPars), 1);
    writehome(home, "dbtable1", catalogue({{"EFF_GROUP1_MEAN1", 4, 4, 2}}));
    writehome(home, "dbtable2", catalogue({{"PAR_GROUP1_MEAN1", 4, 4, 2}}));
    float out = 0;
    // Loads the two table catalogues.
    builder::tablevariable(-1, 0, out);
    EXPECT_EQ(builder::resolvevariable("EFF_GROUP1_MEAN1", 1, 1, out), 4);
    EXPECT_EQ(out, 81.5f);
    EXPECT_EQ(builder::resolvevariable("PAR_GROUP1_MEAN1", 1, 1, out), 4);
    EXPECT_EQ(out, 12.25f);
}

// Only dbtable2 exists. The catalogues load in order, and the load stops at the missing dbtable1,
// leaving both tables unloaded.
TEST_F(Resolver, TableCataloguesStopAtTheFirstMissing) {
    writehome(home, "dbtable2", catalogue({{"PAR_DISTANCE", 2, 2, 0}}));
    float out = 0;
    builder::tablevariable(-1, 0, out);
    EXPECT_FALSE(builder::methodstate.TABLEDATA[0].loaded);
    EXPECT_FALSE(builder::methodstate.TABLEDATA[1].loaded);
    // With no table catalogue loaded, PAR_DISTANCE is unknown: -1 and MISSING.
    EXPECT_EQ(builder::resolvevariable("PAR_DISTANCE", 1, 1, out), -1);
    EXPECT_EQ(out, MISSING);
    // Tried again on the next load.
    writehome(home, "dbtable1", catalogue({{"EFF_DISTANCE", 2, 2, 0}}));
    // Once dbtable1 exists, the next load marks the second table loaded as well.
    builder::tablevariable(-1, 0, out);
    EXPECT_TRUE(builder::methodstate.TABLEDATA[1].loaded);
}

} // namespace
