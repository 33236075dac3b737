// Card files: one race card (one track, one date) as ready-made database
// records, so that a card can be archived, shared and imported again without
// its pages.
//
// Name: the track letters, the date YYYYMMDD and ".ENT" (an entries card:
// races, the starters' recent outings and workouts) or ".CHT" (a chart card:
// races with results and each starter's outing of the day), for example
// "AQU20240105.ENT". Packed, "AQU20240105E.ZIP" or "AQU20240105C.ZIP" holds
// the card file, under its own name, as the archive's one entry.
//
// Card key: the track padded with blanks to 3 characters, a blank and the
// date ("CD  20240503"): the first 12 characters of every race key of the
// card.
//
// Layout (binary, no header, no counts; a section ends at the first record
// that is short, or does not belong to it, and the next section starts there):
//
//   section    record                     bytes  belongs when
//   1 races    RACE, or COMPACTRACE in    5626   its key text ends inside its
//              the compact form (one      3466   16 bytes and its first 12
//              form a file)                      bytes are the card key (its
//                                                track renamed first)
//   2 outings  OUTING                     605    its key text (byte 545) ends
//                                                inside its 60 bytes and holds
//                                                the 8 lower-case hex digits
//                                                of the packed date of its own
//                                                date (bytes 0-7, 8 digits)
//   3 workouts WORKOUT (entries cards)    97     the same, key text at byte 37
//                                                within its 55 bytes
//
// A chart card joined with its entries card (splitcardfile) holds after its
// races the chart card's outings, then the entries card's outings and
// workouts.
//
// Compact form: the 4 bytes at offset 6932 + 4 (byte 4 of a third compact
// record, the year of its race key) are four digits above 2000. A file too
// short to hold them is compact only when it is exactly one or two compact
// records long (kCompactOnlySizes).
//
// Track renames: six old codes that the track table no longer holds are
// rewritten on import wherever a track stands (the name's track, each race
// key, each outing's and workout's track), comparing three characters (two
// for RD).
//
// Callers: the entries and chart importers (packcardfile), the import driver
// and the history rebuild (importcardfile), the data download
// (splitcardfile, importcardfile), the history import (iscompactfile), and
// importtool.
#pragma once

#include "store/records.h"

#include <cstdint>
#include <string_view>

namespace importer {

constexpr int32_t kCardRaceBytes = int32_t(sizeof(store::RACE));
constexpr int32_t kCardCompactBytes = int32_t(sizeof(store::COMPACTRACE));
constexpr int32_t kCardOutingBytes = int32_t(sizeof(store::OUTING));
constexpr int32_t kCardWorkoutBytes = int32_t(sizeof(store::WORKOUT));

// Kinds, endings and the archive names made from a card file's path.
constexpr char kEntriesCard = 'E';
constexpr char kChartCard = 'C';
constexpr const char* kEntriesCardEnding = ".ENT";
constexpr const char* kChartCardEnding = ".CHT";
constexpr const char* kEntriesArchiveEnding = "E.ZIP";
constexpr const char* kChartArchiveEnding = "C.ZIP";
// The one mode packcardfile is called with.
constexpr int kPackMode = 2;
// What an entries card carries for each starter at most.
constexpr int kPackedOutingsMax = 10;
constexpr int kPackedWorkoutsMax = 10;

// The compact-form test.
constexpr int64_t kCompactTestOffset = 2 * int64_t(kCardCompactBytes);  // 6932
constexpr int kCompactYearAt = 4;
constexpr int kCompactYearDigits = 4;
constexpr int kCompactYearAbove = 2000;
constexpr int64_t kCompactOnlySizes[] = {kCardCompactBytes, 2 * int64_t(kCardCompactBytes)};

// The track renames: an old code (its first `compare` characters) and the
// code that replaces it.
struct CARDTRACKRENAME {
    const char* old;
    int compare;
    const char* code;
};
constexpr CARDTRACKRENAME kCardTrackRenames[] = {
    {"PHA", 3, "PRX"}, {"DUZ", 3, "BHP"}, {"FPX", 3, "BSR"},
    {"RD", 2, "BTP"},  {"PLN", 3, "OTP"}, {"CRC", 3, "GPW"},
};

// Rewrites the 3 track characters at `code` when they hold an old code.
// True when they were rewritten.
bool renamecardtrack(char* code);

// The name of a starter slot without trailing blanks and control characters.
std::string_view startername(const store::ANIMAL& slot);

// The starter identity rule of packcardfile: a record read while walking a
// horse's keys belongs to the starter when its key text begins with the
// starter's name and "-" (`prefix`), and either identity text is empty
// (first byte a blank or a control character) or the two are equal.
bool starterowns(std::string_view prefix, std::string_view starterident, std::string_view key,
                 std::string_view recordident);

// Appends the starters' outings (and, kind 'E', workouts) from the open
// databases to the card file at `path`, which holds the card's races, then
// packs "<path less its ending>.ENT" into "...E.ZIP" (kind 'E') or ".CHT"
// into "...C.ZIP" (any other kind) beside it and deletes the card file.
// `date` is YYYYMMDD, `track` the card's track (2 or 3 letters); `mode` is
// kPackMode. Kind 'C' appends each starter's outing of the card's date;
// kind 'E' up to kPackedOutingsMax earlier outings and kPackedWorkoutsMax
// earlier workouts a starter, newest first, namesakes passed over.
// The card file is deleted only once the archive was written and closed;
// any failure is logged in the import log and keeps it. True when packed.
bool packcardfile(const char* path, const char* date, const char* track, int mode, char kind);

// 1 when the open file (a handle of platform/files.h) is of the compact
// form, else 0 (see above). Reads at offsets; the handle has no position.
int iscompactfile(int handle);

// Reads the race record at `at` of the open file, a COMPACTRACE expanded
// when `compact`. False when the file ends before a whole record.
bool readcardrace(int handle, int64_t at, bool compact, store::RACE& race);

// Moves the outings and workouts of the card file `source` onto the end of
// `destination` (created when missing), dropping the source's races (its
// leading full-form records that carry the first one's card key), then
// deletes the source. A missing source, one with no race, a destination
// that does not open or is the source itself leave both files alone. The
// source is deleted only once every byte reached the destination and was
// flushed; a failed copy is logged and cut back off the destination. True
// when the source was moved.
bool splitcardfile(const char* source, const char* destination);

// What importcardfile stored.
struct CARDIMPORT {
    int races = 0;     // race records of the card read (stored or not)
    int outings = 0;   // outing records stored (race-day outings included)
    int workouts = 0;  // workout records stored
};

// Imports the card file at `path` into the open race databases (opened
// alone; the track list loaded). `kind` (0 entries, 1 charts) is what the
// callers pass and does not change the import. The file stays where it is.
//   - The name gives the track and date (import/trackname.h); a name that
//     gives none is logged and the file skipped. A file that does not open
//     is skipped without a message.
//   - Races are stored under their keys, replacing what is stored. With the
//     free data set a race without a result (win payoff 0) also stores a
//     race-day outing for each named starter. With the paid set a race is
//     merged into the stored race of the same key: the stored header, the
//     file's trailer; each starter the stored race has under the same name
//     keeps its stored slot with the file's weight, jockey, trainer, program
//     number, post position and final odds, and then the file's surface,
//     distance and two ratings go into the header; other starters take the
//     file's slot with byte 30 cleared. A race not stored yet is stored as
//     the file gives it (byte 30 of each slot cleared).
//   - With the paid set nothing more is imported. Otherwise the card's track
//     is added to the track list, and the outings (trouble flag set by
//     istrouble) and workouts are stored under their keys, replacing.
// The input pump runs after every stored race and outing.
CARDIMPORT importcardfile(const char* path, int kind);

} // namespace importer
