// The font record: how the program describes a font it wants from the
// window system, stored in "winfont.ini" (the user's font, read by the
// window shell at start-up) and "winfont.dat" (record 1, read back by the
// font-reload event), and carried inside the font-definition event.
//
//   offset  size  field
//   0       1     point size (unsigned); 0 = no font: text uses the glyphs
//   1       2     height (a logical font height, little-endian)
//   3       2     width
//   5       2     escapement
//   7       2     orientation
//   9       2     weight (400 normal, 700 bold)
//   11      1     italic         15  output precision
//   12      1     underline      16  clip precision
//   13      1     strike-out     17  quality
//   14      1     character set  18  pitch and family
//   19      32    face name, zero-padded
//   51      9     unused
//
// In the font-definition event, bytes 3-6 of the record (width and
// escapement) carry a little-endian 32-bit float instead: the screen height
// the point size was chosen for (0 means 480).
#pragma once

#include "platform/font.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace screen {

#pragma pack(push, 1)
struct FONTRECORD {
    uint8_t pointsize;
    int16_t height;
    int16_t width;
    int16_t escapement;
    int16_t orientation;
    int16_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeout;
    uint8_t charset;
    uint8_t outprecision;
    uint8_t clipprecision;
    uint8_t quality;
    uint8_t pitchfamily;
    char facename[32];
    uint8_t unused[9];
};
#pragma pack(pop)
static_assert(sizeof(FONTRECORD) == 60);
static_assert(offsetof(FONTRECORD, height) == 1);
static_assert(offsetof(FONTRECORD, weight) == 9);
static_assert(offsetof(FONTRECORD, italic) == 11);
static_assert(offsetof(FONTRECORD, pitchfamily) == 18);
static_assert(offsetof(FONTRECORD, facename) == 19);
static_assert(offsetof(FONTRECORD, unused) == 51);

constexpr const char* kFontReloadFile = "winfont.dat";
constexpr int kFontRecordBytes = sizeof(FONTRECORD);

// The face name of a record: its 32 bytes up to the first zero.
std::string facenameof(const FONTRECORD& r);
// Sets the face name (cut to 31 bytes, zero-padded).
void setfacename(FONTRECORD& r, const char* name);

// The base font of the screens: a bold modern (fixed-pitch) face of height
// -13 with no face name and point size 0, the record the screen fonts and the
// scaled text font are made from.
FONTRECORD basefontrecord();

// A platform font description of a record with the given height (the text
// code works out the height; the record's own is a window-system value).
platform::FONTSPEC fontspecof(const FONTRECORD& r, int32_t height, int32_t width);

} // namespace screen
