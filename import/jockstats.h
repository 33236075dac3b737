// Jockey and trainer statistics of an imported race. Each starter slot of a
// RACE carries its jockey's and its trainer's record before the race (see
// engine/jocktrainer.h). An importer carries them forward from the person's
// last earlier ride before it stores the race: the earlier ride is found
// through "dbjocktrainer", which holds one key a ride,
//
//   <person key>-<YYYYMMDD>-<NN>_<slot 1..24>   -> record number in "dbraces"
//
// (the person key as engine::jocktrainerkey makes it, then the date and
// number of the race key), so that one person's rides sort by date and race
// behind the name. The result-chart importers add the keys of every result
// race they store (addjocktrainerkeys); the entries importer only reads them.
//
// All lookups go through the one cursor of store::jocktrainercursor. A key
// file that can be neither opened nor created finds nothing, and the
// statistics stay as the importer set them.
#pragma once

#include "store/records.h"

#include <cstddef>
#include <cstdint>

namespace importer {

// Room for a "dbjocktrainer" key and its zero byte; findjocktrainer's buffer.
constexpr size_t kJockTrainerKeyBytes = 100;

// The key of the person `name` (a 25-byte field; kind 'J' or 'T') riding or
// saddling slot `slot` (1..24) of race. Written zero-terminated into out
// (size bytes); the result is its length, or 0 (out empty) when the name
// gives no person (empty, beginning with '-', or without a capital letter
// or '.') or the key does not fit.
size_t jocktrainerslotkey(char* out, size_t size, const char* name, char kind,
                          const store::RACE& race, int slot);

// The "dbraces" record number of the person's latest ride before key (a
// buffer of at least kJockTrainerKeyBytes holding a key as above), or -1.
// The buffer is overwritten: after a find it holds the key found. A stored
// person whose name is a leading part of the given one counts as the same
// person ("J.SMITH" answers "J.SMITHJ.").
int64_t findjocktrainer(char* key);

// Carries the statistics of the jockey and the trainer of each of the 24
// slots of race from their latest earlier rides (engine::jocktrainerupdate);
// a person with none keeps what the slot holds. The caller stores race.
void updatejockstats(store::RACE& race);

// Adds the keys of the jockey and the trainer of every slot of race that has
// a finishing position (neither 0 nor 128), the race stored as record recno
// of "dbraces", to "dbjocktrainer". A key already there keeps its record
// number.
void addjocktrainerkeys(const store::RACE& race, int64_t recno);

} // namespace importer
