// Conversion of generated program and results files into the databases.
#include "convfixture.h"

#include "converter/csv.h"
#include "screen/fileio.h"

#include <algorithm>
#include <cstring>

using converter::convertdrf;
using converter::convstate;
using converter::kConvertDone;
using converter::kConvertFailed;
using converter::kConvertSkipped;
using store::fieldtext;

namespace {

using Convert = convtest::ConvFixture;

// Two races of three starters; the first starter of race 1 has 4 outings and
// 6 workouts; race 1 has results with exotic payoffs, race 2 none.
const char* kCard = R"D(
race track="TST" date="20250101" number=1 distance=1210 surface="D" type="C" agesex="BUM" purse=16000
starter post=1 name="Alpha One" program="1" jockey="rider a" trainer="trainer a" weight=121 mlodds=5.00 runstyle="E/P"
outing date="20241201" track="AQU" race=3 distance=1210 surface="D" start=1 call1=1 call2=1 stretch=1 finish=1 time1=22.50 time2=45.80 final=70.10 frac0=22.50 frac2=45.80 finishlead=2
outing date="20241101" track="AQU" race=4 distance=1760 surface="T" start=3 call1=3 call2=2 stretch=2 finish=2 call1behind=2 call2behind=1 stretchbehind=0.5 finishbehind=1 time1=23.10 time2=47.00 time3=71.20 final=96.00 frac0=23.10 frac2=47.00 frac4=71.20 comment="bumped start"
outing date="20241001" track="BEL" race=5 distance=1320 surface="D" finish=4
outing date="20240901" track="BEL" race=6 distance=1320 surface="D" finish=5
workout date="20241220" track="BEL" distance=880 time=48.20
workout date="20241213" track="BEL" distance=880 time=-49.00
workout date="20241206" track="BEL" distance=660 time=36.40
workout date="20241129" track="BEL" distance=880 time=50.00
workout date="20241122" track="BEL" distance=880 time=49.60
workout date="20241115" track="BEL" distance=880 time=51.00
starter post=2 name="Bravo (IRE)" program="2" jockey="rider b" trainer="trainer b" weight=119
starter post=3 name="Charlie" program="3" jockey="rider c" trainer="trainer c" weight=118
result name="BRAVO" program="2B" odds=3.5 finaltime=70.55 win=9.00 place=4.20 show=3.00 wager1="EXACTOR" payoff1=40.20 wager2="SUPERFECTA" payoff2=512.75
result name="CHARLIE" program="3" odds=6.1 place=5.60 show=3.80
result name="ALPHA ONE" program="1" odds=1.2 show=2.40
race track="TST" date="20250101" number=2 distance=1760 surface="T" type="A" agesex="3U" purse=30000
starter post=3 name="Delta" program="3" weight=120
outing date="20241210" track="PHA" race=1 distance=-1760 surface="T" finish=2
starter post=4 name="E" program="4" weight=120
starter post=5 name="Foxtrot" program="5" weight=120
)D";

// Converts the two-race card and checks each kind of record stored. These are races with headers,
// starters and results, past outings, workouts, and today outings for the race that has no
// results.
TEST_F(Convert, CardWithResultsAndTodayOutings) {
    ASSERT_EQ(convert(kCard), kConvertDone) << convstate.lasterror;
    EXPECT_STREQ(convstate.trackoffile, "TST");

    store::RACE r1{}, r2{};
    // Race keys are the track, the date and the two-digit race number.
    ASSERT_TRUE(readrace("TST 20250101-01", r1));
    ASSERT_TRUE(readrace("TST 20250101-02", r2));
    EXPECT_EQ(keys(store::kRacesKeyFile).size(), 2u);
    EXPECT_EQ(+r1.header.distance, 1210);
    EXPECT_EQ(+r1.header.surface, 'D');
    EXPECT_EQ(fieldtext(r1.header.agesex), "BUM");
    EXPECT_EQ(+r1.header.purse, 16000.0f);
    // A rating not yet computed is stored as -999, not 0.
    EXPECT_EQ(+r1.header.prerating, -999.0f);
    EXPECT_EQ(fieldtext(r1.animal[0].name), "ALPHA ONE");
    // Names are stored in upper case, and the parentheses of "Bravo (IRE)" are dropped.
    EXPECT_EQ(fieldtext(r1.animal[1].name), "BRAVO IRE");
    EXPECT_EQ(fieldtext(r1.animal[0].jockey), "RIDER A");
    // A run style of E/P is stored as 2, and a starter with none gets 128.
    EXPECT_EQ(+r1.animal[0].runstyle, 2);
    EXPECT_EQ(+r1.animal[2].runstyle, 128);
    EXPECT_EQ(+r1.animal[0].weight, 121.0f);
    EXPECT_EQ(+r1.animal[0].mlodds, 5.0f);
    // Starter slots past the third stay empty.
    EXPECT_EQ(fieldtext(r1.animal[3].name), "");

    // Results: finish order, odds, program numbers and payoffs.
    const store::RACETRAILER& t = r1.trailer;
    EXPECT_EQ(+t.finaltime, 70.55f);
    // finish is indexed by starter slot and holds the place. The results list Bravo, Charlie,
    // Alpha One, so Alpha One in slot 0 has 3, Bravo in slot 1 has 1 and Charlie in slot 2 has 2.
    EXPECT_EQ(+t.finish[0], 3);
    EXPECT_EQ(+t.finish[1], 1);
    EXPECT_EQ(+t.finish[2], 2);
    // The program number in the results, 2B, replaces the card's 2.
    EXPECT_EQ(fieldtext(r1.animal[1].program), "2B");
    EXPECT_EQ(+r1.animal[1].odds, 3.5f);
    // pays is indexed by finishing place and then by win, place and show. The winner's win pay is
    // at [0][0], the second's place pay at [1][1] and the third's show pay at [2][2].
    EXPECT_EQ(+t.pays[0][0], 9.0f);
    EXPECT_EQ(+t.pays[1][1], 5.6f);
    EXPECT_EQ(+t.pays[2][2], 2.4f);
    // The EXACTOR wager fills exacta and SUPERFECTA fills superfecta. A wager not given stays 0.
    EXPECT_EQ(+t.exacta, 40.2f);
    EXPECT_EQ(+t.superfecta, 512.75f);
    EXPECT_EQ(+t.trifecta, 0.0f);
    // Race 2 has no results.
    EXPECT_EQ(+r2.trailer.finaltime, 0.0f);
    EXPECT_EQ(+r2.header.surface, 'T');

    // 4 outings and 6 workouts of the first starter; race 1 had results, so
    // no today outing for it.
    EXPECT_EQ(countprefix(store::kOutingsKeyFile, "ALPHA ONE-"), 4);
    EXPECT_EQ(countprefix(store::kWorkoutsKeyFile, "ALPHA ONE-"), 6);
    store::OUTING o{};
    ASSERT_TRUE(readouting("ALPHA ONE", "20241101", o));
    EXPECT_EQ(fieldtext(o.track), "AQU");
    EXPECT_EQ(+o.distance, 1760);
    EXPECT_EQ(+o.surface, 'T');
    EXPECT_EQ(+o.position[store::kCallFinish], 2);
    EXPECT_EQ(+o.winnertime[store::kTimeFinish], 96.0f);
    // The outing line gives no call distances, yet these four are stored for it.
    EXPECT_EQ(+o.calldist[0], 1320);
    EXPECT_EQ(+o.calldist[1], 2640);
    EXPECT_EQ(+o.calldist[2], 3960);
    EXPECT_EQ(+o.calldist[3], 5280);
    EXPECT_EQ(fieldtext(o.comment), "BUMPED START");
    EXPECT_EQ(+o.trouble, 0);  // no trouble.txt
    store::WORKOUT w{};
    ASSERT_TRUE(readworkout("ALPHA ONE", "20241213", w));
    EXPECT_EQ(+w.time, 49.0f);  // a negative number reads as its magnitude
    EXPECT_EQ(+w.distance, 880);
    EXPECT_EQ(fieldtext(w.track).substr(0, 3), "BEL");

    // Race 2: a today outing per starter of two letters or more; the outing
    // of PHA is stored as PRX, the negative distance read as 1760.
    ASSERT_TRUE(readouting("DELTA", "20250101", o));
    // A today outing has status 3 and takes the race number, track, distance, post, weight and
    // age-sex of today's race.
    EXPECT_EQ(+o.status, 3);
    EXPECT_EQ(+o.racenumber, 2);
    EXPECT_EQ(fieldtext(o.track), "TST");
    EXPECT_EQ(+o.distance, 1760);
    EXPECT_EQ(+o.post, 3);
    EXPECT_EQ(+o.weight, 120);
    EXPECT_EQ(fieldtext(o.agesex), "3U");
    EXPECT_EQ(+o.classrating, -999.0f);  // not run: no ratings, not ratings of 0
    EXPECT_EQ(+o.racerating, -999.0f);
    ASSERT_TRUE(readouting("FOXTROT", "20250101", o));
    // E has a one-letter name, so no today outing is stored for it and no outing key begins with
    // E-.
    EXPECT_FALSE(readouting("E", "20250101", o));
    EXPECT_EQ(countprefix(store::kOutingsKeyFile, "E-"), 0);
    // The past outing at PHA is stored under PRX, and its distance of -1760 as 1760.
    ASSERT_TRUE(readouting("DELTA", "20241210", o));
    EXPECT_EQ(fieldtext(o.track), "PRX");
    EXPECT_EQ(+o.distance, 1760);
    // Race 1 has results, so none of its starters gets a today outing.
    EXPECT_EQ(countprefix(store::kOutingsKeyFile, "ALPHA ONE-20250101"), 0);
}

// The rules file has CR LF line ends. It sets trouble to 1 on the outing whose comment holds
// BUMPED, while the 20241201 outing, which has no comment, gets 0.
TEST_F(Convert, TroubleFlagsFromTheRulesFile) {
    testsupport::writeFile(home / "trouble.txt", "BUMPED\r\nF<2\r\n");
    ASSERT_EQ(convert(kCard), kConvertDone);
    store::OUTING o{};
    ASSERT_TRUE(readouting("ALPHA ONE", "20241101", o));
    EXPECT_EQ(+o.trouble, 1);
    ASSERT_TRUE(readouting("ALPHA ONE", "20241201", o));
    EXPECT_EQ(+o.trouble, 0);
}

// The file's track RD is stored as BTP in race, outing and workout records, while the track list
// keeps RD.
TEST_F(Convert, RDRemappedInRecordsNotInTheTrackList) {
    // The track-list calls with codes 0, 1 and 2 come before and after the conversion, the call
    // with 1 being given the file's track; each returns 1.
    ASSERT_EQ(converter::drftracklist(0, "", 0), 1);
    ASSERT_EQ(convert(R"D(
race track="RD" date="20250102" number=1 distance=1320 surface="D"
starter post=1 name="Golf" program="1"
outing date="20241201" track="RD" distance=1320 surface="D" finish=1
workout date="20241220" track="RD" distance=880 time=48.2
)D"),
              kConvertDone);
    EXPECT_STREQ(convstate.trackoffile, "RD");
    ASSERT_EQ(converter::drftracklist(1, convstate.trackoffile, 0), 1);
    ASSERT_EQ(converter::drftracklist(2, "", 0), 1);
    store::RACE r{};
    EXPECT_TRUE(readrace("BTP 20250102-01", r));
    EXPECT_EQ(keys(store::kRacesKeyFile), std::vector<std::string>{"BTP 20250102-01"});
    store::OUTING o{};
    ASSERT_TRUE(readouting("GOLF", "20241201", o));
    EXPECT_EQ(fieldtext(o.track), "BTP");
    ASSERT_TRUE(readouting("GOLF", "20250102", o));
    EXPECT_EQ(fieldtext(o.track), "BTP");
    store::WORKOUT w{};
    ASSERT_TRUE(readworkout("GOLF", "20241220", w));
    EXPECT_EQ(fieldtext(w.track), "BTP");
    char list[400] = {};
    ASSERT_EQ(screen::readrecord(store::kTrackListFile, list, 1, 400), 400);
    // The track list's first 400-byte record begins with RD, a space and a NUL.
    EXPECT_EQ(std::string(list, 4), std::string("RD \0", 4));
}

// Post 2 ends race 1 and begins race 2, and both India and Juliet keep their outings.
TEST_F(Convert, SamePostAcrossARaceBoundaryKeepsBothHorses) {
    ASSERT_EQ(convert(R"D(
race track="TST" date="20250103" number=1 distance=1320
starter post=1 name="Hotel" program="1"
starter post=2 name="India" program="2"
outing date="20241201" track="AQU" distance=1320 finish=3
race track="TST" date="20250103" number=2 distance=1320
starter post=2 name="Juliet" program="2"
outing date="20241202" track="AQU" distance=1320 finish=4
starter post=3 name="Kilo" program="3"
)D"),
              kConvertDone);
    store::OUTING o{};
    EXPECT_TRUE(readouting("INDIA", "20241201", o));
    EXPECT_TRUE(readouting("JULIET", "20241202", o));
    // Two each: the past outing and today's, since neither race has results.
    EXPECT_EQ(countprefix(store::kOutingsKeyFile, "INDIA-"), 2);   // and today's
    EXPECT_EQ(countprefix(store::kOutingsKeyFile, "JULIET-"), 2);
    store::RACE r{};
    ASSERT_TRUE(readrace("TST 20250103-02", r));
    // Race 2's starters fill slots from 0 in card order, whatever their posts.
    EXPECT_EQ(fieldtext(r.animal[0].name), "JULIET");
    EXPECT_EQ(fieldtext(r.animal[1].name), "KILO");
}

// Race names and comments of past performances are quoted and may hold
// commas: the text is stored whole, and the fields after it stay in place.
TEST_F(Convert, QuotedTextKeepsItsCommas) {
    ASSERT_EQ(convert(R"D(
race track="TST" date="20250105" number=1 distance=1320
starter post=1 name="November" program="1"
outing date="20241201" track="AQU" distance=1320 class="Fitz Dixon, Jr. Memorial Juvenile S." comment="bumped, steadied 1/4" purse=150000 finish=3
)D"),
              kConvertDone);
    store::OUTING o{};
    ASSERT_TRUE(readouting("NOVEMBER", "20241201", o));
    // The comma inside the quotes does not split the field, and the text is cut at the field's
    // width.
    EXPECT_EQ(fieldtext(o.classtext), "FITZ DIXON, JR. MEMORIAL ");  // 25 bytes wide
    EXPECT_EQ(fieldtext(o.comment), "BUMPED, STEADIED 1/4");
    // The purse after both quoted fields still reads as 150000, so no field shifted.
    EXPECT_EQ(+o.purse, 150000.0f);
    EXPECT_EQ(+o.position[store::kCallFinish], 3);
}

// The generator's emptyline writes an empty line. Conversion stops there, so race 2 and Mike are
// never stored.
TEST_F(Convert, EmptyLineEndsTheFile) {
    ASSERT_EQ(convert(R"D(
race track="TST" date="20250104" number=1 distance=1320
starter post=1 name="Lima" program="1"
outing date="20241201" track="AQU" distance=1320 finish=3
emptyline
race track="TST" date="20250104" number=2 distance=1320
starter post=1 name="Mike" program="1"
)D"),
              kConvertDone);
    store::OUTING o{};
    EXPECT_TRUE(readouting("LIMA", "20241201", o));
    EXPECT_EQ(keys(store::kRacesKeyFile), std::vector<std::string>{"TST 20250104-01"});
}

// A program line of the given first fields and then empty ones, as many as
// the vendor writes unless told, and its line end.
std::string drfline(const std::string& first, int fields = converter::kDrfFields, const char* end = "\r\n") {
    // Counts the given fields as commas plus one. For race3, 3 commas make 4 fields, and the
    // default pads it with 1431 more commas to reach the 1435 fields the error messages name.
    const int given = int(std::count(first.begin(), first.end(), ',')) + 1;
    // The end is CR LF unless a case passes an empty string or a lone CR to leave the line
    // unterminated.
    return first + std::string(size_t(fields - given), ',') + end;
}

// A file fails on any line it cannot take, wherever the line is, and stores
// nothing: the race before the bad line, its outings and its workouts
// included.
TEST_F(Convert, FilesThatFail) {
    drfgen::DRFFILES good, after;
    std::string error;
    ASSERT_TRUE(drfgen::generate(R"D(
race track="TST" date="20250105" number=1 distance=1320
starter post=1 name="Papa" program="1"
outing date="20241201" track="AQU" distance=1320 finish=3
workout date="20241220" track="BEL" distance=880 time=48.20
race track="TST" date="20250105" number=2 distance=1320
starter post=1 name="Quebec" program="1"
)D", good, error)) << error;
    ASSERT_TRUE(drfgen::generate("race track=\"TST\" date=\"20250105\" number=4\nstarter post=1 name=\"Romeo\"\n",
                                 after, error)) << error;
    // The first four fields of a race-3 line, which begin most of the bad lines.
    const std::string race3 = "\"TST\",\"20250105\",3,1";
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
        bool alone = false;  // the bad line is the file's first
        bool last = false;   // no line follows the bad one
    } cases[] = {
        {"race 0", drfline("\"TST\",\"20250105\",0,1"), "outside 1..99"},
        {"race 100", drfline("\"TST\",\"20250105\",100,1"), "outside 1..99"},
        {"long line", race3 + "," + std::string(converter::kDrfLineLimit, 'x') + "\r\n", "longer than"},
        {"bad date", drfline("\"TST\",\"2025\",3,1"), "YYYYMMDD"},
        {"bad date first", drfline("\"TST\",\"2025\",1,1"), "YYYYMMDD", true},
        {"short line", drfline(race3, 601), "line 3 has 601 fields, fewer than 1435"},
        {"one field short", drfline(race3, converter::kDrfFields - 1), "line 3 has 1434 fields"},
        {"cut line", drfline(race3, 601, ""), "line 3 has no line end", false, true},
        {"no last line end", drfline(race3, converter::kDrfFields, ""), "line 3 has no line end", false, true},
        {"last CR alone", drfline(race3, converter::kDrfFields, "\r"), "line 3 has no line end", false, true},
    };
    // Each case writes good, the bad line and after into one file, leaving out good or after as
    // its flags say.
    for (const Case& c : cases) {
        testsupport::writeFile(home / "inpfiles/BAD.DRF",
                               (c.alone ? "" : good.drf) + c.text + (c.last ? "" : after.drf));
        // The backslash path under torvroot names the inpfiles folder of the temporary home, where
        // the file was written.
        std::string path = "\\torvroot\\inpfiles\\BAD.DRF";
        EXPECT_EQ(convertdrf(path), kConvertFailed) << c.what;
        EXPECT_NE(convstate.lasterror.find(c.reason), std::string::npos) << c.what << ": " << convstate.lasterror;
        // Nothing is stored from a failing file, not even good's races, outing or workout that
        // come before the bad line.
        EXPECT_EQ(keys(store::kRacesKeyFile).size(), 0u) << c.what;
        EXPECT_EQ(keys(store::kOutingsKeyFile).size(), 0u) << c.what;
        EXPECT_EQ(keys(store::kWorkoutsKeyFile).size(), 0u) << c.what;
    }
    // A file that does not exist fails too.
    std::string missing = "\\torvroot\\inpfiles\\NONE.DRF";
    EXPECT_EQ(convertdrf(missing), kConvertFailed);
    // The same file whole converts.
    testsupport::writeFile(home / "inpfiles/GOOD.DRF", good.drf + drfline(race3) + after.drf);
    std::string path = "\\torvroot\\inpfiles\\GOOD.DRF";
    ASSERT_EQ(convertdrf(path), kConvertDone) << convstate.lasterror;
    EXPECT_EQ(keys(store::kRacesKeyFile).size(), 4u);
    EXPECT_EQ(countprefix(store::kWorkoutsKeyFile, "PAPA-"), 1);
}

// Lines that end in LF alone convert as those that end in CR LF.
TEST_F(Convert, LineEndsWithOrWithoutCR) {
    // The generated card is converted once with CR LF ends and once with every CR erased. The race
    // records stored from each must match byte for byte.
    drfgen::DRFFILES files;
    std::string error;
    ASSERT_TRUE(drfgen::generate(kCard, files, error)) << error;
    std::string lf = files.drf;
    std::erase(lf, '\r');
    store::RACE crlfrace{}, lfrace{};
    ASSERT_EQ(convert(kCard), kConvertDone) << convstate.lasterror;
    ASSERT_TRUE(readrace("TST 20250101-02", crlfrace));
    testsupport::writeFile(home / "inpfiles/TST01012025.DRF", lf);
    std::string path = "\\torvroot\\inpfiles\\TST01012025.DRF";
    ASSERT_EQ(convertdrf(path), kConvertDone) << convstate.lasterror;
    ASSERT_TRUE(readrace("TST 20250101-02", lfrace));
    EXPECT_EQ(std::memcmp(&crlfrace, &lfrace, sizeof lfrace), 0);
}

// Of 26 starters, only the first 24 are stored and the rest are logged. Unmatched results are
// logged but still take their places: HORSE 2 is third, and NOBODY's win pay of 5 is stored at
// [0][0].
TEST_F(Convert, ExtraStartersAndUnmatchedResultsAreSkippedAndLogged) {
    std::string text = "race track=\"TST\" date=\"20250106\" number=1 distance=1320\n";
    for (int i = 1; i <= 26; i++)
        text += "starter post=" + std::to_string(i) + " name=\"Horse " + std::to_string(i) + "\"\n";
    text += "result name=\"NOBODY\" win=5\nresult name=\"\" \nresult name=\"HORSE 2\"\n";
    ASSERT_EQ(convert(text), kConvertDone);
    store::RACE r{};
    ASSERT_TRUE(readrace("TST 20250106-01", r));
    EXPECT_EQ(fieldtext(r.animal[23].name), "HORSE 24");
    EXPECT_EQ(+r.trailer.finish[1], 3);
    EXPECT_EQ(+r.trailer.pays[0][0], 5.0f);
    const std::string l = log();
    EXPECT_NE(l.find("more than 24 starters"), std::string::npos) << l;
    EXPECT_NE(l.find("no starter named \"NOBODY\""), std::string::npos) << l;
    EXPECT_NE(l.find("no starter named \"\""), std::string::npos) << l;
    store::OUTING o{};
    // Horse 25, dropped from the race, gets no today outing.
    EXPECT_FALSE(readouting("HORSE 25", "20250106", o));
}

// A programs file with no results is skipped and stores nothing. With results it stores the race
// but not the past outings again.
TEST_F(Convert, ProgramsFileNeedsItsResults) {
    const char* card = R"D(
race track="TST" date="20250107" number=1 distance=1320
starter post=1 name="November" program="1"
outing date="20241201" track="AQU" distance=1320 finish=3
)D";
    EXPECT_EQ(convert(card, "TST01072025", "programs"), kConvertSkipped);
    EXPECT_EQ(keys(store::kRacesKeyFile).size(), 0u);
    std::string withresults = std::string(card) + "result name=\"NOVEMBER\" win=4.40\n";
    EXPECT_EQ(convert(withresults, "TST01072025", "programs"), kConvertDone);
    store::RACE r{};
    ASSERT_TRUE(readrace("TST 20250107-01", r));
    EXPECT_EQ(+r.trailer.pays[0][0], 4.4f);
    // A programs file stores the race, not the horses' history again.
    store::OUTING o{};
    EXPECT_FALSE(readouting("NOVEMBER", "20241201", o));
}

// With overwrite at 0 a stored outing is kept while the race is still replaced; with overwrite at
// 1 the outing is replaced too.
TEST_F(Convert, OverwriteFlagKeepsStoredOutings) {
    const char* first = R"D(
race track="TST" date="20250108" number=1 distance=1320
starter post=1 name="Oscar" weight=120
outing date="20241201" track="AQU" distance=1320 finish=3 weight=118
)D";
    const char* second = R"D(
race track="TST" date="20250108" number=1 distance=1320
starter post=1 name="Oscar" weight=122
outing date="20241201" track="AQU" distance=1320 finish=3 weight=124
)D";
    ASSERT_EQ(convert(first), kConvertDone);
    convstate.overwrite = 0;
    ASSERT_EQ(convert(second), kConvertDone);
    store::OUTING o{};
    ASSERT_TRUE(readouting("OSCAR", "20241201", o));
    EXPECT_EQ(+o.weight, 118);
    store::RACE r{};
    ASSERT_TRUE(readrace("TST 20250108-01", r));
    EXPECT_EQ(+r.animal[0].weight, 122.0f);  // races are always replaced
    convstate.overwrite = 1;
    ASSERT_EQ(convert(second), kConvertDone);
    ASSERT_TRUE(readouting("OSCAR", "20241201", o));
    EXPECT_EQ(+o.weight, 124);
}

// Records wait in queues and are stored a unit at a time. A file whose
// workouts fill more than one unit stores, alone or beside another process
// that holds the set (every key file then shared, its changes committed under
// its lock), exactly the records it would store one by one in file order.
TEST_F(Convert, AFileOfSeveralUnitsStoresTheSameAloneOrShared) {
    // 120 races of 12 starters, each starter with kDrfOutings outings and kDrfWorkouts workouts.
    std::string card;
    for (int race = 0; race < 120; race++) {
        char line[160];
        // Twelve races a day over ten days. For example, race 37 falls on 20250104 as number 2,
        // and the month stays 1 because race / 12 never reaches 28.
        std::snprintf(line, sizeof line, "race track=\"TST\" date=\"2025%02d%02d\" number=%d distance=1320\n",
                      1 + race / 12 / 28, 1 + race / 12 % 28, 1 + race % 12);
        card += line;
        for (int post = 1; post <= 12; post++) {
            card += "starter post=" + std::to_string(post) + " name=\"R" + std::to_string(race) + " S" +
                    std::to_string(post) + "\"\n";
            for (int k = 1; k <= converter::kDrfOutings; k++) {
                std::snprintf(line, sizeof line, "outing date=\"202410%02d\" track=\"AQU\" distance=1320 finish=%d\n", k, k);
                card += line;
            }
            for (int k = 1; k <= converter::kDrfWorkouts; k++) {
                std::snprintf(line, sizeof line, "workout date=\"202411%02d\" track=\"BEL\" distance=880 time=48.20\n", k);
                card += line;
            }
        }
    }
    const std::string path = writefiles(card, "TST01012025");
    const char* datafiles[] = {"dbraces", "dboutings", "dbworkouts"};
    std::vector<std::string> alone;
    {
        std::string p = path;
        ASSERT_EQ(convertdrf(p), kConvertDone) << convstate.lasterror;
        EXPECT_EQ(keys(store::kRacesKeyFile).size(), 120u);
        // Each starter has one outing key more than the card lists, today's, because no race has
        // results.
        EXPECT_EQ(keys(store::kOutingsKeyFile).size(), 120u * 12 * (converter::kDrfOutings + 1));
        EXPECT_EQ(keys(store::kWorkoutsKeyFile).size(), 120u * 12 * converter::kDrfWorkouts);
        // The set is closed before the data files are read, and deleted so the shared run starts
        // from nothing.
        converter::convclosedbs();
        for (const char* f : datafiles) alone.push_back(testsupport::readFile(home / f));
        converter::convdeletedbs();
    }
    // A new set, held shared by a handle of its own as another process would.
    ASSERT_EQ(converter::convopendbs(0), 1);
    converter::convclosedbs();
    const int other = platform::openFile(store::kRacesFile, platform::kOpenExisting);
    // A shared lock held by another handle makes the next open share the set rather than hold it
    // exclusively.
    ASSERT_TRUE(other >= 0 && platform::lockFile(other, platform::kLockShared, false));
    ASSERT_EQ(converter::convopendbs(0), 1);
    ASSERT_FALSE(store::racedb.exclusive);
    std::string p = path;
    ASSERT_EQ(convertdrf(p), kConvertDone) << convstate.lasterror;
    converter::convclosedbs();
    platform::closeFile(other);
    // The data files must be byte-identical to those stored by the run alone.
    for (size_t i = 0; i < alone.size(); i++)
        EXPECT_TRUE(testsupport::readFile(home / datafiles[i]) == alone[i]) << datafiles[i];
    ASSERT_EQ(converter::convopendbs(0), 1);
    EXPECT_EQ(keys(store::kWorkoutsKeyFile).size(), 120u * 12 * converter::kDrfWorkouts);
}

// With the files deleted, opening creates an empty set. A folder named like the races file makes
// the open return 0 and leaves the outings file in place, and removing the folder lets the set
// open again.
TEST_F(Convert, OpensAMissingSetAndRefusesABrokenOne) {
    converter::convclosedbs();
    converter::convdeletedbs();
    EXPECT_FALSE(platform::fileExists(store::kRacesFile));
    ASSERT_EQ(converter::convopendbs(0), 1);
    EXPECT_EQ(keys(store::kRacesKeyFile).size(), 0u);
    converter::convclosedbs();
    // "dbraces" as a folder: reported, nothing deleted.
    platform::deleteFile(store::kRacesFile);
    platform::makeFolder(store::kRacesFile);
    EXPECT_EQ(converter::convopendbs(0), 0);
    EXPECT_TRUE(platform::fileExists(store::kOutingsFile));
    platform::removeFolder(store::kRacesFile);
    ASSERT_EQ(converter::convopendbs(0), 1);
}

} // namespace

namespace {

// The sample card from the source tree converts to two AQU races. NORTHERN VERSE gets a today
// outing because its race has no results.
TEST_F(Convert, SampleCardConverts) {
    const std::string sample =
        testsupport::readFile(std::string(TORVANE_SOURCE_DIR) + "/tools/drfgen/samplecard.txt");
    ASSERT_EQ(convert(sample, "AQU01052025"), kConvertDone) << convstate.lasterror;
    EXPECT_EQ(keys(store::kRacesKeyFile),
              (std::vector<std::string>{"AQU 20250105-01", "AQU 20250105-02"}));
    store::RACE r{};
    ASSERT_TRUE(readrace("AQU 20250105-01", r));
    EXPECT_EQ(+r.trailer.exacta, 18.4f);
    store::OUTING o{};
    EXPECT_TRUE(readouting("NORTHERN VERSE", "20250105", o));  // no results: entered today
    ASSERT_TRUE(readouting("HARBOR LIGHT", "20241214", o));
    EXPECT_GT(+o.segspeed[0], 0);
}

// The generator refuses a starter before any race and an unknown attribute, naming the line.
// Numbered fields such as f15 are accepted, and one starter's output then holds kDrfFields - 1
// commas, the count of one full line.
TEST(DrfGen, RefusesBadDescriptions) {
    drfgen::DRFFILES f;
    std::string error;
    EXPECT_FALSE(drfgen::generate("starter post=1\n", f, error));
    EXPECT_NE(error.find("before the first race"), std::string::npos);
    EXPECT_FALSE(drfgen::generate("race number=1\nstarter colour=1\n", f, error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    EXPECT_TRUE(drfgen::generate("race number=1 f15=92.4\nstarter f1331=7\n", f, error)) << error;
    EXPECT_EQ(std::count(f.drf.begin(), f.drf.end(), ','), drfgen::kDrfFields - 1);
}

} // namespace
