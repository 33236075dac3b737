// The developer tool importtool, run as a program on a temporary home.
#include "platform/clock.h"
#include "platform/process.h"
#include "store/keyfile.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "tests/store/storetest.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the built importtool with `args` after its own path, its standard output sent to
// importtool.out in the home and TORVANE_HOME set to that home. It returns the tool's exit code,
// or -1 when the spawn gives a negative pid or the wait of up to 30000 fails. `args` is taken by
// value, so putting the program path first leaves the caller's vector as it was.
int importtool(const testsupport::TempHome& home, std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), std::string(TORVANE_BINARY_DIR) + "/bin/importtool");
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "importtool.out";
    opts.env = {"TORVANE_HOME=" + home.path()};
    int pid = platform::spawnProcess(args, opts);
    int code = -1;
    // On either failure `out` is not touched, so it keeps whatever an earlier call left in it.
    if (pid < 0 || !platform::waitProcess(pid, 30000, code)) return -1;
    out = testsupport::readFile(home / "importtool.out");
    return code;
}

} // namespace

// Each text step runs as its own process and must exit 0 with exactly the expected output.
// Malformed calls must exit 2, which keeps usage errors apart from the failure code 1 that other
// steps use.
TEST(ImportTool, TextStepsPrintTheirResults) {
    testsupport::TempHome home;
    // The trouble cases are checked against these two lines. "BMPD START DSPT" gives 0 with S=3
    // but 1 with no position at all, so what the tool prints depends on this file as well as on
    // its arguments.
    testsupport::writeFile(home / "trouble.txt", "WIDE\nS>5\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"text", "margin", "3-1 1/2"}, "3 1.5\n"},
        {{"text", "margin", "-"}, "128 -999\n"},
        {{"text", "margin", "7-nk"}, "7 0.25\n"},
        {{"text", "name", "0", "VAN DYKE JOHN ALLEN"}, "[VANDYKE J. A.]\n"},
        {{"text", "name", "1", "JOHN ALLEN SMITH"}, "[SMITH J. A.]\n"},
        {{"text", "cell", "<td>Smith, J.</td><td>x</td>"}, "[SMITH J.]\n"},
        {{"text", "cell", "<td> 3<sup>1/2</sup></td>"}, "[3\x18" "1/2]\n"},
        {{"text", "nobr", "<b>Bold</b> text"}, "[ BOLD  TEXT]\n"},
        {{"text", "sup", "<b>Bold</b> text"}, "[]\n"},
        {{"text", "trouble", "BMPD START"}, "[1]\n"},
        {{"text", "trouble", "BMPD START DSPT", "S=3", "F=2"}, "[0]\n"},
        {{"text", "trouble", "BMPD START DSPT"}, "[1]\n"},  // no stretch position: S>5 holds
        {{"text", "trouble", "RAN WIDE", "S=1", "F=1"}, "[1]\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Every case has at least a step and a mode, so args[1] always exists for the message.
        EXPECT_EQ(importtool(home, c.args, out), 0) << c.args[1];
        EXPECT_EQ(out, c.out) << c.args[1] << " " << c.args.back();
    }
    // Only the exit codes of the bad calls are checked. What they print is never read, so one
    // string serves them all.
    std::string out;
    // An empty call, a step with no mode, name mode 2, an unknown key Q, a non-numeric S and an
    // unknown step all count as usage errors.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"text"}, {"text", "name", "2", "X"}, {"text", "trouble", "X", "Q=1"},
          {"text", "trouble", "X", "S=x"}, {"other"}})
        EXPECT_EQ(importtool(home, bad, out), 2);
}

TEST(ImportTool, CardSteps) {
    testsupport::TempHome home;
    // Builds a race record as the raw bytes of a value-initialised store::RACE. The snprintf cuts
    // the key to the field's size. The files written below are therefore the structs' in-memory
    // layout, placed one after another.
    auto race = [](const char* key) {
        store::RACE r{};
        std::snprintf(r.header.key, sizeof r.header.key, "%s", key);
        store::setfield(r.animal[0].name, "BOLD RULER");
        r.trailer.pays[0][0] = 4.2f;
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    };
    store::OUTING o{};
    std::memcpy(o.date, "20240105", 8);
    store::setfield(o.key, "BOLD RULER-07e80105");
    const std::string outing(reinterpret_cast<const char*>(&o), sizeof o);
    // Two races followed by one outing, which the card step reports as "races 2 outings 1 workouts
    // 0".
    testsupport::writeFile(home / "AQU20240105.CHT",
                           race("AQU 20240105-01") + race("AQU 20240105-02") + outing);
    testsupport::writeFile(home / "SAR20240105.ENT", race("SAR 20240105-01") + outing);
    testsupport::writeFile(home / "SAR20240105.CHT", race("SAR 20240105-01"));

    std::string out;
    // Logical paths under \torvroot map onto the temporary home, so this names the AQU20240105.CHT
    // written just above.
    EXPECT_EQ(importtool(home, {"card", "\\torvroot\\AQU20240105.CHT"}, out), 0);
    EXPECT_EQ(out, "races 2 outings 1 workouts 0\n");
    // The pack step takes a file, a date, a track and a letter. It produces AQU20240105C.ZIP and
    // removes the source card.
    EXPECT_EQ(importtool(home, {"pack", "\\torvroot\\AQU20240105.CHT", "20240105", "AQU", "C"}, out), 0);
    EXPECT_TRUE(testsupport::exists(home / "AQU20240105C.ZIP"));
    EXPECT_FALSE(testsupport::exists(home / "AQU20240105.CHT"));
    EXPECT_EQ(importtool(home, {"split", "SAR20240105.ENT", "SAR20240105.CHT"}, out), 0);
    // After the split the chart file holds its race followed by the outing taken from the entries
    // file.
    EXPECT_EQ(testsupport::readFile(home / "SAR20240105.CHT"), race("SAR 20240105-01") + outing);
    // Running the same split a second time exits 1.
    EXPECT_EQ(importtool(home, {"split", "SAR20240105.ENT", "SAR20240105.CHT"}, out), 1);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"card"}, {"pack", "X.CHT", "20240105", "AQU", "X"}, {"split", "A"}})
        EXPECT_EQ(importtool(home, bad, out), 2);
}

// A fixture page is put in charts and imported by its name. The step must file it under
// rebuild/<track>, remove it from charts, open the log with its logical path and store both of its
// races.
TEST(ImportTool, PageStepImportsByTheNameEnding) {
    testsupport::TempHome home;
    const std::string page =
        testsupport::readFile(std::string(TORVANE_SOURCE_DIR) + "/tests/fixtures/pages/first-layout.htm");
    testsupport::writeFile(home / "charts/AQU20240105C.HTM", page);
    std::string out;
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\charts", "AQU20240105C.HTM"}, out), 0);
    EXPECT_EQ(testsupport::readFile(home / "rebuild/AQU/AQU20240105C.HTM"), page);
    EXPECT_FALSE(testsupport::exists(home / "charts/AQU20240105C.HTM"));
    // The log opens with the page; the figure routines may add lines of their
    // own, but no race of it is bad.
    const std::string log = testsupport::readFile(home / "daltcharterrors.txt");
    // If the log has no newline, find returns npos and npos + 1 wraps to 0. The substring is then
    // empty and the comparison fails rather than reading past the end.
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), "Processing \\torvroot\\charts\\AQU20240105C.HTM\n");
    EXPECT_EQ(log.find("BAD RACE"), std::string::npos) << log;
    {
        // Both races stored.
        ASSERT_EQ(store::opendatabases(1), 1);
        // The loop reads into this one buffer, so the purse check after it looks at race 2.
        store::RACE race;
        store::RACEKEY key;
        const store::RACEDB& db = store::racedb;
        for (int number : {1, 2}) {
            store::makeracekey(key, "AQU", "20240105", number);
            EXPECT_EQ(store::readbykey(db.raceskey, db.races, sizeof race, key, &race, 1), 1) << number;
        }
        EXPECT_FLOAT_EQ(race.header.purse, 150000.0f);
        store::closedatabases();
    }

    // No importer for the ending: the page stays.
    testsupport::writeFile(home / "charts/AQU20240105X.HTM", page);
    // Ending X has no importer, so the step exits 1 and leaves the page where it was.
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\charts", "AQU20240105X.HTM"}, out), 1);
    EXPECT_TRUE(testsupport::exists(home / "charts/AQU20240105X.HTM"));
    // Leaving out the page name is a usage error and exits 2.
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\charts"}, out), 2);
    // A page that is not there fails.
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\charts", "AQU20240106C.HTM"}, out), 1);
    // Every import above ran in its own process. The key files are checked once, after all of
    // them.
    storetest::checkKeyFiles();
}

// Pages built by pagegen from its samples go through the same page step. Each must end up byte for
// byte under rebuild/AQU, and the log must hold only that page's opening line.
TEST(ImportTool, PageStepImportsEntriesAndWorkouts) {
    testsupport::TempHome home;
    std::string out;
    const struct {
        const char* sample;
        const char* log;  // each run starts the log anew
    } cases[] = {{"entries", "Processing Entry File AQU20240105E.HTM\n"},
                 {"workouts", "Processing Workout AQU20240105W.HTM\n"}};
    for (const auto& c : cases) {
        const char* which = c.sample;
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample(which), page, error)) << error;
        testsupport::writeFile(home / ("downloads/" + page.name), page.bytes);
        EXPECT_EQ(importtool(home, {"page", "\\torvroot\\downloads", page.name}, out), 0) << which;
        EXPECT_EQ(testsupport::readFile(home / ("rebuild/AQU/" + page.name)), page.bytes) << which;
        EXPECT_EQ(testsupport::readFile(home / "daltcharterrors.txt"), c.log);
    }
    storetest::checkKeyFiles();
}

// An entries page whose second race has no entries table: race 1 is
// stored, and the step fails naming the page and where it stopped.
TEST(ImportTool, AnEntriesPageThatStopsEarlyFails) {
    testsupport::TempHome home;
    pagegen::PAGEFILE page;
    std::string error;
    ASSERT_TRUE(pagegen::generate("page kind=entries track=AQU date=20240105\n"
                                  "race number=1 conditions=\"CLAIMING. SIX FURLONGS.\"\n"
                                  "starter program=1 name=\"Lantern Bay\"\n"
                                  "race number=2 conditions=\"CLAIMING. SIX FURLONGS.\" notable=1\n",
                                  page, error))
        << error;
    testsupport::writeFile(home / ("downloads/" + page.name), page.bytes);
    std::string out;
    // Race 2 has no entries table, so the step exits 1, and the log must name what was missing.
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\downloads", page.name}, out), 1);
    EXPECT_NE(testsupport::readFile(home / "daltcharterrors.txt").find("No entries table"), std::string::npos);
}

// A month's history file cut short, or missing: the step names it and fails.
TEST(ImportTool, ACutOrMissingHistoryFileFails) {
    // A month file is just RACE records one after another. A whole file imports, a cut one fails,
    // and a month with no file fails too.
    testsupport::TempHome home;
    store::RACE r{};
    store::setfield(r.animal[0].name, "BOLD RULER");
    std::string month;
    for (const char* key : {"AQU 20240105-01", "AQU 20240105-02"}) {
        std::snprintf(r.header.key, sizeof r.header.key, "%s", key);
        month += std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    std::string out;
    testsupport::writeFile(home / "importeddata/R202401.AQU", month);
    EXPECT_EQ(importtool(home, {"history", "import", "AQU202401"}, out), 0);
    // Dropping the last 10 bytes leaves race 1 whole and race 2 cut short. The step still prints
    // "races 1 " for the whole record before it fails.
    testsupport::writeFile(home / "importeddata/R202401.AQU", month.substr(0, month.size() - 10));
    EXPECT_EQ(importtool(home, {"history", "import", "AQU202401"}, out), 1);
    EXPECT_NE(out.find("races 1 "), std::string::npos) << out;
    // No file was written for February, so that import exits 1.
    EXPECT_EQ(importtool(home, {"history", "import", "AQU202402"}, out), 1);
}

// A workouts page imported into a set whose workout key file holds pages
// below its root that do not check (as an import killed in its commit
// leaves it in a copy that lost its journal): the import fails with the
// damaged set's line naming the key file and the repair, where it said
// "cannot store RIVER BALLAD-07e80105: No such file or directory".
TEST(ImportTool, APageThatMeetsDamageInTheSetNamesTheRepair) {
    testsupport::TempHome home;
    ASSERT_EQ(store::opendatabases(0), 1);
    // Four hundred keys make the workouts key file grow past a single page. The assertion below
    // then finds a root above separate leaf pages.
    for (int i = 0; i < 400; i++) {
        store::WORKOUT w{};
        std::snprintf(w.key, sizeof w.key, "HORSE%04d-07e80105", i);
        ASSERT_GT(store::storebykey(store::racedb.workoutskey, store::racedb.workouts, sizeof w, w.key, &w, 1), 0);
    }
    store::closedatabases();
    std::string keys = testsupport::readFile(home / "dbworkoutskey");
    // `b` points into the string's own buffer, so the writes below change `keys`, and those bytes
    // are written back over the key file.
    auto* b = reinterpret_cast<uint8_t*>(keys.data());
    // Reads the key file's first three header fields as this test uses them. P is the page size
    // used below, then come the root page number and the highest page number.
    const uint32_t P = store::kf::rd16(b), root = store::kf::rd32(b + 2), highest = store::kf::rd32(b + 6);
    ASSERT_GT(highest, 2u);  // a root above its leaves
    // Page 0 holds the header and the root is left whole, so only the pages below the root are
    // damaged. The offset n * P + 12 is worked out in size_t.
    for (uint32_t n = 1; n <= highest; n++)
        if (n != root) store::kf::wr16(b + size_t(n) * P + 12, 0xFFFF);  // a slot count no page holds
    testsupport::writeFile(home / "dbworkoutskey", keys);
    pagegen::PAGEFILE page;
    std::string error;
    ASSERT_TRUE(pagegen::generate(pagegen::sample("workouts"), page, error)) << error;
    testsupport::writeFile(home / ("downloads/" + page.name), page.bytes);
    // The tool is spawned directly, not through the helper, because this case also needs its
    // standard error in a file of its own.
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "importtool.out";
    opts.stderrFile = home / "importtool.err";
    opts.env = {"TORVANE_HOME=" + home.path()};
    const int pid = platform::spawnProcess(
        {std::string(TORVANE_BINARY_DIR) + "/bin/importtool", "page", "\\torvroot\\downloads", page.name}, opts);
    int code = -1;
    // A pid of 0 counts as a failure here too, which the helper's `pid < 0` check does not do.
    ASSERT_TRUE(pid > 0 && platform::waitProcess(pid, 30000, code));
    EXPECT_EQ(code, 1);
    // The whole error output must be one line: the tool's prefix, the workouts key file's name and
    // the lost-keys error text.
    EXPECT_EQ(testsupport::readFile(home / "importtool.err"),
              std::string("importtool: ") + store::kWorkoutsKeyFile + store::kLostKeysError + "\n");
    // The page whose import failed stays where it was, so that the same
    // command works once the set is repaired: then it is stored and filed.
    EXPECT_EQ(testsupport::readFile(home / ("downloads/" + page.name)), page.bytes);
    EXPECT_FALSE(testsupport::exists(home / ("rebuild/AQU/" + page.name)));
    opts.stdoutFile = home / "dbtool.out";
    // dbtool repair runs on the same home with the same environment, and must exit 0 before the
    // page is tried again.
    const int repair = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/dbtool", "repair"}, opts);
    ASSERT_TRUE(repair > 0 && platform::waitProcess(repair, 30000, code));
    ASSERT_EQ(code, 0) << testsupport::readFile(home / "dbtool.out");
    std::string out;
    EXPECT_EQ(importtool(home, {"page", "\\torvroot\\downloads", page.name}, out), 0);
    EXPECT_EQ(testsupport::readFile(home / ("rebuild/AQU/" + page.name)), page.bytes);
    EXPECT_FALSE(testsupport::exists(home / ("downloads/" + page.name)));
    ASSERT_EQ(store::opendatabases(1), 1);
    int stored = 0;
    uint32_t recno = 0;
    // Walks the workouts key index from its first key until a call no longer returns
    // kKeyPositioned, counting every key that is stored.
    for (int at = store::indexfirst(store::racedb.workoutskey, recno); at == store::kKeyPositioned;
         at = store::indexnext(store::racedb.workoutskey, recno))
        stored++;
    store::closedatabases();
    EXPECT_EQ(stored, 1 + 400 + 7);  // the set's end key, the 400 stored before, the page's 7
}

// A card is imported, written out as a month of history, read back and filed by the rebuild. Then
// a page is filed into its track folder and cut into one file per race.
TEST(ImportTool, HistoryCutAndFilingSteps) {
    testsupport::TempHome home;
    store::RACE r{};
    store::setfield(r.animal[0].name, "BOLD RULER");
    std::string card;
    for (const char* key : {"AQU 20240105-01", "AQU 20240105-02"}) {
        std::snprintf(r.header.key, sizeof r.header.key, "%s", key);
        card += std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    store::OUTING o{};
    std::memcpy(o.date, "20240105", 8);
    store::setfield(o.key, "BOLD RULER-07e80105");
    card += std::string(reinterpret_cast<const char*>(&o), sizeof o);
    testsupport::writeFile(home / "AQU20240105.CHT", card);
    std::string out;
    ASSERT_EQ(importtool(home, {"card", "\\torvroot\\AQU20240105.CHT"}, out), 0);

    // The month written and read back; the rebuild files the waiting card.
    EXPECT_EQ(importtool(home, {"history", "write", "AQU", "1", "2024"}, out), 0);
    // The history month holds only the card's two races, written as raw RACE records, and not its
    // outing.
    EXPECT_EQ(testsupport::readFile(home / "importeddata/R202401.AQU").size(), 2 * sizeof(store::RACE));
    EXPECT_EQ(importtool(home, {"history", "import", "AQU202401"}, out), 0);
    EXPECT_NE(out.find("races 2 outings 1 workouts 0\n"), std::string::npos) << out;
    // A track and month joined by a slash are not accepted, and the import exits 1.
    EXPECT_EQ(importtool(home, {"history", "import", "AQU/202401"}, out), 1);
    testsupport::writeFile(home / "importeddata/AQU20240105.CHT", card);
    // A rebuild with selection 1 files the card waiting in importeddata into rebuild/AQU. It
    // imports no records, as its printed counts show.
    EXPECT_EQ(importtool(home, {"history", "rebuild", "1"}, out), 0);
    EXPECT_NE(out.find("races 0 outings 0 workouts 0\n"), std::string::npos) << out;  // nothing selected
    EXPECT_EQ(testsupport::readFile(home / "rebuild/AQU/AQU20240105.CHT"), card);

    // A page filed into its track folder, then cut into race files there.
    const std::string year = std::to_string(platform::localNow().year);
    const std::string name = "SAR" + year + "0105C.HTM";
    // The page has two anchors, RACE1 and RACE2. After the cut, the file for race 2 is the one
    // checked.
    testsupport::writeFile(home / ("rebuild/" + name), "<html><A NAME=\"RACE1\">one<A NAME=\"RACE2\">two</html>");
    EXPECT_EQ(importtool(home, {"filepages"}, out), 0);
    EXPECT_TRUE(testsupport::exists(home / ("rebuild/SAR/" + name)));
    // Makes sure plotvanes/SAR exists before the cut writes its race files there.
    testsupport::writeFile(home / "plotvanes/SAR/.keep", "");
    EXPECT_EQ(importtool(home, {"cut", "\\torvroot\\rebuild", "\\torvroot\\plotvanes", "0"}, out), 0);
    EXPECT_TRUE(testsupport::exists(home / ("plotvanes/SAR/SAR" + year + "0105-02.PV")));
    // History with no action, a write without a year, a cut without its third argument and
    // filepages with an extra argument all exit 2.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"history"}, {"history", "write", "AQU", "1"}, {"cut", "A", "B"}, {"filepages", "x"}})
        EXPECT_EQ(importtool(home, bad, out), 2);
    storetest::checkKeyFiles();
}
