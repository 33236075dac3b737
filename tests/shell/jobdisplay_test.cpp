// A calculated-data job on the screen through the shell's long-job display:
// its progress form, the texts in the form's fields and the title on the
// status line.
#include <gtest/gtest.h>

#include <string>

#include "engine/calcjob.h"
#include "engine/efficiency.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "shell/jobdisplay.h"
#include "shell/script/script.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/screen/formfixture.h"

namespace {

class JobDisplay : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"implog.plt", "crehist.plt"})
            testsupport::writeFile(home / f,
                                   testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        engine::calcjob = engine::CALCJOB{};
        shell::installjobdisplay();
    }
    void TearDown() override {
        store::closedatabases();
        engine::longjob = engine::LONGJOBDISPLAY{};
        FormTest::TearDown();
    }
    static std::string field(int n) {
        char text[128] = {};
        screen::getfieldtext(screen::findfield(screen::kPtText, n), text, sizeof text, 0);
        std::string s = text;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(JobDisplay, EfficiencyShowsItsClosingTextOnTheForm) {
    ASSERT_EQ(engine::createefficiency(), 1);  // an empty set of databases
    EXPECT_EQ(screen::winshell.formname, "\\torvroot\\crehist.tmp");
    EXPECT_EQ(field(1), "CREATING EFF STANDARD DEVIATION DATA...PLEASE WAIT");
    EXPECT_EQ(field(2), "EFF/STD DEV. Files created MAX = 0...Click a Mouse Button");
    // The last title, over what the status line held before.
    EXPECT_EQ(keybar().rfind("Torvane is Analyzing the OUTINGS DATABASE for EFF STD DEV Data", 0), 0u);
}

// A job that reports 10,000 times: its window is shown at most once per
// repaint interval of the run (every present of a real window composes it),
// yet keeps showing progress, and the last report reaches the window once the
// job goes quiet. The null window composes nothing at all.
TEST_F(JobDisplay, ManyReportsShowTheWindowAtMostEveryRepaintInterval) {
    ASSERT_TRUE(platform::openWindow(platform::WINDOWSPEC{}));
    const int64_t steps[] = {0, 1, 7, 49, 50, 120};  // ms between reports
    for (int64_t every : steps) {
        SCOPED_TRACE(every);
        engine::jobform("\\torvroot\\crehist.tmp", "COUNTING");
        const int64_t composes = platform::composesMade();
        const int64_t presents = platform::presentsMade().count;
        const int64_t start = platform::nowMs();
        for (int i = 1; i <= 10000; i++) {
            clock.advanceMs(every);
            engine::jobprogress("%d", i);
        }
        const int64_t ran = platform::nowMs() - start;
        const int64_t shown = platform::presentsMade().count - presents;
        EXPECT_LE(shown, ran / screen::kRepaintMs + 1);
        EXPECT_GE(shown, std::min<int64_t>(10000, ran / screen::kRepaintMs / 2));
        EXPECT_EQ(field(1), "10000");
        EXPECT_EQ(platform::composesMade(), composes);

        // Quiet now: the repaint timer shows what was held, once.
        const int64_t before = platform::presentsMade().count;
        clock.advanceMs(screen::kRepaintMs);
        screen::grmouse(screen::kGrDrain);
        EXPECT_LE(platform::presentsMade().count, before + 1);
        EXPECT_GE(platform::presentsMade().lastMs, start + ran);
    }
}

// Headless, a report within the repaint interval of the last present may
// wait to be drawn; by the time the repaint timer shows the window, the last
// report is drawn, as every one before it was.
TEST_F(JobDisplay, TheRepaintTimerShowsTheLastReportDrawn) {
    ASSERT_TRUE(platform::openWindow(platform::WINDOWSPEC{}));
    engine::jobform("\\torvroot\\crehist.tmp", "COUNTING");
    const int index = screen::findfield(screen::kPtText, 1);
    ASSERT_GE(index, 0);
    clock.advanceMs(screen::kRepaintMs);
    engine::jobprogress("%d", 1);
    EXPECT_TRUE(screen::fieldattr(index) & screen::kDrawnBit);
    for (int i = 2; i <= 30; i++) {
        clock.advanceMs(1);
        engine::jobprogress("%d", i * 1111);
    }
    const int presents = platform::nullwindow::record().presents;
    clock.advanceMs(screen::kRepaintMs);
    screen::grmouse(screen::kGrDrain);
    EXPECT_EQ(platform::nullwindow::record().presents, presents + 1);
    EXPECT_TRUE(screen::fieldattr(index) & screen::kDrawnBit);
    EXPECT_EQ(field(1), "33330");
}

// A report answers whether the user asked the job to stop: not while no key
// or click came, yes once Esc, the right button or a click did; the key is
// kept for the script that started the job, which stops after it.
TEST_F(JobDisplay, AReportSaysWhenTheUserAskedToStop) {
    const platform::WINMSG asks[] = {{platform::kMsgKeyDown, platform::kVkEscape, 0},
                                     {platform::kMsgRButtonDown, 0, platform::packPoint(5, 5)},
                                     {platform::kMsgLButtonDown, 0, platform::packPoint(5, 5)}};
    engine::jobform("\\torvroot\\crehist.tmp", "COUNTING");
    for (const platform::WINMSG& m : asks) {
        SCOPED_TRACE(m.message);
        shell::scriptstate.picked = 0;
        EXPECT_FALSE(engine::jobprogress("%d", 1));
        platform::nullwindow::post(m);
        EXPECT_TRUE(engine::jobprogress("%d", 2));
        EXPECT_EQ(shell::scriptstate.picked, 1);
        EXPECT_EQ(field(1), "2");
    }
    shell::scriptstate.picked = 0;
}

} // namespace
