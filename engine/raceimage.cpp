// The current race image, its snapshot and the selection.
#include "engine/raceimage.h"

#include <cstring>

#include "platform/files.h"

namespace engine {

RACESTATE racestate;

namespace {

// Clears the header, the trailer and the first `blocks` horse blocks.
void clearimage(store::RACEIMAGE& image, int blocks) {
    std::memset(&image.header, 0, sizeof image.header);
    std::memset(&image.trailer, 0, sizeof image.trailer);
    std::memset(image.horse, 0, sizeof(store::HORSEBLOCK) * size_t(blocks));
}

// Copies the header, the trailer and `blocks` horse blocks; blocks that held
// data in the target beyond those are cleared.
void copyimage(store::RACEIMAGE& to, int& toblocks, const store::RACEIMAGE& from, int blocks) {
    to.header = from.header;
    to.trailer = from.trailer;
    std::memcpy(to.horse, from.horse, sizeof(store::HORSEBLOCK) * size_t(blocks));
    if (toblocks > blocks)
        std::memset(to.horse + blocks, 0, sizeof(store::HORSEBLOCK) * size_t(toblocks - blocks));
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
    std::memset(&r.image, 0, sizeof r.image);
    std::memset(&r.snapshot, 0, sizeof r.snapshot);
    r.imageblocks = r.snapshotblocks = 0;
}

void readhistoryoption() {
    racestate.historyslots =
        platform::fileExists(kDeveloperMarker) ? kHistorySlotsDeveloper : kHistorySlots;
}

void clearraceimage() {
    clearimage(racestate.image, racestate.imageblocks);
    racestate.imageblocks = 0;
}

void takesnapshot() {
    copyimage(racestate.snapshot, racestate.snapshotblocks, racestate.image,
              racestate.imageblocks);
}

void restoresnapshot() {
    copyimage(racestate.image, racestate.imageblocks, racestate.snapshot,
              racestate.snapshotblocks);
}

} // namespace engine
