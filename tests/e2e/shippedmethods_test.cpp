// The custom methods the release ships (data/methods/methods.txt compiled by
// tools/methodc): each method file and its columns are read whole from the
// staged home, and the method rates the demo's sample card in `torvane` as
// the Handicapping Tools menu leaves it selected: every starter gets values
// and a score, the scores differ and the tip sheet is not the post-position
// order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/method.h"
#include "platform/process.h"
#include "tests/e2e/demohome.h"
#include "tests/support/testsupport.h"

namespace {

constexpr int kRunLimitMs = 120000;
constexpr int kCardRaces = 8;

// A home like the demo's: scripts/demo run on a scratch folder laid out as
// the build folder it expects (the programs linked, a copy of the staged
// home: the script copies that folder, which must not be a link).
class ShippedMethods : public ::testing::Test {
protected:
    static testsupport::TempDir* scratch;
    static std::string demohome;

    static void SetUpTestSuite() {
        scratch = new testsupport::TempDir;
        demohome = makedemohome(*scratch, kRunLimitMs);
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }
};
testsupport::TempDir* ShippedMethods::scratch = nullptr;
std::string ShippedMethods::demohome;

// One race of a printed custom-method card.
struct RACEROWS {
    int race = 0;
    std::vector<int> post;                       // program numbers, row order
    std::vector<std::vector<std::string>> cells;  // per row: the slot values, then the score
    std::vector<int> tips;                        // program numbers in tip-sheet order
};

// The races of a card printed by the custom method: rows between the column
// heading ("PP  Name") and "The number of past races", tip lines between the
// tip-sheet heading ("PGM") and "Method Success".
std::vector<RACEROWS> readcard(const std::string& text) {
    std::vector<RACEROWS> races;
    std::istringstream in(text);
    enum { None, Rows, Tips } at = None;
    for (std::string line; std::getline(in, line);) {
        if (const size_t r = line.find(" RACE "); r != std::string::npos && line.find(" OF ") != std::string::npos) {
            races.emplace_back();
            races.back().race = std::atoi(line.c_str() + r + 6);
        } else if (line.rfind("PP  Name", 0) == 0) {
            at = Rows;
        } else if (line.rfind("The number of past races", 0) == 0 || line.rfind("Method Success", 0) == 0) {
            at = None;
        } else if (line.rfind("PGM ", 0) == 0) {
            at = Tips;
        } else if (at != None && !line.empty() && !races.empty()) {
            RACEROWS& r = races.back();
            const int program = std::atoi(line.c_str());
            if (at == Tips) {
                r.tips.push_back(program);
                continue;
            }
            // The name fills the row's first 20 characters; then per slot a
            // rank-1 mark ("*") or a blank and the value, then the score.
            r.post.push_back(program);
            std::string rest = line.size() > 20 ? line.substr(20) : "";
            for (char& ch : rest)
                if (ch == '*') ch = ' ';
            std::istringstream cells(rest);
            std::vector<std::string> row;
            for (std::string c; cells >> c;) row.push_back(c);
            r.cells.push_back(row);
        }
    }
    return races;
}

TEST_F(ShippedMethods, EachMethodIsWholeAndRatesTheSampleCard) {
    ASSERT_FALSE(demohome.empty()) << "the demo's home could not be made";
    const struct {
        const char* name;         // the menu's file is M_<name>.MET
        const char* description;  // the tip sheet's "USING" text
        int columns;
    } cases[] = {
        {"BPace", "BEST PACE, LAST 3 RACES", 3},
        {"APR", "PACE RATINGS, LAST 3", 3},
        {"APRJ", "PACE RATINGS AND JOCKEY", 4},
        {"APRCJ", "PACE, CLASS AND JOCKEY", 5},
        {"CxOPV", "CLASS X OFF-PACE VALUE", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file as the menu reads it: one whole record, and each column
        // it names a whole column file with steps.
        const std::string file = std::string(TORVANE_STAGE_HOME) + "/methods/M_" + c.name + ".MET";
        ASSERT_EQ(std::filesystem::file_size(file), sizeof(builder::METHOD));
        builder::METHOD m{};
        const std::string text = testsupport::readFile(file);
        std::memcpy(&m, text.data(), sizeof m);
        EXPECT_STREQ(m.name, c.name);
        EXPECT_STREQ(m.description, c.description);
        int columns = 0;
        for (; columns < builder::kMethodColumns && m.column[columns][0]; columns++) {
            EXPECT_EQ(m.nested[columns], 0);
            const std::string col = std::string(TORVANE_STAGE_HOME) + "/columns/C_" + m.column[columns] + ".COL";
            ASSERT_EQ(std::filesystem::file_size(col), sizeof(builder::COLUMN)) << col;
            builder::COLUMN cf{};
            const std::string ctext = testsupport::readFile(col);
            std::memcpy(&cf, ctext.data(), sizeof cf);
            EXPECT_STREQ(cf.name, m.column[columns]);
            EXPECT_NE(cf.step[0][0], 0) << col;
        }
        EXPECT_EQ(columns, c.columns);

        // The whole card rated by the method, printed to its tip sheet.
        const std::string script = std::string("HANDICAP RACE=1 TRACK=AQU DATE=20250105 METHOD=") + c.name +
                                   "\nHANDICAP AQU TIPSHEET !SHIPPED\nQUIT\n";
        testsupport::writeFile(demohome + "/shipped.SCRIPT", script);
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + demohome, "TORVANE_HEADLESS=1"};
        opts.stdoutFile = demohome + "/shipped.out";
        opts.stderrToStdout = true;
        opts.workingFolder = demohome;
        const int status = testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "shipped.SCRIPT"},
                                                   opts, kRunLimitMs);
        ASSERT_EQ(status, 0) << testsupport::readFile(demohome + "/shipped.out")
                             << testsupport::readFile(demohome + "/shipped.res");
        const std::string sheet = demohome + "/tipsheets/AQU20250105" + c.name + ".TXT";
        ASSERT_TRUE(testsupport::exists(sheet)) << testsupport::readFile(demohome + "/shipped.res");
        const std::string card = testsupport::readFile(sheet);
        EXPECT_NE(card.find(std::string("Custom Method: ") + c.name + " - " + c.description), std::string::npos);
        EXPECT_EQ(card.find("????"), std::string::npos) << card;
        EXPECT_EQ(card.find("SCR"), std::string::npos) << card;

        const std::vector<RACEROWS> races = readcard(card);
        ASSERT_EQ(int(races.size()), kCardRaces) << card;
        std::vector<std::set<std::string>> columnvalues(size_t(c.columns));
        for (const RACEROWS& r : races) {
            SCOPED_TRACE("race " + std::to_string(r.race));
            ASSERT_GE(r.post.size(), 8u);
            std::set<std::string> scores;
            std::vector<std::set<std::string>> racevalues(size_t(c.columns));
            for (const std::vector<std::string>& row : r.cells) {
                ASSERT_EQ(int(row.size()), c.columns + 1);
                for (int k = 0; k < c.columns; k++) {
                    columnvalues[size_t(k)].insert(row[size_t(k)]);
                    racevalues[size_t(k)].insert(row[size_t(k)]);
                }
                scores.insert(row.back());
            }
            // Every column tells the starters of each race apart (one that
            // holds one value for a whole race adds nothing to its order).
            for (int k = 0; k < c.columns; k++)
                EXPECT_GT(racevalues[size_t(k)].size(), 1u) << "slot " << k + 1 << "\n" << card;
            // Scores that tell the starters apart, and a tip sheet of every
            // starter that is not simply the post positions.
            EXPECT_GE(scores.size() * 2, r.post.size()) << card;
            EXPECT_EQ(std::set<int>(r.tips.begin(), r.tips.end()), std::set<int>(r.post.begin(), r.post.end()));
            EXPECT_NE(r.tips, r.post) << card;
        }
        // No column holds one value for the whole card.
        for (int k = 0; k < c.columns; k++) EXPECT_GT(columnvalues[size_t(k)].size(), 8u) << "slot " << k + 1;
    }
}

} // namespace
