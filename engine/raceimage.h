// The current race: one process-wide RACEIMAGE (store/records.h) that the
// engine, the method builder, tuning and the displays read and write in
// place, the snapshot that undoes their temporary changes, the selection of
// track, date and race, and the race loader that fills the image from the
// race databases.
//
// The image holds the race header, 24 horse blocks and the trailer. The
// loader packs the runners into blocks 0.. and keeps count of the blocks in
// use; blocks at and past that count are all zero. Within a block only the
// first history slots (historyslots of the 200) are ever written, the rest
// stay zero. So clearing and copying the image touch only the blocks in use,
// and in them the animal and the slots in use (slotsinuse()). Code that
// writes the image keeps within the runners' blocks and the history slots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace engine {

constexpr uint16_t kHistorySlots = 40;       // outing slots walked per horse
constexpr uint16_t kHistorySlotsDeveloper = 200;  // ... with the developer marker
constexpr const char* kDeveloperMarker = "\\torvroot\\developer.xyz";

// The current race and the switches that govern its loading. Lives for the
// whole run; tests reset it with resetracestate() (the images are too large
// to assign a fresh instance on the stack).
struct RACESTATE {
    // The selection.
    char track[4] = {};        // 3-character track code, zero-terminated
    char date[9] = {};         // YYYYMMDD, zero-terminated
    int16_t racenumber = 0;
    char racekey[store::kRaceKeyBytes] = {};  // the RACEKEY last built
    int16_t lastrace = 0;      // the card's last race number; 0 = not yet known
    // Switches.
    uint8_t noadvance = 0;     // a missing race is never replaced by a later one
    uint8_t forcedirt = 0;     // a turf race is loaded as a dirt race ("FD")
    int16_t csr = 0;           // shipper-rating conversion ("CSR"), 0 off; off while histories load
    uint16_t historyslots = kHistorySlots;  // outing slots walked per horse
    uint8_t historyfailed = 0; // the last loadhorsepps could not read a history
    // The reasons of unreadable histories already said on standard error:
    // each is said there once a run (a user clicking the race again sees it
    // on the status line each time; the shell's line of the set's damage
    // leaves out what was said here).
    std::vector<std::string> historyfailuressaid;
    // The image and its snapshot, and the horse blocks in use in each.
    int imageblocks = 0;
    int snapshotblocks = 0;
    // The most history slots of a block the image or the snapshot has held
    // since the reset (see slotsinuse()).
    int slotsused = 0;
    store::RACEIMAGE image;
    store::RACEIMAGE snapshot;
};
extern RACESTATE racestate;

// Clears the image, the snapshot, the selection and the switches.
void resetracestate();
// Sets the history slot count from the developer marker file: 200 when
// present, else 40 (read once at start-up).
void readhistoryoption();

// The slots of a horse block that clearing and copying the image and the
// snapshot touch: the history slot count, or the largest it has been since
// the reset, so that slots filled under a larger count (the developer marker
// set and then taken away) are never left behind.
int slotsinuse();

// Clears the image (the header, the trailer and the blocks in use).
void clearraceimage();
// Copies the image to the snapshot, and back.
void takesnapshot();
void restoresnapshot();

// loadrace(mode) with the selection above:
//   0: loads the selected race: header, runners packed into blocks 0.. in slot
//      order (scratched slots dropped), trailer with the finish positions
//      packed the same way. A missing race is replaced by the next race of the
//      same card (making it the selected race) unless the no-advance switch is
//      set. Result 1 loaded, -1 no such race on the card.
//   1: the same, and fills the card's last race number when it is still 0
//      and no batch run is on.
//   2: fills the histories of the loaded race (loadhorsepps), turns a turf
//      surface into "D" when force-dirt is on, and takes the snapshot.
//      Result 1, or -1 when a history could not be read (the outing or
//      workout files are missing or held): the message is on the status line
//      and standard error, and the race must not be shown as rated.
// Any other mode gives 0. Needs the race databases open (store/racedb.h);
// closed, modes 0 and 1 give -1.
int loadrace(int mode);

// The highest race number of a card (track code, date YYYYMMDD) in
// "dbraces"; 0 when the card has no race.
int lastracenumber(std::string_view track, std::string_view date);

} // namespace engine
