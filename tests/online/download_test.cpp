// The data-download menus picked through on the null window as a user
// would, and the download run against a local web peer: each choice of the
// free-data and pay-data menus, the free download options coming back, the
// free-or-pay question of a new installation (and none without a user), a
// pay-data run that fetches nothing, the charts-only end outside a script,
// a script's run without a server, and the card archives that unpack only
// their own card file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "import/cards/deleteimported.h"
#include "import/importstate.h"
#include "online/connection.h"
#include "online/download.h"
#include "online/freedata.h"
#include "online/hooks.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/tipsheets.h"
#include "online/upload.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runmode.h"
#include "screen/dynbuf.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "store/datasets.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"
#include "tests/import/pagefixture.h"
#include "tests/online/onlinefixture.h"
#include "tests/support/formcheck.h"

namespace {

using onlinetest::OnlineTest;

std::vector<std::string> launched;
int customized = 0;

const int kAQU = store::trackindex("AQU");

class Download : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        for (const char* f : {"dlq0.plt", "dlq1.plt", "dlq2.plt", "dlq3.plt", "dlq4.plt", "dl1a.plt", "dl1.plt",
                              "deltrack.plt", "dl2.plt", "dl3.plt", "notonline.plt", "invalid.plt", "tipdesc.plt",
                              "dbmenu1.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        writeservers("DOWNLOADHOST=" + web.address() + "\n");
        web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                           "127.0.0.1:1", "u", "p", "127.0.0.1:1",
                                                           web.address(), "NONE"}));
        launched.clear();
        customized = 0;
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launched.push_back(std::string(program) + " " + std::string(argument));
        };
        online::onlinehooks = online::ONLINEHOOKS{};
        online::onlinehooks.customizemenu = [] { return ++customized, 2; };
        online::downloadlimits() = online::DOWNLOADLIMITS{};
        importer::resetimportstate();
        store::racedb = store::RACEDB{};
        store::dbtracks = store::TRACKLIST{};
        // An installation that has data: no free-or-pay question.
        ASSERT_EQ(store::tracklist(1, "AQU", 0), 1);
        ASSERT_EQ(store::tracklist(2, {}, 0), 1);
        // AQU chosen before.
        uint8_t flags[importer::kTrackSelectFlags] = {};
        flags[kAQU] = 1;
        testsupport::writeFile(home / "trackselect.fil", std::string(reinterpret_cast<char*>(flags), sizeof flags));
    }
    void TearDown() override {
        store::closedatabases();
        store::racedb = store::RACEDB{};
        importer::resetimportstate();
        online::onlinehooks = online::ONLINEHOOKS{};
        online::downloadlimits() = online::DOWNLOADLIMITS{};
        platform::batchflag = 0;
        OnlineTest::TearDown();
    }

    // A click on the labelled choice or action `code` of a staged form.
    static void clickcode(const char* form, uint8_t type, int code) {
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if (p.type == type && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no point " << code;
    }
    // A right click, as a pick of its own.
    static void back() {
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    }
    static void choose(const char* form, int code) { clickcode(form, twform::kPtLabelChoice, code); }
    static void track(int code) { clickcode("dl1.plt", twform::kPtAction, code); }

    std::string shown() const { return screen::DYNPTR->curscreen; }
    std::string selection() const { return testsupport::readFile(home / "trackselect.fil"); }
    bool paidmarker() const { return testsupport::exists(home / "paydatauser.fil"); }
};

// The staged menus offer the choices the code acts on.
TEST(DownloadForms, ChoicesAsTheMenusReadThem) {
    using testsupport::codeRange;
    using testsupport::pointCodes;
    using testsupport::stagedPoints;
    const auto choices = [](const char* form) { return pointCodes(stagedPoints(form), twform::kPtLabelChoice); };
    EXPECT_EQ(choices("dlq0.plt"), codeRange(1, 2));
    EXPECT_EQ(choices("dlq1.plt"), codeRange(2, 11));
    EXPECT_EQ(choices("dlq2.plt"), (std::vector<int>{1, 2, 4, 98, 99}));
    EXPECT_EQ(choices("dlq3.plt"), codeRange(1, 9));
    EXPECT_EQ(choices("dlq4.plt"), std::vector<int>{3});
    EXPECT_EQ(choices("invalid.plt"), std::vector<int>{1});
    std::vector<int> months = codeRange(1, 25);
    months.push_back(online::kMonthsSearch);
    EXPECT_EQ(choices("dl1a.plt"), months);
    for (const char* form : {"dl2.plt", "dl3.plt"})
        EXPECT_EQ(testsupport::pointCount(stagedPoints(form), twform::kPtText), 1) << form;
}

// Each choice of the free-data menu: what it does and what downloaddata
// returns (1 on to the race programs, 0 the menu again). No input left, or
// a right click, as the last rows.
TEST_F(Download, FreeMenuChoices) {
    const struct {
        int choice;  // 0: a right click; -1: no input
        int result;
        std::vector<std::string> launches;
        const char* last;  // the form shown last ("" any)
    } cases[] = {
        {online::kFreeContinue, 1, {}, "dlq1"},
        {online::kFreeConvert, 1, {}, "dbmenu1"},
        {online::kFreeContact, 1, {std::string("explorer.exe ") + online::kContactPage}, "dlq1"},
        {online::kFreeTipsheets, 0, {}, "tipdesc"},
        {online::kFreeMakerPage, 0, {std::string("explorer.exe ") + online::kMakerHomePage}, "dlq1"},
        {online::kFreeMakerPage + 1, 0, {std::string("explorer.exe ") + online::kFreeDataPage}, "dlq1"},
        {online::kFreeMakerPage + 2, 0, {std::string("explorer.exe ") + online::kNewsPage}, "dlq1"},
        {online::kFreeCustomize, 0, {}, "dlq1"},
        {0, 0, {}, "dlq1"},
        {-1, 1, {}, "dlq1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        launched.clear();
        customized = 0;
        if (c.choice > 0) choose("dlq1.plt", c.choice);
        else if (c.choice == 0) back();
        EXPECT_EQ(online::downloaddata(0), c.result);
        EXPECT_EQ(launched, c.launches);
        EXPECT_EQ(customized, c.choice == online::kFreeCustomize ? 1 : 0);
        EXPECT_NE(shown().find(c.last), std::string::npos) << shown();
        store::closedatabases();
    }
    // 11: the pay data set is made active.
    choose("dlq1.plt", online::kFreeSwitch);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_TRUE(paidmarker());
    EXPECT_EQ(store::activedataset(), store::kPaidSet);
}

// Each choice of the pay-data menu (choice 1, the run, is the test below).
TEST_F(Download, PayMenuChoices) {
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
    const struct {
        int choice;
        int result;
        std::vector<std::string> launches;
        const char* last;
    } cases[] = {
        {online::kPayConvert, 1, {}, "dbmenu1"},
        {online::kPayContinue, 1, {}, "dlq3"},
        {online::kPayTipsheets, 0, {}, "tipdesc"},
        {online::kPayMakerPage, 0, {std::string("explorer.exe ") + online::kMakerHomePage}, "dlq3"},
        {online::kPayMakerPage + 1, 0, {std::string("explorer.exe ") + online::kNewsPage}, "dlq3"},
        {online::kPayCustomize, 0, {}, "dlq3"},
        {-1, 1, {}, "dlq3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        launched.clear();
        customized = 0;
        if (c.choice > 0) choose("dlq3.plt", c.choice);
        EXPECT_EQ(online::downloaddata(0), c.result);
        EXPECT_EQ(launched, c.launches);
        EXPECT_EQ(customized, c.choice == online::kPayCustomize ? 1 : 0);
        EXPECT_NE(shown().find(c.last), std::string::npos) << shown();
        store::closedatabases();
    }

    // 3: the folder opened, "dlq4" until its choice 3 (a right click shows
    // it again); with no program file there nothing is converted: the menu
    // is asked for again (0), its status line saying where the files go.
    launched.clear();
    screen::forms.notice.clear();
    choose("dlq3.plt", online::kPayInpfiles);
    back();
    choose("dlq4.plt", online::kInpfilesReady);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_EQ(launched, std::vector<std::string>{std::string("explorer.exe ") + online::kInpfilesFolder});
    EXPECT_EQ(screen::forms.notice, online::kNothingToConvert + platform::realPath(online::kInpfilesFolder));
    EXPECT_EQ(store::racedb.rebuilt, 0);
    store::closedatabases();

    // 9: the free data set is made active.
    choose("dlq3.plt", online::kPaySwitch);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_FALSE(paidmarker());
}

// The database menu chosen on either data menu and left with the right
// button or Esc is one step back: the same data menu, whose next choice is
// taken there (the Customize menu) rather than the race programs.
TEST_F(Download, DatabaseMenuLeftReturnsToItsDataMenu) {
    const struct {
        bool paid;
        bool esc;  // Esc, or the right button
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paid ? "pay" : "free") + (c.esc ? " Esc" : " right button"));
        if (c.paid) testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
        else std::filesystem::remove(home / "paydatauser.fil");
        const char* menu = c.paid ? "dlq3.plt" : "dlq1.plt";
        customized = 0;
        choose(menu, c.paid ? online::kPayConvert : online::kFreeConvert);
        if (c.esc) platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        else back();
        choose(menu, c.paid ? online::kPayCustomize : online::kFreeCustomize);
        EXPECT_EQ(online::downloaddata(0), 0);
        EXPECT_EQ(customized, 1);
        EXPECT_NE(shown().find(c.paid ? "dlq3" : "dlq1"), std::string::npos) << shown();
        platform::nullwindow::reset();
        store::closedatabases();
    }
}

// The free download options come back after the help, the browser page and
// the histories until the user leaves; the histories' track choice starts
// empty, and the tracks chosen before are chosen again afterwards. A run
// without "charts.inp" does not start.
TEST_F(Download, FreeOptionsComeBackUntilTheUserLeaves) {
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionHelp);
    choose("dlq2.plt", online::kOptionBrowser);
    choose("dlq2.plt", online::kOptionHistories);
    track(1);  // the table's first track, not chosen before
    track(importer::kTrackPickLeave);
    back();  // no months: nothing downloaded
    back();  // the options left
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_EQ(launched, (std::vector<std::string>{std::string("notepad.exe ") + online::kDownloadHelpFile,
                                                  std::string("explorer.exe ") + online::kHelpSite,
                                                  std::string("explorer.exe ") + online::kBrowserSettingsPage}));
    const std::string flags = selection();
    ASSERT_EQ(flags.size(), size_t(importer::kTrackSelectFlags));
    for (int row = 0; row < importer::kTrackSelectFlags; row++)
        EXPECT_EQ(flags[size_t(row)] != 0, row == 0 || row == kAQU) << row;

    // All data without "charts.inp": back to the menu, nothing fetched.
    web.clearlog();
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionAllData);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_TRUE(web.requests().empty());
}

// The user ends the wait for the settings host of the server's month list:
// back at the download options after that one wait, no download begun after
// it (a month left in the work list by an earlier run would be a second wait).
TEST_F(Download, HistorySearchWaitEndedByTheUser) {
    testsupport::writeFile(home / "fwall.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/fwall.plt"));
    testsupport::writeFile(home / "dlresults.txt", "AQU202612.ZIP\n");
    web.stop();
    online::connectionuser = [] { return true; };
    formtest::EscClock esc;
    platform::setClock(&esc);
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionHistories);
    track(1);
    track(importer::kTrackPickLeave);
    choose("dl1a.plt", online::kMonthsSearch);
    online::downloaddata(0);
    platform::setClock(&clock);
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    platform::nullwindow::reset();
    EXPECT_EQ(esc.waits, 1);
    EXPECT_TRUE(online::checkcancelled());
}

// A new installation (no track in "dbtracks", no marker) asks free or pay
// first; pay writes the marker and shows the pay-data menu, free keeps free
// data. Without a user, and in a script, nothing is asked or written.
TEST_F(Download, NewInstallationAsksFreeOrPay) {
    platform::deleteFile(store::kTrackListFile);
    choose("dlq0.plt", online::kChoosePay);
    choose("dlq3.plt", online::kPayContinue);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(testsupport::readFile(home / "paydatauser.fil"), store::kPaidMarkerText);

    platform::deleteFile(store::kPaidMarkerFile);
    back();  // asked again until a choice
    choose("dlq0.plt", online::kChooseFree);
    choose("dlq1.plt", online::kFreeContinue);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_FALSE(paidmarker());

    // No input: the free-data menu, whose wait ends, and 1.
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_NE(shown().find("dlq1"), std::string::npos) << shown();
    EXPECT_FALSE(paidmarker());
    // A script: no question though input waits (it is left for what comes
    // after); no "charts.inp", no run.
    platform::batchflag = 1;
    choose("dlq0.plt", online::kChoosePay);
    EXPECT_EQ(online::downloaddata(1), 0);
    EXPECT_FALSE(paidmarker());
    EXPECT_EQ(shown().find("dlq0"), std::string::npos) << shown();
}

// A pay-data user's home holding a race: the switch to the free set (empty,
// so the free-or-pay question comes next), the pay answer, and the switch to
// the free set again. The pay answer makes the parked paid set active, so
// the second switch parks it whole: the race is there when it comes back.
TEST_F(Download, PayAnswerAfterASwitchKeepsThePaidSet) {
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
    store::activedataset();
    ASSERT_EQ(store::opendatabases(1), 1);
    store::RACE race{};
    ASSERT_TRUE(store::makeracekey(race.header.key, "AQU", "20251228", 1));
    ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof race, race.header.key, &race, 1),
              0);
    store::closedatabases();
    auto haverace = [&] {
        store::RACE r;
        return store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof r, race.header.key, &r, 1) == 1;
    };

    choose("dlq3.plt", online::kPaySwitch);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_FALSE(paidmarker());
    store::closedatabases();
    choose("dlq0.plt", online::kChoosePay);
    choose("dlq3.plt", online::kPaySwitch);
    EXPECT_EQ(online::downloaddata(0), 0);
    EXPECT_FALSE(paidmarker());
    EXPECT_EQ(screen::forms.notice, "");
    store::closedatabases();

    ASSERT_EQ(store::switchdataset(store::kPaidSet), 1);
    EXPECT_TRUE(haverace());
    store::closedatabases();
}

// A pay-data user's run fetches nothing but the server settings (and, from
// the menu, the roadmap for the stored cards' charts) and goes on to the
// processing; the databases are open again afterwards.
TEST_F(Download, PayDataRunFetchesNothing) {
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    web.clearlog();
    platform::batchflag = 1;
    EXPECT_EQ(online::downloaddata(1), 1);
    EXPECT_EQ(web.requests().size(), 1u);
    for (const std::string& r : web.requests()) EXPECT_EQ(r.rfind("GET /meterobj.txt", 0), 0u) << r;
    EXPECT_GE(store::racedb.races, 0);
    EXPECT_FALSE(testsupport::exists(home / "freedata.fil"));
    store::closedatabases();

    // The menu's choice 1: the charts of the stored cards (none), then a
    // charts-only run that fetches nothing more and ends no program.
    // (A check after the first opens the FTP session: the server is there.)
    testpeers::FtpPeer ftp(peers / "ftp", "u", "p");
    ASSERT_TRUE(ftp.start());
    web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", "127.0.0.1:1",
                                                       "u", "p", ftp.host(), web.address(), "NONE"}));
    platform::batchflag = 0;
    web.serve("SHARED1/I090306/roadmap.txt", "\x1a");
    web.clearlog();
    choose("dlq3.plt", online::kPayCharts);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(formtest::exits, 0);
    for (const std::string& r : web.requests())
        EXPECT_TRUE(r.rfind("GET /meterobj.txt", 0) == 0 || r.rfind("GET /SHARED1/I090306/roadmap.txt", 0) == 0)
            << r;
    EXPECT_TRUE(launched.empty());
}

// Result charts only, from the menu outside a script: the tracks chosen,
// the roadmap walked, then the rebuild folder opened and the program ended.
TEST_F(Download, ChartsOnlyFromTheMenuEndsTheProgram) {
    static std::vector<std::string> lines;
    lines.clear();
    online::onlinehooks.downloadprogress = [](std::string_view text, int) { lines.emplace_back(text); };
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    web.serve("SHARED1/I090306/roadmap.txt", "\x1a");
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionChartsOnly);
    track(importer::kTrackPickLeave);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_EQ(launched, std::vector<std::string>{std::string("explorer.exe ") + online::kRebuildFolder});
    // The last line says where the data is: the rebuild folder as it is on
    // this machine.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), online::kRebuildFoldersText + platform::realPath(online::kRebuildFolder));
    const std::vector<std::string> log = web.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("GET /SHARED1/I090306/roadmap.txt", 0), 0u) << log[1];
    // The selection was saved for the run.
    EXPECT_EQ(selection().at(size_t(kAQU)), 1);

    // All data ends no program.
    formtest::exits = 0;
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionAllData);
    track(importer::kTrackPickLeave);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(formtest::exits, 0);
}

// With chart card building on, a free-data run imports the chart pages
// waiting in "charts" and each writes its day's card into "chtcharts",
// packed there into the C.ZIP the counting list names.
TEST_F(Download, HtmlChartsBuildTheirCardFiles) {
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    web.serve("SHARED1/I090306/roadmap.txt", "\x1a");
    testsupport::writeFile(home / "charts/AQU20240105C.HTM", pagetest::made(std::string(pagegen::sample("chart1"))));
    importer::importstate.buildcharts = 1;
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionAllData);
    track(importer::kTrackPickLeave);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_TRUE(testsupport::exists(home / "chtcharts/AQU20240105C.ZIP"));
    EXPECT_FALSE(testsupport::exists(home / "chtcharts/AQU20240105.CHT"));
    EXPECT_FALSE(testsupport::exists(home / "charts/AQU20240105C.HTM"));
    bool listed = false;
    for (const auto& e : std::filesystem::directory_iterator(home / "chtcharts")) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) != ".ZIP")
            listed = listed || testsupport::readFile(e.path()).find("AQU20240105C.ZIP") != std::string::npos;
    }
    EXPECT_TRUE(listed);
    EXPECT_GT(store::racedb.races, 0);
}

// A script's run without a server: a few checks with the notice and a
// pause between, then the run is skipped with 0 and the script goes on.
TEST_F(Download, ScriptWithoutAServerGivesUp) {
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    web.stop();
    platform::batchflag = 1;
    const int64_t before = clock.sleptMs;
    EXPECT_EQ(online::downloaddata(1), 0);
    const online::DOWNLOADLIMITS& l = online::downloadlimits();
    EXPECT_GE(clock.sleptMs - before, int64_t(l.scriptTries - 1) * l.scriptRetryMs);
    EXPECT_LT(clock.sleptMs - before, int64_t(l.scriptTries) * (l.scriptRetryMs + 60000));
    EXPECT_EQ(formtest::exits, 0);
}

// A card archive unpacks only its own card file; anything else refuses it
// whole and writes nothing.
TEST_F(Download, CardArchivesUnpackOnlyTheirOwnCard) {
    const struct {
        const char* name;
        const char* card;
    } names[] = {
        {"AQU20261213C.ZIP", "AQU20261213.CHT"}, {"CD20261213E.ZIP", "CD20261213.ENT"},
        {"AQUA20261213C.ZIP", ""}, {"AQU20261213X.ZIP", ""},
        {"AQU2026121C.ZIP", ""}, {"AQU20261213CC.ZIP", ""}, {"../AQU20261213C.ZIP", ""},
        {"A20261213C.ZIP", ""},
    };
    for (const auto& n : names) EXPECT_EQ(online::archivecard(n.name), n.card) << n.name;

    const std::string charts = home / "charts";
    platform::makeFolder(online::kChartsFolder);
    auto pack = [&](const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files) {
            testsupport::writeFile(home / ("pack/" + name), bytes);
            std::string error;
            ASSERT_TRUE(platform::addToArchive("\\torvroot\\charts\\" + archive, "\\torvroot\\pack\\" + name,
                                               platform::archivePassword(), error))
                << error;
        }
    };
    pack("AQU20261213C.ZIP", {{"AQU20261213.CHT", "chart card"}});
    pack("CD20261213C.ZIP", {{"CD20261213.CHT", "chart card"}, {"notepad.alias", "x"}});
    pack("BEL20261213C.ZIP", {{"BEL20261212.CHT", "another day"}});
    pack("SAR20261213E.ZIP", {{"SAR20261213.ENT", std::string(100, 'x')}});
    testsupport::writeFile(charts + "/GP20261213C.ZIP", "not an archive");
    std::string error;
    EXPECT_TRUE(online::unpackcardarchive("AQU20261213C.ZIP", online::kChartCardFolder, error)) << error;
    EXPECT_EQ(testsupport::readFile(home / "chtcharts/AQU20261213.CHT"), "chart card");
    for (const char* bad : {"CD20261213C.ZIP", "BEL20261213C.ZIP", "GP20261213C.ZIP"}) {
        error.clear();
        EXPECT_FALSE(online::unpackcardarchive(bad, online::kChartCardFolder, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_FALSE(testsupport::exists(home / "chtcharts/CD20261213.CHT"));
    EXPECT_FALSE(testsupport::exists(home / "chtcharts/notepad.alias"));
    EXPECT_FALSE(testsupport::exists(home / "chtcharts/BEL20261212.CHT"));
    EXPECT_TRUE(online::unpackcardarchive("SAR20261213E.ZIP", online::kEntriesCardFolder, error)) << error;
    static_assert(online::kCardArchiveMaxBytes > 100);
}

// The counting lists carry the user name as a file-name part only.
TEST_F(Download, CountingListNamesReduceTheUserName) {
    online::onlinestate.username = "../Bob Smith";
    EXPECT_EQ(online::countinglistname(online::kChartsCountFormat, 3),
              "\\torvroot\\chtcharts\\0_BobSmith_3_2026.1_charts.txt");
    online::onlinestate.username.clear();
    EXPECT_EQ(online::countinglistname(online::kEntriesCountFormat, 0),
              "\\torvroot\\entprograms\\0_0_0_2026.1_entries.txt");
}

} // namespace

namespace {

// Archives that did not arrive (here the roadmap itself) are said on the
// status line and held there over the screens that follow, for a free-data
// run and for a pay-data user's charts of the stored cards alike.
TEST_F(Download, FilesThatDidNotArriveAreHeldOnTheStatusLine) {
    testpeers::FtpPeer ftp(peers / "ftp", "u", "p");
    ASSERT_TRUE(ftp.start());
    web.serve("meterobj.txt", testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", "127.0.0.1:1",
                                                       "u", "p", ftp.host(), web.address(), "NONE"}));
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    const std::string said = "1 FILE(S) DID NOT ARRIVE: roadmap.txt";
    // Free data, all data for the chosen tracks.
    screen::forms.notice.clear();
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionAllData);
    track(importer::kTrackPickLeave);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(screen::forms.notice, said);
    store::closedatabases();
    // Pay data, the free charts of the stored cards.
    testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText);
    online::onlinestate = online::ONLINESTATE{};
    screen::forms.notice.clear();
    choose("dlq3.plt", online::kPayCharts);
    EXPECT_EQ(online::downloaddata(0), 1);
    EXPECT_EQ(screen::forms.notice, said);
}

} // namespace

namespace {

// The share-back upload that ends at the close of a run: a page the upload
// server took but would not give its name (a refused rename) stays in the
// upload folder, and the run says so where it said the upload had finished.
TEST_F(Download, TheCloseSaysWhenTheShareBackUploadLeftPages) {
    std::filesystem::create_directories(peers / "ftp/SHARED1/INFO");
    testpeers::FtpPeer ftp(peers / "ftp", "share", "sharepw", {"nornto"});
    ASSERT_TRUE(ftp.start());
    writeservers("DOWNLOADHOST=" + web.address() + "\nUPLOADHOST=" + ftp.host() +
                 "\nUPLOADUSER=share\nUPLOADPASSWORD=sharepw\n");
    online::uploadlimits().fileTries = 1;
    // The upload moves real bytes while the run's waits pass on the test
    // clock: the close waits for it without a bound of its own, and each of
    // its polls lets a little real time pass, so a slow machine's upload is
    // waited for rather than outrun by a spin of instant sleeps.
    const online::DOWNLOADLIMITS kept = online::downloadlimits();
    online::downloadlimits().uploadWaitMs = std::numeric_limits<int>::max();
    struct POLLINGCLOCK : platform::Clock {
        platform::Clock& inner;
        explicit POLLINGCLOCK(platform::Clock& c) : inner(c) {}
        int64_t monotonicMs() override { return inner.monotonicMs(); }
        int64_t unixSeconds() override { return inner.unixSeconds(); }
        void sleepMs(int64_t ms) override {
            inner.sleepMs(ms);
            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ms, 5)));
        }
    } polling(platform::clock());
    platform::setClock(&polling);
    static std::vector<std::string> lines;
    lines.clear();
    online::onlinehooks.downloadprogress = [](std::string_view text, int) { lines.emplace_back(text); };
    testsupport::writeFile(home / "charts.inp", "* charts\n");
    testsupport::writeFile(home / "uploadfolder/AQU20261201C.HTM", std::string(500, 'p'));
    online::onlinestate.downloadhtmls = 1;
    choose("dlq1.plt", online::kFreeDownload);
    choose("dlq2.plt", online::kOptionAllData);
    track(importer::kTrackPickLeave);
    EXPECT_EQ(online::downloaddata(0), 1);
    online::waitforupload();  // an upload that ended before the close: joined
    platform::setClock(&polling.inner);
    online::onlinehooks.downloadprogress = nullptr;
    online::uploadlimits() = online::UPLOADLIMITS{};
    online::downloadlimits() = kept;
    EXPECT_TRUE(testsupport::exists(home / "uploadfolder/AQU20261201C.HTM"));
    std::string said;
    for (const std::string& line : lines) said += line + "\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), online::kUploadLeftFilesText), 1) << said;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), online::kUploadFinishedText), 0) << said;
}

} // namespace
