#include "screen/geometry.h"

#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/editfield.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"

#include <cmath>

namespace screen {

GEOMETRY geometry;
RELAYOUTHOOKS relayouthooks;

namespace {

// Text rows are 8 pixels high on the 640-wide layout, 12 on 960, 16 on 1280.
int rowPixels(uint8_t mode) {
    switch (mode) {
    case kMode960: return 12;
    case kMode1280: return 16;
    default: return 8;
    }
}

// trunc() of a float that is known to be small and finite here; anything
// else (a zero-sized screen) falls back to `dflt`.
int16_t truncOr(float v, int16_t dflt) {
    if (!std::isfinite(v) || v > 32767.0f || v < -32768.0f) return dflt;
    return int16_t(v);
}

} // namespace

uint8_t modefordesktop(int32_t width, int32_t height) {
    if (width > 1280 && height > 960) return kMode1280;
    if (width > 960 && height > 720) return kMode960;
    return kMode640;
}

int32_t modewidth(uint8_t mode) {
    return mode == kMode960 ? 960 : mode == kMode1280 ? 1280 : 0;
}

int32_t modeheight(uint8_t mode) {
    return mode == kMode960 ? 720 : mode == kMode1280 ? 960 : 0;
}

GEOMETRY layoutgeometry(uint8_t mode, int32_t W, int32_t H, float designwidth,
                        float designheight) {
    GEOMETRY g;
    if (W < 0) W = 0;
    if (H < 0) H = 0;
    g.W = W;
    g.H = H;
    g.xfactor = float(W + 1) / float(kBaseWidth);
    g.yfactor = float(H + 1) / float(kBaseHeight);
    g.textcolumns = kTextColumns;
    g.textrows = int16_t((H + 1) / rowPixels(mode));
    if (g.textrows < 1) g.textrows = 1;  // a window less than one row high still has one
    g.lasttextrow = int16_t(g.textrows - 1);
    g.basewidth = truncOr(4.0f * g.xfactor, 4);
    g.baseheight = truncOr(4.0f * g.yfactor, 4);
    if (g.basewidth == 0) g.basewidth = 4;
    if (g.baseheight == 0) g.baseheight = 4;
    g.cellwidth = int16_t(10 * g.basewidth);
    g.cellheight = int16_t(10 * g.baseheight);
    g.columnwidth = int16_t((W + 1) / kTextColumns);
    g.rowheight = int16_t((H + 1) / g.textrows);
    // A one-pixel screen has no extent to divide by; it keeps one unit per
    // virtual step rather than dividing by zero.
    g.unitsx = W > 0 ? truncOr(float(kVirtualRange) / float(W) + 0.9f, 1) : int16_t(kVirtualRange);
    g.unitsy = H > 0 ? truncOr(float(kVirtualRange) / float(H) + 0.9f, 1) : int16_t(kVirtualRange);
    g.textscalex = 2;
    g.textscaley = 2;
    g.crosshairarm = truncOr(float(W + 1) / float(kTextColumns) - 1.0f, 0);
    if (designwidth <= 0) designwidth = kBaseWidth;
    if (designheight <= 0) designheight = kBaseHeight;
    float aspect = (float(H + 1) / designheight) / (float(W + 1) / designwidth) * 1024.0f;
    g.aspect = std::isfinite(aspect) && aspect < 2.0e9f ? int32_t(aspect) : 1024;

    VIEWPORT& v = g.viewport;
    v.active = 0;
    v.x0 = v.y0 = 0;
    v.ex = W;
    v.ey = H;
    v.rounding = kRoundingAddend;
    v.textleft = 0;
    v.texttop = 0;
    v.textright = int16_t(W);
    v.textbottom = int16_t(H);
    v.cursorx = W + 1;
    v.cursory = H + 1;
    v.aspect = g.aspect;

    g.smallfontheight = truncOr(-10.0f * g.yfactor, -10);
    g.fixedfontheight = truncOr(-13.0f * g.yfactor, -13);
    return g;
}

void tambroinit(int16_t argc, char** argv) {
    if (!initdbuf()) {
        exitstatus = 1;
        exitprogram();
        return;
    }
    installtext();
    installforms();
    installeditor();
    int rc = (argc >= 2 && argv && argv[1]) ? readrttw(1, argv[1]) : readrttw(0, "");
    if (rc == 0) {
        exitstatus = 1;
        exitprogram();
        return;
    }
    makefonts();
}

void screenclass(int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    platform::desktopSize(w, h);
    width = w;
    height = h;
    winshell.desktopwidth = w;
    winshell.desktopheight = h;
    if (winshell.screenmode == 0) winshell.screenmode = modefordesktop(w, h);
}

void makefonts() {
    uint8_t mode = winshell.screenmode;
    int32_t W = geometry.W, H = geometry.H;
    if (mode == kMode960 || mode == kMode1280) {
        W = modewidth(mode) - 1;
        H = modeheight(mode) - 1;
    } else {
        // 1, 4 and anything unset are laid out on the window's own size as
        // mode 1; a resizable window becomes a mode-1 screen of that size.
        mode = kMode640;
    }
    winshell.screenmode = mode;
    geometry = layoutgeometry(mode, W, H, rttw.refwidth, rttw.refheight);
    winshell.keybarrow = 0;

    if (relayouthooks.loadfonts) relayouthooks.loadfonts();
    if (relayouthooks.makescreenfonts) relayouthooks.makescreenfonts();
    if (relayouthooks.releasetextfont) relayouthooks.releasetextfont();

    // Whatever was drawn is lost: the buffer is made anew at the new size and
    // cleared; the window shell redraws the screen after a resize.
    destroybackbuffer();
    ensurebackbuffer();
    if (relayouthooks.clearscreen)
        relayouthooks.clearscreen();
    else
        backbuffer.fill(0);
}

} // namespace screen
