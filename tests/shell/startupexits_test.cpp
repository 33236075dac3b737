// Start-up ended early, on the null window: at the window-size question (an
// answer that restarts the program, or the window closed, as SIGTERM closes
// it), or after start-up at the data menu. The exit writes a settings file
// only from what start-up read or the user changed: each file stays as it was
// unless the answer itself changes it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tests/shell/screensfixture.h"

namespace {

using screenstest::ScreensTest;

// The files the exit may write, and the window-size question's marker.
const char* const kKept[] = {"dbparms.fil", "cmselected", "ratingsconvert.fil", "statistics.fil",
                             "screenres.fil", "howbig.plt"};

class StartUpExits : public ScreensTest {
protected:
    std::map<std::string, std::optional<std::string>> files() const {
        std::map<std::string, std::optional<std::string>> kept;
        for (const char* f : kKept)
            kept[f] = testsupport::exists(home / f) ? std::optional(testsupport::readFile(home / f))
                                                    : std::nullopt;
        return kept;
    }
};

TEST_F(StartUpExits, LeaveTheSettingsFilesAsTheyWereUnlessTheUserChangedThem) {
    struct ENDED {};
    const platform::WINMSG close{platform::kMsgClose, 0, 0};
    // The settings line with the conversion mode its third word.
    auto settings = [](int mode) {
        return "NONE 0 " + std::to_string(mode) + " 1 0 0 0 0 0 150 0 1 1 0 0 \\torvroot\\ NONE ";
    };
    struct Case {
        const char* what;
        int answer;                   // the window-size question's choice; 0 none
        bool closed;                  // the window closed at the next wait
        std::map<std::string, std::optional<std::string>> changed;
    };
    const Case cases[] = {
        {"LARGER", shell::kChoiceLarger, false, {{"screenres.fil", std::string(1, char(shell::kModeLargerPanel))}}},
        {"SMALLER", shell::kChoiceSmaller, false,
         {{"screenres.fil", std::string(1, char(shell::kModeSmallerPanel))}}},
        {"closed at the question", 0, true, {}},
        {"KEEP, then closed at the data menu", shell::kChoiceKeep, true, {{"howbig.plt", std::nullopt}}},
        // With no data in the home the track choice asks the next
        // conversion to rebuild: the program's own change of the settings.
        {"KEEP, then no user at the data menu", shell::kChoiceKeep, false,
         {{"howbig.plt", std::nullopt}, {"dbparms.fil", settings(shell::kConvertRebuild)}}},
    };
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    // The outing figures' one-time recomputation done, as in a home in use.
    testsupport::writeFile(home / "f2014_1212.fil", std::string(1, char(1)));
    // A start and its exit make the databases and write every file once, as
    // the program writes them.
    shell::startstate = shell::STARTSTATE{};
    shell::startstate.endprocess = [](int) { throw ENDED{}; };
    screen::services.exitprogram = shell::exitprogram;
    clickchoice("howbig.plt", shell::kChoiceKeep);
    EXPECT_THROW(shell::startup(), ENDED);
    const std::string marker = testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/howbig.plt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The conversion switched on, a usage word, a window mode; the question asked.
        testsupport::writeFile(home / "dbparms.fil", settings(shell::kConvertUpdate));
        testsupport::writeFile(home / "ratingsconvert.fil", "1 0\n");
        testsupport::writeFile(home / "statistics.fil", "7");
        testsupport::writeFile(home / "screenres.fil", std::string(1, char(1)));
        testsupport::writeFile(home / "howbig.plt", marker);
        auto want = files();
        for (const auto& [f, text] : c.changed) want[f] = text;

        // A new process: the screen library as it starts, nothing left
        // over from the last run.
        TearDown();
        SetUp();
        shell::startstate = shell::STARTSTATE{};
        shell::startstate.endprocess = [](int) { throw ENDED{}; };
        screen::services.exitprogram = shell::exitprogram;
        if (c.answer) clickchoice("howbig.plt", c.answer);
        if (c.closed) platform::nullwindow::post(close);
        EXPECT_THROW(shell::startup(), ENDED);
        store::closedatabases();
        EXPECT_EQ(files(), want);
        const bool restart = c.answer == shell::kChoiceLarger || c.answer == shell::kChoiceSmaller;
        EXPECT_EQ(launches.size(), restart ? 1u : 0u);
    }
    screen::services.exitprogram = nullptr;
    shell::startstate = shell::STARTSTATE{};
}

} // namespace
