// The in-depth outing screen: everything stored about one past performance
// of one starter of the current race, on the form "indepth.tmp", with the
// pencil-out label. The past-performance page opens it on an outing and
// carries out what it answers (pencilling, charts, the previous or next
// outing).
//
// The form's text fields, in point order, are the kField constants below;
// its action codes are the kItem constants. Every drawing restores the race
// image from its snapshot first, so what the CSR switch recomputes never
// outlives the drawing.
//
// setfieldsmall fills a text point as screen::setfieldtext does, in the small
// font: a zero fill switches the text background to transparent first (event
// 0xB5 when it is opaque), a non-zero fill back to opaque (0xB4). It works in
// pairs, for a text too long for one cell: the first call of a pair copies
// the text up to the cell's width but stops after the first blank at or past
// half the text's length, pads the cell with the fill and returns the rest;
// the second call copies that rest and returns what did not fit. A point
// index below 0, or a point that is not a text point, takes no text (its
// call still counts in the pair) and the text comes back whole.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "store/records.h"

namespace reports {

constexpr const char* kInDepthForm = "\\torvroot\\indepth.tmp";
constexpr const char* kInDepthHelpFile = "\\torvroot\\indepth.txt";
// Pages of the maker's web site: the outing data explained (item 4) and the
// help page of the screen (F1).
constexpr const char* kOutingDataPage = "/Data_Library/Outing_Data.htm";
constexpr const char* kHelpStandardMethod = "/Handicapping_Tools/Select_Standard_Method.htm";

// Results of indepthscreen.
constexpr int kInDepthNothing = 0;
constexpr int kInDepthPencil = 1;      // toggle this outing's pencil-out
constexpr int kInDepthTextChart = 2;
constexpr int kInDepthLineChart = 3;
constexpr int kInDepthPrevious = 5;    // the previous outing
constexpr int kInDepthNext = 6;        // the next outing

// Action codes of the form.
enum InDepthItem : int {
    kItemPencil = 1,
    kItemTextChart = 2,
    kItemLineChart = 3,
    kItemOutingData = 4,
    kItemPrevious = 5,
    kItemNext = 6,
    kItemHelp = 7,
    kItemCsr = 8,
    kItemDaysSince = 9,
};

// Text fields of the form (the n-th text point, from 1).
enum InDepthField : int {
    kFieldTrack = 1,
    kFieldRace = 2,
    kFieldDate = 3,
    kFieldTrainer = 4,
    kFieldJockey = 5,
    kFieldWeight = 6,
    kFieldDistance = 7,
    kFieldCondition = 8,
    kFieldRaceRating = 9,
    kFieldClassRating = 10,
    kFieldCsr = 11,
    kFieldStart = 12,
    kFieldPositions = 13,      // 6: calls 1-4, stretch, finish
    kFieldLengths = 19,        // 6
    kFieldCallFeet = 25,       // 6
    kFieldOwnTimes = 31,       // 6
    kFieldLeaderTimes = 37,    // 6
    kFieldPaceFigures = 43,    // 6
    kFieldSegmentSpeeds = 49,  // 6
    kFieldCallBytes = 55,      // 4: outing bytes 200-203
    kFieldSpeedBytes = 59,     // 2: outing bytes 206 and 209
    kFieldPaceValues = 61,     // 8
    kFieldPaceBytes = 69,      // 8
    kFieldComment = 77,        // 2
    kFieldPencilLabel = 79,
    kInDepthFields = 79,
};

// Colours of the cells.
constexpr uint8_t kColourCsr = 7;           // every value cell with the CSR switch on
// Magenta, as the past-performance page's scratched rows: red read poorly on
// the screen's navy.
constexpr uint8_t kColourOtherSurface = 2;  // distance run on another surface than today's
constexpr uint8_t kColourScratched = 2;     // "SCRATCHED FROM THIS RACE"
constexpr uint8_t kColourTrouble = 1;       // the comment of a troubled trip

constexpr const char* kScratchedComment = "SCRATCHED FROM THIS RACE";
// A comment longer than this is spread over both cells in the small font.
constexpr size_t kCommentOneCell = 75;

// The screen's switches. Live for the whole run; tests reset them by
// assigning a fresh instance. The quick-pencil switch ("tup.txt") is
// reportstate.indepth and the days-since switch reportstate.dayssince
// (reports/printtabs.h): the past-performance page reads them too.
struct INDEPTHSTATE {
    uint8_t csr = 0;           // recompute the race figures and show the outing's CSR
    uint8_t firstdraw = 1;     // park the pointer on the next drawing
    uint8_t secondofpair = 0;  // the next setfieldsmall is the second of its pair
};
extern INDEPTHSTATE indepthstate;

// Shows the outing in `slot` (a slot of the current race image) of horse
// `horse` (0-based) and waits for a pick. Returns a kInDepth result.
int indepthscreen(const store::OUTINGSLOT* slot, int horse);

// The pencil status the label shows: status & 1 when the filter's byte 25 is
// 1 and the horse started, else status & 3.
int pencillabelstatus(const store::OUTINGSLOT& slot);

// A time as the race displays show it: below 60 seconds "%2.2f", else
// minutes and seconds ("1:05.50", "1:15.25"); "" for a missing time (-999,
// zero or less, or not a number).
std::string racetimetext(float seconds);

const char* setfieldsmall(int index, const char* text, char fill);

} // namespace reports
