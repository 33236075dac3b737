// Data files cut short by another program while `torvane` reads them through
// mappings (the passes' windows, the back-test's views): the command ends
// with a line naming the file and what to do, the run exits 1, nothing is
// written past the cut, and no signal ends the program.
//
// The cut comes at a known point: once the running program maps the file,
// it is stopped, the mapping is seen to stand, the file is cut, and the
// program goes on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/calcjob.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/keyfile_internal.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunLimitMs = 120000;

// A home of one track's races, so that a back-test of the track reads them all.
void generatedhome(const testsupport::TempHome& home, fixturegen::FIXTURESUMMARY& made) {
    testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
    store::racedb = store::RACEDB{};
    store::keyrec = store::KEYRECSTATE{};
    fixturegen::FIXTURESPEC spec;
    spec.races = 3000;
    spec.tracks = 1;
    std::string error;
    ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
    ASSERT_FALSE(made.tracks.empty());
}

// True when the process maps the file at `path`.
bool mapsfile(int pid, const std::string& path) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            return true;
    return false;
}

// True once every thread of the process is stopped (waits up to 5 s).
bool stopped(int pid) {
    for (int i = 0; i < 5000; i++) {
        bool all = true;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::ifstream in(task.path() / "stat");
            std::string stat;
            std::getline(in, stat);
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size()) continue;
            const char state = stat[close + 2];
            if (state != 'T' && state != 't') all = false;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

enum CUT { kToZero, kToHalf, kBy4096 };

int64_t cutsize(int64_t size, CUT cut) {
    switch (cut) {
    case kToZero: return 0;
    case kToHalf: return size / 2;
    case kBy4096: return size > 4096 ? size - 4096 : 0;
    }
    return 0;
}

struct CUTRUN {
    int status = -1;       // exit status (128 + signal), -1 when it did not end
    bool cut = false;      // the file was cut while the program mapped it
    int64_t cutto = -1;    // the size it was cut to
};

// Runs `torvane script` headless and cuts `file` of the home the first time
// the program maps it.
CUTRUN runandcut(const testsupport::TempHome& home, const std::string& script, const std::string& file,
                 CUT cut) {
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = true;
    CUTRUN run;
    const int pid = platform::spawnProcess({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", script}, opts);
    if (pid <= 0) return run;
    const std::string path = fs::canonical(home / file).string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    while (!run.cut && std::chrono::steady_clock::now() < deadline) {
        if (platform::waitProcess(pid, 0, run.status)) return run;  // it ended before
        if (!mapsfile(pid, path)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        ::kill(pid, SIGSTOP);
        if (stopped(pid) && mapsfile(pid, path)) {
            run.cutto = cutsize(int64_t(fs::file_size(path)), cut);
            run.cut = ::truncate(path.c_str(), off_t(run.cutto)) == 0;
        }
        ::kill(pid, SIGCONT);
    }
    if (!platform::waitProcess(pid, kRunLimitMs, run.status)) {
        platform::killProcess(pid, true);
        platform::waitProcess(pid, kRunLimitMs, run.status);
        run.status = -1;
    }
    return run;
}

// The nightly's passes and a back-test of every race of the track. Each
// kind of data file is cut under a pass and under the back-test, to
// nothing, to half, or by a page.
TEST(CutFiles, AFileCutUnderAPassOrABacktestFailsTheCommand) {
    const std::string nightly =
        "CREATE PARS\nCREATE RACERATINGPARS\nCREATE EFFICIENCY\nCREATE CALCULATED DATA\n"
        "BUILD JOCKEY AND TRAINER DATABASE\n";
    const struct {
        bool backtest;
        const char* file;
        CUT cut;
    } cases[] = {
        {false, "dboutings", kBy4096}, {false, "dbraces", kToZero},   {false, "dboutings", kToHalf},
        {true, "dbraces", kToHalf},    {true, "dboutings", kToZero},  {true, "dbworkouts", kBy4096},
        {true, "dboutings", kBy4096},
    };
    // One generated home, copied for each run.
    testsupport::TempHome pristine;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(pristine, made));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.backtest ? "BACKTEST, " : "nightly, ") + c.file + ", cut " +
                     std::to_string(int(c.cut)));
        testsupport::TempHome home;
        testsupport::copyTree(pristine.path(), home.path());
        const std::string script =
            c.backtest ? "PROFILE CUTTEST\nSELECT TRACK " + made.tracks[0] +
                             "\nINITIALIZE STANDARD\nNUMBER OF BACKTEST RACES 5000\nBACKTEST\n"
                       : nightly;
        testsupport::writeFile(home / "cut.SCRIPT", script);
        const CUTRUN run = runandcut(home, "cut.SCRIPT", c.file, c.cut);
        const std::string output = testsupport::readFile(home / "out.txt");
        ASSERT_TRUE(run.cut) << "the run never mapped " << c.file << "\n" << output;
        // No signal: the run ends by itself, with the failed command's status.
        EXPECT_EQ(run.status, 1) << output;
        // One line names the command that read the file as it was cut (in
        // the nightly, whichever pass the cut came under), the file, and
        // what to do; a later pass that needed what the cut one did not
        // write fails with its own reason.
        const std::string log = testsupport::readFile(home / "cut.res");
        const std::string failed =
            std::string(" FAILED - \\torvroot\\") + c.file + engine::kFileCutAdvice + "\n";
        const size_t at = log.find(failed);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(failed, at + 1), std::string::npos) << log;
        const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        const std::string command = log.substr(start, at - start) + "\n";
        if (c.backtest) EXPECT_EQ(command, "BACKTEST\n") << log;
        else EXPECT_NE(("\n" + script).find("\n" + command), std::string::npos) << log;
        // Nothing read as zeros went back into the file.
        EXPECT_EQ(int64_t(fs::file_size(home / c.file)), run.cutto);
    }
}

// Where a read of race 1 of a card meets damage: the text a leaf page of
// the races' or the outings' key file holds (the race's key, its first
// runner's "NAME-"), and the outing of that runner the history walk reads
// first (the newest before the card's date), by its record number.
struct CARDREADS {
    std::string racekey, horse;
    int64_t outing = 0;  // 1-based
    int64_t race = 0;    // the race's record, 1-based
};

CARDREADS cardreads(const std::string& home, const std::string& track, const std::string& date) {
    CARDREADS c;
    store::RACEKEY key;
    store::makeracekey(key, track, date, 1);
    c.racekey = key;
    const std::string races = testsupport::readFile(home + "/dbraces");
    for (size_t at = 0; at + sizeof(store::RACE) <= races.size(); at += sizeof(store::RACE)) {
        store::RACE r;
        std::memcpy(&r, races.data() + at, sizeof r);
        if (store::fieldtext(r.header.key) != c.racekey) continue;
        c.race = int64_t(at / sizeof(store::RACE)) + 1;
        std::string_view name = store::fieldtext(r.animal[0].name);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        c.horse = std::string(name) + "-";
    }
    const std::string outings = testsupport::readFile(home + "/dboutings");
    std::string newest;
    for (size_t at = 0, n = 1; at + sizeof(store::OUTING) <= outings.size(); at += sizeof(store::OUTING), n++) {
        store::OUTING o;
        std::memcpy(&o, outings.data() + at, sizeof o);
        const std::string when(o.date, 8);
        if (c.horse.empty() || store::fieldtext(o.key).substr(0, c.horse.size()) != c.horse || when >= date ||
            when <= newest)
            continue;
        newest = when;
        c.outing = int64_t(n);
    }
    return c;
}

// Flips `n` bytes of a file of the set where a read of the card meets them:
// in a key file, the head of the leaf page that holds `text` (its count and
// its first slots, so the page no longer checks); in a data file, the key
// of record `recno` (so the key that names it names a record holding
// another key). False when there is no such place.
bool flipbytes(const std::string& path, int n, const std::string& text, int64_t recno, size_t recordsize,
               size_t keyat) {
    std::string bytes = testsupport::readFile(path);
    size_t at = std::string::npos;
    if (recordsize == 0) {
        constexpr size_t kPage = 512;  // the set's key files
        for (size_t found = bytes.find(text); found != std::string::npos; found = bytes.find(text, found + 1)) {
            const size_t page = found / kPage * kPage;
            if (page > 0 && bytes.compare(page, 4, "\xff\xff\xff\xff") == 0) {
                at = page + 12;
                break;
            }
        }
    } else if (recno > 0) {
        at = size_t(recno - 1) * recordsize + keyat + 1;
    }
    if (at == std::string::npos || at + size_t(n) > bytes.size()) return false;
    for (int k = 0; k < n; k++) bytes[at + size_t(k)] = char(~bytes[at + size_t(k)]);
    testsupport::writeFile(path, bytes);
    return true;
}

// Flips the first 8 bytes of the first key of the inner page that names
// the last leaf page holding `text` in a key file (where a look-up of a
// horse's newest outings lands): the page's keys fall out of order, and a
// look-up through it may take the wrong child. False when there is no such
// page.
bool flipseparator(const std::string& path, const std::string& text) {
    constexpr size_t kPage = 512;
    std::string bytes = testsupport::readFile(path);
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    uint32_t leaf = 0;
    for (size_t found = bytes.rfind(text); found != std::string::npos && found >= kPage && leaf == 0;
         found = found > 0 ? bytes.rfind(text, found - 1) : std::string::npos)
        if (store::kf::nodeIsLeaf(b + found / kPage * kPage)) leaf = uint32_t(found / kPage);
    for (size_t page = 1; leaf && page < bytes.size() / kPage; page++) {
        uint8_t* d = b + page * kPage;
        const int count = store::kf::nodeCount(d);
        if (store::kf::nodeIsLeaf(d) || store::kf::checkNode(d, int(kPage)) != 0 || count < 2 ||
            store::kf::slotKeyLen(d, 0) < 8)
            continue;
        bool names = store::kf::nodeLeftmost(d) == leaf;
        for (int i = 0; i < count && !names; i++) names = store::kf::slotChild(d, i) == leaf;
        if (!names) continue;
        for (int k = 0; k < 8; k++) d[store::kf::slotKeyOff(d, 0) + k] ^= 0xFF;
        testsupport::writeFile(path, bytes);
        return true;
    }
    return false;
}

// A data file cut short between runs (shorter than its key file's last
// commit), or a key file that lost the names of its data file's records
// (emptied, or cut so that its tree cannot be walked whole): every command
// that reads the set fails with the line that names the file and the
// repair, nothing is said done, the run exits 1, and the calculated data,
// the last exports (the jockey and trainer pair among them) and the last
// race card list stay as they were; so does the rating of a card.
// Bytes flipped inside a key file (a page that no longer checks, or an
// inner page whose keys fall out of order) or a data file (a record under
// another key than the one naming it), which the
// set's open does not look at, fail the command whose reads meet them in
// the same words: no tip sheet is left short and said generated, and after
// the repair the line names, the command runs, and where the repair puts
// every record back (a key file) its output is the undamaged home's.
TEST(CutFiles, AFileCutBetweenRunsFailsEveryCommandThatMeetsIt) {
    const std::string nightly =
        "CREATE PARS\nCREATE RACERATINGPARS\nCREATE EFFICIENCY\nCREATE CALCULATED DATA\n"
        "BUILD JOCKEY AND TRAINER DATABASE\n";
    testsupport::TempHome pristine;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(pristine, made));
    const std::string track = made.tracks[0];
    const std::string profile = "PROFILE CUTTEST\nSELECT TRACK " + track + "\nINITIALIZE STANDARD\n";
    // The same home with the jockey and trainer database built and exported.
    testsupport::TempDir exported;
    testsupport::copyTree(pristine.path(), exported.path());
    testsupport::writeFile(exported / "build.SCRIPT",
                           "BUILD JOCKEY AND TRAINER DATABASE\nEXPORT JOCKEY AND TRAINER DATABASE\n");
    platform::SpawnOptions buildopts;
    buildopts.env = {"TORVANE_HOME=" + exported.path(), "TORVANE_HEADLESS=1"};
    ASSERT_EQ(testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "build.SCRIPT"}, buildopts,
                                      kRunLimitMs),
              0);
    ASSERT_GT(fs::file_size(exported / "JOCKEYDATA.CSV"), 10000u);
    const std::string jockeys = "EXPORT JOCKEY AND TRAINER DATABASE\n";
    // The card the flipped bytes lie under: its first race and its sheet.
    const std::string last = made.lastdate;
    const CARDREADS reads = cardreads(pristine.path(), track, last);
    ASSERT_FALSE(reads.horse.empty());
    ASSERT_GT(reads.outing, 0);
    const std::string race1 = "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=" + track + " DATE=" + last + " STANDARD\n";
    const std::string tipsheet = race1 + "HANDICAP " + track + " " + last + " TIPSHEET\n";  // the card of the line before
    const std::string sheet = "tipsheets/" + track + last + "S.TXT";
    constexpr int64_t kToNothing = -1, kToHalf = -2, kFlip8 = -8, kFlip20 = -20, kFlipInner = -9;
    const struct {
        const char* file;
        int64_t cut;  // bytes off the end, or kToNothing, kToHalf; or kFlip8, kFlip20 bytes flipped
                      // (kFlipInner: 8 in a key of the inner page above the leaf)
        std::string script;
        const char* held = nullptr;  // a file this test holds a shared lock on meanwhile
        const testsupport::TempDir* from = nullptr;  // the home copied (the pristine one when none)
        // For a home with bytes flipped, what the script writes, to match the
        // undamaged home's after the repair (none for the nightly: each run
        // builds on the calculated data of the one before).
        const char* output = nullptr;
    } cases[] = {
        {"dboutings", 1000, nightly},
        {"dboutings", 1000, "EXPORT TO ACCESS ALL\n"},
        {"dbraces", kToNothing, nightly},
        {"dbworkouts", 97, "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=" + track + " DATE=20220101 STANDARD\n"},
        {"dboutings", 1000, profile + "BACKTEST\n"},
        {"dboutings", 1000, profile + "TUNE\n"},
        {"dbraces", kToNothing, "SUPERHANDICAP " + track + "\n"},
        {"dboutings", 1000, "TIPPER tips.csv\n"},
        {"dbworkouts", 97, "EXPORT TIPSHEET TO CSV " + track + " 20220101\n"},
        {"dboutings", 1000, "CREATE A RACE CARD LIST " + track + "\n"},
        {"dboutings", 1000, "EXPORT TO MONTHLY HISTORY 2022\n"},
        // The simulcast list opens (its key file is no part of the set);
        // its tip sheet, which rates the races recorded, fails.
        {"dboutings", 1000, "SIMULCAST ON\nSIMULCAST OFF\n"},
        {"dbraceskey", kToNothing, "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=" + track + " DATE=20220101 STANDARD\n"},
        {"dbraceskey", kToNothing, nightly},
        {"dboutingskey", kToHalf, nightly},
        {"dboutingskey", kToHalf, "EXPORT TO ACCESS ALL\n"},
        {"dboutings", 1000, nightly + "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=" + track + " DATE=20220101 STANDARD\n",
         "dboutingskey"},
        {"dboutings", 1000, jockeys, nullptr, &exported},
        {"dbraceskey", kToNothing, jockeys, nullptr, &exported},
        {"dboutingskey", kToHalf, jockeys, nullptr, &exported},
        {"dbworkoutskey", kToNothing, jockeys, nullptr, &exported},
        {"dboutingskey", kFlip20, race1, nullptr, nullptr, "printfile.txt"},
        {"dboutingskey", kFlip20, tipsheet, nullptr, nullptr, sheet.c_str()},
        {"dboutingskey", kFlip20, nightly},
        {"dboutingskey", kFlipInner, tipsheet, nullptr, nullptr, sheet.c_str()},
        {"dbraceskey", kFlip8, tipsheet, nullptr, nullptr, sheet.c_str()},
        {"dbraceskey", kFlip8, nightly},
        {"dboutings", kFlip20, race1, nullptr, nullptr, "printfile.txt"},
        {"dboutings", kFlip20, tipsheet, nullptr, nullptr, sheet.c_str()},
        {"dboutings", kFlip20, nightly},
        // A record's key text flipped, met by the passes that read the data
        // file from end to end.
        {"dboutings", kFlip20, "EXPORT TO ACCESS ALL\n", nullptr, nullptr, "OUTINGS.CSV"},
        {"dbraces", kFlip8, "EXPORT TO ACCESS " + track + "\n", nullptr, nullptr, "RESULTS.CSV"},
        {"dbraces", kFlip8, "CREATE PARS\n", nullptr, nullptr, "alltracksdata.fil"},
        {"dbraces", kFlip8, nightly},
    };
    platform::SpawnOptions opts;
    opts.stdoutFile = "out.txt";
    opts.stderrToStdout = true;
    // Runs a program of the build in `home`: its exit status.
    const auto run = [&](const testsupport::TempHome& home, const std::string& program,
                         const std::vector<std::string>& args) {
        opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
        opts.stdoutFile = home / "out.txt";
        std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runbounded(argv, opts, kRunLimitMs);
    };
    // The undamaged home's count of keys, as dbtool verify says it.
    const std::string keyscount = [&] {
        EXPECT_EQ(run(pristine, "dbtool", {"verify"}), 0);
        const std::string said = testsupport::readFile(pristine / "out.txt");
        const size_t end = said.find(" keys checked, every one names its own record");
        const size_t start = said.rfind('\n', end) == std::string::npos ? 0 : said.rfind('\n', end) + 1;
        return end == std::string::npos ? std::string("no count") : said.substr(start, said.find('\n', end) - start);
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + c.script);
        testsupport::TempHome home;
        testsupport::copyTree((c.from ? *c.from : pristine).path(), home.path());
        const std::string path = home / c.file;
        const int64_t size = int64_t(fs::file_size(path));
        const bool keyfile = std::string_view(c.file).ends_with("key");
        if (c.cut == kFlip8 || c.cut == kFlip20 || c.cut == kFlipInner) {
            // Bytes flipped where the script reads, and the script run on
            // the home as it was (its output, for the repaired home's).
            testsupport::writeFile(home / "cut.SCRIPT", c.script);
            std::string undamaged;
            if (c.output) {
                testsupport::TempHome sound;
                testsupport::copyTree(pristine.path(), sound.path());
                testsupport::writeFile(sound / "cut.SCRIPT", c.script);
                ASSERT_EQ(run(sound, "torvane", {"cut.SCRIPT"}), 0) << testsupport::readFile(sound / "out.txt");
                undamaged = testsupport::readFile(sound / c.output);
                ASSERT_FALSE(undamaged.empty());
            }
            const bool outings = std::string_view(c.file).starts_with("dbouting");
            const bool flipped =
                c.cut == kFlipInner ? flipseparator(path, outings ? reads.horse : reads.racekey)
                : keyfile ? flipbytes(path, int(-c.cut), outings ? reads.horse : reads.racekey, 0, 0, 0)
                : outings ? flipbytes(path, int(-c.cut), {}, reads.outing, sizeof(store::OUTING),
                                      offsetof(store::OUTING, key))
                          : flipbytes(path, int(-c.cut), {}, reads.race, sizeof(store::RACE),
                                      offsetof(store::RACE, header) + offsetof(store::RACEHEADER, key));
            ASSERT_TRUE(flipped);
            EXPECT_EQ(run(home, "torvane", {"cut.SCRIPT"}), 1) << testsupport::readFile(home / "out.txt");
            const std::string log = testsupport::readFile(home / "cut.res");
            const std::string named = std::string("\\torvroot\\") + c.file +
                                      (keyfile ? store::kLostKeysError : store::kOtherKeyError);
            EXPECT_NE(log.find(" FAILED - " + named), std::string::npos) << log;
            EXPECT_NE(log.find("repair the databases (dbtool repair)"), std::string::npos) << log;
            for (const char* wrong : {"generated", "NOT FOUND", "KEY FILE ERROR"})
                EXPECT_EQ((log + testsupport::readFile(home / "out.txt")).find(wrong), std::string::npos)
                    << wrong << " in\n" << log << testsupport::readFile(home / "out.txt");
            if (c.output && c.output == sheet) EXPECT_FALSE(testsupport::exists(home / sheet));
            // The repair the line names: every record has its key again, as
            // many as the undamaged home's; and the script runs.
            ASSERT_EQ(run(home, "dbtool", {"repair"}), 0) << testsupport::readFile(home / "out.txt");
            EXPECT_EQ(run(home, "dbtool", {"verify"}), 0) << testsupport::readFile(home / "out.txt");
            EXPECT_NE(testsupport::readFile(home / "out.txt").find(keyscount), std::string::npos)
                << testsupport::readFile(home / "out.txt");
            EXPECT_EQ(run(home, "torvane", {"cut.SCRIPT"}), 0) << testsupport::readFile(home / "cut.res");
            // Its output is the undamaged home's: a record whose key text
            // was flipped has its key's text again.
            if (c.output) EXPECT_TRUE(testsupport::readFile(home / c.output) == undamaged) << c.output;
            continue;
        }
        const int64_t cutto = c.cut == kToNothing ? 0 : c.cut == kToHalf ? size / 2 : size - c.cut;
        fs::resize_file(path, uintmax_t(cutto));
        // The last jockey and trainer export as the home holds it, or a
        // stand-in.
        auto last = [&](const char* name, const char* standin) {
            return testsupport::exists(home / name) ? testsupport::readFile(home / name) : std::string(standin);
        };
        const std::vector<std::pair<std::string, std::string>> kept = {
            {"OUTINGS.CSV", "the last export's outings\n"},
            {"RESULTS.CSV", "the last export's results\n"},
            {"RACECARDLIST.TXT", "the last race card list\n"},
            {"alltracksdata.fil", testsupport::readFile(home / "alltracksdata.fil")},
            {"JOCKEYDATA.CSV", last("JOCKEYDATA.CSV", "the last export's jockeys\n")},
            {"TRAINERDATA.CSV", last("TRAINERDATA.CSV", "the last export's trainers\n")},
        };
        for (const auto& [name, text] : kept) testsupport::writeFile(home / name, text);
        testsupport::writeFile(home / "cut.SCRIPT", c.script);
        // A reader of the key file in another process (this one) keeps the
        // run from locking it alone.
        const int reader = c.held ? platform::openRealFile(home / c.held, platform::kOpenRead) : -1;
        if (c.held) ASSERT_TRUE(platform::lockFile(reader, platform::kLockShared, false));
        platform::SpawnOptions opts;
        opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
        opts.stdoutFile = home / "out.txt";
        opts.stderrToStdout = true;
        const int status = testsupport::runbounded(
            {std::string(TORVANE_BINARY_DIR) + "/bin/torvane", "cut.SCRIPT"}, opts, kRunLimitMs);
        if (reader >= 0) platform::closeFile(reader);
        const std::string log = testsupport::readFile(home / "cut.res");
        const std::string said = log + testsupport::readFile(home / "out.txt");
        EXPECT_EQ(status, 1) << said;
        const std::string named =
            std::string("\\torvroot\\") + c.file + (keyfile ? store::kLostKeysError : store::kShortDataError);
        EXPECT_NE(log.find(named), std::string::npos) << said;
        for (const char* done : {"COMPLETED", "Created", "created", "HAS BEEN CREATED", "Unable to", "Tipsheet",
                                 "CONVERTED", "RACE CARD LIST", "Export History"})
            EXPECT_EQ(log.find(done), std::string::npos) << done << " in\n" << log;
        // Nor is a wrong reason given.
        EXPECT_EQ(log.find("COULD NOT BE OPENED"), std::string::npos) << log;
        for (const auto& [name, text] : kept) EXPECT_TRUE(testsupport::readFile(home / name) == text) << name;
        EXPECT_EQ(int64_t(fs::file_size(path)), cutto);
    }
}

// A data file cut short between runs, repaired as its message says: the
// message names dbtool repair, which keeps every race and every whole
// outing, verify then calls the set sound, and the command that failed runs.
TEST(CutFiles, TheRepairTheMessageNamesKeepsTheRacesAndTheRunsGoOn) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, made));
    const std::string script = "INITIALIZE STANDARD\nHANDICAP RACE=1 TRACK=" + made.tracks[0] +
                               " DATE=20220101 STANDARD\n";
    testsupport::writeFile(home / "repair.SCRIPT", script);
    const int64_t races = int64_t(fs::file_size(home / "dbraces") / sizeof(store::RACE));
    fs::resize_file(home / "dboutings", fs::file_size(home / "dboutings") - 1000);
    const int64_t outings = int64_t(fs::file_size(home / "dboutings") / sizeof(store::OUTING));
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = true;
    const auto run = [&](std::vector<std::string> argv) {
        return testsupport::runbounded(argv, opts, kRunLimitMs);
    };
    const std::string torvane = std::string(TORVANE_BINARY_DIR) + "/bin/torvane";
    const std::string dbtool = std::string(TORVANE_BINARY_DIR) + "/bin/dbtool";
    EXPECT_EQ(run({torvane, "repair.SCRIPT"}), 1);
    const std::string log = testsupport::readFile(home / "repair.res");
    EXPECT_NE(log.find(std::string("\\torvroot\\dboutings") + store::kShortDataError), std::string::npos) << log;
    EXPECT_NE(log.find("repair the databases (dbtool repair)"), std::string::npos) << log;

    ASSERT_EQ(run({dbtool, "repair"}), 0) << testsupport::readFile(home / "out.txt");
    const std::string said = testsupport::readFile(home / "out.txt");
    EXPECT_NE(said.find("outings: a record cut short at the end (210 of 605 bytes) dropped\n"), std::string::npos)
        << said;
    // Every key names its own record, and every whole record has its key.
    EXPECT_EQ(run({dbtool, "verify"}), 0) << testsupport::readFile(home / "out.txt");
    const int64_t workouts = int64_t(fs::file_size(home / "dbworkouts") / sizeof(store::WORKOUT));
    EXPECT_NE(testsupport::readFile(home / "out.txt")
                  .find(std::to_string(races + outings + workouts - 3) + " keys checked, every one names its own record"),
              std::string::npos)
        << testsupport::readFile(home / "out.txt");
    EXPECT_EQ(int64_t(fs::file_size(home / "dbraces") / sizeof(store::RACE)), races);

    EXPECT_EQ(run({torvane, "repair.SCRIPT"}), 0) << testsupport::readFile(home / "out.txt");
    const std::string after = testsupport::readFile(home / "repair.res");
    EXPECT_EQ(after.find("FAILED"), std::string::npos) << after;
}

// A writer killed in the middle of a commit of its outings, and the home then
// copied without the key file's journal: the outing file holds records no key
// names, which a conversion would store again and a pass over the file would
// count. Every command that reads the set fails naming both files and the
// repair, leaving its last output as it was; after the repair the set is
// sound and the commands run.
TEST(CutFiles, ACommitCutOffWhoseJournalIsLostFailsEveryCommandUntilRepaired) {
    testsupport::TempHome home;
    fixturegen::FIXTURESUMMARY made;
    ASSERT_NO_FATAL_FAILURE(generatedhome(home, made));
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        store::racedb = store::RACEDB{};
        if (store::opendatabases(0) != 1) ::_exit(2);
        for (int i = 0; i < 300; i++) {
            store::OUTING o{};
            std::snprintf(o.key, sizeof o.key, "CUTOFF%04d-20240101", i);
            if (store::storebykey(store::racedb.outingskey, store::racedb.outings, sizeof o, o.key, &o, 1) <= 0)
                ::_exit(3);
        }
        store::kf::gDieInCommit = store::kf::kDieBeforePages;
        store::closedatabases();  // its commit dies once its journal is out
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77) << status;
    ASSERT_TRUE(fs::remove(home / "dboutingskey-journal"));

    const std::string line = std::string("\\torvroot\\dboutingskey") + store::kCutCommitError +
                             "\\torvroot\\dboutings" + store::kCutCommitErrorEnd;
    const struct {
        std::string script;
        const char* kept;  // the output the command writes, left as it was
    } cases[] = {
        {"CONVERT UPDATE\n", nullptr},
        {"EXPORT TO ACCESS ALL\n", "OUTINGS.CSV"},
        {"CREATE PARS\n", "alltracksdata.fil"},
    };
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrToStdout = true;
    const auto run = [&](const std::string& program, const std::string& arg) {
        return testsupport::runbounded({std::string(TORVANE_BINARY_DIR) + "/bin/" + program, arg}, opts, kRunLimitMs);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::writeFile(home / "cut.SCRIPT", c.script);
        if (c.kept) testsupport::writeFile(home / c.kept, "the last output\n");
        EXPECT_EQ(run("torvane", "cut.SCRIPT"), 1) << testsupport::readFile(home / "out.txt");
        const std::string log = testsupport::readFile(home / "cut.res");
        EXPECT_NE(log.find(line), std::string::npos) << log;
        if (c.kept) EXPECT_EQ(testsupport::readFile(home / c.kept), "the last output\n");
    }
    EXPECT_EQ(run("dbtool", "verify"), 1);
    EXPECT_NE(testsupport::readFile(home / "out.txt").find("lost the journal"), std::string::npos);
    ASSERT_EQ(run("dbtool", "repair"), 0) << testsupport::readFile(home / "out.txt");
    EXPECT_EQ(run("dbtool", "verify"), 0) << testsupport::readFile(home / "out.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::writeFile(home / "cut.SCRIPT", c.script);
        EXPECT_EQ(run("torvane", "cut.SCRIPT"), 0) << testsupport::readFile(home / "cut.res");
    }
}

} // namespace
