// A calculated-data job on the screen through the shell's long-job display:
// its progress form, the texts in the form's fields and the title on the
// status line.
#include <gtest/gtest.h>

#include <string>

#include "engine/calcjob.h"
#include "engine/efficiency.h"
#include "screen/fields.h"
#include "shell/jobdisplay.h"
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

} // namespace
