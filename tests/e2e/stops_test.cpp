// The user's stop during the jobs that write records back where they lie
// (the rating passes, the recalculation of entries, the jockey and trainer
// build), on a generated home in this process, the input queued on the null
// window: no record is left half-updated and no database is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/calcjob.h"
#include "engine/jocktrainer.h"
#include "engine/longjob.h"
#include "engine/ratings.h"
#include "engine/recalc.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/winshell.h"
#include "shell/jobdisplay.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

constexpr const char* kFiles[] = {"dbraces", "dboutings", "dbjocktrainer", "dbjocktrainer-counter",
                                  "alltracksdata.fil"};
using FILES = std::map<std::string, std::string>;

// The files as two runs of a job leave them alike: a key file's change
// counter starts from a value of its own each time the file is made.
FILES made(FILES files) {
    files.erase("dbjocktrainer-counter");
    return files;
}

class Stops : public ::testing::Test {
protected:
    testsupport::TempHome home;
    FILES before;  // the generated home with its jockey and trainer database

    void SetUp() override {
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 3000;
        fixturegen::FIXTURESUMMARY made;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        engine::buildjocktrainer();
        ASSERT_TRUE(engine::calcjob.lasterror.empty()) << engine::calcjob.lasterror;
        before = files();
        ASSERT_FALSE(before["dbjocktrainer"].empty());
    }
    void TearDown() override {
        platform::batchflag = 0;
        store::closedatabases();
        engine::longjob = engine::LONGJOBDISPLAY{};
        engine::calcjob = engine::CALCJOB{};
        shell::scriptstate = shell::SCRIPTSTATE{};
        screen::winshell = screen::WINSHELL{};
        platform::nullwindow::reset();
    }

    FILES files() {
        store::closedatabases();
        FILES now;
        for (const char* f : kFiles)
            if (testsupport::exists(home / f)) now[f] = testsupport::readFile(home / f);
        return now;
    }
    // Puts the files back as they were before the job, the stop cleared.
    void restore() {
        store::closedatabases();
        for (const char* f : kFiles) {
            std::remove((home / f).c_str());
            if (before.count(f)) testsupport::writeFile(home / f, before[f]);
        }
        screen::winshell.mousecode = 0;
        platform::nullwindow::reset();
        engine::calcjob = engine::CALCJOB{};
        ASSERT_EQ(store::opendatabases(1), 1);
    }
    // The records of a file as a job that runs through leaves them.
    FILES through(const std::function<void()>& job) {
        restore();
        engine::longjob = engine::LONGJOBDISPLAY{};
        job();
        EXPECT_TRUE(engine::calcjob.lasterror.empty()) << engine::calcjob.lasterror;
        return files();
    }
};

// A stop reported at the n-th progress report, and the job's reports after it.
int reports = 0, stopat = 0;
bool stopatreport() { return ++reports >= stopat; }

// Outside a script, a stop in a pass that writes records back finishes the
// records (the pass runs through, the job then counts as stopped so nothing
// after it starts); the jockey and trainer build stopped while it still
// reads leaves the old database byte for byte and the races as they were.
TEST_F(Stops, AStopOutsideAScriptLeavesNoRecordHalfUpdated) {
    const struct {
        const char* name;
        void (*job)();
        int stopat;       // the progress report the stop answers
        const char* file;  // the file the job writes
        bool kept;         // the stop leaves every file as it was (else the job runs through)
    } cases[] = {
        {"class ratings", [] { engine::updateclassratings(); }, 10, "dboutings", false},
        {"race ratings", [] { engine::updateraceratings(1); }, 15, "dbraces", false},
        {"recalculation", engine::recalcentries, 15, "dbraces", false},
        {"jockey and trainer build, reading", engine::buildjocktrainer, 5, "dbraces", true},
        {"jockey and trainer build, keying", engine::buildjocktrainer, 100, "dbraces", false},
    };
    // The records the build writes differ from those the generated home
    // holds: the statistics are cleared before it, to be worked out again.
    auto clearstats = [] {
        store::RACE race;
        const int fd = store::racedb.races;
        for (int64_t n = 0; platform::readAt(fd, &race, sizeof race, n * int64_t(sizeof race)) == sizeof race; n++) {
            for (store::ANIMAL& a : race.animal)
                std::memset(reinterpret_cast<uint8_t*>(&a) + engine::kStatsOffset, 0xEE, engine::kStatsBytes);
            ASSERT_EQ(platform::writeAt(fd, &race, sizeof race, n * int64_t(sizeof race)), int64_t(sizeof race));
        }
    };
    restore();
    clearstats();
    before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FILES full = through(c.job);
        ASSERT_FALSE(full.at(c.file) == before.at(c.file)) << "the job changes nothing to stop";
        restore();
        reports = 0;
        stopat = c.stopat;
        engine::longjob.cancelled = stopatreport;
        c.job();
        ASSERT_GE(reports, c.stopat) << "the job ended before the stop";
        EXPECT_TRUE(engine::calcjob.stopped);
        const FILES after = files();
        EXPECT_TRUE(after.at(c.file) == (c.kept ? before : full).at(c.file));
        if (c.kept) {
            EXPECT_TRUE(after == before);
            EXPECT_EQ(engine::calcjob.lasterror.rfind("STOPPED BY THE USER AFTER ", 0), 0u);
        }
    }
}

// In a script, a click or Esc during such a job lets the job run to its end
// (its line says it is done) and ends the script after it.
TEST_F(Stops, AScriptsJobGivenAClickOrAKeyFinishesAndTheScriptEndsAfterIt) {
    const struct {
        const char* line;
        platform::WINMSG input;
        const char* before;  // a script whose reports come before those of the records written
        const char* done;
    } cases[] = {
        {"RE-CALCULATE ENTRIES DATA", {platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)}, "",
         "ENTRIES DATA HAS BEEN RE-CALCULATED\n"},
        {"BUILD JOCKEY AND TRAINER DATABASE", {platform::kMsgKeyDown, 0x1B, 0}, "",
         "BUILD JOCKEY AND TRAINER DATABASE COMPLETED\n"},
        {"CREATE RACERATINGPARS", {platform::kMsgKeyDown, 0x1B, 0}, "CREATE RACERATINGPARS ONLY\n",
         "Created Race Rating Pars using Years"},
    };
    static platform::WINMSG input;
    static bool (*display)() = nullptr;
    // The script's log; the input is posted at report `inputat` (0: none).
    auto run = [&](const std::string& text, int inputat) {
        restore();
        shell::installjobdisplay();
        display = engine::longjob.cancelled;
        reports = 0;
        stopat = inputat;
        engine::longjob.cancelled = [] {
            if (++reports == stopat) platform::nullwindow::post(input);
            return display();
        };
        testsupport::writeFile(home / "STOP.SCRIPT", text);
        std::FILE* script = std::fopen((home / "STOP.SCRIPT").c_str(), "r");
        std::FILE* log = std::fopen((home / "STOP.res").c_str(), "w");
        EXPECT_TRUE(script && log);
        platform::batchflag = 1;
        shell::scriptstate.scriptlog = log;
        shell::runscript(script, log);
        shell::scriptstate.scriptlog = nullptr;
        platform::batchflag = 0;
        std::fclose(script);
        std::fclose(log);
        return testsupport::readFile(home / "STOP.res");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        input = c.input;
        run(c.before, 0);
        const int inputat = reports + 10;
        const std::string script = std::string(c.line) + "\nSET FWD 1\n";
        const std::string fulllog = run(script, 0);
        const FILES full = files();
        ASSERT_NE(fulllog.find(c.done), std::string::npos) << fulllog;
        ASSERT_NE(fulllog.find("SET FWD 1"), std::string::npos) << fulllog;
        ASSERT_GT(reports, inputat + 10);
        const std::string log = run(script, inputat);
        EXPECT_EQ(log, fulllog.substr(0, fulllog.find("SET FWD 1")));
        EXPECT_TRUE(made(files()) == made(full));
        EXPECT_EQ(screen::winshell.mousecode, 0);
    }
}

} // namespace
