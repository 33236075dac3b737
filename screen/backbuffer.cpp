/*
 * Sizes the shared back buffer from the screen geometry, makes it once, and drops it, so a new
 * size only takes effect after destroybackbuffer.
 */
#include "screen/backbuffer.h"

#include "screen/geometry.h"
#include "screen/winshell.h"

namespace screen {

BACKBUFFER backbuffer;

int presentwidth() {
    int w = geometry.W + 1;
    // With W 639 and the panel at 18 of 80 columns, this gives 640 + 640*18/80 = 784; integer
    // division drops any fraction.
    return w + w * winshell.panelcolumns / kTextColumns;
}

void backbuffersize(int& width, int& height) {
    int x0 = geometry.viewport.x0 > 0 ? geometry.viewport.x0 : 0;
    int y0 = geometry.viewport.y0 > 0 ? geometry.viewport.y0 : 0;
    width = presentwidth() + x0;
    height = geometry.H + 1 + y0;
}

void ensurebackbuffer() {
    if (backbuffer.exists()) return;
    int w = 0, h = 0;
    backbuffersize(w, h);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    backbuffer.width = w;
    backbuffer.height = h;
    backbuffer.pitch = w;
    backbuffer.pixels = PIXELS(size_t(w) * size_t(h));
}

void destroybackbuffer() {
    backbuffer = BACKBUFFER{};
}

} // namespace screen
