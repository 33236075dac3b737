// Forms and book pages: showing them, the menu bar swaps, picks and the book
// wait with scripted clicks on the null window.
#include "tests/screen/formfixture.h"
#include "tests/screen/twstream.h"
#include "tests/support/formcheck.h"

#include "platform/paths.h"
#include "tools/twform/twform.h"

#include <cctype>
#include <cstring>
#include <filesystem>

using namespace screen;
using formtest::FormTest;

namespace {

class FormScreens : public FormTest {
protected:
    static constexpr const char* kForm = "\\torvroot\\fieldtest.tmp";
    static constexpr const char* kBook = "\\torvroot\\FIELDTEST.BK";

    void showbook(uint8_t page) {
        uint8_t pg = page;
        ASSERT_EQ(showbookpage(kBook, &pg, kPrepassDraw), 0);
    }
    static int beeps() { return platform::nullwindow::record().beeps; }
};

TEST_F(FormScreens, ShowformReadsThePltFileOfTheTmpName) {
    ASSERT_EQ(showform(kForm, 1, kFormShow), 0);
    EXPECT_STREQ(DYNPTR->curscreen, "\\torvroot\\fieldtest.plt");
    EXPECT_EQ(winshell.formname, kForm);
    EXPECT_EQ(menubar.variant, kMenuFormUp);
    EXPECT_EQ(fields.pointcount, 7);
    EXPECT_EQ(twstate.curpage, 1);

    buildermode = 1;
    EXPECT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    EXPECT_EQ(menubar.variant, kMenuBuilder);
    buildermode = 0;

    // Missing file, page past the end, no page: nothing shown.
    EXPECT_EQ(showform("\\torvroot\\nosuch.tmp", 1, kFormShow), 1);
    EXPECT_EQ(showform(kForm, 2, kFormShow), 1);
    EXPECT_EQ(showform(kForm, 0, kFormShow), 1);

    // No name: only the busy marker.
    winshell.formname.clear();
    EXPECT_EQ(showform(nullptr, 1, kFormShow), 0);
    EXPECT_EQ(winshell.formname, "\x01");

    // The track screen leaves the menu bar free.
    testsupport::writeFile(home / "tracks.plt", testsupport::readFile(home / "fieldtest.plt"));
    EXPECT_EQ(showform("\\torvroot\\tracks.tmp", 1, kFormShow), 0);
    EXPECT_TRUE(winshell.formname.empty());
}

// The shipped forms that name a folder of the home show it as it is on this
// machine, and no shipped screen draws the program's own spelling of one
// ("\TORVROOT\INPFILES"); an action's argument, never drawn, may hold it.
TEST_F(FormScreens, FoldersAreShownAsTheyAreOnThisMachine) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    const struct {
        const char* form;
        int n;
        const char* folder;
    } cases[] = {
        {"\\torvroot\\dlq4.tmp", 1, "\\torvroot\\inpfiles"},
        {"\\torvroot\\tipdesc.tmp", 1, "\\torvroot\\T-EX-BOX4"},
        {"\\torvroot\\access.tmp", 3, "\\torvroot"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(showfolderform(c.form, c.n, c.folder), 0) << c.form;
        std::string shown;
        for (int i = 0; i < kFolderLines; i++) {
            char line[128];
            getfieldtext(findfield(kPtText, c.n + i), line, sizeof line, 0);
            shown += line;
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        }
        EXPECT_EQ(shown, platform::realPath(c.folder)) << c.form;
    }

    const auto count = [](std::string text) {
        for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        size_t n = 0;
        for (size_t at = text.find("torvroot"); at != std::string::npos; at = text.find("torvroot", at + 1)) n++;
        return n;
    };
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TORVANE_STAGE_HOME)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".plt") && !name.ends_with(".BK")) continue;
        files++;
        const std::vector<uint8_t> file = testsupport::stagedFile(name);
        size_t arguments = 0;
        for (int page = 1; page <= twform::pagecount(file); page++) {
            twform::PageFields model;
            std::string err;
            if (!twform::fieldsof(file, page, model, err)) continue;
            for (const twform::Point& p : model.points)
                if (p.type == twform::kPtAction) arguments += count(p.text);
        }
        EXPECT_EQ(count(std::string(file.begin(), file.end())), arguments) << name;
    }
    EXPECT_GT(files, 100);
}

TEST_F(FormScreens, AFullFormPageIsShownAsABookPage) {
    ASSERT_EQ(showform("\\torvroot\\fieldmulti.tmp", 2, kFormShow), 0);
    EXPECT_EQ(menubar.variant, kMenuFormUp);
    ASSERT_EQ(showform("\\torvroot\\fieldmulti.tmp", 1, kFormShow), 0);
    EXPECT_EQ(menubar.variant, kMenuStart);
    EXPECT_TRUE(winshell.formname.empty());
    ASSERT_EQ(fields.pointcount, 1);
    EXPECT_EQ(pointat(0)[0], kPtPageLink);

    // The full bar follows the side panel and the pencil-method option.
    struct Case {
        int16_t panel;
        uint8_t pencil;
        int variant;
    };
    for (Case c : {Case{2, 0, kMenuFull}, Case{0, 1, kMenuCsvNoTabs}, Case{2, 1, kMenuCsv}}) {
        winshell.sidepanel = c.panel;
        forms.pencilmenus = c.pencil;
        showform(kForm, 1, kFormPointsOnly);
        showbook(1);
        EXPECT_EQ(menubar.variant, c.variant);
    }
}

TEST_F(FormScreens, PickChoiceReturnsTheClickedChoicesCode) {
    ASSERT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    clickpoint(3);
    const char* text = nullptr;
    EXPECT_EQ(pickchoice(kForm, &text, true), 42);
    EXPECT_STREQ(text, "SECOND");

    // A click that hits nothing beeps and the wait goes on (here it finds no
    // more input and ends); a right click ends it.
    const int before = beeps();
    click(2, 2);
    EXPECT_EQ(pickchoice(kForm, &text, false), 0);
    EXPECT_EQ(beeps(), before + 1);
    rightclick();
    EXPECT_EQ(pickchoice(kForm, &text, false), 0);

    // An action box answers with its code and text; with no input at all
    // (no window) the pick ends as cancelled.
    clickpoint(4);
    EXPECT_EQ(showchoice(kForm, &text), 50);
    EXPECT_STREQ(text, "BOOK");
    rightclick();
    EXPECT_EQ(showchoice(kForm, &text), 0);
    EXPECT_EQ(pickchoice(kForm, &text, false), 0);
}

TEST_F(FormScreens, GotofieldParksOnTheMarkedPoint) {
    ASSERT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    EXPECT_EQ(gotofield(0), 7);
    int x = 0, y = 0;
    centre(6, x, y);
    EXPECT_EQ(platform::nullwindow::record().pointerX, x);
    EXPECT_EQ(platform::nullwindow::record().pointerY, y);
    EXPECT_EQ(winshell.mousex, x);
    EXPECT_EQ(gotofield(7), 0);
    EXPECT_EQ(gotofield(-1), 0);
    // The window shell parks through the same code.
    ASSERT_NE(shellcalls.gotofield, nullptr);
}

TEST_F(FormScreens, PickfieldOutsideEveryPoint) {
    ASSERT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    struct Case {
        int timed;
        int beeps;
    };
    for (Case c : {Case{0, 1}, Case{5, 0}, Case{-1, 0}}) {
        const int before = beeps();
        click(2, 2);
        int16_t index = 0;
        EXPECT_EQ(pickfield(index, 255, c.timed), kPickOutside) << c.timed;
        EXPECT_EQ(beeps() - before, c.beeps) << c.timed;
    }
    // Without waiting the click already there is used.
    winshell.mousecode = 2;
    int16_t index = 0;
    EXPECT_EQ(pickfield(index, 0, 0), kPickCancel);
    winshell.mousecode = 0;
    EXPECT_EQ(pickfield(index, 0, 0), kPickNothing);
}

TEST_F(FormScreens, PickfieldTakesLinksAndSidePanelPoints) {
    ASSERT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    forms.clickhighlight = 0;
    clickpoint(5);
    int16_t index = 0;
    EXPECT_EQ(pickfield(index, 255, 0), kPickPicked);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(forms.clickhighlight, 1);   // cleared for one pick only

    // The search starts at the index given.
    clickpoint(2);
    index = 3;
    EXPECT_EQ(pickfield(index, 255, 5), kPickOutside);

    // Points 4 on are the side panel's: a click right of the screen reaches
    // them only with timed -1, and the main screen no longer sees them.
    fields.panelfirst = 4;
    int x = 0, y = 0;
    centre(4, x, y);
    click(x + geometry.W + 1, y);
    index = 0;
    EXPECT_EQ(pickfield(index, 255, -1), kPickPicked);
    EXPECT_EQ(index, 4);
    click(x + geometry.W + 1, y);
    EXPECT_EQ(pickfield(index, 255, 0), kPickOutside);
    click(x, y);
    index = 0;
    EXPECT_EQ(pickfield(index, 255, 5), kPickOutside);
    EXPECT_EQ(fields.pointcount, 4);

    // A form with no points of its own (the print form's "please wait" is
    // only drawn text): every point is the panel's, and a click on the main
    // screen reaches none of them.
    ASSERT_EQ(showform(kForm, 1, kFormPointsOnly), 0);
    fields.panelfirst = 0;
    centre(2, x, y);
    click(x, y);
    index = 0;
    EXPECT_EQ(pickfield(index, 255, 5), kPickOutside);
    EXPECT_EQ(fields.pointcount, 0);
}

TEST_F(FormScreens, BookLinksAndChoicesTurnThePage) {
    showform(kForm, 1, kFormPointsOnly);
    showbook(1);
    EXPECT_EQ(menubar.variant, kMenuStart);
    EXPECT_TRUE(winshell.formname.empty());

    clickpoint(1);                      // page link to 2
    EXPECT_EQ(waitbookinput(), 1);
    EXPECT_EQ(twstate.curpage, 2);
    clickpoint(0);                      // back to 1
    waitbookinput();
    EXPECT_EQ(twstate.curpage, 1);
    clickpoint(0);                      // choice box to 3
    waitbookinput();
    EXPECT_EQ(twstate.curpage, 3);
    EXPECT_EQ(pointat(0)[0], kPtPageLink2);
    clickpoint(0);
    waitbookinput();
    EXPECT_EQ(twstate.curpage, 1);
    EXPECT_TRUE(formtest::actions.empty());
}

TEST_F(FormScreens, ActionBoxesBelow21OpenThePageOfTheBookTheyName) {
    for (int point : {2, 3}) {   // an action box and an action2 box, code 7
        showbook(1);
        winshell.mousecode = 0;
        clickpoint(point);
        waitbookinput();
        EXPECT_EQ(twstate.curpage, 7) << point;
        EXPECT_NE(std::string(DYNPTR->curscreen).find("FIELDTEST2.BK"), std::string::npos);
        EXPECT_EQ(fields.pointcount, 1);
    }
}

TEST_F(FormScreens, ADeclinedPageActionLetsTheNextPointAct) {
    showbook(1);
    formtest::declineactions = 30;
    clickpoint(4);
    EXPECT_EQ(waitbookinput(), 1);
    EXPECT_EQ(formtest::actions, (std::vector<int>{30, 31}));
    EXPECT_EQ(formtest::actiontexts.back(), "SECOND OF TWO");
    EXPECT_EQ(twstate.curpage, 1);
}

// An action box is drawn sunken while its action runs and raised again
// after it. When the action puts up another page (the method builder over
// the card), the point table holds that page's points: nothing may be drawn
// from the old point then.
std::vector<uint32_t> afteraction;
TEST_F(FormScreens, AnActionBoxIsRaisedAgainOnlyOnItsOwnPage) {
    auto snapshot = [] { return std::vector<uint32_t>(backbuffer.pixels.begin(), backbuffer.pixels.end()); };
    // The action leaves the page up: the box looks as it did before the click.
    showbook(1);
    const std::vector<uint32_t> before = snapshot();
    clickpoint(6);
    EXPECT_EQ(waitbookinput(), 1);
    EXPECT_EQ(formtest::actions, std::vector<int>{60});
    EXPECT_TRUE(snapshot() == before);

    // The action shows the form: the screen stays as the form left it.
    showbook(1);
    formtest::actions.clear();
    services.pageaction = [](std::string_view, uint8_t code, int) -> uint8_t {
        formtest::actions.push_back(code);
        showform("\\torvroot\\fieldtest.tmp", 1, kFormShow);
        afteraction.assign(backbuffer.pixels.begin(), backbuffer.pixels.end());
        return 0;
    };
    clickpoint(6);
    waitbookinput();
    EXPECT_EQ(formtest::actions, std::vector<int>{60});
    ASSERT_FALSE(afteraction.empty());
    size_t changed = 0;
    for (size_t k = 0; k < afteraction.size(); k++) changed += backbuffer.pixels[k] != afteraction[k];
    EXPECT_EQ(changed, 0u);
}

TEST_F(FormScreens, BookWaitEndsOnOtherPicksMenusAndMissingInput) {
    showbook(1);
    rightclick();
    EXPECT_EQ(waitbookinput(), 2);
    winshell.mousecode = 0;

    winshell.pendingflag = 1;
    waitbookinput();
    EXPECT_EQ(formtest::menucommands, 1);
    EXPECT_EQ(winshell.pendingflag, 0);

    // A click on nothing beeps; with nothing more to come (no window) the
    // wait ends.
    const int before = beeps();
    click(2, 470);
    EXPECT_EQ(waitbookinput(), 0);
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_TRUE(forms.inputended);

    // A mouse entry in the input ring is taken as the click.
    int x = 0, y = 0;
    centre(1, x, y);
    const uint8_t entry[6] = {255, 1, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)};
    ASSERT_TRUE(ringput(entry, 6));
    platform::nullwindow::post({platform::kMsgTimer, 999, 0});
    waitbookinput();
    EXPECT_EQ(twstate.curpage, 2);
}

TEST_F(FormScreens, AMissingBookEndsTheProgramWithAFailure) {
    testsupport::writeFile(home / "dbparms.fil", "settings");
    uint8_t page = 1;
    EXPECT_EQ(showbookpage("\\torvroot\\NOBOOK.BK", &page, kPrepassDraw), 1);
    EXPECT_EQ(formtest::exits, 1);
    EXPECT_EQ(exitstatus, 1);
    EXPECT_TRUE(testsupport::exists(home / "dbparms.fil"));
    EXPECT_NE(keybar().find("NOBOOK.BK - book not found, Contact"), std::string::npos);
    EXPECT_EQ(clock.sleptMs, 5000);

    // A page past the end of a book is a missing page: nothing drawn.
    showbook(2);
    page = 9;
    formtest::exits = 0;
    EXPECT_EQ(showbookpage(kBook, &page, kPrepassDraw), 1);
    EXPECT_EQ(formtest::exits, 0);
    EXPECT_EQ(twstate.curpage, 2);
}

TEST_F(FormScreens, APauseOnAPageWithoutInputDoesNotLoop) {
    twtest::Stream s;
    s.b(0x81).b(0xA3).b(255).b(0xE6).b(3).box(0, 0, 1000, 1000).w(30).b(1).b(0xFF);
    s.bytes.resize(kPageBytes, 0xFF);
    testsupport::writeFile(home / "PAUSE.BK", std::string(s.bytes.begin(), s.bytes.end()));
    uint8_t page = 1;
    EXPECT_EQ(showbookpage("\\torvroot\\PAUSE.BK", &page, kPrepassDraw), 0);
    EXPECT_EQ(fields.pointcount, 1);
    EXPECT_EQ(keybar().find("Invalid"), std::string::npos);
}

} // namespace
