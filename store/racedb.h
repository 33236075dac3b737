// The race databases: three keyed databases in the home folder, opened,
// created, deleted and closed as one set, plus the marker file that tells
// another window the set is held for a long job.
//
//   data file               record            key file                  key
//   "\torvroot\dbraces"     RACE, 5626 bytes  "\torvroot\dbraceskey"    RACEKEY
//   "\torvroot\dboutings"   OUTING, 605       "\torvroot\dboutingskey"  OUTINGKEY
//   "\torvroot\dbworkouts"  WORKOUT, 97       "\torvroot\dbworkoutskey" OUTINGKEY form
//
// Record 1 of each new database is a sentinel under the key of sixteen "Z",
// which sorts after every race, outing and workout key, so a find by any real
// key lands on a stored record and never past the end. The race sentinel is a
// zero RACE with that key text at its start; the others are all zero.
//
// Sharing between processes (two main-program windows and the converter) uses
// advisory locks on "dbraces":
//   - opendatabases(1), the normal state: a shared lock. While another
//     process holds the set exclusively it waits, showing the lock message
//     once a second.
//   - opendatabases(0), for a long job that rewrites the databases: an
//     exclusive lock, plus the marker "databasetest" held open and locked.
//     While another process holds the set (shared or exclusive) it waits for
//     a shared lock and proceeds shared, without the marker.
// Callers bracket every long job: closedatabases, opendatabases(0), the job,
// closedatabases, opendatabases(1).
//
// A run that deletes the set and makes it anew (a rebuild, or an open that
// finds "dbraces" missing) would pull the files from under every process
// that has them open, and "dbraces" itself cannot carry a lock across its
// own delete. So the home folder carries the set's hold, an advisory lock
// on the folder: every process holds it shared while it has the set open,
// and such a run holds it alone from its first delete to its last close
// (holddatabases .. releasedatabases). Opens wait while a run holds it; the
// run waits until no other process has the set open. The programs the run
// starts meanwhile (the converter, the batch hook) are handed the hold
// (passhold) and work under it.
#pragma once

#include "store/keyfile.h"
#include "store/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace store {

constexpr const char* kRacesFile = "\\torvroot\\dbraces";
constexpr const char* kRacesKeyFile = "\\torvroot\\dbraceskey";
constexpr const char* kOutingsFile = "\\torvroot\\dboutings";
constexpr const char* kOutingsKeyFile = "\\torvroot\\dboutingskey";
constexpr const char* kWorkoutsFile = "\\torvroot\\dbworkouts";
constexpr const char* kWorkoutsKeyFile = "\\torvroot\\dbworkoutskey";
constexpr const char* kMarkerFile = "\\torvroot\\databasetest";
constexpr const char* kSentinelKey = "ZZZZZZZZZZZZZZZZ";

// The message shown while another window holds the set, and how often.
constexpr const char* kLockMessage =
    "A 2nd Torvane Window has LOCKED THE DATABASE...Close that Window";
constexpr int64_t kLockRetryMs = 1000;
// Why an open failed when its wait for another window was given up.
constexpr const char* kHeldError = "the database set is held by another window";
// The message shown while another program holds the set for a run that
// deletes and recreates it, and why a wait for it failed when given up.
constexpr const char* kConvertingMessage =
    "Another program is CONVERTING THE DATABASE...Wait until it has finished";
constexpr const char* kConvertingError = "another program is converting the database set";
// The environment variable that hands the set's hold to a program started
// under it: the number of the inherited handle of the home folder.
constexpr const char* kHoldVariable = "TORVANE_SETHOLD";

// The advice every line about a damaged set ends with: the repair that
// keeps every whole record the data files hold, and what a rebuild keeps.
#define TORVANE_REPAIR_ADVICE                                                                      \
    ": repair the databases (dbtool repair), which keeps every whole record; CONVERT REBUILD"    \
    " keeps only the races whose source files are kept"
constexpr const char* kRepairAdvice = TORVANE_REPAIR_ADVICE;

// Why an open failed on a set whose data file is shorter than its last
// commit left it (its keys name records it lacks): after the file's name.
constexpr const char* kShortDataError = " holds fewer records than its keys name" TORVANE_REPAIR_ADVICE;

// Why an open failed on a set whose key file names none of the records its
// data file holds (emptied, or cut so that it cannot be read whole, or naming
// pages past its end): after the key file's name.
constexpr const char* kLostKeysError =
    " cannot be read whole or names no record of its data file" TORVANE_REPAIR_ADVICE;

// Why an open failed on a set whose key file was cut off in the middle of a
// change and lost the journal that would take it back (a home copied
// without it): between the key file's name and its data file's.
constexpr const char* kCutCommitError = " lost the journal of a change cut off in its middle, so ";
constexpr const char* kCutCommitErrorEnd = " may hold records no key names" TORVANE_REPAIR_ADVICE;

// Why a command failed on a record of a data file that holds another key
// than the key that named it: after the data file's name.
constexpr const char* kOtherKeyError =
    " holds a record under another key than its key file names" TORVANE_REPAIR_ADVICE;

// Why a command failed on a key of a key file whose text holds bytes no key
// holds, naming a record that holds sound text: after the key file's name.
constexpr const char* kDamagedKeyError =
    " holds a key whose text is damaged" TORVANE_REPAIR_ADVICE;

// The three keyed databases of the set: their name (as the tools say it),
// files and record size, and where a record keeps its own key, the text it
// is stored under (zero-padded; the outing and workout sentinels, record 1,
// keep none).
struct SETDATABASE {
    const char* name;
    const char* data;
    const char* key;
    int32_t size;
    size_t keyat;
    size_t keysize;
};
extern const SETDATABASE kSetDatabases[3];  // races, outings, workouts
// The key a record of `db` keeps in its key field (empty when none).
std::string recordkey(const SETDATABASE& db, const uint8_t* record);
// The first record of a new database of `db`, which the sentinel key names.
std::vector<uint8_t> sentinelrecord(const SETDATABASE& db);

// Process-wide handles of the open set. Handles are -1 and cursors kNoCursor
// while closed. Reset by assigning a fresh instance (tests).
struct RACEDB {
    int races = -1, outings = -1, workouts = -1;  // data files
    KeyCursor raceskey = kNoCursor, outingskey = kNoCursor, workoutskey = kNoCursor;
    int marker = -1;         // "databasetest" while this process holds the set alone
    bool exclusive = false;  // the set is held exclusively (with the marker)
    int rebuilt = 0;         // set to 1 whenever the set had to be created afresh;
                             // read and reset by its users
    std::string lasterror;   // why the last open or create failed
    bool held = false;       // the last open gave up waiting for another window
    bool converting = false; // ... for a program converting the set (held too)
    bool opendamaged = false; // a set with a data file cut short, or a key file that
                              // lost its records' names, opens all the same
                              // (the database check, which says what is missing)
    // The set's hold: the home folder's handle while it is had, and how:
    // shared while the set is open, alone for a run (holddatabases), or
    // lent by the program that started this one (kept to the end).
    int hold = -1;
    int holdkind = 0;  // 0, platform::kLockShared or platform::kLockExclusive
    bool holdlent = false;
};
extern RACEDB racedb;

// Called once a second while another window holds the set, with the message
// to show (at column 0, row 0, in the error colour) before the wait. It
// returns true to wait on, false to give up: opendatabases then returns 0
// with racedb.held set and racedb.lasterror kHeldError, and the caller
// decides what follows. The main program installs one that shows the
// message, pumps input once and, with no user to answer, gives up after a
// bound; without one the wait is a plain sleep that never gives up.
extern bool (*lockwaithook)(const char* message);

// Opens the set (shared 1: alongside other windows; 0: alone, for a long
// job). A missing "dbraces" (after case-insensitive resolution) first
// rebuilds the whole set empty. Returns 1, or 0 when "dbraces" exists but
// cannot be opened at all, a new set could not be created, the wait for
// another window was given up (racedb.held; the set is left closed), or a
// data file is shorter than its key file's last commit left it, or a key
// file names none of its data file's records (the set is left closed,
// unless racedb.opendamaged) (racedb.lasterror says why).
int opendatabases(int shared);
// Takes the set's hold alone for a run that deletes and recreates the set
// (the set is closed first), waiting as an open does while another process
// has the set open or holds it: 1, or 0 when the wait was given up
// (racedb.held; racedb.converting when another run held it). A hold had
// already (or lent) gives 1 at once. Every open and create of this process
// then works under it until releasedatabases.
int holddatabases();
// Closes the set and lets the hold of holddatabases go (a lent one stays).
void releasedatabases();
// What a program started under this process's hold needs to share it: the
// handle and the variable naming it. Nothing without the hold alone.
void passhold(std::vector<int>& inherit, std::vector<std::string>& env);
// The line that says why the set was held elsewhere, after an open or a
// hold gave up its wait: kConvertingMessage or kLockMessage.
const char* heldmessage();
// Whether the set is open: its races and their keys at hand (what a
// command or screen that reads races needs).
inline bool setopen() { return racedb.races >= 0 && racedb.raceskey != kNoCursor; }
// Damage met while the set is read, past what its open looks at: a page of
// a key file that does not check, or a link or page past its end (the key
// file library's indexdamage); a key naming a record its data file does not
// hold whole; a record whose own key is not the key that named it. The line
// naming the first file met and the repair, as the open's line of a damaged
// set reads (the key file and kLostKeysError; the data file and
// kShortDataError or kOtherKeyError); empty when none was met since
// forgetsetdamage. A key file of no part of the set is not named here.
std::string setdamage();
void forgetsetdamage();
// For the reads of records through one of the set's key cursors (others
// are passed over): a record a key names that was not read whole from the
// data file (kShortDataError), or holds another key (kOtherKeyError).
void noterecorddamage(KeyCursor cursor, const char* error);
// Whether the record read (`size` bytes) through one of the set's key
// cursors holds the key the cursor stands on; a record that does not is
// noted as damage. True for other cursors, a read too short to hold the
// key, and the sentinel.
bool recordkeyholds(KeyCursor cursor, const void* record, int32_t size);
// The set's database whose data file is open at `fd` (one of racedb's
// handles) or named `path`; null for any other.
const SETDATABASE* setdatabaseat(int fd);
const SETDATABASE* setdatabasenamed(const char* path);
// For a pass that reads a data file of the set from end to end without its
// keys: whether each of `count` records (of db's size, one after another,
// the first of them record `first` + 1) holds exactly the text of the key
// that names it, or no text where no key names it. The key file is the
// authority: where a pass starts (`first` 0) its keys are walked once
// (indexscan) for the name of every record, kept while its entries stay as
// they were, so each record costs one comparison. A record holding another
// text (a byte flipped, to a neighbour's key or plain text alike), or a
// text no key names it by, is noted as damage met in the data file
// (setdamage, with kOtherKeyError), and false returned, so the pass ends
// without counting it; so is a walk of the keys that meets damage (the key
// file named). With the set's key file not open, nothing is looked at.
bool recordtextsheld(const SETDATABASE& db, const uint8_t* records, size_t count, int64_t first);
// Forgets the names recordtextsheld keeps (closedatabases does).
void forgetrecordnames();
// Closes the set and removes the marker. Returns 1, or 0 when another window
// still holds the marker. A key file whose last changes cannot be written is
// counted in keyrec.failedwrites.
int closedatabases();
// One database's data file read against its key file, as the check and the
// repair both read it: what is damage in a database is decided here alone
// (readdatabase), the check says it and the repair mends it.
//   - Record 1 is the sentinel: it holds the sentinel's key (the races) or
//     no key (the outings and workouts). One that holds another key is a
//     damaged sentinel, unless the key file names it under that key (a real
//     record where a set holds no sentinel).
//   - Every whole record holding a key is named by that key, but where
//     records hold one key the one a key names keeps it (of none named, the
//     later): the others are superseded,
//     damage until they are cleared (made all zero, as a record holding no
//     key is; no key names such a record, and none need).
//   - Every key names a whole record that holds that key.
//   - A data file holds at least one record and no record cut short at its
//     end.
struct DATABASEREAD {
    int64_t whole = 0;                // whole records
    int64_t cut = 0;                  // bytes of a record cut short at the end
    std::vector<std::string> keyof;   // the key each record is named by, by number
                                      // (empty: none; record 1 the sentinel's)
    std::vector<uint32_t> cleared;    // records all zero, in order
    bool sentineldamaged = false;     // record 1 holds `sentinelheld`, not the sentinel's key
    std::string sentinelheld;
    // The key file's walk: whole (`walked`), cut short by damage met in it
    // (`walkdamaged`), or failed (neither).
    bool walked = false;
    bool walkdamaged = false;
    int64_t keys = 0;                 // keys walked
    int64_t checked = 0;              // of them, keys not the sentinel's
    int64_t missing = 0;              // keys naming records the data file lacks
    int64_t wrong = 0;                // keys naming a record that holds another key
    std::vector<bool> named;          // records their own key named
    // Records whose key text is a damaged copy of the sound key that names
    // them (any text else, where the key file does not name records
    // wrongly: see judgeTextDamage): the key is kept, and the repair writes
    // its text back into the record. By record number, with the key's text.
    // Each is among `keylines` too.
    std::vector<std::pair<uint32_t, std::string>> textdamaged;
    std::vector<std::string> keylines;  // the first kVerifyMaxProblems keys missing or wrong
    // The texts of the first kVerifyMaxProblems keys missing, and wrong.
    std::vector<std::string> missingkeys, wrongkeys;
    // The records to key, in key order; the superseded; those holding no key.
    std::vector<uint32_t> order;
    std::vector<uint32_t> superseded;
    int64_t supersededlater = 0;      // of them, records later than the one keeping their key
    int64_t unkeyed = 0;
    int64_t unnamed = 0, firstunnamed = 0;  // records holding a key no key names
};
constexpr size_t kVerifyMaxProblems = 50;
// Whether a key text holds only bytes a key of the set holds (printable
// text): a record whose key field holds another is damaged, whatever key
// names it.
bool keytextsound(const char* text, size_t length);
// Reads database `db`: its data file at `fd` whole, and the key file through
// `keys` (kNoCursor: none that opens; its cursor is moved). False when a
// record could not be read.
bool readdatabase(const SETDATABASE& db, int fd, KeyCursor keys, DATABASEREAD& read);
// Whether the read found no damage in the database (its key file's pages
// are the key-file checker's).
bool databasesound(const DATABASEREAD& read);
// The lines that name the damage the read found in its records, past the
// keys missing or wrong (`keylines`), a line each: records named by no key,
// records superseded, a damaged sentinel, a record cut short.
std::vector<std::string> recorddamage(const SETDATABASE& db, const DATABASEREAD& read);

// Checks the races, outings and workouts as readdatabase reads them: every
// key names a whole record whose own key field holds that key. The set must
// be open; its cursors are moved. A key file that names none of its data
// file's records (one that did not open among them), or whose walk meets
// damage (a page past its end, a page that does not check), is a problem
// too. With `records` (dbtool verify: the whole rule the repair mends by),
// so are its records' damage (recorddamage): a record holding a key no key
// names, a superseded record, a damaged sentinel, a record cut short.
// Each is added to `problems` (keys missing or wrong at most
// kVerifyMaxProblems); returns the number of keys checked (the sentinels
// not counted), or -1 when a key file could not be walked.
int64_t verifydatabases(std::vector<std::string>& problems, bool records = false);
// Whether `datafile` (one of the set's, open at `fd` by a reader that does
// not open the set) is shorter than its key file's last commit left it, or
// may hold records no key names (its key file lost the journal of a change
// cut off): then racedb.lasterror names the files and what to do
// (kShortDataError, kCutCommitError).
bool shortdatafile(const char* datafile, int fd);
// Rewrites the key files of the races, outings and workouts from their data
// files, under the set's hold alone (holddatabases, waiting as it does):
// every whole record keeps its key (the key its own key field holds; record
// 1 without one is the sentinel), and keys that named records missing or
// holding another key go. A record cut short at the end of a data file is
// cut off, the only change to a data file (but for the sentinel record
// written into one that holds none, a damaged sentinel written back as a new
// set has it, and the superseded records cleared, after the new key file is
// in place). Of records holding one key, the one a key names keeps it (else
// the later); a record a sound key names whose own text differs takes the
// key's text back. Each new key file is built beside the old one (its name
// and kRepairSuffix) and renamed over it, then its change counter, so a
// repair cut off at any point leaves every key file whole, old or new, and
// no record a key names is cut off. No file of a database changes before
// its new key file is whole; the old one is then marked as cut off in a
// commit (indexmarkcutoff), so a repair stopped before the new file stands
// leaves the set refused, as it was, rather than opening on records no key
// names.
// A database readdatabase finds sound, whose key file's pages all check and
// whose change counter stands, is left as it is: its files keep their bytes
// and identities.
// `said` gets a line for each thing dropped or done, database by database;
// `mended`, when given, whether any file was changed.
// 1, or 0 with racedb.lasterror saying why (the hold not had, a file that
// cannot be read or written; the key files not yet replaced stay as they were).
constexpr const char* kRepairSuffix = "-repair";
int repairdatabases(std::vector<std::string>& said, bool* mended = nullptr);
// Creates a new empty set with its sentinels (key-file library closed after).
// Returns 1, or 0 when a file could not be created or written.
int createdatabases();
// Closes the set and deletes its files, with the comments database,
// "dbtracks" and "dbjocktrainer". Returns 1.
int deletedatabases();
// Closes the set and moves its files (those deletedatabases deletes) into
// `folder`, made when missing; with `back`, moves those of `folder` back in
// their place, first deleting the set's files only when `folder` held the
// whole set (its kWholeSetMark). A rebuild keeps the set it replaces
// so until the new one proved to hold as much. 1, or 0 naming in
// racedb.lasterror a file that could not be moved (the others are moved).
int moveset(const std::string& folder, bool back);
// The file moveset writes into `folder` once the whole set is there.
constexpr const char* kWholeSetMark = "setwhole";

} // namespace store
