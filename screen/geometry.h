// Screen geometry: the screen modes' sizes and everything the library derives
// from them (text rows and columns, cell sizes, the ratio of virtual units to
// pixels, the aspect), and the relayout `makefonts` that recomputes it all and
// makes the back buffer anew.
//
// Drawing works in a virtual space of 0..10000 on each axis, mapped onto the
// current viewport. W and H are the last pixel column and row of the screen
// (width - 1, height - 1), the "extents" every conversion uses.
//
// Who calls what:
//   screenclass   WinMain at start-up, and the window-size menu commands
//   makefonts     readrttw's caller at start-up (tambroinit), the window
//                 procedure after a resize, the text-entry editor
//   layoutgeometry  makefonts; tests
#pragma once

#include <cstdint>

namespace screen {

constexpr int kVirtualRange = 10000;   // virtual coordinates run 0..10000
constexpr int kRoundingAddend = 9000;  // pixel = (v * extent + 9000) div 10000
constexpr int kTextColumns = 80;
constexpr int kBaseWidth = 640;        // the design screen all factors refer to
constexpr int kBaseHeight = 480;

// The viewport in force: where virtual coordinates land in pixels. "None" is
// the whole screen. The drawing interpreter changes it (viewport events,
// pictures, sub-pages); the relayout resets it to none.
struct VIEWPORT {
    uint8_t active = 0;        // 255 while a viewport, picture or sub-page is in force
    int16_t x0 = 0, y0 = 0;    // pixel origin
    int32_t ex = 639, ey = 479;  // pixel extents
    int16_t rounding = kRoundingAddend;
    int16_t textleft = 0, texttop = 0, textright = 639, textbottom = 479;  // text area
    int32_t cursorx = 640, cursory = 480;  // limits of the crosshair: extents + 1
    int32_t aspect = 1024;     // (vertical ÷ horizontal pixels per design unit) × 1024
};

// The process-wide geometry, set by the relayout. A test resets it by
// assigning a fresh instance (`geometry = GEOMETRY{}`), which is mode 1's
// 640 x 480 layout.
struct GEOMETRY {
    int32_t W = 639, H = 479;          // last pixel column and row of the screen
    float xfactor = 1, yfactor = 1;    // (W+1) ÷ 640, (H+1) ÷ 480
    int16_t textcolumns = kTextColumns;
    int16_t textrows = 60;
    int16_t lasttextrow = 59;
    int16_t basewidth = 4, baseheight = 4;  // character base sizes in pixels
    int16_t cellwidth = 40, cellheight = 40;  // text cell in tenths of a pixel
    int16_t columnwidth = 8, rowheight = 8;   // one text column / row in pixels
    int16_t unitsx = 16, unitsy = 21;   // virtual units per pixel
    uint8_t textscalex = 2, textscaley = 2;
    int16_t crosshairarm = 7;          // pixels
    int32_t aspect = 1024;             // of the whole screen (see VIEWPORT)
    VIEWPORT viewport;                 // the viewport in force
    // Heights of the three screen fonts (negative: character height, as the
    // font maker takes it). The small font; the two fixed-pitch fonts.
    int16_t smallfontheight = -10;
    int16_t fixedfontheight = -13;
};
extern GEOMETRY geometry;

// The desktop size that chooses a screen mode when none is saved: 1 by
// default, 2 when wider than 960 and taller than 720, 3 when wider than 1280
// and taller than 960.
uint8_t modefordesktop(int32_t width, int32_t height);

// Pixel size of a fixed screen mode (2 and 3); 0 for modes whose size is the
// window's own (1 and 4 keep whatever size they have).
int32_t modewidth(uint8_t mode);
int32_t modeheight(uint8_t mode);

// The whole geometry of a screen of (W+1) x (H+1) pixels laid out in `mode`
// (2 and 3 lay out 12- and 16-pixel text rows, every other mode 8-pixel
// rows), against the design size of the settings file. Pure: reads no global.
GEOMETRY layoutgeometry(uint8_t mode, int32_t W, int32_t H, float designwidth,
                        float designheight);

// Library start-up, called by the application main with the split command
// line: sets up the dynamic buffer area, reads the run-time settings (from
// the file named by the first argument when there are two or more, else
// "\torvroot\rttw.ini") and lays the screen out. A failure of either ends
// the program through exitprogram.
void tambroinit(int16_t argc, char** argv);

// Stores the desktop's size into width, height and the shell globals and,
// when no screen mode is set yet, sets the mode for it (modefordesktop).
void screenclass(int32_t& width, int32_t& height);

// The relayout. Fixes W and H for modes 2 and 3 (1 and 4 keep the current
// size, and 4 becomes 1), recomputes the geometry, has the fonts and colours
// loaded and the three screen fonts made (the font hooks below), and makes
// the back buffer anew at the new size, cleared to colour 0.
void makefonts();

// What the relayout asks of the text and font code, in this order. Each hook
// may be left null (nothing to do); the text code installs them at start-up.
//   loadfonts        load the glyph tables and the colours for the mode;
//                    does its work only when the mode differs from the last
//                    one it loaded for
//   makescreenfonts  (re)make the small, fixed and fixed-screen fonts from
//                    the heights in `geometry`, deleting the previous ones
//   releasetextfont  release the font made for text items and forget it
//   clearscreen      clear the new back buffer to colour 0 and show it; when
//                    null, the buffer is cleared to black (colour 0's default)
struct RELAYOUTHOOKS {
    void (*loadfonts)() = nullptr;
    void (*makescreenfonts)() = nullptr;
    void (*releasetextfont)() = nullptr;
    void (*clearscreen)() = nullptr;
};
extern RELAYOUTHOOKS relayouthooks;

} // namespace screen
