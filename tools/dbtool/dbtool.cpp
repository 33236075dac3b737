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
// Exit status: 0 done, 1 not found (verify: the set is damaged, a key
// file's page included), 2 usage or failure.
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

// Opens the existing set; refuses to create one as a side effect.
bool openSet(std::string& error) {
    if (!platform::fileExists(kRacesFile)) {
        error = "no databases in " + platform::realPath("\\torvroot");
        return false;
    }
    if (opendatabases(1) != 1) {
        error = racedb.lasterror;
        return false;
    }
    return true;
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

int cmdKeys(const char* which) {
    const DBINFO* db = findDb(which);
    std::string path = db ? db->keyfile : which;
    if (!platform::fileExists(path)) return failed("no key file " + platform::realPath(path));
    char key[1024];
    for (int64_t recno = walkindexkeys(key, sizeof key, path.c_str(), 0); recno > 0;
         recno = walkindexkeys(key, sizeof key, path.c_str(), 1))
        std::printf("%lld\t%s\n", static_cast<long long>(recno), key);
    walkindexkeys(key, sizeof key, path.c_str(), 0);
    return 0;
}

// Gives up a wait for the set at once: a repair is refused, not queued,
// while another program has the set.
bool refuseWait(const char*) { return false; }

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
        if (!store::dataset.refused.empty()) return failed(store::dataset.refused);
        return opened == 1 && store::activedataset() == set ? 0 : failed("cannot make the set active");
    }
    if (cmd == "verify" && argc == 2) {
        // A data file cut short is what the check is for: it opens the set.
        racedb.opendamaged = true;
        if (!openSet(error)) return failed(error);
        std::vector<std::string> problems;
        const int64_t checked = verifydatabases(problems, true);
        std::vector<std::string> damaged;
        damagedPages(damaged);
        closedatabases();
        if (checked < 0) return failed("a key file could not be walked");
        for (const auto& p : problems) std::printf("%s\n", p.c_str());
        for (const auto& d : damaged) std::printf("%s\n", d.c_str());
        if (!problems.empty()) std::printf("%s\n", damagedFiles(problems).c_str());
        const bool sound = problems.empty() && damaged.empty();
        std::printf("%lld keys checked, %s\n", static_cast<long long>(checked),
                    sound ? "every one names its own record" : "the set is damaged");
        return sound ? 0 : 1;
    }
    if (cmd == "repair" && argc == 2) return cmdRepair();
    if (argc < 4) return usage();
    const DBINFO* db = findDb(argv[2]);
    if (!db) return usage();
    if (!openSet(error)) return failed(error);
    std::vector<uint8_t> rec(size_t(db->size), 0);
    int rc = 0;
    if (cmd == "read") {
        int found = readbykey(*db->key, *db->data, db->size, argv[3], rec.data(), 1);
        if (found == 1) std::fputs(dumpRecord(*db, rec).c_str(), stdout);
        rc = found == 1 ? 0 : found == 0 ? 1 : failed("cannot read the record");
        if (found == 0) std::fprintf(stderr, "dbtool: no record under \"%s\"\n", argv[3]);
    } else if (cmd == "dump") {
        char* end = nullptr;
        long long n = std::strtoll(argv[3], &end, 10);
        if (*end != 0 || n < 1) {
            rc = usage();
        } else if (platform::readAt(*db->data, rec.data(), rec.size(),
                                    (n - 1) * db->size) != int64_t(rec.size())) {
            std::fprintf(stderr, "dbtool: no record %lld\n", n);
            rc = 1;
        } else {
            std::fputs(dumpRecord(*db, rec).c_str(), stdout);
        }
    } else if (cmd == "store" || cmd == "set") {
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
