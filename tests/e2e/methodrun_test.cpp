// tools/methodrun on a generated database: one row per starter of the race,
// the steps evaluated over the histories the race loader filled.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/method.h"
#include "platform/process.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr int kRunLimitMs = 60000;

struct RUN {
    int status = -1;     // exit status, -1 when it did not end in time
    std::string output;  // standard output and standard error together
};

RUN methodrun(const testsupport::TempHome& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/methodrun"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions opts;
    opts.stdoutFile = home / "methodrun.txt";
    opts.stderrToStdout = true;
    RUN run;
    run.status = testsupport::runbounded(argv, opts, kRunLimitMs);
    if (run.status != -1) run.output = testsupport::readFile(home / "methodrun.txt");
    return run;
}

// A field catalogue of two outing members and one of the horse.
void catalogue(const testsupport::TempHome& home) {
    struct FIELD {
        const char* name;
        int16_t type, size, offset;
    } fields[] = {
        {"OUTING_FINALPCT", builder::kTypeByte, 1, 354 + 209},
        {"OUTING_ODDS", builder::kTypeFloat, 4, 354 + 105},
        {"ANIMAL_POWER", builder::kTypeFloat, 4, 129 + 135},
    };
    std::string data;
    for (const FIELD& f : fields) {
        builder::DICTENTRY e{};
        std::snprintf(e.name, sizeof e.name, "%s", f.name);
        e.type = f.type;
        e.size = f.size;
        e.offset = f.offset;
        data.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    testsupport::writeFile(home / "dbmethod", data);
    testsupport::writeFile(home / "dbcomponent", "");
}

// A generated database of 200 races at two tracks with the test catalogue,
// in the home folder.
void generatehome(const testsupport::TempHome& home, fixturegen::FIXTURESUMMARY& made) {
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 200;
    spec.tracks = 2;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    catalogue(home);
}

// The starter rows of the output: lines that begin with a slot number.
std::vector<std::string> rows(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] >= '1' && line[0] <= '9') out.push_back(line);
    return out;
}

TEST(MethodRun, PrintsOneRowPerStarter) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatehome(home, made));
    const std::string& key = made.fullrace;  // a race of 12 runners

    RUN run = methodrun(home, {key, "VALUE_OF(2.5) ENT", "USED_PPS(OUTING_FINALPCT 3) MUL"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> r = rows(run.output);
    ASSERT_EQ(r.size(), 12u) << run.output;
    int counted = 0;
    for (size_t i = 0; i < r.size(); i++) {
        std::istringstream line(r[i]);
        int slot = 0;
        std::string program, rest;
        line >> slot;
        EXPECT_EQ(slot, int(i) + 1) << r[i];
        // 2.5 times the outings used, at most 3, or MISSING for a starter
        // without one; every factor value within 0..100.
        std::vector<std::string> words;
        for (std::string w; line >> w;) words.push_back(w);
        ASSERT_GE(words.size(), 3u) << r[i];
        const double value = std::stod(words[words.size() - 2]);
        const double factor = std::stod(words.back());
        EXPECT_TRUE(value == -999 || value == 2.5 || value == 5 || value == 7.5) << r[i];
        counted += value > 2.5;
        EXPECT_GE(factor, 0) << r[i];
        EXPECT_LE(factor, 100) << r[i];
    }
    EXPECT_GT(counted, 0) << run.output;
    EXPECT_NE(run.output.find("stack top 0"), std::string::npos) << run.output;

    // Refusals: a race that is not there, no steps, a step too long.
    EXPECT_EQ(methodrun(home, {key.substr(0, 13) + "77", "MAX(OUTING_ODDS)"}).status, 1);
    EXPECT_EQ(methodrun(home, {key}).status, 1);
    EXPECT_EQ(methodrun(home, {key, std::string(100, 'A')}).status, 1);
    EXPECT_EQ(methodrun(home, {"NOT A KEY", "MAX(OUTING_ODDS)"}).status, 1);
}

// The score and rank words of each starter row.
std::vector<std::string> scores(const std::string& output) {
    std::vector<std::string> out;
    for (const std::string& r : rows(output)) {
        std::istringstream line(r);
        std::vector<std::string> words;
        for (std::string w; line >> w;) words.push_back(w);
        out.push_back(words.size() >= 2 ? words[words.size() - 2] + " " + words.back() : r);
    }
    return out;
}

// A column rated alone, as the one column of a method and through a method
// nesting that method gives the same scores and ranks.
TEST(MethodRun, AColumnAloneAndInAMethodRateAlike) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatehome(home, made));
    builder::COLUMN c{};
    std::snprintf(c.name, sizeof c.name, "POW");
    std::snprintf(c.step[0], sizeof c.step[0], "VALUE_OF(ANIMAL_POWER)");
    std::snprintf(c.step[1], sizeof c.step[1], "MAX(OUTING_FINALPCT 3) ADD");
    ASSERT_EQ(builder::writecolumn(c), 30751);
    builder::METHOD one{}, outer{};
    std::snprintf(one.name, sizeof one.name, "ONE");
    std::snprintf(one.column[0], sizeof one.column[0], "POW");
    ASSERT_EQ(builder::writemethod(one), 129);
    std::snprintf(outer.name, sizeof outer.name, "OUTER");
    std::snprintf(outer.column[0], sizeof outer.column[0], "ONE");
    outer.nested[0] = 1;
    ASSERT_EQ(builder::writemethod(outer), 129);

    const std::string& key = made.fullrace;
    const RUN alone = methodrun(home, {"--column", home / "columns/C_POW.COL", key});
    ASSERT_EQ(alone.status, 0) << alone.output;
    const RUN method = methodrun(home, {"-w", "2", "--method", "ONE", key});
    ASSERT_EQ(method.status, 0) << method.output;
    const RUN nested = methodrun(home, {"--method", "OUTER", key});
    ASSERT_EQ(nested.status, 0) << nested.output;
    ASSERT_EQ(scores(alone.output).size(), 12u) << alone.output;
    EXPECT_EQ(scores(method.output), scores(alone.output)) << method.output << alone.output;
    EXPECT_EQ(scores(nested.output), scores(alone.output)) << nested.output << alone.output;

    EXPECT_EQ(methodrun(home, {"--method", "NONE", key}).status, 1);
    EXPECT_EQ(methodrun(home, {"--column", home / "columns/C_NONE.COL", key}).status, 1);
    EXPECT_EQ(methodrun(home, {"-w", "1,x", "--method", "ONE", key}).status, 1);
}

// A script "HANDICAP RACE=... METHOD=..." run headless prints the race
// rated by the custom method into "PRINTFILE.TXT": the method's heading,
// one row per starter and its tip sheet, and no stand-in card.
TEST(MethodRun, HandicapScriptPrintsTheCustomMethodCard) {
    testsupport::TempHome home;
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatehome(home, made));
    builder::COLUMN c{};
    std::snprintf(c.name, sizeof c.name, "POW");
    std::snprintf(c.step[0], sizeof c.step[0], "VALUE_OF(ANIMAL_POWER)");
    ASSERT_EQ(builder::writecolumn(c), 30751);
    builder::METHOD m{};
    std::snprintf(m.name, sizeof m.name, "HCP");
    std::snprintf(m.description, sizeof m.description, "POWER ONLY");
    std::snprintf(m.column[0], sizeof m.column[0], "POW");
    ASSERT_EQ(builder::writemethod(m), 129);
    const std::string& key = made.fullrace;
    testsupport::writeFile(home / "print.SCRIPT", "INITIALIZE STANDARD\nHANDICAP RACE=" + key.substr(13, 2) +
                                                      " TRACK=" + key.substr(0, 3) + " DATE=" +
                                                      key.substr(4, 8) + " METHOD=HCP\nQUIT\n");
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = true;
    const int status = testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "print.SCRIPT"},
                                               opts, kRunLimitMs);
    const std::string output = testsupport::readFile(home / "out.txt");
    ASSERT_EQ(status, 0) << output;
    const std::string card = testsupport::readFile(home / "printfile.txt");
    EXPECT_NE(card.find("Custom Method: HCP - POWER ONLY\n"), std::string::npos) << card;
    EXPECT_NE(card.find("\nPP  Name             POW   SCORE\n"), std::string::npos) << card;
    EXPECT_NE(card.find("MY TIP SHEET PREDICTIONS (USING POWER ONLY):"), std::string::npos) << card;
    EXPECT_EQ(card.find("Standard Method"), std::string::npos) << card;
    EXPECT_EQ(output.find("NOT AVAILABLE YET"), std::string::npos) << output;
    // One row per starter: 12 runners.
    size_t rows = 0;
    std::istringstream in(card);
    bool inrows = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PP  Name", 0) == 0) inrows = true;
        else if (line.rfind("The number of past races used", 0) == 0) inrows = false;
        else if (inrows) rows++;
    }
    EXPECT_EQ(rows, 12u) << card;
}

} // namespace
