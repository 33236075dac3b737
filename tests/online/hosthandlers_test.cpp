// The request handlers of the hosting mode, served by the program's own
// dispatcher on a real listener on the loopback: a fixturegen database with
// today's cards of a few tracks, one table of requests and the exact reply
// bytes, then the settings the requests change and the requests refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/method.h"
#include "engine/culling.h"
#include "online/hooks.h"
#include "online/hosthandlers.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/tracklist.h"
#include "tests/online/hostclient.h"
#include "tools/fixturegen/fixturegen.h"
#include "tuning/profile.h"
#include "tuning/wager.h"

namespace {

using hosttest::frame;

// SetUp moves the test clock to this instant, so the handlers' today is the 20261213 cards of
// kRaces.
constexpr int64_t kToday = 1797163200;  // 2026-12-13 12:00 UTC

// A race stored for the test: its card, number and what its record shows.
struct RACEROW {
    // Track code as the card keys it, two or three letters.
    const char* track;
    // Card date, digits year-month-day, as makeracekey takes it.
    const char* date;
    int number;
    // Distance in yards; the lists show it in furlongs, 1320 / 220 = 6.0f and 1870 / 220 = 8.5f.
    int16_t yards;
    const char* type;
    // Shown truncated to whole dollars: 12500.75f becomes $12500.
    float purse;
    // How many animal slots get a name; the list shows it as #E:n.
    int entries;
    const char* agesex;
};
// GF has races 1, 2 and 4 today but no 3, so its count byte (4) differs from its record count (3);
// the last three rows sit on other days and must not show.
constexpr RACEROW kRaces[] = {
    {"GF", "20261213", 1, 1320, "CL", 12500.75f, 7, "3U"},
    {"GF", "20261213", 2, 1540, "AL", 30000.0f, 12, "3UF"},
    {"GF", "20261213", 4, 1870, "MS", 8000.0f, 5, "2F"},
    {"AQU", "20261213", 3, 1760, "ST", 150000.0f, 9, "3U"},
    {"AP", "20261213", 9, 1100, "CL", 5000.0f, 6, "3U"},
    {"ATL", "20261214", 1, 1320, "CL", 5000.0f, 6, "3U"},   // tomorrow only
    {"BOI", "20261212", 5, 1320, "CL", 5000.0f, 6, "3U"},   // yesterday only
    {"GF", "20261214", 1, 1320, "CL", 5000.0f, 6, "3U"},    // GF's next card
};

// Hosting on the loopback over a fixturegen database holding the kRaces cards, a track list and
// two methods.
class HostHandlers : public hosttest::Serving {
protected:
    // The order matters: storeraces closes the databases it wrote, they are opened again, and only
    // then does the host start, so every request sees the stored cards.
    void SetUp() override {
        Serving::SetUp();
        clock.advanceMs((kToday - clock.unixSeconds()) * 1000);
        // The race list file is copied from the staged home before anything is served.
        testsupport::writeFile(home / "racelist.plt",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/racelist.plt"));
        storeraces();
        // The track list, unsorted; SAR has no races at all.
        char codes[store::kTrackListEntries][4] = {};
        const char* listed[] = {"GF ", "SAR", "AQU", "BOI", "AP ", "ATL"};
        for (size_t i = 0; i < std::size(listed); i++) std::memcpy(codes[i], listed[i], 3);
        // The whole array is written raw, kTrackListEntries rows of 4 bytes.
        testsupport::writeFile(home / "dbtracks", std::string(reinterpret_cast<const char*>(codes), sizeof codes));
        // Two method files, and one that is no method.
        platform::makeFolder("\\torvroot\\methods");
        // PACE is written before ALPHA, yet the methods reply lists ALPHA first.
        writemethod("PACE", "Pace and class");
        writemethod("ALPHA", "The first of all, its description long");
        ASSERT_EQ(store::opendatabases(1), 1);
        // Port 0 lets the system pick one; clients read it from hoststate.port.
        ASSERT_TRUE(start("HOSTBIND=127.0.0.1:0\n"));
    }
    // Serving::TearDown stops the host before the databases close, so no handler runs on closed
    // files; racedb is then reset for the next test.
    void TearDown() override {
        Serving::TearDown();
        store::closedatabases();
        store::racedb = store::RACEDB{};
    }

    // The whole METHOD is zeroed, so name and description end in a zero and all other fields are
    // zero; a failed ASSERT leaves only this helper.
    static void writemethod(const char* name, const char* description) {
        builder::METHOD m;
        std::memset(&m, 0, sizeof m);
        std::strcpy(m.name, name);
        std::strcpy(m.description, description);
        ASSERT_GT(builder::writemethod(m), 0);
    }

    // A fixturegen database, and a generated race stored again under each
    // card of kRaces with the row's fields.
    void storeraces() {
        // Twelve generated races on one track give a template race; only its shape is used.
        fixturegen::FIXTURESPEC spec;
        spec.races = 12;
        spec.tracks = 1;
        spec.startdate = "20261101";
        spec.calcdata = false;
        fixturegen::FIXTURESUMMARY summary;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, summary, error), 1) << error;
        ASSERT_EQ(store::opendatabases(1), 1);
        auto race = std::make_unique<store::RACE>();
        // One generated race is read under the key "A" to serve as the template; the read must
        // return 0.
        ASSERT_EQ(store::readbykey(store::racedb.raceskey, store::racedb.races, sizeof(store::RACE), "A",
                                   race.get(), 0),
                  0);
        // Each row overwrites the same template's key, type, distance, purse, age-sex and names,
        // then stores it under the new key; other fields keep the template's values.
        for (const RACEROW& r : kRaces) {
            store::RACEKEY key;
            ASSERT_TRUE(store::makeracekey(key, r.track, r.date, r.number));
            // The key is zeroed first, so a shorter key leaves no bytes of the one before.
            std::memset(race->header.key, 0, sizeof race->header.key);
            std::memcpy(race->header.key, key, std::strlen(key));
            // Exactly two bytes are copied, with no terminator.
            std::memcpy(race->header.racetype, r.type, 2);
            race->header.distance = r.yards;
            race->header.purse = r.purse;
            std::memset(race->header.agesex, 0, sizeof race->header.agesex);
            std::memcpy(race->header.agesex, r.agesex, std::strlen(r.agesex));
            // The first `entries` slots are named and the rest are emptied; entries are counted
            // from these names, e.g. 7 named slots give #E:7.
            for (int i = 0; i < store::kSlots; i++)
                std::strcpy(race->animal[i].name, i < r.entries ? "HORSE" : "");
            ASSERT_GT(store::storebykey(store::racedb.raceskey, store::racedb.races, sizeof(store::RACE), key,
                                        race.get(), 1),
                      0);
        }
        // Closed so SetUp can open the databases afresh.
        store::closedatabases();
    }

    // `text` as a record of `width` bytes: blank-padded, a zero byte last.
    static std::string record(std::string text, size_t width) {
        // resize both pads and cuts: record("GF", 5) is "GF", two blanks and a zero, and a longer
        // text keeps its first width - 1 bytes.
        text.resize(width - 1, ' ');
        return text + '\0';
    }
    // Reads field n of the kPtText form and drops trailing blanks.
    static std::string field(int n) {
        char text[100] = {};
        screen::getfieldtext(screen::findfield(screen::kPtText, n), text, sizeof text, 0);
        std::string t(text);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
};

TEST_F(HostHandlers, ListsAnswerWithTheirExactBytes) {
    // One count byte, then one 36-byte record per race; GF's count is 4 although three records
    // follow.
    const std::string gfraces = std::string(1, char(4)) + record(" 1 6.0f CL $12500 #E:7 3U", 36) +
                                record(" 2 7.0f AL $30000 #E:12 3UF", 36) + record(" 4 8.5f MS $8000 #E:5 2F", 36);
    // Count 5, five 14-byte records, then a last 12-byte entry with no zero byte: 3 + 1 + 70 + 12
    // = 86 bytes framed.
    std::string commands = "\x05";
    for (const char* c : {"BACKTEST", "DOWNLOAD", "HANDICAP", "RUN_SCRIPT", "SUPERTUNE"})
        commands += record(c, 14);
    commands += "LIVE_ODDS   ";
    // Every case is a request code and body with the exact reply body expected.
    const struct {
        const char* what;
        int code;
        std::string body;
        std::string reply;
    } cases[] = {
        // Tracks with a race today: the marker after a real-time track's
        // code; tomorrow's and yesterday's cards do not count.
        {"tracks", 1, "", record("AP*", 5) + record("AQU*", 5) + record("GF", 5)},
        // The count byte is the highest race, not the number of records.
        {"races of a two-letter code", 2, "GF,", gfraces},
        {"the code as listed, marker and all", 2, "GF  ,", gfraces},
        {"races of a marked code", 2, "AQU*,", std::string(1, char(3)) + record(" 3 8.0f ST $150000 #E:9 3U", 36)},
        {"a track without races today", 2, "SAR,", std::string(1, '\0')},
        {"no track code", 2, ",", std::string("\0Error", 6)},
        {"methods", 3, "", std::string(1, char(2)) + record("ALPHA The first of all, its description long", 40) +
                               record("PACE Pace and class", 40)},
        {"commands", 4, "ignored", commands},
    };
    // Each case gets a connection of its own; the reply comes framed under the same code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(one(frame(c.code, c.body)).bytes, frame(c.code, c.reply));
    }
    // The command list is 86 bytes on the wire.
    EXPECT_EQ(frame(4, commands).size(), 86u);
}

// The count byte holds at most 255 methods: the list stops there.
TEST_F(HostHandlers, AtMost255MethodsAreListed) {
    // M1000 to M1257 plus ALPHA and PACE make 260 methods, five more than fit.
    for (int i = 0; i < 258; i++) writemethod(("M" + std::to_string(1000 + i)).c_str(), "");
    const std::string got = one(frame(3, "")).bytes;
    // The frame header, one count byte, then 255 records of 40: 10204 bytes.
    ASSERT_EQ(got.size(), 3u + 1 + 255 * 40);
    EXPECT_EQ(uint8_t(got[3]), 255);
    // ALPHA still comes first, ahead of every M name.
    EXPECT_EQ(got.substr(4, 40), record("ALPHA The first of all, its description long", 40));
}

TEST_F(HostHandlers, RacesFillTheRaceListForm) {
    // Cleared so the text read next can only come from the handler.
    screen::DYNPTR->keybartext[0] = 0;
    // 3 + 1 + 3 * 36 = 112 bytes: GF's three races.
    ASSERT_EQ(one(frame(2, "GF,")).bytes.size(), 3u + 1 + 3 * 36);
    EXPECT_EQ(keybar(), "Today's Available Races");
    EXPECT_EQ(field(1), "GREAT FALLS");
    // The card date, shown month-day-year.
    EXPECT_EQ(field(2), "12-13-2026");
    // Race 2 in fields 9 to 14, race 4 from 21; race 3's row stays empty.
    const std::vector<std::string> race2 = {field(9), field(10), field(11), field(12), field(13), field(14)};
    // Six fields per race: race n starts at field 3 + 6 * (n - 1), so race 2 at 9 and race 4 at
    // 21.
    EXPECT_EQ(race2, (std::vector<std::string>{"2", "7.0f", "AL", "30000", "12", "3UF"}));
    EXPECT_EQ(field(21), "4");
    EXPECT_EQ(field(15), "");
}

// Each body holds a bad code: four letters, a digit, one letter, an embedded newline.
TEST_F(HostHandlers, BadTrackCodesGetTheErrorReply) {
    // A period of nothing: each refusal is said at once, not counted.
    online::hostlimits().reportMs = 0;
    for (const char* body : {"AQUX,", "G1,", "G,", "A\nQ,"}) {
        SCOPED_TRACE(body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(one(frame(2, body)).bytes, frame(2, std::string("\0Error", 6)));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("code 2 refused"), std::string::npos);
    }
}

// ---- Settings and runs ---------------------------------------------------------------------

// What the shell's script runner and settings line were asked.
std::vector<std::string> ran;
// The lines handed to readsettingsline, in order.
std::vector<std::string> settingsread;

// The shell's hooks are replaced by recorders: scripts are only logged, and the settings line
// comes from fixed text.
class HostSettings : public HostHandlers {
protected:
    void SetUp() override {
        HostHandlers::SetUp();
        ran.clear();
        settingsread.clear();
        // Logs the script path, with " written" when the flag is set, and reports success.
        online::onlinehooks.runhostscript = [](const std::string& name, bool written) {
            ran.push_back(name + (written ? " written" : ""));
            return true;
        };
        tuning::profileshell.settingsline = [] { return std::string("LINE OF THE FOLDER LEFT"); };
        tuning::profileshell.readsettingsline = [](std::string_view line) {
            settingsread.emplace_back(line);
            // The return value is not checked by these tests.
            return 17;
        };
        // Global settings reset so each test starts from defaults; TearDown resets them again.
        online::hostwagerset = online::HOSTWAGER{};
        engine::culling = engine::CULLINGSTATE{};
        tuning::tunestate = tuning::TUNESTATE{};
        engine::tuning = engine::TUNINGSTATE{};
    }
    void TearDown() override {
        online::onlinehooks = online::ONLINEHOOKS{};
        tuning::profileshell = tuning::PROFILESHELL{};
        online::hostwagerset = online::HOSTWAGER{};
        engine::tuning = engine::TUNINGSTATE{};
        HostHandlers::TearDown();
    }
    // The reply body after the 3-byte header, once its code byte is checked; the length bytes are
    // not.
    std::string reply(int code, const std::string& body) {
        const std::string got = one(frame(code, body)).bytes;
        if (got.size() < 3) {
            ADD_FAILURE() << "no reply to code " << code;
            return "";
        }
        EXPECT_EQ(uint8_t(got[2]), code);
        return got.substr(3);
    }
};

// The wager is the body up to the first comma; the amount may carry a "$" and blanks.
TEST_F(HostSettings, WagerSettingsTakeTheAmountCountAndTarget) {
    const struct {
        const char* body;
        double amount;
        int32_t races;
        char target;
    } cases[] = {
        {"1-2,$2.50,60,WinPct", 2.5, 60, 'F'},
        {"1,3,75,ROI,", 3.0, 75, 'E'},
        {"12,$ 10.0,100,Bank Roll", 10.0, 100, 'G'},
        {"1,1,99999,nothing named", 1.0, 99999, 'G'},  // the target stays
        {"1,$1000000,10,ROI", 1000000.0, 10, 'E'},      // the script's largest stake
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(reply(6, c.body), "OK");
        const std::string wager = std::string(c.body).substr(0, std::string(c.body).find(','));
        EXPECT_EQ(std::string(online::hostwagerset.wager), wager);
        EXPECT_EQ(online::hostwagerset.amount, c.amount);
        EXPECT_EQ(online::hostwagerset.races, c.races);
        EXPECT_EQ(online::hostwagerset.target, c.target);
        float cost = 0;
        // kind and cost must match what parsewager gives for the same wager and amount.
        EXPECT_EQ(online::hostwagerset.kind, tuning::parsewager(wager, cost, float(c.amount), 0));
        EXPECT_EQ(online::hostwagerset.cost, cost);
    }
    EXPECT_EQ(keybar().substr(0, std::strlen(online::kHostTalkingText)), online::kHostTalkingText);
    // A bad amount or count: an empty reply, nothing changed.
    const online::HOSTWAGER kept = online::hostwagerset;
    // Taken together, the cases accept amounts above 0 up to 1000000 and whole race counts from 1
    // to 99999; anything else, or a body with too few fields, is refused.
    for (const char* body : {"2,$-2,50,ROI", "2,$0,50,ROI", "2,nan,50,ROI", "2,inf,50,ROI", "2,$2x,50,ROI",
                             "2,$1e300,50,ROI", "2,$3e9,50,ROI", "2,$1000000.01,50,ROI", "2,$2,0,ROI", "2,$2,100000,ROI", "2,$2,5.5,ROI", "2,$2", "2"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(reply(6, body), "");
        EXPECT_STREQ(online::hostwagerset.wager, kept.wager);
        EXPECT_EQ(online::hostwagerset.amount, kept.amount);
        EXPECT_EQ(online::hostwagerset.races, kept.races);
        EXPECT_EQ(online::hostwagerset.target, kept.target);
    }
}

TEST_F(HostSettings, ScriptsAreListedAndOnlyListedScriptsRun) {
    // A listed line shows the name without its extension, a blank, and the script's first line
    // with its CR dropped.
    testsupport::writeFile(home / "NIGHT.SCRIPT", "* the nightly run\r\nBACKTEST\n");
    testsupport::writeFile(home / "Alpha.script", std::string(100, 'a') + "\n");
    testsupport::writeFile(home / "EMPTY.SCRIPT", "");
    testsupport::writeFile(home / "two.dots.SCRIPT", "RUN\n");
    testsupport::writeFile(home / "NIGHT.res", "the log of the night\n");
    // Entries of 31 bytes, so Alpha's long first line is cut to fit; two.dots and the .res file
    // are not listed.
    EXPECT_EQ(reply(7, "list"), record("Alpha " + std::string(100, 'a'), 31) + record("EMPTY ", 31) +
                                    record("NIGHT * the nightly run", 31));
    EXPECT_TRUE(ran.empty());
    // A run: the listed spelling, its log returned whole.
    EXPECT_EQ(reply(7, "night,"), "the log of the night\n");
    EXPECT_EQ(ran, std::vector<std::string>{"\\torvroot\\NIGHT.SCRIPT"});
    // A listed script without a log: an empty reply.
    EXPECT_EQ(reply(7, "EMPTY ,"), "");
    // Not listed: refused, nothing run.
    ran.clear();
    // Unlisted names, paths, an empty name and a newline are all refused, and none runs.
    for (const char* body : {"OTHER,", "two.dots,", "../NIGHT,", ",", "NIGHT\n,"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(reply(7, body), "");
    }
    EXPECT_TRUE(ran.empty());
}

TEST_F(HostSettings, TheScriptListStopsWhereTheReplyIsFull) {
    for (int i = 0; i < 1040; i++) testsupport::writeFile(home / ("S" + std::to_string(1000 + i) + ".SCRIPT"), "");
    const std::string got = reply(7, "");
    // Only whole 31-byte entries fit: kHostReplyBodyBytes / 31 of them.
    EXPECT_EQ(got.size(), online::kHostReplyBodyBytes / 31 * 31);
    EXPECT_EQ(got.substr(0, 31), record("S1000 ", 31));
}

// Folders whose names begin TP_ in either case are listed; a file or another folder is not.
TEST_F(HostSettings, ProfileFoldersAreListedAndSwitched) {
    for (const char* f : {"TP_B", "TP_A", "tp_c"}) platform::makeFolder(std::string("\\torvroot\\") + f);
    testsupport::writeFile(home / "TP_FILE", "not a folder");
    platform::makeFolder("\\torvroot\\OTHER");
    testsupport::writeFile(home / "TP_B/dbparms.fil", "LINE OF TP_B");
    EXPECT_EQ(reply(8, ""), record("TP_A", 31) + record("TP_B", 31) + record("tp_c", 31));

    engine::tuning.profilefolder = "\\torvroot\\TP_A\\";
    // The name matches in any case; the listed spelling is kept, with a trailing backslash.
    EXPECT_EQ(reply(8, "tp_b,"), "Track Profile Folder is \\torvroot\\TP_B\\");
    EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_B\\");
    // The settings line is written to the folder left, then the new folder's line is read.
    EXPECT_EQ(testsupport::readFile(home / "TP_A/dbparms.fil"), "LINE OF THE FOLDER LEFT");
    EXPECT_EQ(settingsread, std::vector<std::string>{"LINE OF TP_B"});

    // Not listed: refused, the folder kept, nothing written.
    for (const char* body : {"TP_Z,", "OTHER,", "TP_FILE,", "..,", "TP_A/../TP_B,"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(reply(8, body), "");
        EXPECT_EQ(engine::tuning.profilefolder, "\\torvroot\\TP_B\\");
    }
    EXPECT_EQ(testsupport::readFile(home / "TP_B/dbparms.fil"), "LINE OF TP_B");
}

TEST_F(HostSettings, AtMost300ProfileFoldersAreListed) {
    // 305 folders, five more than the list holds.
    for (int i = 0; i < 305; i++) platform::makeFolder("\\torvroot\\TP_" + std::to_string(1000 + i));
    const std::string got = reply(8, "");
    // 300 entries of 31 bytes: 9300.
    EXPECT_EQ(got.size(), 300u * 31);
    EXPECT_EQ(got.substr(0, 31), record("TP_1000", 31));
}

// Three fields, each ended by a comma: track condition, distance, grade.
TEST_F(HostSettings, FiltersSetTheNamedChoicesAndClose) {
    engine::culling.trackcondition = 6;
    tuning::tunestate.distancefilter = 2;
    tuning::tunestate.gradefilter = 3;
    const hosttest::GOT got = one(frame(9, "Wet_Fast,Sprints,Race_Grade,"));
    EXPECT_EQ(got.bytes, frame(9, "OK"));
    // This code ends with the host closing the connection.
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(engine::culling.trackcondition, 2);
    EXPECT_EQ(tuning::tunestate.distancefilter, 3);
    EXPECT_EQ(tuning::tunestate.gradefilter, 1);
    // A field that names none leaves its choice; a short body changes nothing.
    EXPECT_EQ(reply(9, "Mud,Yes,Grade,"), "OK");
    EXPECT_EQ(engine::culling.trackcondition, 2);
    // "Mud" names no condition and keeps 2; "Yes" sets distance 1.
    EXPECT_EQ(tuning::tunestate.distancefilter, 1);
    EXPECT_EQ(tuning::tunestate.gradefilter, 1);
    for (const char* body : {"Fast,No", "Fast,No,Class_Tier", ""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(reply(9, body), "??");
        EXPECT_EQ(engine::culling.trackcondition, 2);
        EXPECT_EQ(tuning::tunestate.distancefilter, 1);
        EXPECT_EQ(tuning::tunestate.gradefilter, 1);
    }
}

} // namespace
