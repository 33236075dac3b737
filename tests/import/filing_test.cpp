// Deleting and filing imported files: the track selection screen driven on
// the null window with scripted clicks, clearimported, filechartpages and
// the selection file; the forms of the history import and the selection.
#include "tests/screen/formfixture.h"

#include "import/cards/deleteimported.h"
#include "import/filing.h"
#include "import/importstate.h"
#include "store/reftables.h"
#include "tests/support/formcheck.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using formtest::FormTest;
using testsupport::codeRange;
using testsupport::pointCodes;
using testsupport::pointCount;
using testsupport::stagedPoints;

// The staged forms' points: the history import form has two text fields, and the track form
// dl1.plt has twelve name fields and action codes 1 to 16. Only codes 1 to 12 are row picks, since
// the loop below skips higher codes.
TEST(ImportForms, FieldsAndCodes) {
    EXPECT_EQ(pointCount(stagedPoints("convhist.plt"), twform::kPtText), 2);
    const auto dl1 = stagedPoints("dl1.plt");
    EXPECT_EQ(pointCount(dl1, twform::kPtText), 12);
    EXPECT_EQ(pointCodes(dl1, twform::kPtAction), codeRange(1, 16));
    // Each row's action comes right before its name field.
    for (size_t i = 0, row = 0; i + 1 < dl1.size(); i++)
        if (dl1[i].type == twform::kPtAction && dl1[i].code <= 12) {
            // `row` counts up on each matching action, so row actions must appear in the point
            // list in code order 1, 2, … 12, each followed at once by its text point.
            EXPECT_EQ(dl1[i].code, int(++row));
            EXPECT_EQ(dl1[i + 1].type, twform::kPtText) << row;
        }
    EXPECT_EQ(pointCodes(stagedPoints("deltrack.plt"), twform::kPtLabelChoice), codeRange(1, 4));
}

// Track indexes are looked up once at static initialisation and used as subscripts into
// importer::importstate.trackselect.
const int kLA = store::trackindex("LA");
const int kLAD = store::trackindex("LAD");
const int kALB = store::trackindex("ALB");

// Copies the two forms into the temporary home so the screen code finds them there. Also writes
// one-byte files for LA, LAD and ALB, including near-miss names (la0102.txt, LAX.TXT, LA.TXT, LAD
// pages) that deletion and filing must tell apart.
class FilingTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"dl1.plt", "deltrack.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        // Reset before the files are written, so each test and each re-run case starts with no
        // track selected.
        importer::resetimportstate();
        for (const char* f : {"importeddata/R202201.LA", "importeddata/O202201.LA", "importeddata/R202201.LAD",
                              "importeddata/W202201.ALB", "rebuild/LA/LA20220101C.HTM", "rebuild/LA/LA20220101.ENT",
                              "rebuild/LAD/LAD20220101C.HTM", "rebuild/LA20220101C.HTM", "rebuild/LAD20220101C.HTM",
                              "rebuild/LAX.TXT", "programs/LA0101.DRF", "programs/la0102.txt",
                              "programs/LAD0101.DRF", "programs/LA.TXT"})
            testsupport::writeFile(home / f, "x");
    }
    void TearDown() override {
        importer::resetimportstate();
        FormTest::TearDown();
    }
    // One click on the point of `type` with `code`, then a Shift key so that
    // each click is one pick.
    static void clickcode(const char* form, uint8_t type, int code) {
        for (const twform::Point& p : stagedPoints(form))
            if (p.type == type && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        // Non-fatal, so a missing point fails the test but the remaining picks are still posted.
        ADD_FAILURE() << form << " has no point " << code;
    }
    static void pick(int code) { clickcode("dl1.plt", twform::kPtAction, code); }
    // Choice 0 right-clicks instead of picking one of the four labels on deltrack.plt.
    static void answer(int choice) {
        if (choice == 0) {
            rightclick();
            platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
        } else {
            clickcode("deltrack.plt", twform::kPtLabelChoice, choice);
        }
    }
    // Reads up to 63 characters of the n-th text field; the last buffer byte stays zero as the
    // terminator. The attribute is the low seven bits of the point's second byte. Trailing blanks
    // are cut: an all-blank field gives npos+1 = 0, so it becomes "".
    static std::string field(int n, int* attr = nullptr) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[64] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        if (attr) *attr = screen::pointat(index)[1] & 0x7F;
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The files of the home's data folders, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const char* d : {"importeddata", "rebuild", "programs"}) {
            const std::string root = home / d;
            if (!std::filesystem::exists(root)) continue;
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), std::string(home / "")).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Removes every copy of each name; `all` is taken by value so the caller's list stays whole.
    static std::vector<std::string> without(std::vector<std::string> all, const std::vector<std::string>& gone) {
        for (const std::string& g : gone) all.erase(std::remove(all.begin(), all.end(), g), all.end());
        return all;
    }
};

// Every answer for LA (page 5, row 2), LAD (the next row) never touched.
TEST_F(FilingTest, AnswersForASelectedTrack) {
    struct Case {
        int answer;
        std::vector<std::string> gone;
        bool selected;
    };
    // "everything" is LA's history, pages, entries and program files, matched case-blind
    // (la0102.txt). It excludes LAX.TXT, LA.TXT and any LAD file.
    const std::vector<std::string> history = {"importeddata/O202201.LA", "importeddata/R202201.LA"};
    std::vector<std::string> everything = history;
    for (const char* f : {"rebuild/LA/LA20220101C.HTM", "rebuild/LA/LA20220101.ENT", "rebuild/LA20220101C.HTM",
                          "programs/LA0101.DRF", "programs/la0102.txt"})
        everything.push_back(f);
    const Case cases[] = {
        {importer::kDeleteHistory, history, true},
        {importer::kDeselect, {}, false},
        {importer::kDeleteEverything, everything, false},
        {importer::kDeleteAllHistory, {"importeddata/O202201.LA", "importeddata/R202201.LA",
                                       "importeddata/R202201.LAD", "importeddata/W202201.ALB"}, true},
        {0, {}, false},
    };
    const std::vector<std::string> all = files();
    for (const Case& c : cases) {
        // The fixture has already set up the first case. Later cases tear down and set up again to
        // restore the files and clear the selection.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        // ALB is preselected only to show that no answer about LA changes it.
        importer::importstate.trackselect[kALB] = 1;
        // Four Nexts from page 1 reach page 5, where LA is row 2.
        for (int i = 0; i < 4; i++) pick(importer::kTrackPickNext);
        pick(2);  // selects LA, nothing deleted yet
        // Picking an already-selected row asks the deltrack question instead of toggling it.
        pick(2);
        answer(c.answer);
        pick(importer::kTrackPickLeave);
        // A run that ends with Leave returns 1. A run whose queued input runs out returns 0.
        EXPECT_EQ(importer::deleteimported(), 1) << c.answer;
        EXPECT_EQ(files(), without(all, c.gone)) << c.answer;
        EXPECT_EQ(importer::importstate.trackselect[kLA], c.selected) << c.answer;
        EXPECT_EQ(importer::importstate.trackselect[kALB], 1) << c.answer;
        EXPECT_EQ(importer::importstate.trackselect[kLAD], 0) << c.answer;
    }
}

TEST_F(FilingTest, PagesWrapAndRowsShowTheSelection) {
    importer::importstate.trackselect[1] = 1;
    // Slot 1 shows as AQUEDUCT in row 2 below, so its row gets the selected attribute.
    pick(importer::kTrackPickPrevious);  // not below page 1
    EXPECT_EQ(importer::deleteimported(), 0);  // the picks ran out
    int attr = 0;
    EXPECT_EQ(field(1, &attr), "ALBUQUERQUE");
    EXPECT_EQ(attr, importer::kTrackUnselectedAttr);
    EXPECT_EQ(field(2, &attr), "AQUEDUCT");
    EXPECT_EQ(attr, importer::kTrackSelectedAttr);

    // Seven Nexts show the last page: its eleven tracks end with ZIA PARK, and row 12 is empty.
    for (int i = 0; i < 7; i++) pick(importer::kTrackPickNext);
    EXPECT_EQ(importer::deleteimported(), 0);
    EXPECT_EQ(field(1), "TAMPA BAY DOWNS");
    EXPECT_EQ(field(11), "ZIA PARK");
    EXPECT_EQ(field(12), "");  // the empty row ends the last page
    // Seven Nexts to the last page, a pick on its empty row 12, then one more Next wraps back to
    // page 1.
    for (int i = 0; i < 7; i++) pick(importer::kTrackPickNext);
    pick(12);  // no track there: nothing happens
    pick(importer::kTrackPickNext);
    EXPECT_EQ(importer::deleteimported(), 0);
    EXPECT_EQ(field(1), "ALBUQUERQUE");
    // Only slot 1 is still set, so the pick on the empty row selected nothing.
    EXPECT_EQ(std::count(std::begin(importer::importstate.trackselect), std::end(importer::importstate.trackselect), 1),
              1);
}

TEST_F(FilingTest, ReloadDropsChangesAndRunningOutDeletesNothing) {
    importer::importstate.trackselect[kALB] = 1;
    ASSERT_TRUE(importer::savetrackselect());
    // The saved selection file is 100 bytes, whatever is selected.
    EXPECT_EQ(testsupport::readFile(home / "trackselect.fil").size(), 100u);
    pick(2);  // AQU selected ...
    pick(1);  // ... ALB asked about, answered 2
    answer(importer::kDeselect);
    // Reload re-reads the saved file, undoing both the AQU selection and the ALB deselection
    // before Leave.
    pick(importer::kTrackPickReload);
    pick(importer::kTrackPickLeave);
    EXPECT_EQ(importer::deleteimported(), 1);
    EXPECT_EQ(importer::importstate.trackselect[kALB], 1);
    EXPECT_EQ(importer::importstate.trackselect[1], 0);

    // The question asked, then no more input: nothing deleted, nothing changed.
    const auto all = files();
    for (int i = 0; i < 4; i++) pick(importer::kTrackPickNext);
    pick(2);
    pick(2);
    EXPECT_EQ(importer::deleteimported(), 0);
    EXPECT_EQ(files(), all);
    // The selection made by the first pick of LA is kept in importstate even though the run
    // returned 0.
    EXPECT_EQ(importer::importstate.trackselect[kLA], 1);

    // A short or missing selection file gives zero flags.
    testsupport::writeFile(home / "trackselect.fil", std::string(1, '\1'));
    // The single byte still lands in slot 0 while every later slot comes out zero, and the load
    // reports failure.
    EXPECT_FALSE(importer::loadtrackselect());
    EXPECT_EQ(importer::importstate.trackselect[0], 1);
    EXPECT_EQ(importer::importstate.trackselect[kLA], 0);
}

// clearimported empties importeddata and removes .ENT files from track folders. It keeps the
// ABORTED folder's entry, .CHT files, pages and programs.
TEST_F(FilingTest, ClearAndFile) {
    testsupport::writeFile(home / "rebuild/ABORTED/X20220101.ENT", "x");
    testsupport::writeFile(home / "rebuild/AQU/AQU20220101.ENT", "x");
    testsupport::writeFile(home / "rebuild/AQU/AQU20220101.CHT", "x");
    importer::clearimported();
    const std::vector<std::string> want = {
        "programs/LA.TXT", "programs/LA0101.DRF", "programs/LAD0101.DRF", "programs/la0102.txt",
        "rebuild/ABORTED/X20220101.ENT", "rebuild/AQU/AQU20220101.CHT", "rebuild/LA/LA20220101C.HTM",
        "rebuild/LA20220101C.HTM", "rebuild/LAD/LAD20220101C.HTM", "rebuild/LAD20220101C.HTM", "rebuild/LAX.TXT"};
    EXPECT_EQ(files(), want);

    // Pages filed: four letters under their first three, a digit-first
    // name stays, a page of the same name in the folder is replaced.
    testsupport::writeFile(home / "rebuild/AQUX20220101C.HTM", "new");
    testsupport::writeFile(home / "rebuild/20220101C.HTM", "x");
    testsupport::writeFile(home / "rebuild/AQU/AQUX20220101C.HTM", "old");
    // The misfiled AQUX page moves into rebuild/AQU. The LA and LAD pages at the top level are
    // removed from there. The digit-first page and LAX.TXT stay put.
    importer::filechartpages();
    // The top-level page ("new") replaced the copy already in the folder ("old").
    EXPECT_EQ(testsupport::readFile(home / "rebuild/AQU/AQUX20220101C.HTM"), "new");
    const auto after = files();
    for (const char* f : {"rebuild/20220101C.HTM", "rebuild/LA/LA20220101C.HTM", "rebuild/LAD/LAD20220101C.HTM",
                          "rebuild/LAX.TXT"})
        EXPECT_TRUE(std::count(after.begin(), after.end(), f)) << f;
    for (const char* f : {"rebuild/AQUX20220101C.HTM", "rebuild/LA20220101C.HTM", "rebuild/LAD20220101C.HTM"})
        EXPECT_FALSE(std::count(after.begin(), after.end(), f)) << f;
}

} // namespace
