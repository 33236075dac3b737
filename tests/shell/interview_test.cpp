// The first-run interview and the help menu on the null window: every
// answer of every question, the offer taken and declined, the record
// written; start-up taking the interview and exit saving its filters; the
// help menu's two kinds of item.
#include "shell/helpmenu.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/files.h"
#include "shell/launcher.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"
#include "tuning/profile.h"

namespace {

using screenstest::ScreensTest;

class Interview : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        tuning::tunestate = tuning::TUNESTATE{};
        shell::interview = shell::INTERVIEW{};
    }
    void TearDown() override {
        tuning::tunestate = tuning::TUNESTATE{};
        shell::interview = shell::INTERVIEW{};
        ScreensTest::TearDown();
    }
    static std::vector<int> preference() {
        const uint8_t* p = shell::interview.preference;
        return std::vector<int>(p, p + shell::kPreferenceSwitches);
    }
};

TEST_F(Interview, EachAnswerOfEachQuestion) {
    struct Question {
        const char* form;
        bool (*ask)();
        const char* help;
        std::function<int()> setting;
    };
    const Question questions[] = {
        {"q1.plt", shell::interviewq1, "q1.txt", [] { return int(tuning::tunestate.gradefilter); }},
        {"q2.plt", shell::interviewq2, "q2.txt", [] { return int(tuning::tunestate.distancefilter); }},
        {"q3.plt", shell::interviewq3, "q3.txt",
         [] { return int(shell::interview.preference[0]); }},
    };
    const int yes[] = {2, 2, 1};
    struct Answer {
        std::vector<int> choices;  // clicked in order
        bool yes;                  // the answer taken is yes
        bool help;                 // the help text was opened first
    };
    const Answer answers[] = {
        {{shell::kAnswerYes}, true, false},
        {{shell::kAnswerNo}, false, false},
        {{shell::kAnswerDefault}, true, false},
        {{shell::kAnswerHelp, shell::kAnswerNo}, false, true},
    };
    for (int q = 0; q < 3; q++) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(questions[q].form) + " answer " + std::to_string(a.choices.back()) +
                         (a.help ? " after help" : ""));
            tuning::tunestate = tuning::TUNESTATE{};
            shell::interview = shell::INTERVIEW{};
            std::memset(shell::interview.preference, 7, sizeof shell::interview.preference);
            tuning::tunestate.gradefilter = tuning::tunestate.distancefilter = 7;
            launches.clear();
            for (int c : a.choices) clickchoice(questions[q].form, c);
            EXPECT_TRUE(questions[q].ask());
            const int value = a.yes ? yes[q] : 0;
            EXPECT_EQ(questions[q].setting(), value);
            EXPECT_EQ(shell::interview.answer[q], value);
            EXPECT_EQ(launches, a.help ? std::vector<std::string>{std::string("notepad.exe ") + questions[q].help}
                                       : std::vector<std::string>{});
        }
    }
    // The third answer sets all five switches.
    EXPECT_EQ(preference(), std::vector<int>(5, 0));
}

// The whole interview writes its 38-byte record and removes the marker; a
// question left without an answer (the input ended) writes nothing; the
// offer declined asks nothing and keeps the marker.
TEST_F(Interview, TakenDeclinedAndLeft) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> clicks;
        int result;
        std::string record;   // "" when none is written
        int grade, distance;
        std::vector<int> preference;
    };
    std::string taken(38, '\0');
    taken[0] = 2;
    const Case cases[] = {
        {"taken", {{"qmenu.plt", 1}, {"q1.plt", 1}, {"q2.plt", 2}, {"q3.plt", 2}}, 1, taken, 2, 0,
         std::vector<int>(5, 0)},
        {"declined", {{"qmenu.plt", 2}}, 0, "", 0, 0, std::vector<int>(5, 1)},
        {"right click on the offer", {}, 0, "", 0, 0, std::vector<int>(5, 1)},
        {"left at question 2", {{"qmenu.plt", 1}, {"q1.plt", 3}}, 0, "", 2, 0,
         std::vector<int>(5, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tuning::tunestate = tuning::TUNESTATE{};
        shell::interview = shell::INTERVIEW{};
        testsupport::writeFile(home / "dointerview.fil", "1");
        std::remove((home / "interviewdata.fil").c_str());
        if (c.clicks.empty()) rightclick();
        for (const auto& [form, choice] : c.clicks) clickchoice(form, choice);
        EXPECT_EQ(shell::runinterview(0), c.result);
        EXPECT_EQ(testsupport::exists(home / "dointerview.fil"), c.record.empty());
        if (c.record.empty()) {
            EXPECT_FALSE(testsupport::exists(home / "interviewdata.fil"));
        } else {
            EXPECT_EQ(testsupport::readFile(home / "interviewdata.fil"), c.record);
        }
        EXPECT_EQ(tuning::tunestate.gradefilter, c.grade);
        EXPECT_EQ(tuning::tunestate.distancefilter, c.distance);
        EXPECT_EQ(preference(), c.preference);
    }
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).substr(0, 19), shell::kInterviewTitle);
}

// Help opens the question's text through the launcher, which without a user
// logs the launch instead of starting the editor; the question comes again.
TEST_F(Interview, HelpIsLoggedAndAsksAgain) {
    shell::installlauncher();
    shell::launcher = shell::LAUNCHER{};
    clickchoice("q2.plt", shell::kAnswerHelp);
    clickchoice("q2.plt", shell::kAnswerHelp);
    clickchoice("q2.plt", shell::kAnswerYes);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(shell::interviewq2());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "launch (not started): notepad.exe q2.txt\n";
    EXPECT_EQ(log, line + line);
    EXPECT_EQ(tuning::tunestate.distancefilter, 2);
}

// Start-up with "dointerview.fil" takes the interview before the script,
// and the exit routine saves the two filters with the settings line.
TEST_F(Interview, StartUpTakesItAndExitSavesTheFilters) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    std::remove((home / "howbig.plt").c_str());
    testsupport::writeFile(home / "dointerview.fil", "1");
    shell::startstate = shell::STARTSTATE{};
    testsupport::writeFile(home / "quiet.SCRIPT", "* nothing to run\n");
    shell::startstate.batchscript = "quiet.SCRIPT";
    static int ended = -1;
    ended = -1;
    shell::startstate.endprocess = [](int status) { ended = status; };
    screen::services.exitprogram = shell::exitprogram;
    clickchoice("qmenu.plt", shell::kOfferTake);
    clickchoice("q1.plt", shell::kAnswerYes);
    clickchoice("q2.plt", shell::kAnswerDefault);
    clickchoice("q3.plt", shell::kAnswerNo);
    shell::startup();
    shell::startstate = shell::STARTSTATE{};

    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(testsupport::exists(home / "dointerview.fil"));
    std::string record(38, '\0');
    record[0] = record[1] = 2;
    EXPECT_EQ(testsupport::readFile(home / "interviewdata.fil"), record);
    // Fields 4 (distance filter) and 5 (grade filter) of the settings line.
    std::istringstream line(testsupport::readFile(home / "dbparms.fil"));
    std::vector<std::string> words{std::istream_iterator<std::string>(line), {}};
    ASSERT_EQ(words.size(), 17u);
    EXPECT_EQ(words[4], "2");
    EXPECT_EQ(words[5], "2");
}

// A first start without a database (no script, the window-size question
// answered before): the databases are made and the first screen is start-up's
// own, the interview's offer while the installation asks for it, else the
// data download's free-or-pay question; never a form of the tests. The window's close on
// that first screen ends the program there.
TEST_F(Interview, StartUpWithoutADatabaseOpensOnItsOwnFirstScreen) {
    struct Case {
        bool interview;
        const char* first;
    } cases[] = {{true, "\\torvroot\\qmenu.plt"}, {false, "\\torvroot\\dlq0.plt"}};
    static std::string first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        testsupport::TempHome fresh;
        testsupport::copyTree(TORVANE_STAGE_HOME, fresh.path());
        std::remove((fresh / "howbig.plt").c_str());
        if (c.interview) testsupport::writeFile(fresh / "dointerview.fil", "1");
        ASSERT_FALSE(testsupport::exists(fresh / "dbraces"));
        shell::startstate = shell::STARTSTATE{};
        first.clear();
        // The exit asked for: the screen it was asked on (the rest of
        // start-up then runs on without a user).
        screen::services.exitprogram = [] {
            if (first.empty()) first = screen::DYNPTR->curscreen;
        };
        platform::nullwindow::post({platform::kMsgClose, 0, 0});
        shell::startup();
        store::closedatabases();
        screen::services.exitprogram = nullptr;
        shell::startstate = shell::STARTSTATE{};
        EXPECT_EQ(first, c.first);
        EXPECT_TRUE(testsupport::exists(fresh / "dbraces"));
    }
}

class HelpMenu : public ScreensTest {};

// Both kinds of item reach the launcher with the item's text, without a
// wait; the pointer is parked on the first item when the menu opens, not
// each time it is shown again.
TEST_F(HelpMenu, ItemsReachTheLauncherWithTheirText) {
    static int parks = 0;
    parks = 0;
    screen::services.runprogramargs = [](bool wait, std::string_view program,
                                         const std::vector<std::string>& args) {
        launches.push_back(std::string(program) + " " + args.at(0) + (wait ? " (wait)" : ""));
        // Away from the parking point: a park on the next showing would
        // bring the pointer back.
        if (platform::nullwindow::record().pointerX != 0) parks++;
        platform::warpPointer(0, 0);
    };
    const auto points = testsupport::stagedPoints("helpmenu.plt");
    const auto codes = testsupport::pointCodes(points, twform::kPtAction);
    const auto texts = testsupport::pointTexts(points, twform::kPtAction);
    ASSERT_EQ(codes.size(), texts.size());
    // Every item, the first (under the parking point) last.
    std::vector<size_t> order;
    for (size_t i = 1; i < codes.size(); i++) order.push_back(i);
    order.push_back(0);
    std::vector<std::string> expected;
    for (size_t i : order) {
        clickitem("helpmenu.plt", twform::kPtAction, int(i) + 1, true);
        expected.push_back((codes[i] == shell::kHelpEditor ? "notepad.exe " : "explorer.exe ") +
                           texts[i]);
    }
    rightclick();
    shell::helpmenu();
    EXPECT_EQ(launches, expected);
    EXPECT_EQ(parks, 1);
    EXPECT_EQ(screen::winshell.mousecode, 0);
}

TEST(HelpMenuForms, ItemsChoicesAndTexts) {
    using testsupport::pointCodes;
    using testsupport::stagedPoints;
    const auto help = stagedPoints("helpmenu.plt");
    const auto codes = pointCodes(help, twform::kPtAction);
    EXPECT_NE(std::find(codes.begin(), codes.end(), shell::kHelpEditor), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), shell::kHelpOpener), codes.end());
    for (int c : codes) EXPECT_TRUE(c == shell::kHelpEditor || c == shell::kHelpOpener) << c;
    const auto texts = testsupport::pointTexts(help, twform::kPtAction);
    for (size_t i = 0; i < codes.size(); i++) {
        if (codes[i] != shell::kHelpEditor) continue;
        EXPECT_TRUE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/" + texts[i])) << texts[i];
    }
    EXPECT_EQ(pointCodes(help, twform::kPtLabelChoice), std::vector<int>{255});

    EXPECT_EQ(pointCodes(stagedPoints("qmenu.plt"), twform::kPtLabelChoice), (std::vector<int>{1, 2}));
    for (const char* q : {"q1", "q2", "q3"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(pointCodes(stagedPoints(std::string(q) + ".plt"), twform::kPtLabelChoice),
                  (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/" + q + ".txt"));
    }
}

} // namespace
