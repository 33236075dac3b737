// Pictures in a box: event 0xEA places a Windows bitmap file (".bmp") or one
// page of another screen file in a box of the screen.
//
// Event 0xEA (14 + n bytes):
//   0      opcode 0xEA
//   1      colour of the frame
//   2-9    box x1, y1, x2, y2 (big-endian, virtual 0..10000)
//   10-11  frame width (big-endian, virtual units)
//   12     page: 1-20 a page of a screen file; 0 or 21-255 a bitmap file
//   13     n, the length of the file name (at most 59)
//   14     the file name, n bytes
//
// A bitmap file, as this reader takes it:
//   offset  size  field
//   0       2     "BM"
//   2       4     file size (0, or at most the real size)
//   10      4     offset of the pixel rows
//   14      4     size of the information header (40, or a later 108/124)
//   18      4     width (1..kMaxBitmapSide)
//   22      4     height (1..kMaxBitmapSide; negative: rows top-down)
//   26      2     planes (1)
//   28      2     bits per pixel: 1, 4, 8, 24 or 32
//   30      4     compression: 0 (none)
//   46      4     colours used (0: all 2^bits for 1, 4 and 8 bits)
//   14 + header size: the colour table, 4 bytes (blue, green, red, 0) per
//   colour, ending at or before the pixel rows; rows of ((width x bits +
//   31) div 32) x 4 bytes, bottom row first unless the height is negative.
// Anything else is refused, and nothing is read or allocated beyond what the
// file holds. Pixels whose index has no colour-table entry are black.
//
// The library keeps the screen file it last opened for sub-pages open
// (`subpagefile`), and reads pages of it for the page-chaining event while a
// viewport is active.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

constexpr int kMaxBitmapSide = 16384;        // widest or tallest picture taken
constexpr int64_t kMaxBitmapFile = 64 << 20; // largest bitmap file read
constexpr const char* kLoadBitmapFailed = "LoadBitmap Failed";
constexpr int kMaxSubPage = 20;              // pages 1-20 are sub-pages
constexpr int kMaxPictureName = 59;

// A decoded picture: pixels 0x00RRGGBB, top row first.
struct BMPIMAGE {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes a bitmap file held in memory. Returns false, with the reason in
// `why` when given, for anything it does not take (see the top).
bool readbmp(const uint8_t* data, size_t size, BMPIMAGE& out, std::string* why = nullptr);

// The cached sub-page file: its name and open handle (-1 when none).
struct SUBPAGEFILE {
    std::string name;
    int fd = -1;
    int opens = 0;     // files opened so far (tests)
};
extern SUBPAGEFILE subpagefile;

// Reads page `page` (3200 bytes) of the screen file `name` through the
// cached handle, reopening it when the name differs from the cached one.
// Bytes past the end of the file read as 0xFF (a short last page ends
// there). Returns false when the file cannot be opened or the page holds no
// byte at all.
bool readsubpage(std::string_view name, int page, uint8_t* out);
// Closes the cached file (the exit routine; tests).
void closesubpagefile();

// The handler of event 0xEA (TwHandler).
bool drawbitmapfile(uint8_t* event, uint32_t length);

} // namespace screen
