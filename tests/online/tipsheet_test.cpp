// Tip-sheet downloads against a local web server: the roadmap into the
// list (the method labels, the 2,000 limit, names that are no sheet names),
// the menu picked through as a user would, the sheets stored in
// "T-EX-BOX4", a missing one passed over, and the folder's launch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "online/connection.h"
#include "online/histories.h"
#include "online/servers.h"
#include "online/tipsheets.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "screen/services.h"
#include "tests/online/onlinefixture.h"
#include "tests/support/formcheck.h"

namespace {

using onlinetest::OnlineTest;

std::vector<std::string> launched;

class TipSheets : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        for (const char* f : {"tipdesc.plt", "tstipconn.plt", "tsimport.plt", "tsoffline.plt", "tipsget.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        writeservers("DOWNLOADHOST=" + web.address() + "\n");
        web.serve("meterobj.txt", "");
        launched.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launched.push_back(std::string(program) + " " + std::string(argument));
        };
        online::tipsheets = online::TIPSHEETLIST{};
    }
    void TearDown() override {
        online::tipsheets = online::TIPSHEETLIST{};
        OnlineTest::TearDown();
    }
    void roadmap(const std::string& text) const { web.serve("SHARED1/T-EX-BOX4/roadmap.txt", text); }
    void sheet(const std::string& name, const std::string& text) const {
        web.serve("SHARED1/T-EX-BOX4/" + name + ".TXT", text);
    }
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
    static void pick(int code) { clickcode("tipsget.plt", twform::kPtAction, code); }
    static void choose(int choice) { clickcode("tipdesc.plt", twform::kPtLabelChoice, choice); }
    static std::string field(int n) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(TipSheets, MethodLabels) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"AQU20261213APRCJ", "AQUEDUCT 12-13-2026 (RATING/CLS/JOCK METHOD)"},
        {"AQU20261213APRC", "AQUEDUCT 12-13-2026 (RATING/CLASS METHOD)"},
        {"AQU20261213APR", "AQUEDUCT 12-13-2026 (PACE RATING METHOD)"},
        {"AQU20261213BON", "AQUEDUCT 12-13-2026 (BONUS METHOD)"},
        {"CD20260502APR", "CHURCHILL DOWNS 05-02-2026 (PACE RATING METHOD)"},
        {"ZZZ20260502APRC", "ZZZ05-02-2026 (RATING/CLASS METHOD)"},  // not in the table: its own letters
    };
    for (const auto& c : cases) {
        std::string text;
        online::methodlabel(c.name, text);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(TipSheets, RoadmapIntoTheList) {
    // Lines before the first sheet are skipped, names that are no sheet
    // names passed over, and the list ends at the first line without one.
    testsupport::writeFile(home / "roadmap.txt",
                           "TIPSHEETS\r\nAQU20261213APR.TXT\r\n../../x.TXT\r\nCD20261213APRCJ.TXT\r\n"
                           "AQU20261213APRCJTOOLONG.TXT\r\nAQU2026121.TXT\r\n\r\nSAR20261213APR.TXT\r\n");
    EXPECT_EQ(online::readtipsheets(), 2);
    EXPECT_EQ(online::tipsheets.names, (std::vector<std::string>{"AQU20261213APR", "CD20261213APRCJ"}));

    std::string many;
    for (int i = 0; i < online::kTipListNames + 10; i++) many += "AQU" + std::to_string(20260000 + i) + "APR.TXT\n";
    testsupport::writeFile(home / "roadmap.txt", many);
    EXPECT_EQ(online::readtipsheets(), online::kTipListNames);
    EXPECT_EQ(online::tipsheets.names.back(), "AQU" + std::to_string(20260000 + online::kTipListNames - 1) + "APR");

    // Cancel clears every pick; the picks running out keep them.
    testsupport::writeFile(home / "roadmap.txt", "AQU20261213APR.TXT\nCD20261213APRCJ.TXT\n");
    pick(1);
    pick(online::kListFifth);
    EXPECT_EQ(online::tipsheetlist(), -1);
    EXPECT_EQ(online::tipsheets.flags, (std::vector<uint8_t>{0, 0}));
    pick(2);
    EXPECT_EQ(online::tipsheetlist(), 0);
    EXPECT_EQ(online::tipsheets.flags, (std::vector<uint8_t>{0, 1}));
    platform::deleteFile(online::kTipRoadmapFile);
    EXPECT_EQ(online::tipsheetlist(), 0);
    EXPECT_TRUE(online::tipsheets.names.empty());
}

// The menu as a user goes through it: the roadmap fetched into the list;
// then two sheets picked (one the server does not have), the sheets stored
// and the folder opened. (The transfers pump the input: the picks of the
// list are made on the stored roadmap, as the list reads it.)
TEST_F(TipSheets, PickedSheetsAreStoredAndTheFolderOpened) {
    roadmap("AQU20261213APR.TXT\r\nCD20261213APRCJ.TXT\r\nSAR20261213APRC.TXT\r\n");
    sheet("AQU20261213APR", "aqueduct picks\n");
    sheet("SAR20261213APRC", "saratoga picks\n");
    testsupport::writeFile(home / "roadmap.txt", "an old roadmap");
    choose(1);
    online::buildtipsheets();
    // The local path is upper-cased, as the sheets' are; the logical name
    // finds it in any case.
    std::string stored;
    EXPECT_TRUE(platform::readWholeFile(online::kTipRoadmapFile, stored));
    EXPECT_EQ(stored, "AQU20261213APR.TXT\r\nCD20261213APRCJ.TXT\r\nSAR20261213APRC.TXT\r\n");
    EXPECT_FALSE(testsupport::exists(home / "roadmap.txt"));
    EXPECT_EQ(screen::winshell.formname, online::kTipListForm);
    EXPECT_EQ(field(online::kListTitleField), online::kTipListTitle);
    EXPECT_EQ(field(online::kListPagesField), "1");
    EXPECT_EQ(field(online::kListFirstRowField + 3), "CHURCHILL DOWNS 12-13-2026 (RATING/CLS/JOCK METHOD)");
    EXPECT_TRUE(launched.empty());  // nothing picked: nothing fetched, no folder

    pick(1);
    pick(2);
    pick(3);
    pick(online::kListDone);
    EXPECT_EQ(online::tipsheetlist(), 0);
    EXPECT_EQ(online::tipsheets.flags, (std::vector<uint8_t>{1, 1, 1}));
    // The roadmap came with the program's own agent, the sheets come with
    // the tip sheets' one.
    for (const std::string& r : web.requests())
        if (r.find("roadmap.txt") != std::string::npos) EXPECT_EQ(r.substr(r.find(' ', 4) + 1), online::kAgent);
    web.clearlog();
    TORVANE_SKIP_WITHOUT_TERMINAL();  // the rest watches a terminal
    const std::string out = testsupport::printedonterminal([] { EXPECT_EQ(online::downloadtipsheets(), 2); });
    const std::vector<std::string> asked = web.requests();
    EXPECT_EQ(asked.size(), 3u);
    for (const std::string& r : asked) EXPECT_EQ(r.substr(r.find(' ', 4) + 1), online::kTipAgent) << r;
    EXPECT_EQ(testsupport::readFile(home / "T-EX-BOX4/AQU20261213APR.TXT"), "aqueduct picks\n");
    EXPECT_EQ(testsupport::readFile(home / "T-EX-BOX4/SAR20261213APRC.TXT"), "saratoga picks\n");
    EXPECT_FALSE(testsupport::exists(home / "T-EX-BOX4/CD20261213APRCJ.TXT"));
    EXPECT_NE(out.find("\\TORVROOT\\T-EX-BOX4\\CD20261213APRCJ.TXT IS BEING ACCESSED"), std::string::npos) << out;
    EXPECT_EQ(launched, std::vector<std::string>{"explorer.exe \\torvroot\\T-EX-BOX4"});

    // The menu's pages open in the browser; cancel and the right button do
    // nothing.
    launched.clear();
    choose(2);
    online::buildtipsheets();
    choose(3);
    online::buildtipsheets();
    choose(4);
    online::buildtipsheets();
    rightclick();
    online::buildtipsheets();
    EXPECT_EQ(launched, (std::vector<std::string>{std::string("explorer.exe ") + online::kTipPricingPage,
                                                  std::string("explorer.exe ") + online::kTipHelpPage}));

    // A roadmap that cannot be had leaves none and an empty list: nothing
    // fetched, no folder opened.
    web.stop();
    choose(1);
    online::buildtipsheets();
    EXPECT_FALSE(platform::fileExists(online::kTipRoadmapFile));
    EXPECT_EQ(launched.size(), 2u);
    EXPECT_TRUE(online::tipsheets.names.empty());
}

// A sheet longer than the buffer is stored as far as the buffer goes and
// said to be cut; one that just fills it is not.
TEST_F(TipSheets, ASheetPastTheBufferIsStoredCutAndSaidToBe) {
    const struct {
        size_t bytes;
        bool cut;
    } cases[] = {{online::kTipBufferBytes, false}, {online::kTipBufferBytes + 100000, true}};
    platform::makeFolder(online::kTipSheetFolder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string text;
        while (text.size() < c.bytes) text += "AQU R1 #" + std::to_string(text.size()) + " picks\n";
        text.resize(c.bytes);
        sheet("AQU20261213APR", text);
        std::vector<char> buffer(online::kTipBufferBytes, 0);
        const std::string url = web.url("/SHARED1/T-EX-BOX4/AQU20261213APR.TXT");
        std::memcpy(buffer.data(), url.c_str(), url.size() + 1);
        std::string local = "\\torvroot\\T-EX-BOX4\\AQU20261213APR.TXT";
        testing::internal::CaptureStderr();
        EXPECT_EQ(online::urltofile(local, buffer.data(), online::kTipAgent), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testsupport::readFile(home / "T-EX-BOX4/AQU20261213APR.TXT"),
                  text.substr(0, online::kTipBufferBytes));
        EXPECT_EQ(said.find("AQU20261213APR.TXT WAS LONGER THAN 600,000 BYTES...STORED CUT") != std::string::npos,
                  c.cut)
            << said;
    }
}

// A user who ends the wait for the settings host (Esc) is back at the
// tip-sheet menu the list was asked from, not at the menu before it: the
// menu is up again, nothing was fetched and no folder opened.
TEST_F(TipSheets, AWaitEndedReturnsToTheTipSheetMenu) {
    testsupport::writeFile(home / "fwall.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/fwall.plt"));
    web.stop();
    online::connectionuser = [] { return true; };
    formtest::EscClock esc;
    platform::setClock(&esc);
    choose(1);
    online::buildtipsheets();
    const std::string form = screen::winshell.formname;
    platform::setClock(&clock);
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    platform::nullwindow::reset();
    EXPECT_TRUE(online::checkcancelled());
    EXPECT_EQ(form, online::kTipMenuForm);
    EXPECT_FALSE(platform::fileExists(online::kTipRoadmapFile));
    EXPECT_TRUE(launched.empty());
}

} // namespace
