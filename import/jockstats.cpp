/*
 * Links each starter's jockey and trainer to their latest earlier ride through "dbjocktrainer"
 * keys. jocktrainerslotkey builds the key of one slot's person. findjocktrainer looks that key up
 * on the shared cursor and steps back one key to the ride before it. updatejockstats reads that
 * ride's RACE from "dbraces" and hands both races to the engine's update. addjocktrainerkeys
 * writes keys for the finishing slots of a stored race, so later races can find it.
 */
#include "import/jockstats.h"

#include "engine/jocktrainer.h"
#include "platform/files.h"
#include "store/keyrec.h"
#include "store/racedb.h"

#include <cstdio>
#include <cstring>

namespace importer {

size_t jocktrainerslotkey(char* out, size_t size, const char* name, char kind,
                          const store::RACE& race, int slot) {
    if (size == 0) return 0;
    out[0] = 0;
    if (name[0] == 0 || name[0] == '-' || slot < 1 || slot > store::kSlots) return 0;
    char person[engine::kPersonKeyBytes];
    const size_t len = engine::jocktrainerkey(person, sizeof person, name, 25, kind);
    // A person key of two bytes or fewer counts as no person.
    if (len <= 2) return 0;
    // The race's date and number: 11 characters of the race key from byte 4.
    const char* dateandrace = race.header.key + 4;
    // For a person key P, race text D and slot 7, the key is "P-D_7".
    const int n = std::snprintf(out, size, "%s-%.*s_%d", person,
                                int(strnlen(dateandrace, 11)), dateandrace, slot);
    // A key that is cut short or fails to format leaves out empty and returns 0.
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return size_t(n);
}

int64_t findjocktrainer(char* key) {
    const store::KeyCursor cursor = store::jocktrainercursor();
    // The name part is everything before the first '-', or the whole key when it has none.
    const size_t keylen = strnlen(key, kJockTrainerKeyBytes - 1);
    const char* dash = static_cast<const char*>(std::memchr(key, '-', keylen));
    const size_t namelen = dash ? size_t(dash - key) : keylen;
    char name[kJockTrainerKeyBytes];
    std::memcpy(name, key, namelen);
    name[namelen] = 0;

    uint32_t recno = 0;
    const int found =
        cursor == store::kNoCursor ? -1 : store::indexfind(cursor, key, int(keylen), recno);
    std::memset(key, 0, kJockTrainerKeyBytes);
    // Steps to the key just before the given one; since one person's keys sort by date and race,
    // that key is the latest earlier ride.
    if (found == -1 || store::indexprev(cursor, recno) != store::kKeyPositioned) return -1;

    int len = 0;
    if (store::indexkeylen(cursor, len) != 1 || len <= 0 ||
        store::indexgetkey(cursor, key, int(kJockTrainerKeyBytes - 1)) != 1)
        return -1;
    // Terminates at the reported key length, capped at the buffer size.
    key[size_t(len) < kJockTrainerKeyBytes - 1 ? size_t(len) : kJockTrainerKeyBytes - 1] = 0;
    const char* founddash = std::strchr(key, '-');
    if (founddash == nullptr) return -1;
    const size_t foundlen = size_t(founddash - key);
    // The stored name must be no longer than the given name and match it over its own length, so a
    // shorter name that is a leading part of the given one counts as the same person.
    if (foundlen > namelen || std::memcmp(name, key, foundlen) != 0) return -1;
    return int64_t(recno);
}

void updatejockstats(store::RACE& race) {
    char curkey[kJockTrainerKeyBytes];
    char prevkey[kJockTrainerKeyBytes];
    for (int slot = 1; slot <= store::kSlots; slot++) {
        const store::ANIMAL& a = race.animal[slot - 1];
        for (const char kind : {engine::kJockey, engine::kTrainer}) {
            const char* name = kind == engine::kJockey ? a.jockey : a.trainer;
            if (jocktrainerslotkey(curkey, sizeof curkey, name, kind, race, slot) == 0) continue;
            // The copy is needed because findjocktrainer overwrites its buffer with the key it
            // finds, while curkey has to stay this ride's key.
            std::memcpy(prevkey, curkey, sizeof prevkey);
            const int64_t recno = findjocktrainer(prevkey);
            // recno below 1 covers not found (-1); a negative races handle means there is no races
            // file to read.
            if (recno < 1 || store::racedb.races < 0) continue;
            store::RACE prev;
            // Record numbers start at 1, so record 3 is read at offset 2 × sizeof(RACE); a short
            // read skips the slot.
            if (platform::readAt(store::racedb.races, &prev, sizeof prev,
                                 (recno - 1) * int64_t(sizeof prev)) != int64_t(sizeof prev))
                continue;
            engine::jocktrainerupdate(prevkey, curkey, race, prev, -1);
        }
    }
}

void addjocktrainerkeys(const store::RACE& race, int64_t recno) {
    // Without a valid record number, no keys are added.
    if (recno < 1) return;
    char key[kJockTrainerKeyBytes];
    for (int slot = 1; slot <= store::kSlots; slot++) {
        const store::ANIMAL& a = race.animal[slot - 1];
        const uint8_t finish = race.trailer.finish[slot - 1];
        // Only slots with a finishing position get keys; 0 and kMissingByte are skipped.
        if (finish == 0 || finish == store::kMissingByte) continue;
        if (jocktrainerslotkey(key, sizeof key, a.jockey, engine::kJockey, race, slot))
            store::addjocktrainer(key, int(recno));
        if (jocktrainerslotkey(key, sizeof key, a.trainer, engine::kTrainer, race, slot))
            store::addjocktrainer(key, int(recno));
    }
}

} // namespace importer
