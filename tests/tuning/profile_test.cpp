// Track profiles in a temporary home on the null window: the name a race
// selects, reading a file once per selection, the write conditions, whole
// writes of exactly 1895 bytes, the profile screen through its codes, the
// reset, store and restore, and the spreading of culling values.
#include "tuning/profile.h"

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "shell/choosers/pickfile.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/wiring.h"
#include "screen/editfield.h"
#include "screen/forms.h"
#include "tests/shell/screensfixture.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using screenstest::ScreensTest;
namespace fs = std::filesystem;

class Profiles : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (const char* f : {"tprofile.plt", "getfolder.plt", "inittune.plt"}) copystaged(f);
        reset();
        shell::installtuning();
    }
    void TearDown() override {
        reset();
        ScreensTest::TearDown();
    }
    static void reset() {
        engine::tuning = engine::TUNINGSTATE{};
        engine::tuninghooks = engine::TUNINGHOOKS{};
        engine::culling = engine::CULLINGSTATE{};
        engine::ppstate = engine::PPSTATE{};
        engine::resetracestate();
        builder::methodstate = builder::METHODSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        tuning::profilestate = tuning::PROFILESTATE{};
        tuning::profileshell = tuning::PROFILESHELL{};
        shell::startstate = shell::STARTSTATE{};
        shell::pickmemory = shell::PICKMEMORY{};
        platform::batchflag = 0;
    }

    // A race of the current image: key, surface, distance, race type,
    // age/sex text, pre- and post-race rating; `starters` horses with a
    // program number.
    struct RACE {
        const char* track = "AQU";
        char surface = 'D';
        int16_t distance = 1100;
        const char* racetype = "";
        const char* agesex = "";
        float pre = -999, post = -999;
        int starters = 8;
    };
    static const store::RACEHEADER& race(const RACE& r) {
        store::RACEIMAGE& image = engine::racestate.image;
        store::RACEHEADER& h = image.header;
        h = store::RACEHEADER{};
        std::snprintf(h.key, sizeof h.key, "%-3s 20260315-04", r.track);
        h.surface = r.surface;
        h.distance = r.distance;
        std::memcpy(h.racetype, r.racetype, std::strlen(r.racetype));
        std::memcpy(h.agesex, r.agesex, std::strlen(r.agesex));
        h.prerating = r.pre;
        h.postrating = r.post;
        for (int i = 0; i < store::kSlots; i++)
            std::memset(image.horse[i].animal.program, i < r.starters ? '1' : 0, 1);
        std::snprintf(engine::racestate.track, sizeof engine::racestate.track, "%-3s", r.track);
        return h;
    }
    static void method(const char* name, int16_t type) {
        builder::methodstate.METHODTYPE = type;
        std::strcpy(builder::methodstate.method.name, name);
    }
    // A profile file in the home folder (or `folder` under it): a profile
    // image with the first weight `w`, or `size` bytes of 'x'.
    void profile(const std::string& name, float w, const std::string& folder = "") {
        engine::TRACKPROFILE p{};
        p.weight[0] = w;
        p.mingap[0] = w;
        testsupport::writeFile(home / (folder + name),
                               std::string(reinterpret_cast<const char*>(&p), sizeof p));
    }
    void junk(const std::string& name, size_t size) {
        testsupport::writeFile(home / name, std::string(size, 'x'));
    }
    engine::TRACKPROFILE ondisk(const std::string& name) {
        const std::string bytes = testsupport::readFile(home / name);
        engine::TRACKPROFILE p{};
        EXPECT_EQ(bytes.size(), sizeof p) << name;
        std::memcpy(&p, bytes.data(), std::min(bytes.size(), sizeof p));
        return p;
    }
    std::set<std::string> files(const std::string& folder = "") {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(home / folder))
            if (e.is_regular_file() && e.path().extension() != ".plt") names.insert(e.path().filename().string());
        return names;
    }
    static void choose(const std::string& folder, const std::string& name) {
        engine::tuning.profilefolder = folder;
        engine::tuning.profilename = name;
    }
};

// Every row of the name's tables, the field-size bounds, the sex token and
// the track codes.
TEST_F(Profiles, TheNameOfARace) {
    struct Case {
        const char* what;
        RACE r;
        int condition = 0, distance = 0, klass = 0, surfacemode = 1;
        int small = 100, large = 0;
        bool sextype = false;
        const char* method = nullptr;  // METHODTYPE 2 with this name
        const char* name;
    };
    const Case cases[] = {
        {"the example", {.starters = 5}, 1, 3, 0, 1, 6, 0, false, "PACE", "PACEAQUSF6DI_FT_S_SPRINT.DAT"},
        {"two-letter code", {.track = "SA"}, 0, 0, 0, 1, 100, 0, false, nullptr, "SADI.DAT"},
        {"no surface mode", {}, 0, 0, 0, 0, 100, 0, false, nullptr, "AQU.DAT"},
        // The surface table, through the condition's column (mode 1 shows
        // "SYN" or "DI"), and modes 2 and 3.
        {"T", {.surface = 'T'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FM_.DAT"},
        {"d", {.surface = 'd'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FT_.DAT"},
        {"t", {.surface = 't'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FM_.DAT"},
        {"s", {.surface = 's'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FM_.DAT"},
        {"h", {.surface = 'h'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FM_.DAT"},
        {"S", {.surface = 'S'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUSYN_FM_.DAT"},
        {"unknown", {.surface = 'X'}, 1, 0, 0, 1, 100, 0, false, nullptr, "AQUDI_FM_.DAT"},
        {"mode 2", {.surface = 'S'}, 0, 0, 0, 2, 100, 0, false, nullptr, "AQUDI.DAT"},
        {"mode 3", {}, 0, 0, 0, 3, 100, 0, false, nullptr, "AQUTU.DAT"},
        // The distance classes.
        {"yards", {.distance = 1320}, 0, 1, 0, 1, 100, 0, false, nullptr, "AQUDI1320.DAT"},
        {"sprint", {.distance = 1759}, 0, 2, 0, 1, 100, 0, false, nullptr, "AQUDISPRINT.DAT"},
        {"sprint from 880", {.distance = 880}, 0, 2, 0, 1, 100, 0, false, nullptr, "AQUDISPRINT.DAT"},
        {"route", {.distance = 1760}, 0, 2, 0, 1, 100, 0, false, nullptr, "AQUDIROUTE.DAT"},
        {"short race", {.distance = 600}, 0, 2, 0, 1, 100, 0, false, nullptr, "AQUDI600.DAT"},
        {"1210 short", {.distance = 1210}, 0, 3, 0, 1, 100, 0, false, nullptr, "AQUDIS_SPRINT.DAT"},
        {"1211 long", {.distance = 1211}, 0, 3, 0, 1, 100, 0, false, nullptr, "AQUDIL_SPRINT.DAT"},
        {"1760 route", {.distance = 1760}, 0, 3, 0, 1, 100, 0, false, nullptr, "AQUDIROUTE.DAT"},
        {"879 yards", {.distance = 879}, 0, 3, 0, 1, 100, 0, false, nullptr, "AQUDI879.DAT"},
        // The classes: the race type, the tier and the level of the class
        // rating (post-race, else pre-race, else 0).
        {"grade", {.racetype = "G1"}, 0, 0, 1, 1, 100, 0, false, nullptr, "AQUDIG1.DAT"},
        {"tier 80", {.post = 80}, 0, 0, 2, 1, 100, 0, false, nullptr, "AQUDIT3.DAT"},
        {"tier 50", {.post = 50}, 0, 0, 2, 1, 100, 0, false, nullptr, "AQUDIT2.DAT"},
        {"tier 49.9", {.post = 49.9f}, 0, 0, 2, 1, 100, 0, false, nullptr, "AQUDIT1.DAT"},
        {"tier of the pre-race rating", {.pre = 85}, 0, 0, 2, 1, 100, 0, false, nullptr, "AQUDIT3.DAT"},
        {"tier without ratings", {}, 0, 0, 2, 1, 100, 0, false, nullptr, "AQUDIT1.DAT"},
        {"level 0", {.post = 0}, 0, 0, 3, 1, 100, 0, false, nullptr, "AQUDIL0.DAT"},
        {"level 95", {.post = 95}, 0, 0, 3, 1, 100, 0, false, nullptr, "AQUDIL9.DAT"},
        {"level 100", {.post = 100}, 0, 0, 3, 1, 100, 0, false, nullptr, "AQUDI.DAT"},
        {"level below 0", {.post = -5}, 0, 0, 3, 1, 100, 0, false, nullptr, "AQUDI.DAT"},
        {"level of the pre-race rating", {.pre = 42, .post = -999}, 0, 0, 3, 1, 100, 0, false, nullptr,
         "AQUDIL4.DAT"},
        // The field-size bounds and the sex token.
        {"small field", {.starters = 6}, 0, 0, 0, 1, 6, 10, false, nullptr, "AQUSF6DI.DAT"},
        {"middle field", {.starters = 7}, 0, 0, 0, 1, 6, 10, false, nullptr, "AQUDI.DAT"},
        {"large field", {.starters = 10}, 0, 0, 0, 1, 6, 10, false, nullptr, "AQULF10DI.DAT"},
        {"large bound only", {.starters = 12}, 0, 0, 0, 1, 100, 12, false, nullptr, "AQUSF100DI.DAT"},
        {"sex type", {.agesex = "F&M"}, 0, 0, 0, 1, 100, 0, true, nullptr, "AQUSX2DI.DAT"},
        {"sex type 0", {.agesex = "3U "}, 0, 0, 0, 1, 100, 0, true, nullptr, "AQUSX0DI.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        if (c.method) method(c.method, builder::kMethodFile);
        else method("PACE", builder::kMethodStandard);   // a method name alone adds nothing
        engine::culling.trackcondition = c.condition;
        engine::culling.small = c.small;
        engine::culling.large = c.large;
        engine::culling.sextypetest = c.sextype;
        tuning::tunestate.distancefilter = int16_t(c.distance);
        tuning::tunestate.gradefilter = int16_t(c.klass);
        tuning::tunestate.surfacefilter = int16_t(c.surfacemode);
        EXPECT_EQ(tuning::profilename(race(c.r)), c.name);
    }

    // The condition table, both columns.
    const char* const dirt[] = {"_FT_", "_WF_", "_GD_", "_SY_", "_MY_", "_FT_", "_GD_", "_MY_"};
    const char* const other[] = {"_FM_", "_FM_", "_YL_", "_ST_", "_ST_", "_FM_", "_YL_", "_ST_"};
    reset();
    tuning::tunestate.surfacefilter = 1;
    for (int c = 1; c <= 8; c++) {
        engine::culling.trackcondition = c;
        EXPECT_EQ(tuning::profilename(race({.surface = 'D'})), std::string("AQUDI") + dirt[c - 1] + ".DAT");
        EXPECT_EQ(tuning::profilename(race({.surface = 'T'})), std::string("AQUDI") + other[c - 1] + ".DAT");
    }

    // Distance class NO clears the script's distance class.
    engine::culling.distanceclass = 3;
    tuning::profilename(race({}));
    EXPECT_EQ(engine::culling.distanceclass, 0);
}

// The engine's selection reaches tuning through its hooks; the same race
// twice reads its file once; the live weights come from the file and the
// filter bytes go to the live filter.
TEST_F(Profiles, SelectingTheSameRaceTwiceReadsTheFileOnce) {
    shell::installhooks();
    tuning::tunestate.surfacefilter = 1;
    engine::tuning.profilefolder = "\\torvroot\\TP_A\\";
    profile("AQUDI.DAT", 3.0f, "TP_A/");
    {
        engine::TRACKPROFILE p = ondisk("TP_A/AQUDI.DAT");
        p.filter[engine::kPpMaxRaces] = 7;
        testsupport::writeFile(home / "TP_A/AQUDI.DAT", std::string(reinterpret_cast<const char*>(&p), sizeof p));
    }
    const store::RACEHEADER& h = race({});
    engine::raceprofile(h);
    engine::raceprofile(h);
    EXPECT_EQ(engine::tuning.profilename, "AQUDI.DAT");
    EXPECT_EQ(tuning::profilestate.reads, 1);
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 3.0f);
    EXPECT_EQ(engine::ppstate.current.option[engine::kPpMaxRaces], 7);
    EXPECT_EQ(engine::ppstate.maxraces, 7);
    EXPECT_NE(platform::nullwindow::record().spec.title.find(" - TP: TP_A\\AQUDI.DAT"), std::string::npos);

    // A profile not yet on disk starts as a copy of the one in use and is
    // made by its first write, when the next race selects another.
    engine::raceprofile(race({.surface = 'S'}));
    EXPECT_EQ(engine::tuning.profilename, "AQUSYN.DAT");
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 3.0f);
    engine::raceprofile(h);
    EXPECT_EQ(float(ondisk("TP_A/AQUSYN.DAT").weight[0]), 3.0f);
    EXPECT_EQ(ondisk("TP_A/AQUSYN.DAT").methodtype, builder::methodstate.METHODTYPE);
    EXPECT_EQ(tuning::profilestate.reads, 2);
}

// A profile is written when it was changed, or when no run is on, or when a
// run is on with the profile-save switch; the dirty flag is cleared after.
TEST_F(Profiles, WriteConditions) {
    struct Case {
        uint8_t dirty, running, save;
        bool written;
    };
    const Case cases[] = {
        {0, 0, 0, true}, {1, 0, 0, true}, {0, 1, 0, false}, {1, 1, 0, true}, {0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dirty) << int(c.running) << int(c.save));
        fs::remove(home / "AQUDI.DAT");
        tuning::profilestate.ondisk.clear();  // each case a run that never met the file
        choose("\\torvroot\\", "AQUDI.DAT");
        tuning::profilestate.dirty = c.dirty;
        tuning::profilestate.profilesave = c.save;
        engine::tuning.backtestrunning = c.running;
        EXPECT_EQ(tuning::saveprofile(), c.written ? 1 : 0);
        EXPECT_EQ(testsupport::exists(home / "AQUDI.DAT"), c.written);
        EXPECT_EQ(tuning::profilestate.dirty, c.written ? 0 : c.dirty);
    }
    // Nothing is written without a profile chosen.
    choose("\\torvroot\\", "");
    tuning::profilestate.dirty = 1;
    EXPECT_EQ(tuning::saveprofile(), 0);

    // During a back-test with the switch off, an unchanged profile is not
    // written when the next race selects another.
    tuning::profilestate = tuning::PROFILESTATE{};
    tuning::tunestate.surfacefilter = 1;
    profile("AQUDI.DAT", 2.0f);
    engine::tuning.backtestrunning = 1;
    tuning::raceprofile(race({}));
    engine::tuning.profile.weight[0] = 9.0f;
    tuning::raceprofile(race({.surface = 'S'}));
    EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), 2.0f);
    EXPECT_FALSE(testsupport::exists(home / "AQUSYN.DAT"));
}

// Two runs saving one file at once (two exits): the save waits for the
// other run's, then finds its file newer than this run's read and keeps
// it, rather than writing over it.
TEST_F(Profiles, ASaveWaitsForAnotherRunsSaveAndKeepsItsFile) {
    ASSERT_STREQ(tuning::kProfileLockFile, "\\torvroot\\trackprofiles.lck");
    reset();
    profile("AQUDI.DAT", 2.0f);
    choose("\\torvroot\\", "AQUDI.DAT");
    ASSERT_EQ(tuning::loadprofile(), 1);
    engine::tuning.profile.weight[0] = 5.0f;
    // The other run's save, under way: it holds the saves' lock.
    const int other = ::open((home / "trackprofiles.lck").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    int result = -1;
    std::thread exiting([&] { result = tuning::saveprofileatexit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    profile("AQUDI.DAT", 9.0f);  // its write, then its lock let go
    ::flock(other, LOCK_UN);
    ::close(other);
    exiting.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), 9.0f);
    EXPECT_EQ(tuning::profilestate.notsaved, tuning::kNewerProfile);
}

// The exit's save: the profile is written (stamped with the race number),
// changed or not, and one another run wrote after this run read it is kept
// as that run left it (the status line says so when this run changed it).
TEST_F(Profiles, TheExitSavesTheProfileButNeverOverANewerFile) {
    struct Case {
        const char* what;
        bool changed;         // this run changed the weight after reading the file
        bool otherrun;        // another run wrote the file after this one read it
        int result;           // saveprofileatexit
        float ondiskweight;   // the file's first weight after it
        bool said;            // the newer file kept is said
    };
    const Case cases[] = {
        {"unchanged", false, false, 1, 2.0f, false},
        {"changed", true, false, 1, 5.0f, false},
        {"unchanged, another run wrote it since", false, true, 1, 9.0f, false},
        {"changed, another run wrote it since", true, true, 0, 9.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        profile("AQUDI.DAT", 2.0f);
        choose("\\torvroot\\", "AQUDI.DAT");
        ASSERT_EQ(tuning::loadprofile(), 1);
        if (c.changed) engine::tuning.profile.weight[0] = 5.0f;
        if (c.otherrun) profile("AQUDI.DAT", 9.0f);
        const auto before = fs::last_write_time(home / "AQUDI.DAT");
        engine::racestate.racenumber = 7;
        screen::forms.notice.clear();
        EXPECT_EQ(tuning::saveprofileatexit(), c.result);
        const std::string said = screen::forms.notice;
        EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), c.ondiskweight);
        EXPECT_EQ(said.find(tuning::kNewerProfileLost) != std::string::npos, c.said) << said;
        EXPECT_EQ(tuning::profilestate.notsaved == tuning::kNewerProfile, c.said);
        if (c.otherrun)
            EXPECT_EQ(fs::last_write_time(home / "AQUDI.DAT"), before);
        else
            EXPECT_EQ(ondisk("AQUDI.DAT").racenumber, 7);
    }
    // A profile this run never read is saved as before.
    reset();
    choose("\\torvroot\\", "AQUNEW.DAT");
    engine::tuning.profile.weight[0] = 3.0f;
    EXPECT_EQ(tuning::saveprofileatexit(), 1);
    EXPECT_EQ(float(ondisk("AQUNEW.DAT").weight[0]), 3.0f);
}

// A race whose profile file does not exist is rated under the image in
// memory, the profile of the race before it, while a run keeps its own
// profile as when none is kept (the window's run and a script's rate the
// same races alike); nothing is written during the run, and the run's
// profile is selected again with its image at the end.
TEST_F(Profiles, ARaceWithoutAProfileFileKeepsTheImageInMemory) {
    tuning::tunestate.surfacefilter = 1;
    profile("AQUDI.DAT", 2.0f);
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the run's profile kept" : "none kept");
        tuning::tunestate.loadedpath.clear();
        choose("\\torvroot\\", "AQUSCRIPT.DAT");
        engine::tuning.profile.weight[0] = 5.0f;
        if (kept) tuning::keeprunprofile();
        engine::tuning.backtestrunning = 1;
        const struct {
            char surface;
            const char* name;
            float weight;
        } races[] = {{'S', "AQUSYN.DAT", 5.0f}, {'D', "AQUDI.DAT", 2.0f}, {'S', "AQUSYN.DAT", 2.0f},
                     {'D', "AQUDI.DAT", 2.0f}, {'S', "AQUSYN.DAT", 2.0f}};
        for (const auto& r : races) {
            tuning::raceprofile(race({.surface = r.surface}));
            EXPECT_EQ(engine::tuning.profilename, r.name);
            EXPECT_EQ(float(engine::tuning.profile.weight[0]), r.weight) << r.surface;
        }
        engine::tuning.backtestrunning = 0;
        EXPECT_EQ(tuning::selectrunprofile(), kept);
        EXPECT_EQ(engine::tuning.profilename, kept ? "AQUSCRIPT.DAT" : "AQUSYN.DAT");
        EXPECT_EQ(float(engine::tuning.profile.weight[0]), kept ? 5.0f : 2.0f);
        EXPECT_TRUE(files().count("AQUDI.DAT"));
        EXPECT_FALSE(files().count("AQUSCRIPT.DAT") || files().count("AQUSYN.DAT"));
        EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), 2.0f);
        tuning::droprunprofile();
    }
}

// A file of another size is never read (nor taken for the last read), and
// the run that refused it never writes over it: every save (a race switch
// away from it and back, a plain save, the exit) fails naming it, and the
// file stays as found. A run that never read it replaces it whole, a longer
// one included, and leaves no temporary behind.
TEST_F(Profiles, OnlyWholeProfilesAreReadAndACutOneIsNeverWrittenOver) {
    tuning::tunestate.surfacefilter = 1;
    for (size_t size : {size_t(1000), size_t(1894), size_t(1896)}) {
        SCOPED_TRACE(size);
        tuning::tunestate.loadedpath.clear();
        tuning::profilestate = tuning::PROFILESTATE{};
        engine::tuning.profile.weight[0] = 4.0f;
        junk("AQUDI.DAT", size);
        const std::string cut = testsupport::readFile(home / "AQUDI.DAT");
        profile("AQUSYN.DAT", 2.0f);
        choose("\\torvroot\\", "AQUDI.DAT");
        testing::internal::CaptureStderr();
        EXPECT_EQ(tuning::loadprofile(), 0);
        EXPECT_EQ(float(engine::tuning.profile.weight[0]), 4.0f);
        EXPECT_EQ(tuning::tunestate.loadedpath, "");
        EXPECT_NE(tuning::profilestate.fault.find("AQUDI.DAT is not 1895 bytes long, NOT READ"), std::string::npos)
            << tuning::profilestate.fault;
        tuning::profilestate.fault.clear();
        EXPECT_EQ(tuning::saveprofile(), 0);
        EXPECT_EQ(tuning::profilestate.notsaved, tuning::kCutProfile);
        EXPECT_NE(tuning::profilestate.fault.find("AQUDI.DAT, NOT WRITTEN"), std::string::npos);
        // Another track's image (AQUSYN's) selected and switched back.
        tuning::raceprofile(race({.surface = 'S'}));
        EXPECT_EQ(float(engine::tuning.profile.weight[0]), 2.0f);
        tuning::raceprofile(race({.surface = 'D'}));
        EXPECT_EQ(tuning::saveprofileatexit(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testsupport::readFile(home / "AQUDI.DAT"), cut);
        // Each notice said once on standard error.
        for (const char* notice : {"AQUDI.DAT is not 1895 bytes long, NOT READ", "AQUDI.DAT, NOT WRITTEN"}) {
            const size_t first = said.find(notice);
            EXPECT_NE(first, std::string::npos) << notice << said;
            EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << notice << said;
        }
        // A run that never read it.
        tuning::profilestate = tuning::PROFILESTATE{};
        choose("\\torvroot\\", "AQUDI.DAT");
        engine::tuning.profile.weight[0] = 4.0f;
        EXPECT_EQ(tuning::saveprofile(), 1);
        EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), 4.0f);
        EXPECT_FALSE(testsupport::exists(platform::tempName(home / "AQUDI.DAT")));
    }
}

// Every save, not only the exit's, writes only over the file this run read
// or wrote: a file another run wrote since (or made where there was none)
// is kept. Where this run changed the profile the save fails, saying why
// (the status line, and the fault a script line fails with); where it
// changed nothing, nothing is lost and the save says the newer file stands.
TEST_F(Profiles, EverySaveKeepsAFileAnotherRunWroteSince) {
    tuning::tunestate.surfacefilter = 1;
    enum WAY { Save, RaceSwitch, Exit };
    struct Case {
        const char* what;
        WAY way;
        bool changed;   // this run changed the weight after reading
        bool missing;   // the file was missing when this run read it
        int result;     // the save (a race switch: its saveprofile)
    };
    const Case cases[] = {
        {"save, changed", Save, true, false, 0},
        {"save, unchanged", Save, false, false, 1},
        {"save, the other made it", Save, true, true, 0},
        {"race switch, changed", RaceSwitch, true, false, 0},
        {"race switch, unchanged", RaceSwitch, false, false, 1},
        {"exit, changed", Exit, true, false, 0},
        {"exit, the other made it", Exit, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        shell::installtuning();
        tuning::tunestate.surfacefilter = 1;
        fs::remove(home / "AQUDI.DAT");
        if (!c.missing) profile("AQUDI.DAT", 2.0f);
        choose("\\torvroot\\", "");
        tuning::raceprofile(race({}));
        ASSERT_EQ(engine::tuning.profilename, "AQUDI.DAT");
        ASSERT_EQ(testsupport::exists(home / "AQUDI.DAT"), !c.missing);
        if (c.changed) engine::tuning.profile.weight[0] = 5.0f;
        profile("AQUDI.DAT", 9.0f);  // the other run
        screen::forms.notice.clear();
        int result = -1;
        switch (c.way) {
        case Save: result = tuning::saveprofile(); break;
        case RaceSwitch:
            tuning::raceprofile(race({.surface = 'S'}));
            result = tuning::profilestate.notsaved.empty() ? 1 : 0;
            break;
        case Exit: result = tuning::saveprofileatexit(); break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[0]), 9.0f);
        EXPECT_EQ(tuning::profilestate.kept, c.result == 1);
        EXPECT_EQ(tuning::profilestate.fault.empty(), c.result == 1) << tuning::profilestate.fault;
        if (c.way != Exit) {
            const std::string said =
                std::string(c.result == 1 ? tuning::kNewerProfileKept : tuning::kNewerProfileLost) + "\\torvroot\\AQUDI.DAT";
            EXPECT_EQ(screen::forms.notice, said);
        }
    }
}

// The profile screen through its codes: each setting cycles, help opens the
// help text, a folder picked from the list becomes the profile folder (the
// old folder gets the settings, the profile in use is saved) and the
// current race then selects its profile there; EXIT leaves with 1.
TEST_F(Profiles, TheScreenThroughItsCodes) {
    shell::startstate.startupdone = true;
    fs::create_directories(home / "TP_A");
    fs::create_directories(home / "TP_B");
    profile("AQUDI_FT_SPRINTG1.DAT", 6.0f, "TP_B/");
    engine::tuning.profilefolder = "\\torvroot\\TP_A\\";
    race({.distance = 1100, .racetype = "G1"});
    tuning::tunestate.surfacefilter = 1;
    tuning::raceprofile(engine::racestate.image.header);
    EXPECT_EQ(engine::tuning.profilename, "AQUDI.DAT");
    engine::tuning.profile.weight[1] = 2.5f;

    clickcode("tprofile.plt", tuning::kProfileCondition);  // FAST
    clickcode("tprofile.plt", tuning::kProfileDistance);   // YES
    clickcode("tprofile.plt", tuning::kProfileDistance);   // SP/RTE
    clickcode("tprofile.plt", tuning::kProfileClass);      // RACE GRADE
    clickcode("tprofile.plt", tuning::kProfileHelpCode);
    clickcode("tprofile.plt", tuning::kProfileFolder);
    clickcode("getfolder.plt", 2);                         // TP_B
    clickcode("tprofile.plt", tuning::kProfileLeave);
    EXPECT_EQ(tuning::profilescreen(), 1);

    EXPECT_EQ(engine::culling.trackcondition, 1);
    EXPECT_EQ(tuning::tunestate.distancefilter, 2);
    EXPECT_EQ(tuning::tunestate.gradefilter, 1);
    EXPECT_EQ(tuning::tunestate.surfacefilter, 1);
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_B\\");
    EXPECT_EQ(engine::tuning.profilename, "AQUDI_FT_SPRINTG1.DAT");
    EXPECT_EQ(float(engine::tuning.profile.weight[0]), 6.0f);   // read from TP_B
    EXPECT_EQ(field(tuning::kProfileFieldFolder), "TP_B");
    EXPECT_EQ(field(tuning::kProfileFieldCondition), "FAST");
    EXPECT_EQ(field(tuning::kProfileFieldDistance), "SP/RTE");
    EXPECT_EQ(field(tuning::kProfileFieldClass), "RACE GRADE");
    EXPECT_EQ(launches, std::vector<std::string>{"notepad.exe tprofile.txt"});
    // What it leaves on disk: the profile in use saved as each setting
    // changed, and TP_A's copy of the settings.
    EXPECT_EQ(float(ondisk("TP_A/AQUDI.DAT").weight[1]), 2.5f);
    EXPECT_EQ(float(ondisk("TP_A/AQUDI_FT_.DAT").weight[1]), 2.5f);
    const std::string copy = testsupport::readFile(home / "TP_A/dbparms.fil");
    EXPECT_EQ(copy, [] {
        shell::startstate.startupdone = true;
        engine::tuning.profilefolder = "\\torvroot\\TP_A\\";
        return shell::settingsline(shell::LineKind::ProfileCopy);
    }());

    // The right button leaves with 0; so does the end of the input.
    rightclick();
    EXPECT_EQ(tuning::profilescreen(), 0);
    EXPECT_EQ(tuning::profilescreen(), 0);
}

// A typed folder name: upper-cased, "TP_" put before it unless there, made,
// and its own settings read; a name with other characters is refused.
TEST_F(Profiles, ATypedFolder) {
    shell::startstate.startupdone = true;
    engine::tuning.profilefolder = "\\torvroot\\";
    tuning::tunestate.distancefilter = 0;
    // TP_MINE exists already with its settings: distance class 3.
    testsupport::writeFile(home / "TP_MINE/dbparms.fil",
                           "parms 0 0 1 3 0 0 0 0 150 0 1 1 0 0 \\torvroot\\TP_OTHER\\ NONE ");
    struct Case {
        const char* typed;
        const char* folder;
    };
    const Case cases[] = {
        {"mine", "\\torvroot\\TP_MINE\\"},
        {"tp_new-1", "\\torvroot\\TP_NEW-1\\"},
        {"a/b", "\\torvroot\\TP_NEW-1\\"},   // refused: nothing changes
        {"..", "\\torvroot\\TP_NEW-1\\"},
        {"   ", "\\torvroot\\TP_NEW-1\\"},   // empty: nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        for (const char* ch = c.typed; *ch; ch++)
            platform::nullwindow::post({platform::kMsgChar, uint8_t(*ch), 0});
        platform::nullwindow::post({platform::kMsgChar, '\r', 0});
        clickcode("tprofile.plt", tuning::kProfileLeave);
        screen::installeditor();
        EXPECT_EQ(tuning::profilescreen(), 1);
        EXPECT_EQ(engine::tuning.profilefolder, c.folder);
        if (std::string(c.typed) == "mine") EXPECT_EQ(tuning::tunestate.distancefilter, 3);
    }
    EXPECT_TRUE(fs::is_directory(home / "TP_NEW-1"));
    EXPECT_FALSE(fs::exists(home / "TP_A"));
    EXPECT_TRUE(testsupport::exists(home / "dbparms.fil"));   // the home folder's settings
}

// The reset among profiles of SA and SAR, of a method, and foreign ".dat"
// files: only whole profiles of the race's track (and method) go.
TEST_F(Profiles, ResetDeletesOnlyTheTracksProfiles) {
    const std::set<std::string> all = {"SADI.DAT",  "SADI_FT_.DAT", "SARDI.DAT", "PACESADI.DAT",
                                       "PACESARDI.DAT", "SAODD.DAT", "sanotes.dat"};
    auto lay = [&] {
        for (const char* n : {"SADI.DAT", "SADI_FT_.DAT", "SARDI.DAT", "PACESADI.DAT", "PACESARDI.DAT"})
            profile(n, 5.0f);
        junk("SAODD.DAT", 1894);
        junk("sanotes.dat", 12);
    };
    auto without = [](std::set<std::string> names, std::initializer_list<const char*> gone) {
        for (const char* g : gone) names.erase(g);
        return names;
    };
    struct Case {
        const char* what;
        int16_t methodtype;
        bool batch;
        std::vector<int> clicks;   // choices on "inittune.plt"
        int deleted;
        std::initializer_list<const char*> gone;
        bool weightsreset;
    };
    const Case cases[] = {
        {"standard, script run", builder::kMethodStandard, true, {}, 2, {"SADI.DAT", "SADI_FT_.DAT"}, true},
        {"method, asked", builder::kMethodFile, false, {tuning::kResetDelete}, 1, {"PACESADI.DAT"}, true},
        {"reset only", builder::kMethodStandard, false, {3}, 0, {}, true},
        {"no input: reset only", builder::kMethodStandard, false, {}, 0, {}, true},
        {"cancel", builder::kMethodStandard, false, {tuning::kResetCancel}, -1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : files()) fs::remove(home / n);
        lay();
        reset();
        race({.track = "SA"});
        method("PACE", c.methodtype);
        platform::batchflag = c.batch;
        for (size_t w = 0; w < sizeof engine::tuning.profile.weight / sizeof(float); w++) engine::tuning.profile.weight[w] = 2;
        for (size_t w = 0; w < sizeof engine::tuning.profile.columnweight / sizeof(float); w++) engine::tuning.profile.columnweight[w] = 3;
        engine::tuning.profile.mingap[5] = engine::tuning.profile.maxgap[6] = 1.5f;
        for (int k : c.clicks) clickchoice("inittune.plt", k);
        EXPECT_EQ(tuning::resettuning(), c.deleted);
        EXPECT_EQ(files(), without(all, c.gone));
        const engine::TRACKPROFILE& p = engine::tuning.profile;
        const bool columns = c.methodtype == builder::kMethodFile;
        EXPECT_EQ(float(p.weight[3]), c.weightsreset && !columns ? 1.0f : 2.0f);
        EXPECT_EQ(float(p.columnweight[7]), c.weightsreset && columns ? 1.0f : 3.0f);
        EXPECT_EQ(float(p.mingap[5]), c.weightsreset ? 0.0f : 1.5f);
        EXPECT_EQ(float(p.maxgap[6]), c.weightsreset ? 0.0f : 1.5f);
    }
}

// Store, then restore with the backup present, missing and truncated.
TEST_F(Profiles, StoreAndRestore) {
    choose("\\torvroot\\", "AQUDI.DAT");
    engine::tuning.profile.weight[2] = 7.0f;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tuning::storeprofile(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Track Profile - " + (home / "AQUDI.DAT") + ", STORED"),
              std::string::npos);
    EXPECT_EQ(float(ondisk("backup/AQUDI.DAT").weight[2]), 7.0f);
    EXPECT_FALSE(testsupport::exists(platform::tempName(home / "backup/AQUDI.DAT")));

    // Restore reads the backup at once.
    engine::tuning.profile.weight[2] = 1.0f;
    tuning::saveprofile();
    tuning::tunestate.loadedpath = "\\torvroot\\AQUDI.DAT";
    EXPECT_EQ(tuning::restoreprofile(), 1);
    EXPECT_EQ(float(engine::tuning.profile.weight[2]), 7.0f);
    EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[2]), 7.0f);

    // A missing or truncated backup changes nothing and says so.
    engine::tuning.profile.weight[2] = 1.0f;
    tuning::saveprofile();
    for (bool truncated : {false, true}) {
        SCOPED_TRACE(truncated);
        fs::remove(home / "backup/AQUDI.DAT");
        if (truncated) junk("backup/AQUDI.DAT", 1000);
        testing::internal::CaptureStderr();
        EXPECT_EQ(tuning::restoreprofile(), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("NOTHING RESTORED"), std::string::npos);
        EXPECT_EQ(float(engine::tuning.profile.weight[2]), 1.0f);
        EXPECT_EQ(float(ondisk("AQUDI.DAT").weight[2]), 1.0f);
    }
}

// The live culling values reach every whole profile of the race's track,
// and no other file.
TEST_F(Profiles, SpreadingCullingReachesOnlyTheTrack) {
    for (const char* n : {"SADI.DAT", "SADI_FT_.DAT", "SARDI.DAT", "AQUDI.DAT"}) profile(n, 5.0f);
    junk("SAODD.DAT", 1896);
    race({.track = "SA"});
    choose("\\torvroot\\", "SADI.DAT");
    engine::TRACKPROFILE& live = engine::tuning.profile;
    live.mingap[0] = 0.5f;
    live.maxgap[27] = 6.0f;
    live.leastscore[1] = 2.0f;
    live.largestscore[7] = 9.0f;
    live.weight[0] = 8.0f;
    EXPECT_EQ(tuning::spreadculling(), 2);
    for (const char* n : {"SADI.DAT", "SADI_FT_.DAT"}) {
        SCOPED_TRACE(n);
        const engine::TRACKPROFILE p = ondisk(n);
        EXPECT_EQ(float(p.mingap[0]), 0.5f);
        EXPECT_EQ(float(p.maxgap[27]), 6.0f);
        EXPECT_EQ(float(p.leastscore[1]), 2.0f);
        EXPECT_EQ(float(p.largestscore[7]), 9.0f);
        EXPECT_EQ(float(p.weight[0]), 5.0f);   // only the culling values
    }
    for (const char* n : {"SARDI.DAT", "AQUDI.DAT"}) EXPECT_EQ(float(ondisk(n).mingap[0]), 5.0f) << n;
    EXPECT_EQ(testsupport::readFile(home / "SAODD.DAT"), std::string(1896, 'x'));
}

} // namespace
