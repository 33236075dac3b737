// Horse history loading: fills the outing slots of every starter of the
// current race image from "dboutings" and "dbworkouts", newest first, and
// figures each horse.
#pragma once

#include "store/records.h"

namespace engine {

class OUTINGLIST;

// For each starter (up to the first empty name): walks its outings back from
// the race date, skipping namesakes, into the slots from the first empty one
// on, and its workouts into the workout parts of the slots from slot 0, at
// most the history slot count each, every entry strictly older than the one
// before. Each copied outing gets the track rating in use of its track;
// one that never started and has no comment is marked "SCRATCHED FROM THIS
// RACE" and pencilled out. Then horsefigures for each horse and the field
// class level once all are loaded. Sets calcdata.curtrack to the race's
// track slot (-1 when the track is not in the table). Does nothing more when
// the outing database is not open.
void loadhorsepps();

// While one lives, and this process holds the database set alone,
// loadhorsepps lists each horse's entries of the outing and workout key
// files at its first walk (their key texts and record numbers) and walks
// that list in the later races the horse runs in, instead of a descent
// through each key file and a step through its leaves per outing. The
// records are read from the data files as before, so the image gets the
// same bytes. For a run over many races of a track (a back-test or a tune)
// during which neither key file changes; the first of several nested lives
// keeps the list.
class HISTORYKEYS {
public:
    HISTORYKEYS();
    ~HISTORYKEYS();
    HISTORYKEYS(const HISTORYKEYS&) = delete;
    HISTORYKEYS& operator=(const HISTORYKEYS&) = delete;

private:
    bool owner_ = false;
};

// What loadhorsepps gives the starters of a race whose image has clear horse
// blocks, worked out from an outing list (engine/outinglist.h) instead of
// the image and the key files, for a pass that figures race after race:
// each of the first `horses` animals (named, with rated and POWER as the
// image would hold them) gets its figures, and with horses above 0 the field
// class level goes into race.prerating. The outings walked, their order and
// the figures are those of loadhorsepps; the workouts, which no figure
// reads, are not walked, and neither the image nor calcdata.curtrack is
// touched: races may be figured on several threads at once (inslices). The
// outing database must be open.
void figurehorses(const OUTINGLIST& outings, store::RACEHEADER& race, store::ANIMAL* animals,
                  int horses);

} // namespace engine
