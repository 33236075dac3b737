// The in-depth outing screen's text cells.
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
#pragma once

#include <cstdint>

namespace reports {

// The displays' text-cell state. Tests reset it by assigning a fresh instance.
struct INDEPTHCELLS {
    uint8_t secondofpair = 0;  // the next setfieldsmall is the second of its pair
};
extern INDEPTHCELLS indepthcells;

const char* setfieldsmall(int index, const char* text, char fill);

} // namespace reports
