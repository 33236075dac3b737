// Data sets and the push file.
//
// The home folder holds two complete data sets, one of them active:
//
//   set    active (in the home folder)           parked
//   free   db files, "rebuild", "inpfiles",      "FREEDB\db*", "rebuildfree",
//          "importeddata"                        "inpfilesfree", "importeddatafree"
//   paid   db files, "rebuild", "inpfiles",      "PAYDB\db*", "rebuildpay",
//          "importeddata"                        "inpfilespay", "importeddatapay"
//
// The set a rebuild that never ended kept aside ("setbeforerebuild") is
// parked with its set too ("setbeforerebuildfree", "setbeforerebuildpay").
//
// The db files of a set are the home folder's files named "db*" without an
// extension, except the method-builder catalogues (names containing
// "dbcomp", "dbtable" or "dbmethod"), which both sets share and which never
// move. The marker "paydatauser.fil" is present while the paid set is active.
//
// The push file "pushfile.bin" is a plain sequence of 605-byte OUTING
// records, written and read back in order.
#pragma once

#include "store/records.h"

#include <cstdint>
#include <string>

namespace store {

constexpr const char* kPaidFolder = "\\torvroot\\PAYDB";
constexpr const char* kFreeFolder = "\\torvroot\\FREEDB";
constexpr const char* kPaidMarkerFile = "\\torvroot\\paydatauser.fil";
constexpr const char* kPaidMarkerText = "Pay Data User\n";
constexpr int kPaidMarkerBytes = 30;
constexpr const char* kPushFile = "\\torvroot\\pushfile.bin";
// The folder of the home folder a rebuild moves the set it replaces into
// (by its name there, and whole), and its names while its set is parked.
#define TORVANE_KEPT_SET "setbeforerebuild"
constexpr const char* kKeptSetName = TORVANE_KEPT_SET;
constexpr const char* kKeptSetFolder = "\\torvroot\\" TORVANE_KEPT_SET;
constexpr const char* kKeptSetFreeName = TORVANE_KEPT_SET "free";
constexpr const char* kKeptSetPaidName = TORVANE_KEPT_SET "pay";
#undef TORVANE_KEPT_SET

enum DataSet : int { kFreeSet = 0, kPaidSet = 1 };

// Process-wide state: the data-set flag and the two push-file streams.
// Reset by assigning a fresh instance (tests; close the streams first).
struct DATASETSTATE {
    int paid = kFreeSet;           // the data-set flag: the set last made active
    int pushout = -1;              // push file being written, and where the next record goes
    int64_t pushoutat = 0;
    int pushin = -1;               // push file being read, and where the next record is
    int64_t pushinat = 0;
    std::string refused;           // why the last switch moved nothing; empty when it did not refuse
    std::string notice;            // what the user is to know beside the last switch: the program
                                   // files waiting in "inpfiles" it parked with the free set, or,
                                   // when it refused for a history folder, the names to give the
                                   // two sets' history folders; empty when nothing
};
extern DATASETSTATE dataset;

// The set that is active on disk: the paid set while "paydatauser.fil" is
// present, else the free set. Sets the data-set flag to match.
int activedataset();

// Whether set `set` is parked: its folder ("PAYDB" or "FREEDB") holds db
// files of a set (the shared catalogues and the database tool aside).
bool setparked(int set);

// Closes the race databases, makes set `mode` (kFreeSet or kPaidSet) active
// and opens the databases of that set shared; a set never built gets an
// empty race database set. When `mode` is the set already active, or neither
// set, the databases are only closed and opened again. Files are moved by
// renames that replace their target in one step. The database tool
// ("dbtool") is no set's file and never moves with a set; one that an
// earlier switch parked in FREEDB or PAYDB goes back to the home folder when
// the home has none, at every call. Result: that of the final
// opendatabases(1).
//
// A switch never replaces a parked set: when the set the marker names active
// is parked as well (the marker and the files disagree, as after the marker
// was written or deleted by hand, or a switch that stopped half-way), a call
// for either set moves nothing, says why in `dataset.refused` and only
// reopens the databases. So does a switch when a folder it renames would
// find its new name taken (both "rebuild" and "rebuildpay" in the home
// folder when the free set is to become active, say): `dataset.refused`
// names the folders. Where a history folder ("importeddata...") is in the
// way, which set's history it holds cannot be told from its files:
// `dataset.notice` says which names the two sets' history folders take for
// the switch to go through.
//
// The program files (".drf") waiting in "inpfiles" when the free set is
// parked go with it to "inpfilesfree", as its folders do; `dataset.notice`
// says how many went there.
int switchdataset(int mode);

// History folders a switch away from the active set would find in each
// other's way: `folders` names them as `dataset.refused` does
// ("importeddata and importeddatafree"), `advice` is the switch's
// `dataset.notice` for them; both empty when a switch would find none. The
// active set's "importeddata" may then hold the other set's history (a build
// before left it so), which no reader of it can tell.
struct CROSSEDHISTORY {
    std::string folders;
    std::string advice;
};
CROSSEDHISTORY crossedhistory();

// Appends one outing record to the push file (emptied at the first write
// after it was closed); a null record closes the file. 1 written, 0 when the
// file cannot be opened or the write failed.
int pushwrite(const OUTING* record);
// Reads the next outing record of the push file (opened at the first read
// after it was closed). 1 when a whole record was read; 0 at the end, on a
// short read or for a null record, each of which closes the file.
int pushread(OUTING* record);

} // namespace store
