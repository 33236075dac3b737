// The current race image, its snapshot and the selection.
#include "engine/raceimage.h"

#include <cstring>

#include "platform/files.h"

namespace engine {

RACESTATE racestate;

namespace {

// Clears a horse block's animal and its first `slots` slots (the slots past
// them are zero).
void clearblock(store::HORSEBLOCK& h, int slots) {
    std::memset(&h.animal, 0, sizeof h.animal);
    std::memset(h.slot, 0, sizeof(store::OUTINGSLOT) * size_t(slots));
}

// Clears the header, the trailer and the first `blocks` horse blocks.
void clearimage(store::RACEIMAGE& image, int blocks, int slots) {
    std::memset(&image.header, 0, sizeof image.header);
    std::memset(&image.trailer, 0, sizeof image.trailer);
    for (int k = 0; k < blocks; k++) clearblock(image.horse[k], slots);
}

// Copies the header, the trailer and `blocks` horse blocks (each one's animal
// and first `slots` slots); blocks that held data in the target beyond those
// are cleared.
void copyimage(store::RACEIMAGE& to, int& toblocks, const store::RACEIMAGE& from, int blocks,
               int slots) {
    to.header = from.header;
    to.trailer = from.trailer;
    for (int k = 0; k < blocks; k++) {
        to.horse[k].animal = from.horse[k].animal;
        std::memcpy(to.horse[k].slot, from.horse[k].slot, sizeof(store::OUTINGSLOT) * size_t(slots));
    }
    for (int k = blocks; k < toblocks; k++) clearblock(to.horse[k], slots);
    toblocks = blocks;
}

} // namespace

void resetracestate() {
    RACESTATE& r = racestate;
    std::memset(r.track, 0, sizeof r.track);
    std::memset(r.date, 0, sizeof r.date);
    std::memset(r.racekey, 0, sizeof r.racekey);
    r.racenumber = r.lastrace = 0;
    r.noadvance = r.forcedirt = r.csr = 0;
    r.historyslots = kHistorySlots;
    r.historyfailuressaid.clear();
    std::memset(&r.image, 0, sizeof r.image);
    std::memset(&r.snapshot, 0, sizeof r.snapshot);
    r.imageblocks = r.snapshotblocks = 0;
    r.slotsused = 0;
}

void readhistoryoption() {
    racestate.historyslots =
        platform::fileExists(kDeveloperMarker) ? kHistorySlotsDeveloper : kHistorySlots;
}

int slotsinuse() {
    RACESTATE& r = racestate;
    const int slots = r.historyslots < store::kOutingSlots ? r.historyslots : store::kOutingSlots;
    if (slots > r.slotsused) r.slotsused = slots;
    return r.slotsused;
}

void clearraceimage() {
    clearimage(racestate.image, racestate.imageblocks, slotsinuse());
    racestate.imageblocks = 0;
}

void takesnapshot() {
    copyimage(racestate.snapshot, racestate.snapshotblocks, racestate.image,
              racestate.imageblocks, slotsinuse());
}

void restoresnapshot() {
    copyimage(racestate.image, racestate.imageblocks, racestate.snapshot,
              racestate.snapshotblocks, slotsinuse());
}

} // namespace engine
