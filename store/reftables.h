// Built-in reference tables: the track table (whose row index is the index of
// every per-track table of the program), the nine code tables that turn the
// vendor's codes into display text and back, and the distance table with the
// points of call of each standard distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace store {

// ---- Track table ----------------------------------------------------------------

constexpr int kTrackRows = 100;  // rows 95..99 are empty

struct TRACKROW {
    char code[4];     // 3 characters (a 2-letter code padded with a blank) and a zero byte
    char second[5];   // second code; a fourth character "X" marks real-time data
    char name[31];    // upper case, followed by one blank
};
extern const TRACKROW TRACKTABLE[kTrackRows];

// Row 0..99 of the track table for a code ("CD" and "CD " both find
// CHURCHILL DOWNS), or -1.
int trackindex(std::string_view code);
// True when the row's second code marks a track with real-time data.
bool trackrealtime(int row);

// ---- Code tables ------------------------------------------------------------------

enum CodeTable : int {
    kCodeSurface = 1,
    kCodeRaceType = 2,
    kCodeAge = 3,
    kCodeEquipment = 4,
    kCodeSex = 5,
    kCodeMedication = 6,
    kCodeCondition = 7,
    kCodeRestriction = 8,
    kCodeClass = 9,
};

struct CODEROW {
    const char* code;  // a code beginning with a blank ends the table
    const char* text;
};
// CODETABLES[t] for t = 1..9; entry 0 is unused.
extern const CODEROW* const CODETABLES[10];

// Longest text codelookup gives (output buffers of this size always suffice).
constexpr size_t kCodeTextMax = 64;

// mode 0: code to text (the first row whose code the input begins with);
// mode 1: text to code (the first row whose text the input begins with);
// mode 2: the three-letter age and sex condition to words (table ignored).
// The result is written zero-terminated into output (cut to outsize).
// Returns 1 found, 0 not found (output empty).
int codelookup(int table, int mode, std::string_view input, char* output, size_t outsize);

// ---- Distance table ------------------------------------------------------------------

struct DISTROW {
    int16_t feet;
    int16_t yards;
    uint8_t a[6];  // points of call, a 0 ending the list early
    uint8_t b[6];  // the same for the other layout
    uint8_t c[6];  // call numbers
};
constexpr int kDistRows = 42;  // standard distances; a row of zeros follows
extern const DISTROW DISTTABLE[kDistRows + 1];

// The points of call of a standard distance. column 0: distance in feet, 1: in
// yards; layout 1 takes vector A, any other vector B. Returns the number of
// leading non-zero points (at most 6), or -1 when the distance is not in the
// table: then points (6 bytes) and the spare areas (10 and 8 bytes; either
// may be null) are cleared. On a match the spare areas are not written.
int callpoints(int distance, int column, int layout, uint8_t* spare10, uint8_t* points,
               uint8_t* spare8);
// The call numbers (vector C, 6 bytes) of a standard distance: 0, or -1 with
// numbers cleared when the distance is not in the table.
int callnumbers(int distance, int column, uint8_t* numbers);

// ---- Distance phrases ------------------------------------------------------------------

// The distances the chart and workout pages write in words ("SIX FURLONGS",
// "ONE MILE AND SEVENTY YARDS", "ABOUT ONE MILE") and short races as
// " N YARDS" (with the leading blank, so " 100 YARDS" is not found inside
// " 1100 YARDS"), each with its length in yards, upper case. A row whose
// yards are not positive ends the table. A phrase that contains another
// stands before it, so an importer that takes the first row found gets the
// longer phrase. Distances written with digits for miles and furlongs
// ("6 FURLONGS", "1 1/16 MILES", "1 MILE 70 YARDS") have no rows: the
// importers read them from the number.
constexpr int kDistPhraseRows = 190;  // the rows and the end row
constexpr int kDistPhraseBytes = 50;  // bytes of a phrase with its zero byte

struct DISTPHRASE {
    char phrase[kDistPhraseBytes];
    float yards;
};
extern const DISTPHRASE DISTPHRASES[kDistPhraseRows];

} // namespace store
