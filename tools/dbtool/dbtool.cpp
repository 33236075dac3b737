// dbtool: looks into and fills the race databases of a home folder
// ($TORVANE_HOME), for developers and tests.
//
//   dbtool create                         a new empty set with its sentinels (refused
//                                         when the home folder holds one)
//   dbtool keys DB                        every key with its record number
//   dbtool read DB KEY                    the record stored under KEY, as named fields
//   dbtool dump DB RECNO                  record number RECNO, as named fields
//   dbtool store DB KEY [FIELD=VALUE]...  stores a zero record with the fields set
//                                         under KEY (replacing one stored there)
//   dbtool set DB KEY FIELD=VALUE...      changes fields of the record under KEY
//   dbtool verify                         checks the races, outings and workouts as the
//                                         repair reads them (readdatabase): every key
//                                         names a record holding that key, every record
//                                         holding a key is named by it, no record holds
//                                         the key of a later one, the sentinel holds its
//                                         key, and every page of their key files passes
//                                         keycheck's checks; names the files and the repair
//   dbtool repair                         mends what verify finds: rewrites the key files
//                                         from the data files (every whole record keeps
//                                         its key, keys that name missing records go),
//                                         writes a damaged sentinel back, clears records
//                                         a later one superseded; says what it did
//                                         (refused while another program has the set);
//                                         a database with nothing to mend stays as it is
//   dbtool dataset free|paid              makes that data set the active one, the
//                                         other parked (an empty set when never built)
//
// DB is races, outings or workouts; `keys` also takes the logical path of any
// key file ("\torvroot\dbjocktrainer"). Fields are named as `read` shows
// them: a race's header fields plainly, a starter slot's as a<slot>.<field>
// (slot 0..23), the trailer's as t.<field>; "name[i]" sets one element
// (in memory order: t.pays[3] is the second finisher's win payoff).
// keys, read, dump and verify read the set while no program is seen writing
// it: a read that met a writer's commit, or records appended before one, is
// made again, and damage is said only when a second read after a pause, the
// set unchanged, finds it too. While a program goes on writing, or holds the
// set alone (a conversion), they say so and end with status 2.
// Exit status: 0 done, 1 not found (verify: the set is damaged, a key
// file's page included), 2 usage or failure.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/datasets.h"
#include "store/keycheck.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace store;

namespace {

struct DBINFO {
    const char* name;
    KeyCursor* key;
    int* data;
    int32_t size;
    const char* keyfile;
};

const DBINFO kDbs[] = {
    {"races", &racedb.raceskey, &racedb.races, int32_t(sizeof(RACE)), kRacesKeyFile},
    {"outings", &racedb.outingskey, &racedb.outings, int32_t(sizeof(OUTING)), kOutingsKeyFile},
    {"workouts", &racedb.workoutskey, &racedb.workouts, int32_t(sizeof(WORKOUT)),
     kWorkoutsKeyFile},
};

int usage() {
    std::fprintf(stderr,
                 "usage: dbtool create\n"
                 "       dbtool keys races|outings|workouts|KEYFILE\n"
                 "       dbtool read DB KEY\n"
                 "       dbtool dump DB RECNO\n"
                 "       dbtool store DB KEY [FIELD=VALUE]...\n"
                 "       dbtool set DB KEY FIELD=VALUE...\n"
                 "       dbtool verify\n"
                 "       dbtool repair\n"
                 "       dbtool dataset free|paid\n");
    return 2;
}

int failed(const std::string& what) {
    std::fprintf(stderr, "dbtool: %s\n", what.c_str());
    return 2;
}

const DBINFO* findDb(const char* name) {
    for (const DBINFO& db : kDbs)
        if (std::strcmp(db.name, name) == 0) return &db;
    return nullptr;
}

// Gives up a wait for the set at once: a repair is refused, not queued,
// while another program has the set, and a read while another program
// holds it alone.
bool refuseWait(const char*) { return false; }

// Opens the existing set; refuses to create one as a side effect. A read
// does not wait for a program that holds the set alone (a conversion).
bool openSet(std::string& error, bool read = false) {
    if (!platform::fileExists(kRacesFile)) {
        error = "no databases in " + platform::realPath("\\torvroot");
        return false;
    }
    if (read) lockwaithook = refuseWait;
    if (opendatabases(1) != 1) {
        error = racedb.held ? racedb.lasterror + ": run dbtool again once it has ended" : racedb.lasterror;
        return false;
    }
    return true;
}

// ---- Reads beside a writer --------------------------------------------------
// A writer beside dbtool (a conversion sharing the set with a window)
// appends records to a data file, then commits the keys that name them,
// advancing the key file's change counter. A read that a commit or such
// records fell into sees keys and records of two moments; so a read is
// taken only when the set stood still around it.

// What a writer changes: the change counter, pages and journal of each key
// file and the length and time of each data file ("-" for a file that is
// not there; a journal's field starts "J").
std::string setstate() {
    std::string state;
    auto stamp = [](const std::string& name) {
        platform::FileStamp s;
        if (!platform::fileStamp(name, s)) return std::string("-");
        return "+" + std::to_string(s.size) + "/" + std::to_string(s.mtimeNs);
    };
    for (const SETDATABASE& db : kSetDatabases) {
        std::string counter;
        platform::readPlainFile(std::string(db.key) + kKeyCounterSuffix, 64, counter);
        platform::FileStamp data;
        if (!platform::fileStamp(db.data, data)) data = {};
        state += counter + "|" + std::to_string(data.size) + "|" + std::to_string(data.mtimeNs) + "|" +
                 stamp(db.key) + "|J" + stamp(std::string(db.key) + kKeyJournalSuffix) + "\n";
    }
    return state;
}

// How long dbtool waits for a writer to let the set stand still, and the
// pause between two reads.
constexpr int64_t kSteadyWaitMs = 20000;
constexpr int64_t kSteadyPauseMs = 300;

// A read's result: the exit status and what it prints.
struct READOUT {
    int status = 0;
    std::string out, err;
};

// Runs `read` until it ran while the set stood still, then prints what it
// found. A read that found damage (status 1) counts only when it is found
// again after a pause with the set unchanged: a writer's records appended
// before its commit are not damage. While the set goes on changing the
// read is refused.
int steadyread(const std::function<READOUT()>& read) {
    const int64_t until = platform::nowMs() + kSteadyWaitMs;
    std::string damagedat;  // the state a read found damage in
    std::string lastafter;  // the state after the read before
    for (int tries = 0;; tries++) {
        if (tries > 0) platform::sleepMs(kSteadyPauseMs);
        const std::string before = setstate();
        READOUT got = read();
        const std::string after = setstate();
        // A journal means a commit in flight, unless nothing moved since the
        // read before: a journal left beside a damaged key file stays until
        // the repair, and the set is then still for all its journal.
        const bool journal = after.find("|J+") != std::string::npos;
        const bool still = before == after && (!journal || after == lastafter);
        lastafter = after;
        if (still && (got.status != 1 || damagedat == after)) {
            std::fputs(got.out.c_str(), stdout);
            std::fputs(got.err.c_str(), stderr);
            return got.status;
        }
        damagedat = still ? after : "";
        if (got.status == 2 && !got.err.empty() && still) {
            std::fputs(got.err.c_str(), stderr);
            return 2;
        }
        if (platform::nowMs() >= until && tries >= 2)
            return failed("a program is writing the databases in " + platform::realPath("\\torvroot") +
                          " (their files changed while they were read): run dbtool again once it has ended");
    }
}

std::string dumpRecord(const DBINFO& db, const std::vector<uint8_t>& rec) {
    if (db.size == int32_t(sizeof(OUTING))) return dumpfields(RecordKind::Outing, rec.data());
    if (db.size == int32_t(sizeof(WORKOUT))) return dumpfields(RecordKind::Workout, rec.data());
    const auto* race = reinterpret_cast<const RACE*>(rec.data());
    std::string out = dumpfields(RecordKind::RaceHeader, &race->header);
    for (int k = 0; k < kSlots; k++) {
        const auto* slot = reinterpret_cast<const uint8_t*>(&race->animal[k]);
        bool used = false;
        for (size_t i = 0; i < sizeof(ANIMAL) && !used; i++) used = slot[i] != 0;
        if (used) out += dumpfields(RecordKind::Animal, slot, "a" + std::to_string(k) + ".");
    }
    return out + dumpfields(RecordKind::RaceTrailer, &race->trailer, "t.");
}

// Applies one FIELD=VALUE to a record of the database.
bool setField(const DBINFO& db, std::vector<uint8_t>& rec, const std::string& arg,
              std::string& error) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        error = "expected FIELD=VALUE: " + arg;
        return false;
    }
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (db.size == int32_t(sizeof(OUTING)))
        return setfieldtext(RecordKind::Outing, rec.data(), name, value, error);
    if (db.size == int32_t(sizeof(WORKOUT)))
        return setfieldtext(RecordKind::Workout, rec.data(), name, value, error);
    auto* race = reinterpret_cast<RACE*>(rec.data());
    if (name.rfind("t.", 0) == 0)
        return setfieldtext(RecordKind::RaceTrailer, &race->trailer, name.substr(2), value, error);
    if (name.size() > 1 && name[0] == 'a' && name[1] >= '0' && name[1] <= '9') {
        char* end = nullptr;
        long slot = std::strtol(name.c_str() + 1, &end, 10);
        if (*end != '.' || slot < 0 || slot >= kSlots) {
            error = "bad slot in " + name;
            return false;
        }
        return setfieldtext(RecordKind::Animal, &race->animal[slot], end + 1, value, error);
    }
    return setfieldtext(RecordKind::RaceHeader, &race->header, name, value, error);
}

// Puts the key text where the record keeps its own key.
void putKey(const DBINFO& db, std::vector<uint8_t>& rec, const std::string& key) {
    size_t at = db.size == int32_t(sizeof(OUTING))    ? offsetof(OUTING, key)
                : db.size == int32_t(sizeof(WORKOUT)) ? offsetof(WORKOUT, key)
                                                      : offsetof(RACE, header);
    size_t room = db.size == int32_t(sizeof(OUTING))    ? sizeof(OUTING::key)
                  : db.size == int32_t(sizeof(WORKOUT)) ? sizeof(WORKOUT::key)
                                                        : sizeof(RACEHEADER::key);
    std::memset(&rec[at], 0, room);
    std::memcpy(&rec[at], key.data(), key.size() < room ? key.size() : room - 1);
}

// The line after the problems verify found: the files of the first
// database they are in, and the repair.
std::string damagedFiles(const std::vector<std::string>& problems) {
    for (const SETDATABASE& db : kSetDatabases)
        for (const auto& p : problems)
            if (p.rfind(std::string(db.name) + ": ", 0) == 0)
                return std::string(db.data) + " and " + db.key + " do not agree" + kRepairAdvice;
    return std::string("the databases are damaged") + kRepairAdvice;
}

// The key files of the set whose pages fail the checks keycheck makes (a
// page out of order, a chain or free list gone astray), which the walks
// above need not meet: a line for each, naming the file and the repair.
void damagedPages(std::vector<std::string>& lines) {
    for (const SETDATABASE& db : kSetDatabases) {
        KeyCheckReport report;
        if (!platform::fileExists(db.key) || keycheck(db.key, report)) continue;
        std::string first = report.problems.front();  // a check that fails says why
        if (report.problems.size() > 1) first += ", and " + std::to_string(report.problems.size() - 1) + " more";
        lines.push_back(std::string(db.name) + ": " + db.key + " holds damaged pages (" + first + ")" +
                        kRepairAdvice);
    }
}

// Every key of a key file with its record number, walked through a cursor
// of its own: a walk that fails (the file held by a writer past the wait, or
// damaged) says so, rather than passing for an empty file.
READOUT walkKeys(const std::string& path) {
    READOUT r;
    indexinit(0, 0);
    const KeyCursor cursor = indexopenshared(path.c_str(), nullptr);
    if (cursor == kNoCursor) {
        const KeyErrorWords why = indexerrors();
        r.status = 2;
        r.err = "dbtool: cannot read " + platform::realPath(path) +
                (why.errclass == 2 && why.code == kErrOpen
                     ? ": another program holds it alone (a conversion): run dbtool again once it has ended\n"
                     : " (key file error " + std::to_string(why.code) + ")\n");
        return r;
    }
    char key[1024];
    uint32_t recno = 0;
    int rc = indexfirst(cursor, recno);
    for (; rc == kKeyPositioned; rc = indexnext(cursor, recno)) {
        int len = 0;
        if (indexgetkey(cursor, key, int(sizeof key - 1)) != 1 || indexkeylen(cursor, len) != 1) {
            rc = 0;
            break;
        }
        key[size_t(len) < sizeof key - 1 ? size_t(len) : sizeof key - 1] = 0;
        r.out += std::to_string(recno) + "\t" + key + "\n";
    }
    indexclose(cursor);
    if (rc != kKeyPastEnd && rc != kKeyBeforeFirst) {
        r.status = 2;
        r.out.clear();
        r.err = "dbtool: cannot walk the keys of " + platform::realPath(path) + " (key file error " +
                std::to_string(indexerrors().code) + ")\n";
    }
    return r;
}

int cmdKeys(const char* which) {
    const DBINFO* db = findDb(which);
    std::string path = db ? db->keyfile : which;
    if (!platform::fileExists(path)) return failed("no key file " + platform::realPath(path));
    return steadyread([&] { return walkKeys(path); });
}

// read's and dump's read of one record (see the usage above).
READOUT recordread(const DBINFO& db, const std::string& cmd, const char* arg) {
    READOUT r;
    std::string error;
    if (!openSet(error, true)) {
        r.status = 2;
        r.err = "dbtool: " + error + "\n";
        return r;
    }
    std::vector<uint8_t> rec(size_t(db.size), 0);
    if (cmd == "read") {
        const int found = readbykey(*db.key, *db.data, db.size, arg, rec.data(), 1);
        if (found == 1) r.out = dumpRecord(db, rec);
        r.status = found == 1 ? 0 : found == 0 ? 1 : 2;
        if (found == 0) r.err = std::string("dbtool: no record under \"") + arg + "\"\n";
        if (found < 0) r.err = "dbtool: cannot read the record\n";
    } else {
        const long long n = std::strtoll(arg, nullptr, 10);
        if (platform::readAt(*db.data, rec.data(), rec.size(), (n - 1) * db.size) != int64_t(rec.size())) {
            r.status = 1;
            r.err = "dbtool: no record " + std::to_string(n) + "\n";
        } else {
            r.out = dumpRecord(db, rec);
        }
    }
    closedatabases();
    return r;
}

// verify's read of the set (see the usage above).
READOUT verifyread() {
    READOUT r;
    std::string error;
    // A data file cut short is what the check is for: it opens the set.
    racedb.opendamaged = true;
    if (!openSet(error, true)) {
        r.status = 2;
        r.err = "dbtool: " + error + "\n";
        return r;
    }
    std::vector<std::string> problems;
    const int64_t checked = verifydatabases(problems, true);
    std::vector<std::string> damaged;
    damagedPages(damaged);
    closedatabases();
    if (checked < 0) {
        r.status = 2;
        r.err = "dbtool: a key file could not be walked\n";
        return r;
    }
    for (const auto& p : problems) r.out += p + "\n";
    for (const auto& d : damaged) r.out += d + "\n";
    if (!problems.empty()) r.out += damagedFiles(problems) + "\n";
    const bool sound = problems.empty() && damaged.empty();
    r.out += std::to_string(checked) + " keys checked, " +
             (sound ? "every one names its own record" : "the set is damaged") + "\n";
    r.status = sound ? 0 : 1;
    return r;
}

int cmdRepair() {
    lockwaithook = refuseWait;
    std::vector<std::string> said;
    bool mended = false;
    const int done = repairdatabases(said, &mended);
    for (const auto& line : said) std::printf("%s\n", line.c_str());
    if (done != 1) return failed("cannot repair the databases: " + racedb.lasterror);
    std::printf(mended ? "repaired: every whole record is named by its key\n"
                       : "nothing to mend: every whole record is named by its key; the files are left as they are\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1], error;
    if (cmd == "create") {
        // Never over an existing set: that is the user's data.
        if (platform::fileExists(kRacesFile))
            return failed("a database set exists already in " + platform::realPath("\\torvroot"));
        // Made under the set's hold alone, as every new set is.
        if (holddatabases() != 1) return failed(racedb.lasterror);
        deletedatabases();
        const int made = createdatabases();
        releasedatabases();
        return made == 1 ? 0 : failed(racedb.lasterror);
    }
    if (cmd == "keys" && argc == 3) return cmdKeys(argv[2]);
    if (cmd == "dataset" && argc == 3 && (!std::strcmp(argv[2], "free") || !std::strcmp(argv[2], "paid"))) {
        const int set = !std::strcmp(argv[2], "paid") ? store::kPaidSet : store::kFreeSet;
        store::activedataset();  // the flag as the home folder has it
        const int opened = store::switchdataset(set);
        closedatabases();
        if (!store::dataset.refused.empty())
            return failed(store::dataset.refused +
                          (store::dataset.notice.empty() ? "" : "\ndbtool: " + store::dataset.notice));
        if (!store::dataset.notice.empty()) std::printf("%s\n", store::dataset.notice.c_str());
        return opened == 1 && store::activedataset() == set ? 0 : failed("cannot make the set active");
    }
    if (cmd == "verify" && argc == 2) return steadyread(verifyread);
    if (cmd == "repair" && argc == 2) return cmdRepair();
    if (argc < 4) return usage();
    const DBINFO* db = findDb(argv[2]);
    if (!db) return usage();
    if (cmd == "read" || cmd == "dump") {
        if (cmd == "dump") {
            char* end = nullptr;
            const long long n = std::strtoll(argv[3], &end, 10);
            if (*end != 0 || n < 1) return usage();
        }
        return steadyread([&] { return recordread(*db, cmd, argv[3]); });
    }
    if (!openSet(error)) return failed(error);
    std::vector<uint8_t> rec(size_t(db->size), 0);
    int rc = 0;
    if (cmd == "store" || cmd == "set") {
        std::string key = argv[3];
        if (cmd == "set" && readbykey(*db->key, *db->data, db->size, key.c_str(), rec.data(), 1) != 1) {
            std::fprintf(stderr, "dbtool: no record under \"%s\"\n", key.c_str());
            rc = 1;
        } else {
            if (cmd == "store") putKey(*db, rec, key);
            for (int i = 4; i < argc && rc == 0; i++)
                if (!setField(*db, rec, argv[i], error)) rc = failed(error);
            if (rc == 0) {
                int64_t recno = storebykey(*db->key, *db->data, db->size, key.c_str(), rec.data(), 1);
                if (recno < 0) rc = failed("cannot store under \"" + key + "\"");
                else std::printf("%lld\n", static_cast<long long>(recno));
            }
        }
    } else {
        rc = usage();
    }
    closedatabases();
    return rc;
}
