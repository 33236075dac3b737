// The import and conversion driver on temporary homes, with the converter
// program built beside the tests; its forms; the database menu on the null
// window.
#include "engine/charterrors.h"
#include "engine/displaysiface.h"
#include "engine/longjob.h"
#include "import/cards/deleteimported.h"
#include "import/cards/history.h"
#include "import/html/importpage.h"
#include "import/convertimports.h"
#include "import/importstate.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/datasets.h"
#include "store/keyfile_internal.h"
#include "store/keepresult.h"
#include "store/keyrec.h"
#include "store/records.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/tracklist.h"
#include "tests/screen/formfixture.h"
#include "tests/store/setholder.h"
#include "tests/store/storetest.h"
#include "tests/support/formcheck.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(ConvertForms, FieldsAndCodes) {
    const auto held = testsupport::stagedPoints("dbopen.plt");
    EXPECT_EQ(testsupport::pointCodes(held, twform::kPtLabelChoice), std::vector<int>{1});
    EXPECT_EQ(testsupport::pointCount(testsupport::stagedPoints("IMPERROR.plt"), twform::kPtText), 2);
    const auto menu = testsupport::stagedPoints("dbmenu1.plt");
    EXPECT_EQ(testsupport::pointCount(menu, twform::kPtText), 2);
    std::vector<int> codes = testsupport::pointCodes(menu, twform::kPtAction);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 21}));
    EXPECT_EQ(testsupport::pointCodes(menu, twform::kPtLabelChoice), std::vector<int>{255});
}

// What the long-job display was asked to show.
struct SHOWN {
    std::vector<std::string> forms;
    std::vector<std::pair<int, std::string>> fields;
    std::vector<std::string> errors;
};
SHOWN shown;
std::vector<std::string> launches;

class ConvertRun : public ::testing::Test {
protected:
    testsupport::TempHome home;

    void SetUp() override {
        shown = SHOWN{};
        launches.clear();
        engine::longjob = engine::LONGJOBDISPLAY{};
        engine::longjob.form = [](const char* name) { shown.forms.push_back(name); };
        engine::longjob.step = [](int n, const char* text) { shown.fields.push_back({n, text}); };
        engine::longjob.status = [](const char* text, bool error) {
            if (error) shown.errors.push_back(text);
        };
        screen::services = screen::SERVICES{};
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg));
        };
        store::racedb = store::RACEDB{};
        importer::resetimportstate();
        ASSERT_EQ(store::opendatabases(1), 1);
        store::racedb.rebuilt = importer::kConvertUpdate;  // the new set said 1
    }
    void TearDown() override {
        // Every path leaves the set open shared and the mode 0.
        EXPECT_GE(store::racedb.races, 0);
        EXPECT_FALSE(store::racedb.exclusive);
        EXPECT_EQ(store::racedb.rebuilt, 0);
        store::closedatabases();
        storetest::checkKeyFiles();
        engine::longjob = engine::LONGJOBDISPLAY{};
        screen::services = screen::SERVICES{};
        importer::resetimportstate();
    }

    void paid() { testsupport::writeFile(home / "paydatauser.fil", store::kPaidMarkerText); }
    void samplecard(const std::string& folder) {
        fs::create_directories(home / folder);
        const int pid = platform::spawnProcess({platform::programFolder() + "/samplecard", home / folder});
        int code = -1;
        ASSERT_TRUE(platform::waitProcess(pid, 60000, code));
        ASSERT_EQ(code, 0);
    }
    int races() {
        store::closedatabases();
        EXPECT_EQ(store::opendatabases(1), 1);
        int n = 0;
        uint32_t recno = 0;
        for (int rc = store::indexfirst(store::racedb.raceskey, recno); rc == 1;
             rc = store::indexnext(store::racedb.raceskey, recno))
            n++;
        return n - 1;  // the sentinel
    }
    // The sample card converted in a paid-data home, its races in order.
    std::vector<std::unique_ptr<store::RACE>> samplecardraces() {
        std::vector<std::unique_ptr<store::RACE>> card;
        paid();
        samplecard("inpfiles");
        store::racedb.rebuilt = importer::kConvertUpdate;
        if (importer::convertimports(1) != 1 || races() != 8) return card;
        for (int r = 1; r <= 8; r++) {
            auto race = std::make_unique<store::RACE>();
            const std::string key = "AQU 20250105-0" + std::to_string(r);
            if (store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof *race, key.c_str(), race.get(),
                                 1) == 1)
                card.push_back(std::move(race));
        }
        return card;
    }
    // The sample card converted in a paid-data home without its results.
    void paidcardwithoutresults() {
        paid();
        samplecard("inpfiles");
        for (const std::string& name : filesin("inpfiles"))
            if (name.ends_with(".XRD")) fs::remove(home / ("inpfiles/" + name));
        store::racedb.rebuilt = importer::kConvertUpdate;
        ASSERT_EQ(importer::convertimports(1), 1);
        ASSERT_EQ(races(), 8);
    }
    int workouts() {
        int n = 0;
        uint32_t recno = 0;
        for (int rc = store::indexfirst(store::racedb.workoutskey, recno); rc == 1;
             rc = store::indexnext(store::racedb.workoutskey, recno))
            n++;
        return n - 1;  // the sentinel
    }
    Names filesin(const std::string& folder) {
        Names out;
        if (!fs::exists(home / folder)) return out;
        for (const auto& e : fs::directory_iterator(home / folder))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static Names field1() {
        Names out;
        for (const auto& [n, text] : shown.fields)
            if (n == 1) out.push_back(text);
        return out;
    }
};

TEST_F(ConvertRun, APaidUpdateConvertsTheWaitingCard) {
    paid();
    samplecard("inpfiles");
    store::racedb.rebuilt = importer::kConvertUpdate;
    EXPECT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(races(), 8);
    EXPECT_EQ(testsupport::readFile(home / "STATUS.FIL"), "1\n");
    EXPECT_EQ(shown.forms, Names{importer::kProgressForm});
    EXPECT_EQ(field1(), (Names{"CONVERTING INTERNET DATA ENTRIES/CHARTS TO TORVANE FILES",
                               "CONVERTING NEW PROGRAMS AND CHART FILES",
                               "RE-CHECKING PROGRAMS WITHOUT CHART FILES RECENTLY DOWNLOADED",
                               "TORVANE HAS COMPLETED THE CONVERSION"}));
    EXPECT_TRUE(shown.errors.empty());
    // The report holds its header only: nothing is opened.
    EXPECT_TRUE(launches.empty());
}

// The sample card holds what a vendor's card holds: each race's age and sex
// condition as its three letters, so the heading names the ages.
TEST_F(ConvertRun, TheSampleCardsHeadingsNameTheAges) {
    const std::vector<std::unique_ptr<store::RACE>> card = samplecardraces();
    ASSERT_EQ(card.size(), 8u);
    for (const auto& race : card) {
        SCOPED_TRACE(store::fieldtext(race->header.key));
        char words[96] = {};
        store::codelookup(0, 2, store::fieldtext(race->header.agesex), words, sizeof words);
        EXPECT_EQ(std::string(words).rfind("3 Year Olds And Up ", 0), 0u) << words;
    }
}

// And each starter's jockey and trainer records: one record a person,
// wherever the person rides or trains, different from person to person.
TEST_F(ConvertRun, TheSampleCardCarriesJockeyAndTrainerRecords) {
    const std::vector<std::unique_ptr<store::RACE>> card = samplecardraces();
    ASSERT_EQ(card.size(), 8u);
    std::map<std::string, std::vector<int16_t>> jockeys, trainers;
    std::set<int16_t> jockeystarts, jockeywins;
    for (const auto& race : card) {
        for (const store::ANIMAL& a : race->animal) {
            if (a.name[0] <= ' ') continue;
            const std::string jockey(store::fieldtext(a.jockey)), trainer(store::fieldtext(a.trainer));
            SCOPED_TRACE(jockey + " / " + trainer);
            std::vector<int16_t> j, t;
            for (int k = 0; k < 4; k++) {
                j.insert(j.end(), {a.jockeyrecent[k], a.jockeythisyear[k], a.jockeylastyear[k]});
                t.insert(t.end(), {a.trainerrecent[k], a.trainerthisyear[k], a.trainerlastyear[k]});
            }
            // Starts first, then wins, places and shows, together no more
            // than the starts.
            // The packed counts are compared as copies: a reference to one would be
            // misaligned.
            EXPECT_GT(int(a.jockeythisyear[0]), 0);
            EXPECT_GT(int(a.trainerlastyear[0]), 0);
            EXPECT_LE(a.jockeythisyear[1] + a.jockeythisyear[2] + a.jockeythisyear[3], int(a.jockeythisyear[0]));
            EXPECT_LE(a.trainerthisyear[1] + a.trainerthisyear[2] + a.trainerthisyear[3], int(a.trainerthisyear[0]));
            EXPECT_LE(a.jockeylastyear[1] + a.jockeylastyear[2] + a.jockeylastyear[3], int(a.jockeylastyear[0]));
            if (jockeys.count(jockey)) {
                EXPECT_EQ(jockeys[jockey], j);
            }
            if (trainers.count(trainer)) {
                EXPECT_EQ(trainers[trainer], t);
            }
            jockeys[jockey] = j;
            trainers[trainer] = t;
            jockeystarts.insert(int16_t(a.jockeythisyear[0]));
            jockeywins.insert(int16_t(a.jockeythisyear[1]));
        }
    }
    EXPECT_GE(jockeys.size(), 8u);
    EXPECT_GE(jockeystarts.size(), 5u);
    EXPECT_GE(jockeywins.size(), 3u);
}

TEST_F(ConvertRun, ABadFileIsSetAsideAndItsRowRunsAgain) {
    paid();
    samplecard("inpfiles");
    testsupport::writeFile(home / "inpfiles/BAD01052025.DRF", "not a program file\n");
    EXPECT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(filesin("badfiles"), Names{"BAD01052025.DRF"});
    EXPECT_EQ(races(), 8);
    // The notice, then the progress form again; the row's text shown for
    // each of its two runs.
    EXPECT_EQ(shown.forms, (Names{importer::kProgressForm, importer::kBadFileForm, importer::kProgressForm}));
    const Names f1 = field1();
    EXPECT_EQ(std::count(f1.begin(), f1.end(), "CONVERTING NEW PROGRAMS AND CHART FILES"), 2);
    bool named = false;
    for (const auto& [n, text] : shown.fields) named |= n == 2 && text == "BAD01052025.DRF";
    EXPECT_TRUE(named);
}

// A click or Esc while the converter runs stops it at its next boundary
// between files (or at once, when it comes before the converter is under
// way): the wait ends saying so, no file is set aside as bad, and the files
// not reached wait in the folder for the next run.
TEST_F(ConvertRun, EscStopsTheConverterAndSetsNoFileAside) {
    samplecard("inpfiles");
    for (const char* day : {"0106", "0107", "0108"})
        for (const char* ext : {".DRF", ".XRD"})
            fs::copy_file(home / ("inpfiles/AQU0105" + std::string(ext)),
                          home / ("inpfiles/AQU" + std::string(day) + ext));
    engine::longjob.cancelled = [] { return true; };
    EXPECT_EQ(importer::runconverter(importer::kWaitingDrfFiles, 0), importer::kConvError);
    EXPECT_EQ(importer::convwait.lasterror, importer::kConvStoppedText);
    EXPECT_TRUE(importer::convwait.stopasked);
    EXPECT_TRUE(filesin("badfiles").empty());
    const Names left = filesin("inpfiles");
    EXPECT_GE(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find(".DRF") != std::string::npos; }),
              3);
    store::racedb.rebuilt = 0;
}

// Which pages of the track folders the rebuild's HTML pass imports and which
// it deletes, by set and mode: pages of the sample card (three result races,
// their entries, their horses' workouts).
// Every set and mode imports the track folders' pages and keeps them: a page
// is the only source of what it brought.
TEST_F(ConvertRun, TheRebuildImportsAndKeepsThePagesInEverySetAndMode) {
    struct Case {
        bool paid, developer;
        bool all;  // entries and workouts imported and kept
    };
    const Case cases[] = {{true, false, true}, {true, true, true}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "paid " << c.paid << " developer " << c.developer);
        fs::remove_all(home / "rebuild");
        fs::remove(home / "paydatauser.fil");
        if (c.paid) paid();
        Names pages;
        for (const char* which : {"chart1", "entries", "workouts"}) {
            pagegen::PAGEFILE page;
            std::string error;
            ASSERT_TRUE(pagegen::generate(pagegen::sample(which), page, error)) << error;
            testsupport::writeFile(home / ("rebuild/AQU/" + page.name), page.bytes);
            pages.push_back(page.name);
        }
        importer::importstate.developer = c.developer;
        store::racedb.rebuilt = 1;
        EXPECT_EQ(importer::convertimports(1), 1);
        std::sort(pages.begin(), pages.end());
        EXPECT_EQ(filesin("rebuild/AQU"), c.all ? pages : Names{"AQU20240105C.HTM"});
        EXPECT_EQ(races(), 3);
        EXPECT_EQ(workouts() > 0, c.all);
        EXPECT_EQ(importer::importstate.pageimport, importer::kPagesImported);
        importer::importstate.pageimport = 0;
    }
}

// A disk that fills up during the paid rebuild's page import: the run says
// that writes failed (status line, import log, field 1) instead of closing
// the databases "successfully", its result is -1, and a rerun with room
// stores every race.
TEST_F(ConvertRun, ThePageImportOnAFullDiskSaysItFailed) {
    paid();
    for (const char* which : {"chart1", "entries", "workouts"}) {
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample(which), page, error)) << error;
        testsupport::writeFile(home / ("rebuild/AQU/" + page.name), page.bytes);
    }
    static Names said;
    engine::longjob.status = [](const char* text, bool error) {
        said.push_back(text);
        if (error) shown.errors.push_back(text);
    };
    struct Restore {
        ~Restore() { platform::failWritesAfter(-1); }
    } restore;
    // One rebuild with `room` bytes to write: its result, its standard error
    // and the bytes it left.
    struct RESULT {
        int rc;
        std::string err;
        int64_t left;
    };
    auto run = [&](int64_t room) {
        said.clear();
        shown = SHOWN{};
        store::racedb.rebuilt = 1;
        platform::failWritesAfter(room);
        testing::internal::CaptureStderr();
        RESULT r;
        r.rc = importer::convertimports(1);
        r.err = testing::internal::GetCapturedStderr();
        r.left = platform::writeBudgetLeft();
        platform::failWritesAfter(-1);
        return r;
    };
    // The bytes a run with room writes in this process.
    constexpr int64_t kPlenty = int64_t(1) << 40;
    const RESULT whole = run(kPlenty);
    ASSERT_EQ(whole.rc, 1) << whole.err;
    const int64_t total = kPlenty - whole.left;
    ASSERT_GT(total, 0);
    const std::string success = "Datbases Closed Successfully after Conversions";
    EXPECT_NE(std::find(said.begin(), said.end(), success), said.end());

    for (int k = 1; k <= 3; k++) {
        const int64_t room = total * k / 4;
        SCOPED_TRACE(testing::Message() << "writes fail after " << room << " of " << total << " bytes");
        fs::remove(home / "daltcharterrors.txt");
        const RESULT failed = run(room);
        const int rc = failed.rc;
        const std::string& err = failed.err;
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::find(said.begin(), said.end(), success), said.end());
        EXPECT_EQ(field1().back(), importer::kConversionFailed);
        EXPECT_NE(err.find("writes to the databases failed"), std::string::npos) << err;
        bool reported = false;
        for (const std::string& e : shown.errors) reported |= e.find("writes to the databases failed") != std::string::npos;
        EXPECT_TRUE(reported);
        EXPECT_NE(testsupport::readFile(home / "daltcharterrors.txt").find("writes to the databases failed"),
                  std::string::npos);

        EXPECT_EQ(run(kPlenty).rc, 1);
        EXPECT_EQ(field1().back(), "TORVANE HAS COMPLETED THE CONVERSION");
        EXPECT_EQ(races(), 3);
    }
}

TEST_F(ConvertRun, OnlyTrackFoldersAreScanned) {
    paid();
    const Names folders = {"AQU", "abort", "ABORTED", "XINVALIDX", ".hidden", "BEL"};
    for (size_t i = 0; i < folders.size(); i++)
        testsupport::writeFile(home / ("rebuild/" + folders[i] + "/AQU010" + std::to_string(i) + "E.HTM"), "x");
    store::racedb.rebuilt = 1;
    EXPECT_EQ(importer::convertimports(1), 1);
    const Names f1 = field1();
    for (size_t i = 0; i < folders.size(); i++) {
        const std::string& f = folders[i];
        const bool scanned = f == "AQU" || f == "abort" || f == "BEL";
        const std::string text = "PROCESSING ENTRIES FOR AQU010" + std::to_string(i) + "E.HTM";
        EXPECT_EQ(std::find(f1.begin(), f1.end(), text) != f1.end(), scanned) << f;
        EXPECT_FALSE(filesin("rebuild/" + f).empty()) << f;  // no page is deleted
    }
}

// A track folder that is a link out of the home folder, and a linked page
// in a track folder: neither is read, converted or deleted, whatever the set
// and mode; the import log names what was skipped.
TEST_F(ConvertRun, ALinkedTrackFolderLeadingOutOfTheHomeIsSkipped) {
    testsupport::TempDir outside;
    const Names kept = {"AQU0105E.HTM", "AQU20250105.CHT", "AQU20250105.ENT", "AQU20250105C.HTM"};
    for (const std::string& name : kept) testsupport::writeFile(outside / ("trk/" + name), "x");
    testsupport::writeFile(outside / "page.htm", "x");
    samplecard("outsidecard");
    fs::rename(home / "outsidecard", outside / "trk/drf");
    for (const auto& e : fs::directory_iterator(outside / "trk/drf"))
        fs::rename(e.path(), outside / "trk" / e.path().filename());
    fs::remove(outside / "trk/drf");
    Names before;
    for (const auto& e : fs::directory_iterator(outside / "trk")) before.push_back(e.path().filename());
    std::sort(before.begin(), before.end());

    fs::create_directories(home / "rebuild/AQU");
    fs::create_directory_symlink(outside / "trk", home / "rebuild/SYM");
    fs::create_symlink(outside / "page.htm", home / "rebuild/AQU/BEL0105C.HTM");
    const struct {
        bool paid, developer;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "paid " << c.paid << " developer " << c.developer);
        fs::remove(home / "paydatauser.fil");
        if (c.paid) paid();
        importer::importstate.developer = c.developer;
        store::racedb.rebuilt = 1;
        EXPECT_EQ(importer::convertimports(1), 1);
        Names after;
        for (const auto& e : fs::directory_iterator(outside / "trk")) after.push_back(e.path().filename());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(testsupport::readFile(outside / "page.htm"), "x");
        EXPECT_EQ(races(), 0);
        const std::string log = testsupport::readFile(home / "daltcharterrors.txt");
        EXPECT_NE(log.find("\\torvroot\\rebuild\\SYM skipped: it leads out of the home folder"),
                  std::string::npos)
            << log;
        if (c.paid || c.developer) {
            EXPECT_NE(log.find("\\torvroot\\rebuild\\AQU\\BEL0105C.HTM skipped"), std::string::npos) << log;
        }
    }
}

// A fresh home whose program files wait in inpfiles runs the free set,
// which converts none: the run says so and why, and the files stay.
TEST_F(ConvertRun, TheFreeSetSaysWaitingProgramFilesWereNotConverted) {
    samplecard("inpfiles");
    const Names waiting = filesin("inpfiles");
    store::racedb.rebuilt = importer::kConvertUpdate;
    testing::internal::CaptureStderr();
    EXPECT_EQ(importer::convertimports(1), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(field1().back(), "NOTHING WAS CONVERTED: THE FREE DATA SET IS IN USE");
    EXPECT_EQ(shown.errors,
              Names{"Program files waiting in INPFILES: 1; only the pay data set converts them"});
    EXPECT_EQ(filesin("inpfiles"), waiting);
    EXPECT_EQ(races(), 0);
}

TEST_F(ConvertRun, NoTrackFoldersStillEndsTheRun) {
    for (int paidset : {0, 1}) {
        if (paidset) paid();
        store::racedb.rebuilt = 1;
        shown = SHOWN{};
        EXPECT_EQ(importer::convertimports(1), 1);
        EXPECT_EQ(field1().back(), "TORVANE HAS COMPLETED THE CONVERSION");
    }
}

// A report with a line after its six header lines gets the help text and is
// opened; one of exactly six lines opens nothing.
TEST_F(ConvertRun, TheReportIsOpenedOnlyWithANameInIt) {
    const std::string header =
        "The files below could not be converted by Torvane\n"
        "due to errors in them.  Please check to make sure\n"
        "these are really race program files.  If they are,\n"
        "please send them to us so that we can find out why\n"
        "Torvane will not import them.\n\n";
    importer::importstate.developer = true;
    for (const bool named : {false, true}) {
        launches.clear();
        const std::string text = header + (named ? "AQU0105.DRF\n" : "");
        testsupport::writeFile(home / "import.res", text);
        EXPECT_EQ(importer::convertimports(1), 1);
        const std::string after = testsupport::readFile(home / "import.res");
        if (!named) {
            EXPECT_TRUE(launches.empty());
            EXPECT_EQ(after, text);
        } else {
            EXPECT_EQ(launches, Names{"notepad.exe \\torvroot\\import.res"});
            EXPECT_EQ(after.substr(0, text.size()), text);
            EXPECT_NE(after.find("\nto check these names"), std::string::npos);
            EXPECT_EQ(after.substr(after.size() - std::string(importer::kReportContact).size() - 1),
                      std::string(importer::kReportContact) + "\n");
        }
    }
}

TEST_F(ConvertRun, TheBatchHookRunsInTheHomeFolder) {
    testsupport::writeFile(home / "preupdate.bat", "echo ran > hookran.txt\n");
    testsupport::writeFile(home / "prerebuild.bat", "echo ran > rebuildran.txt\n");
    importer::importstate.developer = true;
    EXPECT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(testsupport::readFile(home / "hookran.txt"), "ran\n");
    EXPECT_FALSE(fs::exists(home / "rebuildran.txt"));
}

// The free set's rebuild: the card files of the track folders (an entries
// card's page deleted), the monthly history with the chart cards beside it,
// then the outing figures, whose import log is closed afterwards.
TEST_F(ConvertRun, TheFreeSetRebuildsFromCardsAndHistory) {
    samplecard("inpfiles");
    ASSERT_EQ(importer::runconverter(importer::kWaitingDrfFiles, 0), importer::kConvDone)
        << importer::convwait.lasterror;
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    std::string card;
    uint32_t recno = 0;
    for (int rc = store::indexfirst(store::racedb.raceskey, recno); rc == 1;
         rc = store::indexnext(store::racedb.raceskey, recno)) {
        store::RACE race;
        ASSERT_EQ(platform::readAt(store::racedb.races, &race, sizeof race, int64_t(recno - 1) * int64_t(sizeof race)),
                  int64_t(sizeof race));
        if (std::strncmp(race.header.key, "AQU 20250105-", 13) == 0) card += std::string(reinterpret_cast<const char*>(&race), sizeof race);
    }
    ASSERT_EQ(card.size(), 8 * sizeof(store::RACE));
    char track[importer::kHistoryTrackBytes + 3] = "AQU";
    importer::writemonthhistory(track, 1, 2025);
    store::closedatabases();
    ASSERT_TRUE(fs::exists(home / "importeddata/R202501.AQU"));
    testsupport::writeFile(home / "rebuild/AQU/AQU20250105.ENT", card);
    testsupport::writeFile(home / "rebuild/AQU/AQU20250105E.HTM", "x");
    testsupport::writeFile(home / "importeddata/AQU20250105.CHT", card);
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;

    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(races(), 8);
    EXPECT_EQ(filesin("rebuild/AQU"), (Names{"AQU01052025.DRF", "AQU01052025.XRD", "AQU20250105.CHT",
                                             "AQU20250105.ENT"}));
    EXPECT_FALSE(fs::exists(home / "importeddata/AQU20250105.CHT"));
    const Names f1 = field1();
    EXPECT_NE(std::find(f1.begin(), f1.end(), "PROCESSING ENTRIES FOR AQU20250105.ENT"), f1.end());
    store::tracklist(0, {}, 0);
    EXPECT_EQ(std::string(store::dbtracks.entry[0], 3), "AQU");
    EXPECT_TRUE(fs::exists(home / "daltcharterrors.txt"));
    EXPECT_FALSE(engine::chartlogopen());
}

// A chart page cut short after its first race stores that race's result and
// is set aside in rebuild/INVALID, said as stopped; a rebuild, which cannot
// read it there, would give the race back without its result: the set is
// kept as it was.
TEST_F(ConvertRun, ARebuildThatWouldLoseAResultKeepsTheSet) {
    ASSERT_NO_FATAL_FAILURE(paidcardwithoutresults());
    std::string description(pagegen::sample("chart1"));
    description = description.substr(0, description.find("race number=3"));
    const size_t page = description.find("page track=AQU date=20240105");
    ASSERT_NE(page, std::string::npos);
    description.replace(page, 28, "page track=AQU date=20250105");
    description += "interrupted\n";
    pagegen::PAGEFILE made;
    std::string error;
    ASSERT_TRUE(pagegen::generate(description, made, error)) << error;
    testsupport::writeFile(home / ("charts/" + made.name), made.bytes);
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    importer::importrun.stoppedpages.clear();
    importer::importpage(importer::describepage("\\torvroot\\charts", made.name));
    engine::closechartlog();
    const std::string stopped = testing::PrintToString(importer::importrun.stoppedpages);
    EXPECT_NE(stopped.find(made.name), std::string::npos) << stopped;
    EXPECT_TRUE(fs::exists(home / ("rebuild/INVALID/" + made.name)));
    store::RACE race;
    ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, "AQU 20250105-01", &race, 1), 1);
    ASSERT_TRUE(store::holdsresult(race));
    const std::string before = testsupport::readFile(home / "dbraces");
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(1), 1);

    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_TRUE(importer::lastrebuild.keptold);
    EXPECT_EQ(importer::lastrebuild.resultsbefore, 1);
    EXPECT_EQ(importer::lastrebuild.resultsafter, 0);
    EXPECT_EQ(testsupport::readFile(home / "dbraces"), before);
}

// A rebuild of a damaged set: its races key file too damaged to open, or
// its outings key file damaged where the count taken before the rebuild
// walks it. No damage is left for the rebuilt set to be failed for (the
// script line fails a command whose reads met damage), the rebuilt set is
// sound, and what the old one held is counted from its data files too:
// the records holding a key's text, not the cleared ones after them.
TEST_F(ConvertRun, ARebuildOfADamagedSetLeavesItSound) {
    const struct {
        const char* keyfile;
        size_t at;
    } cases[] = {{"dbraceskey", 512}, {"dboutingskey", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyfile);
        fs::remove_all(home / "rebuild");
        ASSERT_EQ(samplecardraces().size(), 8u);
        store::closedatabases();
        std::string keys = testsupport::readFile(home / c.keyfile);
        ASSERT_GE(keys.size(), c.at + 8);
        for (size_t i = c.at; i < c.at + 8; i++) keys[i] = char(~keys[i]);
        testsupport::writeFile(home / c.keyfile, keys);
        for (const char* data : {"dbraces", "dboutings"}) {
            const size_t size = data[2] == 'r' ? sizeof(store::RACE) : sizeof(store::OUTING);
            testsupport::writeFile(home / data, testsupport::readFile(home / data) + std::string(size, '\0'));
        }
        store::opendatabases(1);  // the open may refuse it, or the count meet the damage
        importer::countset();

        store::racedb.rebuilt = 1;
        ASSERT_EQ(importer::convertimports(1), 1);
        EXPECT_EQ(store::setdamage(), "");
        EXPECT_EQ(importer::lastrebuild.before.races, 8);
        EXPECT_TRUE(importer::lastrebuild.damagedbefore);
        EXPECT_FALSE(importer::lastrebuild.keptold);
        EXPECT_EQ(races(), 8);
        std::vector<std::string> problems;
        EXPECT_GT(store::verifydatabases(problems), 0);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    }
}

// The free set's rebuild moves, replaces or deletes no source it could not
// read: an unreadable entries card keeps its page beside it, and a chart
// card in importeddata that gives no race stays there, the track folder's
// card of its name as it was. The pages the free set does not read are
// named as passed over.
TEST_F(ConvertRun, TheFreeRebuildLeavesWhatItCouldNotRead) {
    testsupport::writeFile(home / "rebuild/AQU/AQU20250105.ENT", "not a card");
    testsupport::writeFile(home / "rebuild/AQU/AQU20250105E.HTM", "entries");
    testsupport::writeFile(home / "rebuild/AQU/AQU20250105C.HTM", "chart");
    testsupport::writeFile(home / "rebuild/AQU/AQU20250106.CHT", "the track folder's card");
    testsupport::writeFile(home / "importeddata/AQU20250106.CHT", "not a card either");

    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(filesin("rebuild/AQU"),
              (Names{"AQU20250105.ENT", "AQU20250105C.HTM", "AQU20250105E.HTM", "AQU20250106.CHT"}));
    EXPECT_EQ(testsupport::readFile(home / "rebuild/AQU/AQU20250106.CHT"), "the track folder's card");
    EXPECT_EQ(filesin("importeddata"), (Names{"AQU20250106.CHT"}));
    const std::string said = testing::PrintToString(importer::rebuildpassedover());
    EXPECT_NE(said.find("2 pages in \\\\torvroot\\\\rebuild\\\\AQU"), std::string::npos) << said;
}

// A paid rebuild gives back every record its home's sources give: the card
// converted at the start and waiting in "programs" without its results, the
// entries and workouts pages filed into the track folder, the history files
// of the selected track; it deletes none of them, and a second rebuild
// changes nothing.
TEST_F(ConvertRun, APaidRebuildGivesBackWhatItsSourcesHold) {
    ASSERT_NO_FATAL_FAILURE(paidcardwithoutresults());
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    for (const char* which : {"entries", "workouts"}) {
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample(which), page, error)) << error;
        testsupport::writeFile(home / ("charts/" + page.name), page.bytes);
        importer::importpage(importer::describepage("\\torvroot\\charts", page.name));
    }
    char track[importer::kHistoryTrackBytes + 3] = "AQU";
    importer::writemonthhistory(track, 1, 2025);
    ASSERT_TRUE(fs::exists(home / "importeddata/R202501.AQU"));
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;
    ASSERT_TRUE(importer::savetrackselect());
    importer::importstate.trackselect[store::trackindex("AQU")] = 0;
    const importer::SETCOUNT before = importer::countset();
    ASSERT_EQ(before.races, 11);
    const Names programs = filesin("programs"), folder = filesin("rebuild/AQU"),
                history = filesin("importeddata");
    ASSERT_EQ(folder, (Names{"AQU20240105E.HTM", "AQU20240105W.HTM"}));
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(1), 1);

    for (int rebuild = 1; rebuild <= 2; rebuild++) {
        SCOPED_TRACE(rebuild);
        store::racedb.rebuilt = 1;
        ASSERT_EQ(importer::convertimports(1), 1);
        const importer::SETCOUNT after = importer::countset();
        EXPECT_EQ(after.races, before.races);
        EXPECT_EQ(after.outings, before.outings);
        EXPECT_EQ(after.workouts, before.workouts);
        EXPECT_EQ(filesin("programs"), programs);
        EXPECT_EQ(filesin("rebuild/AQU"), folder);
        EXPECT_EQ(filesin("importeddata"), history);
    }
    // The morning line only the entries page brought.
    store::RACE race;
    ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof race, "AQU 20240105-01", &race, 1), 1);
    const float mlodds = race.animal[0].mlodds;  // a packed field: copied, never bound
    EXPECT_GT(mlodds, 0.0f);
}

// A rebuild whose sources give back less than the set held (the cards it was
// converted from gone) puts the set back as it was and says what it would
// have lost; one that gives back as much keeps the new set and leaves no
// copy of the old one. A history file found cut short, or an outings file
// missing beside its month's races file, is named.
TEST_F(ConvertRun, ARebuildThatWouldLoseRecordsKeepsTheSet) {
    const std::vector<std::unique_ptr<store::RACE>> card = samplecardraces();
    ASSERT_EQ(card.size(), 8u);
    const importer::SETCOUNT before = importer::countset();
    const std::string races = testsupport::readFile(home / "dbraces");
    ASSERT_GT(before.outings, 0);
    // The converted card is filed in its track folder.
    const Names programs = filesin("rebuild/AQU");
    ASSERT_FALSE(programs.empty());
    fs::create_directories(home / "elsewhere");
    for (const std::string& name : programs) fs::rename(home / ("rebuild/AQU/" + name), home / ("elsewhere/" + name));

    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_TRUE(importer::lastrebuild.keptold);
    EXPECT_EQ(importer::lastrebuild.after.races, 0);
    const importer::SETCOUNT kept = importer::countset();
    EXPECT_EQ(kept.races, before.races);
    EXPECT_EQ(kept.outings, before.outings);
    EXPECT_EQ(kept.workouts, before.workouts);
    EXPECT_EQ(testsupport::readFile(home / "dbraces"), races);
    EXPECT_FALSE(fs::exists(home / "setbeforerebuild"));

    // The cards back, and a month's history cut short: the rebuild gives
    // back the set, and names the file.
    for (const std::string& name : programs) fs::rename(home / ("elsewhere/" + name), home / ("rebuild/AQU/" + name));
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    char track[importer::kHistoryTrackBytes + 3] = "AQU";
    importer::writemonthhistory(track, 1, 2025);
    const std::string month = home / "importeddata/R202501.AQU";
    ASSERT_TRUE(fs::exists(month));
    fs::resize_file(month, fs::file_size(month) - 100);
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;
    ASSERT_TRUE(importer::savetrackselect());
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(1), 1);
    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_FALSE(importer::lastrebuild.keptold);
    EXPECT_EQ(importer::countset().races, before.races);
    EXPECT_FALSE(fs::exists(home / "setbeforerebuild"));
    const std::string said = testing::PrintToString(importer::lastrebuild.histories);
    EXPECT_NE(said.find("R202501.AQU"), std::string::npos) << said;

    // The month's outings file gone: named too.
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    importer::writemonthhistory(track, 1, 2025);
    fs::remove(home / "importeddata/O202501.AQU");
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(1), 1);
    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    const std::string missing = testing::PrintToString(importer::lastrebuild.histories);
    EXPECT_NE(missing.find("O202501.AQU is missing"), std::string::npos) << missing;
}

// The free set's rebuild reads the history files of the tracks the selection
// file selects, and says the sources it passed over.
TEST_F(ConvertRun, TheFreeRebuildReadsTheSelectionFile) {
    samplecard("inpfiles");
    ASSERT_EQ(importer::runconverter(importer::kWaitingDrfFiles, 0), importer::kConvDone)
        << importer::convwait.lasterror;
    store::closedatabases();
    ASSERT_EQ(store::opendatabases(0), 1);
    char track[importer::kHistoryTrackBytes + 3] = "AQU";
    importer::writemonthhistory(track, 1, 2025);
    store::closedatabases();
    ASSERT_TRUE(fs::exists(home / "importeddata/R202501.AQU"));
    testsupport::writeFile(home / "importeddata/R202501.BEL", "");
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;
    ASSERT_TRUE(importer::savetrackselect());
    importer::importstate.trackselect[store::trackindex("AQU")] = 0;
    ASSERT_EQ(store::opendatabases(1), 1);

    store::racedb.rebuilt = 1;
    ASSERT_EQ(importer::convertimports(1), 1);
    EXPECT_EQ(races(), 8);
    const std::vector<std::string> passed = importer::rebuildpassedover();
    const std::string said = testing::PrintToString(passed);
    EXPECT_NE(said.find("1 history files of tracks not selected"), std::string::npos) << said;
    EXPECT_NE(said.find("R202501.BEL"), std::string::npos) << said;
    EXPECT_NE(said.find("program files in"), std::string::npos) << said;
}

// A home a build before left with the two sets' history folders crossed
// ("importeddata" beside the other set's parked name, so a switch refuses):
// the rebuild fails before it deletes or reads anything, naming the folders
// and the names they are to take; the set and both folders stay as they
// were. importtool's history import and rebuild refuse the same way.
TEST_F(ConvertRun, ARebuildOverCrossedHistoryFoldersChangesNothing) {
    samplecard("inpfiles");
    ASSERT_EQ(importer::runconverter(importer::kWaitingDrfFiles, 0), importer::kConvDone)
        << importer::convwait.lasterror;
    ASSERT_EQ(races(), 8);
    importer::importstate.trackselect[store::trackindex("AQU")] = 1;
    struct CASE {
        bool paid;
        const char* parked;  // the other set's parked history folder, beside importeddata
        const char* said;
    };
    const CASE cases[] = {
        {false, "importeddatafree",
         "importeddata and importeddatafree both exist: which data set's history importeddata holds cannot be told, "
         "so nothing was rebuilt. Rename the paid set's history importeddatapay, the free set's importeddata"},
        {true, "importeddatapay",
         "importeddata and importeddatapay both exist: which data set's history importeddata holds cannot be told, "
         "so nothing was rebuilt. Rename the free set's history importeddatafree, the paid set's importeddata"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.parked);
        if (c.paid) paid();
        const std::string history = "importeddata/R202501.AQU", card = "importeddata/AQU20250105.CHT";
        const std::string parked = std::string(c.parked) + "/R202501.AQU";
        testsupport::writeFile(home / history, "one set's history");
        testsupport::writeFile(home / card, "one set's card");
        testsupport::writeFile(home / parked, "the other set's history");
        shown = SHOWN{};

        store::racedb.rebuilt = 1;
        EXPECT_EQ(importer::convertimports(1), -1);
        EXPECT_EQ(importer::convwait.lasterror, c.said);
        EXPECT_EQ(shown.errors, Names{c.said});
        EXPECT_EQ(store::racedb.rebuilt, 0);
        EXPECT_EQ(races(), 8);
        EXPECT_EQ(testsupport::readFile(home / history), "one set's history");
        EXPECT_EQ(testsupport::readFile(home / card), "one set's card");
        EXPECT_EQ(testsupport::readFile(home / parked), "the other set's history");
        EXPECT_FALSE(fs::exists(home / "setbeforerebuild"));
        EXPECT_EQ(store::activedataset(), c.paid ? store::kPaidSet : store::kFreeSet);
        // importtool's history steps read the same folder: refused alike.
        for (const char* step : {"rebuild", "import"}) {
            platform::SpawnOptions options;
            options.stdoutFile = home / "out.txt";
            options.stderrToStdout = true;
            const int pid = platform::spawnProcess(
                {std::string(TORVANE_BINARY_DIR) + "/bin/importtool", "history", step,
                 std::string(step) == "rebuild" ? "1" : "AQU202501"},
                options);
            int code = -1;
            ASSERT_TRUE(platform::waitProcess(pid, 60000, code));
            EXPECT_EQ(code, 1) << step;
            EXPECT_EQ(testsupport::readFile(home / "out.txt"), std::string("importtool: ") + c.said + "\n") << step;
        }
        EXPECT_EQ(races(), 8);
        EXPECT_EQ(testsupport::readFile(home / history), "one set's history");
        fs::remove_all(home / c.parked);
    }
}

// Another process holds the databases: the notice, the report on standard
// error and the result that says so; the import driver itself never ends
// the program (the shell does, see the script runner's tests).
storetest::SetHolder holder;
int exits = 0;
TEST_F(ConvertRun, DatabasesHeldElsewhereEndTheRunWithItsResult) {
    store::closedatabases();
    ASSERT_TRUE(holder.start());
    exits = 0;
    screen::services.exitprogram = [] { exits++; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(importer::convertimports(1), importer::kImportHeld);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(store::kLockMessage), std::string::npos) << err;
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(shown.forms, (Names{importer::kProgressForm, importer::kHeldForm}));
    EXPECT_LT(store::racedb.races, 0);  // left closed: the program ends
    holder.finish();
    store::opendatabases(1);
}

// A rebuild while another process has the set open, or while another
// program rebuilds it (here importtool, in its batch hook), waits for the
// set; with no user to answer the wait is given up and the run refused with
// the line that says which, the set's files left as they were.
TEST_F(ConvertRun, ARebuildBesideAnOpenSetOrAnotherRebuildIsRefused) {
    paid();
    samplecard("inpfiles");
    ASSERT_EQ(importer::convertimports(1), 1);  // the card converted
    store::closedatabases();
    struct Case {
        const char* holder;
        const char* said;
    };
    const Case cases[] = {{"window", store::kLockMessage}, {"rebuild", store::kConvertingMessage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        int pid = -1;
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        if (std::string(c.holder) == "window") {
            pid = ::fork();
            if (pid == 0) {
                ::close(release[1]);
                store::kf::forgetAfterFork();
                store::racedb = store::RACEDB{};
                const bool open = store::opendatabases(1) == 1;
                (void)!::write(ready[1], open ? "1" : "0", 1);
                char b;
                (void)!::read(release[0], &b, 1);
                ::_exit(0);
            }
            char b = 0;
            ASSERT_EQ(::read(ready[0], &b, 1), 1);
            ASSERT_EQ(b, '1');
        } else {
            testsupport::writeFile(home / "prerebuild.bat", "touch inhook\nsleep 4\n");
            platform::SpawnOptions options;
            options.stdoutFile = home / "other.out";
            options.stderrToStdout = true;
            pid = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/importtool", "convert", "1", "1"},
                                         options);
            for (int i = 0; i < 200 && !fs::exists(home / "inhook"); i++) platform::sleepMs(25);
            ASSERT_TRUE(fs::exists(home / "inhook"));
        }
        const std::string racesBefore = testsupport::readFile(home / "dbraces");
        store::lockwaithook = [](const char*) { return false; };
        store::racedb.rebuilt = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(importer::convertimports(1), importer::kImportHeld);
        const std::string err = testing::internal::GetCapturedStderr();
        store::lockwaithook = nullptr;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_TRUE(testsupport::readFile(home / "dbraces") == racesBefore);
        for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);  // lets the window go
        int code = -1;
        EXPECT_TRUE(platform::waitProcess(pid, 60000, code));
        EXPECT_EQ(code, 0) << testsupport::readFile(home / "other.out");
        fs::remove(home / "prerebuild.bat");
    }
    store::racedb.rebuilt = 0;
    store::opendatabases(1);
    EXPECT_EQ(races(), 8);
}

// importtool's convert, headless: with the converter beside it the waiting
// card is converted; copied where no converter lies, the row cannot start,
// the reason goes to standard error and the run still ends with the set
// open shared and the mode 0 (written by the closing steps).
TEST_F(ConvertRun, TheToolConvertsOrSaysTheConverterCannotStart) {
    paid();
    samplecard("inpfiles");
    store::closedatabases();
    testsupport::TempDir alone;
    fs::copy_file(std::string(TORVANE_BINARY_DIR) + "/bin/importtool", alone / "importtool");
    struct Case {
        std::string program;
        int code;
        const char* said;
    };
    const Case cases[] = {
        {alone / "importtool", 1, "cannot start "},
        {std::string(TORVANE_BINARY_DIR) + "/bin/importtool", 0, "result 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        platform::SpawnOptions options;
        options.stdoutFile = alone / "out.txt";
        options.stderrToStdout = true;
        const int pid = platform::spawnProcess({c.program, "convert", "1", "0"}, options);
        int code = -1;
        ASSERT_TRUE(platform::waitProcess(pid, 60000, code));
        EXPECT_EQ(code, c.code);
        const std::string out = testsupport::readFile(alone / "out.txt");
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    EXPECT_EQ(races(), 8);
}

// The database menu on the null window: clicks by code, then the input runs
// out and the menu returns 0.
class DatabaseMenu : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        testsupport::writeFile(home / "dbmenu1.plt",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/dbmenu1.plt"));
        launches.clear();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg));
        };
        engine::displays.exportformat = 0;
        engine::displays.alltracks = 0;
    }
    static void clickcode(int code) {
        for (const twform::Point& p : testsupport::stagedPoints("dbmenu1.plt"))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << "no item " << code;
    }
};

TEST_F(DatabaseMenu, ScriptedPicksSwitchAndOpen) {
    for (int code : {12, 11, 13, 21, 7, 8, 9}) clickcode(code);
    EXPECT_EQ(importer::convertimports(0), 0);
    EXPECT_EQ(engine::displays.exportformat, 4);  // no pencil option: the format stays
    EXPECT_EQ(engine::displays.alltracks, 1);
    EXPECT_EQ(launches, (Names{"notepad.exe export.txt", "notepad.exe database.txt",
                               "notepad.exe mytrkids.txt", "notepad.exe trouble.txt"}));
    char text[16] = {};
    screen::getfieldtext(screen::findfield(screen::kPtText, 2), text, sizeof text - 1, 0);
    std::string shown(text);
    shown.erase(shown.find_last_not_of(' ') + 1);  // the field is wide enough for "NONE CHOSEN"
    EXPECT_EQ(shown, "ALL");
}

// The export without its writer says so, and the menu drawn again after it
// does not take the message away: the menu's next wait shows it again.
TEST_F(DatabaseMenu, TheExportNoticeOutlivesTheMenusRedraw) {
    const importer::DBMENUHOOKS kept = importer::dbmenuhooks;
    importer::dbmenuhooks.exportdata = nullptr;
    clickcode(10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(importer::databasemenu(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("notice: THE EXPORT IS NOT PART OF THIS RELEASE"),
              std::string::npos);
    // The menu's form was drawn over the status line, and its wait (which
    // the input ran out of) showed the notice again.
    EXPECT_EQ(screen::forms.notice, "THE EXPORT IS NOT PART OF THIS RELEASE");
    const uint32_t red = screen::backbuffer.get(2, 2);
    screen::showform("\\torvroot\\dbmenu1.tmp", 1, screen::kFormShow);
    EXPECT_NE(screen::backbuffer.get(2, 2), red);
    int16_t index = 0;
    screen::pickfield(index, 255, 0);
    EXPECT_EQ(screen::backbuffer.get(2, 2), red);
    importer::dbmenuhooks = kept;
}

TEST_F(DatabaseMenu, ThePencilOptionStepsTheFormat) {
    screen::forms.pencilmenus = 1;
    for (int code : {11, 12}) clickcode(code);  // format 5 keeps the track switch
    EXPECT_EQ(importer::databasemenu(), 0);
    EXPECT_EQ(engine::displays.exportformat, 5);
    EXPECT_EQ(engine::displays.alltracks, 0);
}

} // namespace
