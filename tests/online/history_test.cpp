// Monthly history archives against a local FTP server: the work list from
// the clock, the server's month list in the picking pages, and the download
// run that fetches, installs and imports a month written from a generated
// database, skips what the server lacks, retries a broken transfer, refuses
// archives that hold anything but the month's own files, and puts the
// user's pencil-outs back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/cards/history.h"
#include "import/importstate.h"
#include "online/connection.h"
#include "online/histories.h"
#include "online/hooks.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "reports/penciljournal.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"
#include "tests/online/onlinefixture.h"
#include "tests/support/formcheck.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

using onlinetest::OnlineTest;

// Picks to post once the month list is built: the transfers before it pump
// the input, and would take them.
std::vector<int> menupicks;
constexpr int kRightButton = -1;   // in menupicks: the right button

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";
const int kALB = store::trackindex("ALB");
const int kBTP = store::trackindex("BTP");
const int kCD = store::trackindex("CD");

// The list forms' points: fields and codes as the code reads them.
TEST(HistoryForms, FieldsAndCodes) {
    using testsupport::pointCodes;
    using testsupport::pointCount;
    using testsupport::stagedPoints;
    std::vector<int> codes;
    for (int k = 1; k <= online::kListRows; k++) codes.push_back(k);
    for (const char* form : {"histget.plt", "tipsget.plt"}) {
        SCOPED_TRACE(form);
        const auto points = stagedPoints(form);
        EXPECT_EQ(pointCount(points, twform::kPtText), online::kListFirstRowField - 1 + 2 * online::kListRows);
        std::vector<int> want = codes;
        for (int c : {online::kListPrevious, online::kListNext, online::kListDone, online::kListFifth})
            want.push_back(c);
        EXPECT_EQ(pointCodes(points, twform::kPtAction), want);
    }
    for (const char* form : {"histconn.plt", "hsimport.plt", "tstipconn.plt", "tsimport.plt"})
        EXPECT_EQ(pointCount(stagedPoints(form), twform::kPtText), 1) << form;
    EXPECT_EQ(pointCodes(stagedPoints("tsoffline.plt"), twform::kPtLabelChoice), std::vector<int>{1});
    EXPECT_EQ(pointCodes(stagedPoints("notonline.plt"), twform::kPtLabelChoice), std::vector<int>{1});
    // The notice of a missing connection says so, and nothing else.
    const std::string notice = testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/notonline.plt");
    EXPECT_NE(notice.find("NO CONNECTION TO THE TORVANE SERVER"), std::string::npos);
    EXPECT_EQ(notice.find("NOT PART OF THIS RELEASE"), std::string::npos);
}

class History : public OnlineTest {
protected:
    std::unique_ptr<testpeers::FtpPeer> ftp;

    void SetUp() override {
        OnlineTest::SetUp();
        importer::resetimportstate();
        for (const char* f : {"notonline.plt", "histconn.plt", "hsimport.plt", "histget.plt", "convhist.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        online::onlinehooks = online::ONLINEHOOKS{};
        menupicks.clear();
        online::onlinehooks.monthtracktitle = [](std::string_view name, int& row) {
            for (int code : menupicks) pick(code);
            menupicks.clear();
            row = store::trackindex(name.substr(0, 3));
            return "TITLE " + std::string(name);
        };
        startftp({});
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        if (ftp) ftp->stop();
        store::closedatabases();
        online::onlinehooks = online::ONLINEHOOKS{};
        importer::resetimportstate();
        OnlineTest::TearDown();
    }
    void startftp(std::vector<std::string> modes) {
        if (ftp) ftp->stop();
        ftp = std::make_unique<testpeers::FtpPeer>(peers / "ftp", kUser, kPassword, modes);
        ASSERT_TRUE(ftp->start());
        web.serve("meterobj.txt",
                  testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", "tcp.example", kUser,
                                           kPassword, ftp->host(), "www.dl.example", "NONE"}));
        online::onlinestate = online::ONLINESTATE{};
    }
    void serve(const std::string& name, const std::string& bytes) const {
        testsupport::writeFile(peers / ("ftp/H090306/" + name), bytes);
    }
    std::string worklist() const {
        return testsupport::exists(home / "dlresults.txt") ? testsupport::readFile(home / "dlresults.txt") : "";
    }
    // A click on the month list's point of `code`, then a Shift key so that
    // each click is one pick.
    static void pick(int code) {
        if (code == kRightButton) {
            rightclick();
            platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
            return;
        }
        for (const twform::Point& p : testsupport::stagedPoints("histget.plt"))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << "histget.plt has no point " << code;
    }
    static std::string field(int n) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(History, WorkListFromTheClock) {
    const struct {
        const char* what;
        int64_t now;
        int n;
        std::vector<int> rows;
        std::string first, last;
        size_t lines;
    } cases[] = {
        {"3 in January", 1768478400 /* 2026-01-15 */, 3, {kCD, kALB}, "ALB202601.ZIP", "CD202511.ZIP", 6},
        {"21: twelve months a track", 1781524800 /* 2026-06-15 */, 21, {kCD}, "CD202606.ZIP", "CD202507.ZIP", 12},
        {"22: twenty-four", 1781524800, 22, {kALB, kBTP}, "ALB202606.ZIP", "BTP202407.ZIP", 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TestClock pinned(c.now);
        platform::setClock(&pinned);
        std::fill(std::begin(importer::importstate.trackselect), std::end(importer::importstate.trackselect), 0);
        for (int row : c.rows) importer::importstate.trackselect[row] = 1;
        platform::deleteFile(online::kHistoryWorkList);
        EXPECT_EQ(online::writehistorylist(c.n), 1);
        platform::setClock(&clock);
        std::vector<std::string> lines;
        std::string text = worklist();
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
    }
    // January steps back into the year before, track by track in row order.
    platform::TestClock january(1768478400);
    platform::setClock(&january);
    std::fill(std::begin(importer::importstate.trackselect), std::end(importer::importstate.trackselect), 0);
    importer::importstate.trackselect[kCD] = importer::importstate.trackselect[kALB] = 1;
    platform::deleteFile(online::kHistoryWorkList);
    online::writehistorylist(3);
    platform::setClock(&clock);
    EXPECT_EQ(worklist(), "ALB202601.ZIP\nCD202601.ZIP\nALB202512.ZIP\nCD202512.ZIP\nALB202511.ZIP\nCD202511.ZIP\n");
}

TEST_F(History, NamesThatReachPaths) {
    for (const char* good : {"AQU202601.ZIP", "CD202612.ZIP"}) EXPECT_TRUE(online::historyname(good)) << good;
    for (const char* bad : {"AQUX202601.ZIP", "A202601.ZIP", "aqu202601.ZIP", "AQU202613.ZIP", "AQU202600.ZIP",
                            "AQU20260.ZIP", "AQU202601.zip", "../202601.ZIP", "AQU2026/1.ZIP", "AQU202601.ZIPX"})
        EXPECT_FALSE(online::historyname(bad)) << bad;
    EXPECT_EQ(online::historyentries("CD202601.ZIP"),
              (std::vector<std::string>{"R202601.CD", "O202601.CD", "W202601.CD", "importeddata/R202601.CD",
                                        "importeddata/O202601.CD", "importeddata/W202601.CD"}));
}

// The server's list of one track in the menu: newest first, 15 a page, the
// first 4,800 kept; a two-letter code lists its own archives only.
TEST_F(History, SearchFillsTheMenu) {
    // More names than the menu holds, and some that are not history names.
    for (int i = 0; i < online::kHistoryMenuNames + 5; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "ALB%04d%02d.ZIP", 1000 + i / 12, i % 12 + 1);
        serve(name, "");
    }
    serve("ALB2026XY.ZIP", "");
    // The page count is names / 15 + 1: the last page is empty, the one
    // before it holds the oldest names. The first two of those are ticked.
    const int pages = online::kHistoryMenuNames / online::kListRows + 1;
    menupicks = {online::kListPrevious, 1 /* no row there: nothing */, online::kListPrevious, 1, 2, 2, 2,
                 online::kListDone};
    EXPECT_EQ(online::historysearch(kALB), 1);
    EXPECT_FALSE(testsupport::exists(home / "histsel.txt"));
    const std::vector<std::string> picked = online::historypicks();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(worklist(), picked[0] + ".ZIP\n" + picked[1] + ".ZIP\n");
    // 4,805 names were listed; which 4,800 the listing order kept is the
    // server's, but they are sorted newest first and the last page is the
    // oldest.
    EXPECT_GT(picked[0], picked[1]);
    EXPECT_EQ(field(online::kListTitleField), online::kHistoryMenuTitle);
    EXPECT_EQ(field(online::kListHeadingField), "MONTHLY HISTORIES AVAILABLE FOR: ALBUQUERQUE");
    EXPECT_EQ(field(online::kListPageField), std::to_string(pages - 1));
    EXPECT_EQ(field(online::kListPagesField), std::to_string(pages));
    EXPECT_EQ(field(online::kListFirstRowField), " X");
    EXPECT_EQ(field(online::kListFirstRowField + 1), "TITLE " + picked[0]);

    // A two-letter code: its own archives, shown with a blank in third place;
    // ALL ticks every row.
    platform::deleteFile(online::kHistoryWorkList);
    serve("CD202601.ZIP", "");
    serve("CD202512.ZIP", "");
    serve("CDX202601.ZIP", "");
    menupicks = {online::kListFifth, online::kListDone};
    EXPECT_EQ(online::historysearch(kCD), 1);
    EXPECT_EQ(worklist(), "CD202601.ZIP\nCD202512.ZIP\n");
    EXPECT_EQ(field(online::kListFirstRowField + 1), "TITLE CD 202601");
    EXPECT_EQ(field(online::kListFirstRowField + 5), "");
    // Without the title helper the rows show the names, the heading the track.
    online::onlinehooks.monthtracktitle = nullptr;
    EXPECT_EQ(online::historysearch(kCD), 1);
    EXPECT_EQ(field(online::kListHeadingField), "MONTHLY HISTORIES AVAILABLE FOR: CHURCHILL DOWNS");
    EXPECT_EQ(field(online::kListFirstRowField + 1), "CD202601");

    // None: the menu is not shown, nothing is added.
    platform::deleteFile(online::kHistoryWorkList);
    EXPECT_EQ(online::historysearch(kBTP), 0);
    EXPECT_EQ(worklist(), "");
    EXPECT_FALSE(testsupport::exists(home / "histsel.txt"));

    // No server: the notice.
    web.stop();
    online::onlinestate = online::ONLINESTATE{};
    EXPECT_EQ(online::historysearch(kALB), 0);
    EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm);
}

// A server whose listing fails is not a track without archives: the user
// is told the list could not be read, on the status line too, and no menu
// is shown; nothing is added.
TEST_F(History, AListingTheServerRefusesIsSaidAsSuch) {
    serve("CD202601.ZIP", "");
    startftp({"nolist"});
    platform::deleteFile(online::kHistoryWorkList);
    screen::forms.notice.clear();
    menupicks = {online::kListFifth, online::kListDone};
    EXPECT_EQ(online::historysearch(kCD), 0);
    EXPECT_EQ(screen::forms.notice, online::kHistoryListFailedText);
    EXPECT_NE(screen::winshell.formname, online::kHistoryMenuForm);
    EXPECT_EQ(worklist(), "");
    EXPECT_FALSE(testsupport::exists(home / "histsel.txt"));
}

// The right button on the month list goes back one step: the list is left
// with nothing picked, even a month ticked before.
TEST_F(History, RightButtonLeavesTheMonthList) {
    serve("CD202601.ZIP", "");
    serve("CD202512.ZIP", "");
    platform::deleteFile(online::kHistoryWorkList);
    menupicks = {1, kRightButton};
    EXPECT_EQ(online::historysearch(kCD), 0);
    EXPECT_EQ(worklist(), "");
    EXPECT_TRUE(online::historypicks().empty());
}

// The download run over a month written from a generated database.
class HistoryDownload : public History {
protected:
    std::string races, outings, workouts;
    std::string pencilled;  // an outing key the user pencilled out

    void SetUp() override {
        History::SetUp();
        fixturegen::FIXTURESPEC spec;
        spec.races = 120;
        spec.tracks = 2;
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(0), 1);
        store::tracklist(0, {}, 0);
        char track[importer::kHistoryTrackBytes + 3] = "ALB";
        importer::writemonthhistory(track, 1, 2022);
        races = testsupport::readFile(home / "importeddata/R202201.ALB");
        outings = testsupport::readFile(home / "importeddata/O202201.ALB");
        workouts = testsupport::readFile(home / "importeddata/W202201.ALB");
        ASSERT_GE(outings.size(), sizeof(store::OUTING));
        store::OUTING o{};
        std::memcpy(&o, outings.data(), sizeof o);
        pencilled = o.key;
        reports::penciljournalset(pencilled.c_str(), 1);
        // The month, zipped under the archive password, with its folder.
        std::filesystem::create_directories(home / "make/importeddata");
        for (const char* f : {"R202201.ALB", "O202201.ALB", "W202201.ALB"}) {
            std::filesystem::rename(home / ("importeddata/" + std::string(f)), home / ("make/" + std::string(f)));
            ASSERT_TRUE(platform::addToArchive("\\torvroot\\make\\ALB202201.ZIP", std::string("\\torvroot\\make\\") + f,
                                               platform::archivePassword(), error))
                << error;
        }
        serve("ALB202201.ZIP", testsupport::readFile(home / "make/ALB202201.ZIP"));
        std::filesystem::remove_all(home / "make");
        // A fresh set: the download brings the month back.
        store::closedatabases();
        store::deletedatabases();
        ASSERT_EQ(store::opendatabases(0), 1);
    }
    uint8_t status(const std::string& key) {
        store::OUTING o{};
        if (store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, key.c_str(), &o, 1) != 1)
            return 255;
        return o.status;
    }
    bool present(const std::string& key) {
        store::OUTING o{};
        return store::readbykey(store::racedb.outingskey, store::racedb.outings, sizeof o, key.c_str(), &o, 1) == 1;
    }
};

TEST_F(HistoryDownload, ImportsSkipsRetriesAndRefuses) {
    startftp({"dropfirst"});
    // Bad archives, each of the track and month they were fetched under.
    const std::string good = testsupport::readFile(peers / "ftp/H090306/ALB202201.ZIP");
    auto zipped = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        std::filesystem::create_directories(home / "make");
        std::string error;
        for (const auto& [file, bytes] : entries) {
            testsupport::writeFile(home / ("make/" + file), bytes);
            EXPECT_TRUE(platform::addToArchive("\\torvroot\\make\\" + name, "\\torvroot\\make\\" + file,
                                               platform::archivePassword(), error))
                << error;
        }
        serve(name, testsupport::readFile(home / ("make/" + name)));
        std::filesystem::remove_all(home / "make");
    };
    zipped("BTP202201.ZIP", {{"R202201.BTP", races}, {"notepad.alias", "sh -c 'touch pwned'"}});
    zipped("BTP202202.ZIP", {{"R202202.BTP", races}, {"R202203.BTP", races}});
    zipped("BTP202203.ZIP", {{"R202203.BTP", std::string(platform::kNamedExtractMaxBytes + 1, 'r')}});
    serve("BTP202204.ZIP", "not a zip at all");
    // The day files of the months: the good month's go, the failed ones' stay.
    for (const char* f : {"rebuild/ALB/ALB20220105.CHT", "rebuild/ALB/ALB20220105.ENT", "rebuild/ALB/ALB20220205.CHT",
                          "rebuild/BTP/BTP20220105.CHT", "rebuild/BTP/BTP20220205.ENT", "rebuild/BTP/BTP20220305.CHT",
                          "rebuild/BTP/BTP20220405.CHT"})
        testsupport::writeFile(home / f, "day");
    testsupport::writeFile(home / "dlresults.txt",
                           "ALB202201.ZIP\r\nALB202112.ZIP\n../../etc.ZIP\nBTP202201.ZIP\nBTP202202.ZIP\n"
                           "BTP202203.ZIP\nBTP202204.ZIP\n");
    testsupport::writeFile(home / "notepad.alias", "editor");
    std::string err;
    TORVANE_SKIP_WITHOUT_TERMINAL();  // the rest watches a terminal
    const std::string out = testsupport::printedonterminal([&] {
        testing::internal::CaptureStderr();
        EXPECT_EQ(online::downloadhistories(), 1);
        err = testing::internal::GetCapturedStderr();
    });

    EXPECT_NE(out.find("ALB202201 download FAILED - Auto Retry in Progress"), std::string::npos) << out;
    EXPECT_NE(out.find("ALB202201 downloaded OK"), std::string::npos) << out;
    EXPECT_NE(out.find("ALB202112 - History Not Available for this Month"), std::string::npos) << out;
    EXPECT_EQ(out.find("etc"), std::string::npos) << out;
    for (const char* bad : {"BTP202201.ZIP", "BTP202202.ZIP", "BTP202203.ZIP", "BTP202204.ZIP"})
        EXPECT_NE(out.find(std::string(bad) + " could NOT be Installed"), std::string::npos) << bad << out;
    EXPECT_NE(err.find("notepad.alias"), std::string::npos) << err;
    EXPECT_NE(out.find(online::kPencilsBackText), std::string::npos) << out;

    // The month is in; its day files went, every other stays.
    EXPECT_EQ(testsupport::readFile(home / "importeddata/R202201.ALB"), races);
    EXPECT_TRUE(present(pencilled));
    EXPECT_EQ(status(pencilled) & reports::kPencilledOut, reports::kPencilledOut);
    store::RACE r;
    std::memcpy(&r, races.data(), sizeof r);
    store::RACE back{};
    EXPECT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof back, r.header.key, &back, 1), 1);
    EXPECT_FALSE(testsupport::exists(home / "rebuild/ALB/ALB20220105.CHT"));
    EXPECT_FALSE(testsupport::exists(home / "rebuild/ALB/ALB20220105.ENT"));
    for (const char* f : {"rebuild/ALB/ALB20220205.CHT", "rebuild/BTP/BTP20220105.CHT", "rebuild/BTP/BTP20220205.ENT",
                          "rebuild/BTP/BTP20220305.CHT", "rebuild/BTP/BTP20220405.CHT"})
        EXPECT_TRUE(testsupport::exists(home / f)) << f;
    // Nothing of a refused archive was written.
    EXPECT_EQ(testsupport::readFile(home / "notepad.alias"), "editor");
    for (const char* f : {"importeddata/R202201.BTP", "importeddata/R202202.BTP", "importeddata/R202203.BTP",
                          "importeddata/notepad.alias", "ALB202112.ZIP"})
        EXPECT_FALSE(testsupport::exists(home / f)) << f;
    EXPECT_FALSE(testsupport::exists(home / "dlresults.txt"));
}

// Without a server a batch or headless run gives up on each month after a
// bounded number of tries and goes on.
TEST_F(HistoryDownload, NoServerFailsEachMonthAndGoesOn) {
    ftp->stop();
    testsupport::writeFile(home / "dlresults.txt", "ALB202201.ZIP\nALB202202.ZIP\n");
    testsupport::writeFile(home / "rebuild/ALB/ALB20220105.CHT", "day");
    testing::internal::CaptureStdout();
    EXPECT_EQ(online::downloadhistories(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* month : {"ALB202201", "ALB202202"})
        EXPECT_NE(out.find(std::string(month) + " download FAILED - Skipped after " +
                           std::to_string(online::kHistoryHeadlessTries) + " Tries"),
                  std::string::npos)
            << out;
    EXPECT_TRUE(testsupport::exists(home / "rebuild/ALB/ALB20220105.CHT"));
    EXPECT_FALSE(testsupport::exists(home / "importeddata/R202201.ALB"));
    EXPECT_FALSE(testsupport::exists(home / "dlresults.txt"));
}

} // namespace
