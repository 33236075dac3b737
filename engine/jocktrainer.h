// Jockey and trainer statistics: each starter slot of a race record carries
// its jockey's and its trainer's record before that race, in bytes 160..223
// of the ANIMAL slot (store/records.h):
//
//   trainerrecent / jockeyrecent      starts, wins, places, shows in the
//                                     running window (rides less than seven
//                                     calendar months apart)
//   trainerthisyear / jockeythisyear  the same in the race's calendar year
//   trainerlastyear / jockeylastyear  the same in the calendar year before
//   trainershare / jockeyshare        mean beaten share in percent over this
//   trainersharelast / jockeysharelast  year's (last year's) starts
//
// buildjocktrainer rebuilds them all from the result races of "dbraces": it
// keys every ride into "dbjocktrainer" as
//
//   <person key>-<YYYYMMDD>-<NN>_<slot 1..24>   -> record number in "dbraces"
//
// so that one person's rides sort together in date order, and carries each
// person's statistics from ride to ride in that order (as jocktrainerupdate
// carries them). A person's first ride keeps zeros. The rides are gathered
// in one read of "dbraces", keyed in key order, carried in memory, and only
// the race records whose statistics change are written back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/records.h"

namespace engine {

constexpr char kJockey = 'J';
constexpr char kTrainer = 'T';
// The statistics bytes of an ANIMAL slot.
constexpr size_t kStatsOffset = offsetof(store::ANIMAL, trainerrecent);
constexpr size_t kStatsBytes = 64;
static_assert(kStatsOffset == 160 && kStatsOffset + kStatsBytes == sizeof(store::ANIMAL) - 1);
// A person key of a 25-character name: "J." and up to 25 characters.
constexpr size_t kPersonKeyBytes = 2 + 25 + 1;
// Rides at most this many months apart carry the running window.
constexpr int kWindowMonths = 7;
// How often the build shows its counts.
constexpr int64_t kJockTrainerProgressEvery = 100;
// The build writes "dbjocktrainer" afresh, alone: it commits every this many
// keys rather than every few thousand (each commit syncs the disk twice).
constexpr int kJockTrainerCommitKeys = 1 << 18;

// The person key of a name: kind ('J' or 'T'), ".", then the characters of
// the name (at most `length`, stopping at a zero byte) that are capital
// letters A..Z or "."; all others are dropped. Written zero-terminated into
// out (outsize bytes, cut to fit). Returns the key's length.
size_t jocktrainerkey(char* out, size_t outsize, const char* name, size_t length, char kind);

// Carries one person's statistics from the previous ride to the present
// one. prevkey and curkey are "dbjocktrainer" keys of the same person; prev
// holds the race record of the previous ride (its statistics as they stood
// before that race, and its result). When recno is above 0, cur is first read
// as record recno of "dbraces". The person's fields of the present slot of
// cur are set from the previous slot of prev; when recno is above 0, cur is
// written back and copied into prev.
// Returns 1 when the fields were set, 0 when the person rides in neither
// the jockey nor the trainer seat of the present slot (or a key is not one;
// nothing changes), -1 when record recno could not be read or written.
int jocktrainerupdate(const char* prevkey, const char* curkey, store::RACE& cur,
                      store::RACE& prev, int64_t recno);

// Closes "dbjocktrainer" when it is open and deletes it with its rollback
// journal and change counter, so that the next opening starts it empty.
void dropjocktrainer();

// The most rides of one person the build puts in key order through a copy
// of them with the ranks of their keys (16 bytes a ride, in one list the
// size of the largest such person's); a person with more (a name standing
// for many, such as a placeholder) is ordered in place, slower but in no
// more memory. Tests lower it to order everyone in place.
extern size_t gJockTrainerCopyRides;

// The full rebuild of "dbjocktrainer" and of the statistics of every race
// of "dbraces". Holds the databases alone while it runs and gives them back
// shared. Progress on the form "\torvroot\implog.tmp".
void buildjocktrainer();

} // namespace engine
