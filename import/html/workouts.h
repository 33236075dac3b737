// The workouts importer: one page of a track's morning workouts of one day
// into WORKOUT records of "dbworkouts", one per named horse and workout.
//
// The page is named by the track letters, the date and 'W' ("AQU20240105W.HTM";
// letters and date by import/trackname.h). It is made of blocks, one per
// distance and surface, each opened by kWorkoutBlockLabel:
//
//   Distance: Four Furlongs      the distance, a DISTPHRASES row (the first
//                                row found in table order); a block whose
//                                text holds none is skipped
//   Surface: Dirt                surface words as kWorkoutSurfaces; without
//                                the line the surface is 'D'
//   Track: Fast                  the track condition (code table 7); without
//                                the line the condition stays blank
//   ... Rank                     the last header cell; the rows follow it
//   horse  time  kind  rank      one row a workout, one text each; "1:01.40"
//                                is 61.4 seconds; the kind keeps 2 characters
//
// A label's value is the text right after it, or the next text when a tag
// follows the label. Rows end at a text beginning "&nbsp", "BREED TYPE",
// "SURFACE:" or "DISTANCE:", or at the end of the block (the next
// "Distance:"). The text in parentheses after a horse's name is its identity
// (at most 4 characters, bit 5 of each byte cleared).
//
// Stored: a WORKOUT (store/records.h) keyed by the horse's OUTINGKEY (the
// name as every page importer keys it, pagehorsename in
// import/html/texthelp.h, cut to 25 characters; the packed date): so an
// entered horse named "O'BRIEN'S DAY" finds its workouts. A horse's second workout of
// the day replaces the first. Workouts of horses named "UNNAMED ..." are not
// stored; a key of more than kWorkoutKeyWarn characters (before the cut) is
// logged and stored all the same.
//
// Filing: a page without any block, or cut off ("Transfer interrupted" in its
// last block), goes to the rebuild folder "INVALID"; a block without "Rank"
// ends the import and leaves the page where it is; otherwise the page is
// moved into its track's folder.
//
// Callers: importpage, tests.
#pragma once

#include "import/html/page.h"

#include <cstdint>

namespace importer {

constexpr const char* kWorkoutBlockLabel = "Distance:";
constexpr const char* kWorkoutSurfaceLabel = "Surface:";
constexpr const char* kWorkoutTrackLabel = "Track:";
constexpr const char* kWorkoutRowsMark = "Rank";
constexpr const char* kWorkoutAddTo = "Add to";
constexpr const char* kWorkoutUnnamed = "UNNAMED";
// Bytes of the copied texts: the distance and horse texts, the other values.
constexpr int kWorkoutLongText = 50;
constexpr int kWorkoutShortText = 20;
constexpr int kWorkoutKeyWarn = 40;
constexpr int kWorkoutKindChars = 2;
constexpr int kWorkoutIdentChars = 4;

struct WORKOUTSURFACE {
    const char* word;
    char surface;
};
// Tried in order on the surface text, the first contained wins; none 'D'.
constexpr WORKOUTSURFACE kWorkoutSurfaces[] = {
    {"INNER TRACK", 'd'}, {"DIRT", 'D'}, {"INNER SYNTHETIC", 's'},
    {"SYNTHETIC", 'S'},   {"TURF", 'T'}, {"STEE", 's'},
};
constexpr char kWorkoutDefaultSurface = 'D';

// Seconds of a time text: "1:01.40" (minutes before the ':') or "48.20".
float workouttime(const char* text);

// Imports a workouts page: `text` is the page as importpage read it
// (import/html/importpage.h), which has checked its name's track and date.
// Returns 1.
int importworkouts(const PAGE& page, char* text);

} // namespace importer
