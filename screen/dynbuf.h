// The dynamic buffer area: the one block of working buffers every screen
// uses, allocated and zeroed once at library start-up and kept for the run.
//
// The buffers keep their historic sizes (the limits the screen code and the
// form compiler check against), but each is a typed member here instead of an
// offset into one byte block. The page buffer is a buffer of its own: the
// point heap and the page being parsed never share bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

constexpr int kPointHeapBytes = 16000;   // POINT records built by the field pre-pass
constexpr int kPageBytes = 3200;         // one screen or book page
constexpr int kEventBufBytes = 3200;     // drawing events gathered before drawing
constexpr int kGlyphTableBytes = 2048;   // 256 glyphs of 8x8 bits
constexpr int kNumericItems = 200;       // numeric items of a page
constexpr int kTableEntries = 1000;      // symbol, picture and address tables
constexpr int kDynbufBytes = 65440;      // the historic size of the whole area

struct DYNBUF {
    uint8_t pointheap[kPointHeapBytes];
    uint8_t pagebuf[kPageBytes];
    uint8_t eventbuf[kEventBufBytes];
    uint8_t glyphs1[kGlyphTableBytes];   // first 8x8 glyph table
    uint8_t glyphs2[kGlyphTableBytes];   // second 8x8 glyph table
    uint8_t numattr[kNumericItems];      // numeric-item attribute bytes
    char screenfolder[64];               // folder part of the screen-file path
    char screenpath[80];                 // screen-file path from "rttw.ini"
    char curscreen[80];                  // form or book file being shown
    char keybartext[80];                 // status line text / line being formatted
    float numrange[kNumericItems];       // numeric-item value ranges
    float numlow[kNumericItems];         // numeric-item lower bounds
    int32_t numvalue[kNumericItems];     // numeric-item current values
    uint16_t numleft[kNumericItems];
    uint16_t numtop[kNumericItems];
    uint16_t numright[kNumericItems];
    uint16_t numbottom[kNumericItems];
    uint16_t numworda[kNumericItems];    // set to 0xFFFF
    uint16_t numwordb[kNumericItems];    // set to 0xFFFF
    const uint8_t* symtable[kTableEntries];  // symbol and picture block entries
    const uint8_t* pictable[kTableEntries];  // picture library entries
    uint8_t* addrtable[kTableEntries];       // ADDRTABLE: POINT records in the point heap
};
// The characters the status line holds (keybartext less its terminator).
constexpr size_t kStatusChars = sizeof(DYNBUF::keybartext) - 1;

// The area; null until initdbuf succeeded.
extern DYNBUF* DYNPTR;

// Allocates and zeroes the area. Returns 1, or 0 when the allocation failed
// (after showing "Unable to allocate memory for dynamic buffers"); the caller
// then ends the program through its exit routine.
int initdbuf();
// Releases the area (at exit and between tests).
void freedbuf();

} // namespace screen
