#include "screen/draw.h"

#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/geometry.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace screen {

namespace {

// The XOR picture's bitmap while it is drawn; null: the back buffer.
BACKBUFFER* gTarget = nullptr;

// A picture stream longer than the picture block cannot be a real picture.
constexpr ptrdiff_t kMaxPictureBytes = 100000;
constexpr uint8_t kCrosshairColour = 3;

bool xorOn() { return twstate.xormode == kXorMode; }

// A float truncated toward zero into the int32 range (NaN gives 0).
int32_t truncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

inline void plot(BACKBUFFER& s, int32_t x, int32_t y, uint32_t p, bool xorPen) {
    if (!s.inside(x, y)) return;
    uint32_t& d = s.pixels[size_t(y) * size_t(s.pitch) + size_t(x)];
    d = xorPen ? d ^ p : p;
}

// Sets the end points and draws the line with both ends.
void lineTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    twstate.xa = clamp16(x1);
    twstate.ya = clamp16(y1);
    twstate.xb = clamp16(x2);
    twstate.yb = clamp16(y2);
    drawline();
}

// The four corners of a box operand (8 bytes) in pixels.
struct PixelBox {
    int32_t x1, y1, x2, y2;
};
PixelBox boxAt(const uint8_t* p) {
    return {pixelx(be16(p)), pixely(be16(p + 2)), pixelx(be16(p + 4)), pixely(be16(p + 6))};
}

// Angle of (x, y) around (cx, cy), counter-clockwise as seen on screen
// (y grows downwards), in 0..2pi.
double screenAngle(double cx, double cy, double x, double y) {
    double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + 2 * std::numbers::pi : a;
}
// How far counter-clockwise b lies from a, in 0..2pi.
double ccwFrom(double a, double b) {
    double d = b - a;
    while (d < 0) d += 2 * std::numbers::pi;
    while (d >= 2 * std::numbers::pi) d -= 2 * std::numbers::pi;
    return d;
}

} // namespace

BACKBUFFER& drawsurface() { return gTarget ? *gTarget : backbuffer; }

int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

int32_t pixelx(uint16_t v) {
    const VIEWPORT& vp = geometry.viewport;
    return int32_t(vp.x0 + (int64_t(v) * vp.ex + vp.rounding) / kVirtualRange);
}

int32_t pixely(uint16_t v) {
    const VIEWPORT& vp = geometry.viewport;
    return int32_t(vp.y0 + (int64_t(v) * vp.ey + vp.rounding) / kVirtualRange);
}

int32_t pixelwidth(uint16_t w) {
    const VIEWPORT& vp = geometry.viewport;
    return int32_t((int64_t(w) * vp.ex + vp.rounding) / kVirtualRange);
}

// ---- Rasterizer ---------------------------------------------------------------------

void rasterline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t p, bool xorPen) {
    BACKBUFFER& s = drawsurface();
    if (!s.exists()) return;
    if (y1 == y2 || x1 == x2) {
        // Level and upright lines, the most common on forms: one clipped run
        // from the start up to, not including, the end.
        if (x1 == x2 && y1 == y2) return;
        int32_t a, b;
        if (y1 == y2) {
            a = x1 < x2 ? x1 : x2 + 1;
            b = x1 < x2 ? x2 - 1 : x1;
        } else {
            a = y1 < y2 ? y1 : y2 + 1;
            b = y1 < y2 ? y2 - 1 : y1;
        }
        if (y1 == y2) {
            if (y1 < 0 || y1 >= s.height) return;
            a = std::max(a, 0);
            b = std::min(b, s.width - 1);
            uint32_t* row = s.row(y1);
            for (int32_t i = a; i <= b; i++) row[i] = xorPen ? row[i] ^ p : p;
        } else {
            if (x1 < 0 || x1 >= s.width) return;
            a = std::max(a, 0);
            b = std::min(b, s.height - 1);
            for (int32_t i = a; i <= b; i++) {
                uint32_t& d = s.row(i)[x1];
                d = xorPen ? d ^ p : p;
            }
        }
        return;
    }
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = -std::llabs(int64_t(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    int32_t x = x1, y = y1;
    while (x != x2 || y != y2) {
        plot(s, x, y, p, xorPen);
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void rasterbox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t p, bool xorPen) {
    BACKBUFFER& s = drawsurface();
    if (!s.exists()) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, s.width - 1);
    y2 = std::min(y2, s.height - 1);
    if (x1 > x2 || y1 > y2) return;
    for (int32_t y = y1; y <= y2; y++) {
        uint32_t* row = s.row(y);
        if (xorPen)
            for (int32_t x = x1; x <= x2; x++) row[x] ^= p;
        else
            std::fill(row + x1, row + x2 + 1, p);
    }
}

// The outline is sampled per column where it is flatter than 45 degrees and
// per row where it is steeper, which gives a connected one-pixel line; each
// pixel is then painted once, so an XOR outline drawn twice cancels. Only
// columns and rows on the surface are sampled, so a huge ellipse costs no
// more than the surface.
void rasterellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t p,
                   bool xorPen, const ELLIPSEARC& arc) {
    BACKBUFFER& s = drawsurface();
    if (!s.exists()) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // The box leaves out its right column and bottom row.
    const double l = left, t = top, r = double(right) - 1, b = double(bottom) - 1;
    if (r < l || b < t) return;
    const double cx = (l + r) / 2, cy = (t + b) / 2, a = (r - l) / 2, c = (b - t) / 2;

    std::vector<int64_t> pts;  // y << 32 | x, for sorting out duplicates
    auto add = [&](double x, double y) {
        int64_t ix = int64_t(x), iy = int64_t(y);
        if (ix < 0 || iy < 0 || ix >= s.width || iy >= s.height) return;
        pts.push_back(iy << 32 | ix);
    };
    // Outer pixel of a half-integer-centred span, rounded symmetrically.
    auto lo = [](double v) { return std::ceil(v - 0.5); };
    auto hi = [](double v) { return std::floor(v + 0.5); };

    if (a == 0 || c == 0) {
        for (double y = std::max(t, 0.0); y <= std::min(b, double(s.height - 1)); y++)
            for (double x = std::max(l, 0.0); x <= std::min(r, double(s.width - 1)); x++)
                add(x, y);
    } else {
        const double diag = std::sqrt(a * a + c * c);
        // The two samplings overlap by a pixel so that no step is lost where
        // they meet.
        const double xlim = a * a / diag + 1, ylim = c * c / diag + 1;
        const double x0 = std::max(std::ceil(cx - xlim), 0.0);
        const double x1 = std::min(std::floor(cx + xlim), double(s.width - 1));
        for (double x = x0; x <= x1; x++) {
            const double u = (x - cx) / a;
            const double dy = c * std::sqrt(std::max(0.0, 1 - u * u));
            add(x, lo(cy - dy));
            add(x, hi(cy + dy));
        }
        const double y0 = std::max(std::ceil(cy - ylim), 0.0);
        const double y1 = std::min(std::floor(cy + ylim), double(s.height - 1));
        for (double y = y0; y <= y1; y++) {
            const double v = (y - cy) / c;
            const double dx = a * std::sqrt(std::max(0.0, 1 - v * v));
            add(lo(cx - dx), y);
            add(hi(cx + dx), y);
        }
    }
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());

    double from = 0, span = 2 * std::numbers::pi;
    if (arc.arc) {
        from = screenAngle(cx, cy, arc.sx, arc.sy);
        span = ccwFrom(from, screenAngle(cx, cy, arc.ex, arc.ey));
        if (span == 0) span = 2 * std::numbers::pi;  // start on end: the whole ellipse
    }
    for (int64_t q : pts) {
        const int32_t x = int32_t(q & 0xFFFFFFFF), y = int32_t(q >> 32);
        if (arc.arc && ccwFrom(from, screenAngle(cx, cy, x, y)) > span) continue;
        plot(s, x, y, p, xorPen);
    }
}

void rasterflood(int32_t x, int32_t y, uint32_t p, bool xorPen) {
    BACKBUFFER& s = drawsurface();
    if (!s.inside(x, y)) return;
    const uint32_t seed = s.get(x, y);
    const uint32_t fill = xorPen ? seed ^ p : p;
    if (fill == seed) return;  // nothing would change
    // Scanline fill: each popped seed fills its whole run, then queues the
    // first pixel of every matching run in the rows above and below. The
    // row it came from needs scanning only beyond its parent's run, which
    // is filled already.
    struct Seed {
        int32_t x, y;
        int32_t dir;     // +1: the parent run lies above, -1: below, 0: none
        int32_t pl, pr;  // the parent run
    };
    std::vector<Seed> stack;
    stack.reserve(256);
    auto scan = [&](int32_t ny, int32_t a, int32_t b, int32_t dir, int32_t xl, int32_t xr) {
        const uint32_t* r = s.row(ny);
        int32_t i = a;
        while (i <= b) {
            while (i <= b && r[i] != seed) i++;
            if (i > b) break;
            stack.push_back({i, ny, dir, xl, xr});
            while (i <= b && r[i] == seed) i++;
        }
    };
    stack.push_back({x, y, 0, 0, -1});
    while (!stack.empty()) {
        const Seed sd = stack.back();
        stack.pop_back();
        uint32_t* row = s.row(sd.y);
        if (row[sd.x] != seed) continue;
        int32_t xl = sd.x, xr = sd.x;
        while (xl > 0 && row[xl - 1] == seed) xl--;
        while (xr < s.width - 1 && row[xr + 1] == seed) xr++;
        std::fill(row + xl, row + xr + 1, fill);
        for (int32_t dir : {-1, 1}) {
            const int32_t ny = sd.y + dir;
            if (ny < 0 || ny >= s.height) continue;
            if (sd.dir != 0 && dir == -sd.dir) {
                // Back towards the parent row: only beyond the parent's run.
                scan(ny, xl, std::min(xr, sd.pl - 1), dir, xl, xr);
                scan(ny, std::max(xl, sd.pr + 1), xr, dir, xl, xr);
            } else {
                scan(ny, xl, xr, dir, xl, xr);
            }
        }
    }
}

// ---- Shared services -------------------------------------------------------------

void drawline() {
    const uint32_t p = colourpixel(twstate.currentcolour);
    const bool x = xorOn();
    rasterline(twstate.xa, twstate.ya, twstate.xb, twstate.yb, p, x);
    rasterline(twstate.xb, twstate.yb, twstate.xb + 1, twstate.yb + 1, p, x);
}

void drawthickline(int n) {
    const int16_t xa = twstate.xa, ya = twstate.ya, xb = twstate.xb, yb = twstate.yb;
    for (int i = 0; i < std::max(n, 1); i++) {
        twstate.xa = clamp16(xa + i);
        twstate.ya = clamp16(ya + i);
        twstate.xb = clamp16(xb + i);
        twstate.yb = clamp16(yb + i);
        drawline();
    }
    twstate.xa = xa;
    twstate.ya = ya;
    twstate.xb = xb;
    twstate.yb = yb;
}

void drawsegment(const uint8_t* points) {
    lineTo(pixelx(be16(points)), pixely(be16(points + 2)), pixelx(be16(points + 4)),
           pixely(be16(points + 6)));
}

void getpixelcolour() {
    BACKBUFFER& s = drawsurface();
    twstate.currentcolour = s.exists() ? colourofpixel(s.get(twstate.xa, twstate.ya)) : 0;
}

void fillrectangle() {
    if (xorOn()) {
        getpixelcolour();
        rasterbox(twstate.xa, twstate.ya, twstate.xb, twstate.yb, colourpixel(twstate.fillcolour),
                  true);
        return;
    }
    rasterbox(twstate.xa, twstate.ya, twstate.xb, twstate.yb, colourpixel(twstate.fillcolour),
              false);
}

void clearscreen() {
    ensurebackbuffer();
    uint8_t stream[] = {0xAA, 0, 0, 0, 0, 0, 0x27, 0x10, 0x27, 0x10, 0xFF};
    drawtwindow(stream, sizeof stream);
}

void drawcrosshair() {
    CROSSHAIR& c = twstate.crosshair;
    const uint8_t was = c.shown;
    c.shown = c.requested;
    const uint32_t p = colourpixel(kCrosshairColour);
    auto arm = [p](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        rasterline(x1, y1, x2, y2, p, true);
        rasterline(x2, y2, x2 + 1, y2 + 1, p, true);
    };
    if (was) {
        arm(c.hleft, c.hy, c.hright, c.hy);
        if (c.vertical) arm(c.vx, c.vtop, c.vx, c.vbottom);
    } else if (c.requested) {
        const int32_t len = geometry.crosshairarm;
        const int32_t xa = twstate.xa, ya = twstate.ya;
        const int32_t right = std::min<int32_t>(xa + len, geometry.viewport.cursorx);
        const int32_t left = c.vertical ? std::max(0, xa - len) : xa;
        c.hleft = clamp16(left);
        c.hright = clamp16(right);
        c.hy = clamp16(ya);
        arm(c.hleft, c.hy, c.hright, c.hy);
        if (c.vertical) {
            c.vx = clamp16(xa);
            c.vtop = clamp16(std::max(0, ya - len));
            c.vbottom = clamp16(std::min<int32_t>(ya + len, geometry.viewport.cursory));
            arm(c.vx, c.vtop, c.vx, c.vbottom);
        }
    }
    twstate.xormode = 0;
    uint8_t end[] = {0xFF};
    drawtwindow(end, sizeof end);
}

void hidecrosshair() {
    if (twstate.crosshair.mode == 3) return;
    twstate.crosshair.requested = 0;
    drawcrosshair();
}

// ---- Event handlers ----------------------------------------------------------------

bool drawstroke(uint8_t* e, uint32_t /*length*/) {
    const VIEWPORT& vp = geometry.viewport;
    const uint32_t n = be16(e + 2);
    // Virtual units per pixel, rounded; a step moves that many pixels.
    double ux = std::trunc(double(kVirtualRange) / (double(vp.ex) + 1) + 0.5);
    double uy = std::trunc(double(kVirtualRange) / (double(vp.ey) + 1) + 0.5);
    if (!(ux > 0) || !std::isfinite(ux)) ux = 1;
    if (!(uy > 0) || !std::isfinite(uy)) uy = 1;
    const double sx = be16(e + 4) / ux, sy = be16(e + 6) / uy;
    double x = pixelx(be16(e + 8)), y = pixely(be16(e + 10));
    twstate.currentcolour = e[1];
    lineTo(truncToInt(x), truncToInt(y), truncToInt(x), truncToInt(y));
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t codes[2] = {uint8_t(e[12 + i] >> 4), uint8_t(e[12 + i] & 15)};
        for (uint8_t code : codes) {
            const double px = x, py = y;
            switch (code) {
            case 1: y -= sy; break;
            case 2: x += sx; break;
            case 3: y += sy; break;
            case 4: x -= sx; break;
            case 5: y -= sy; x += sx; break;
            case 6: y += sy; x += sx; break;
            case 7: y += sy; x -= sx; break;
            case 8: y -= sy; x -= sx; break;
            default: break;
            }
            lineTo(truncToInt(px), truncToInt(py), truncToInt(x), truncToInt(y));
        }
    }
    return true;
}

bool drawpolyline(uint8_t* e, uint32_t /*length*/) {
    const bool dashed = e[0] == 0x87;
    const int n = e[2];
    twstate.currentcolour = e[1];
    for (int i = 0; i + 1 < n; i++)
        if (!dashed || i % 2 == 0) drawsegment(e + 3 + 4 * i);
    return true;
}

bool drawsegments(uint8_t* e, uint32_t /*length*/) {
    const int m = e[3], n = e[4];
    // The colour is the first of the 2 x m bytes after the points; with none,
    // the current colour stays.
    if (m > 0) twstate.currentcolour = e[5 + 4 * n];
    for (int i = 0; i + 1 < n; i += 2) {
        hidecrosshair();
        drawsegment(e + 5 + 4 * i);
    }
    return true;
}

bool drawcircle(uint8_t* e, uint32_t /*length*/) {
    int32_t x1 = pixelx(be16(e + 2)), y1 = pixely(be16(e + 4));
    int32_t x2 = pixelx(be16(e + 6)), y2 = pixely(be16(e + 8));
    int32_t r = (x2 - x1) / 2;
    if (r < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        r = -r;
    }
    int64_t rv;
    if (e[0] == 0x84)
        rv = int64_t(r) * geometry.viewport.aspect / 1024;
    else
        rv = std::llabs(int64_t(y1) - pixely(be16(e + 12)));
    rasterellipse(x1, clamp16(y1 - rv), x2, clamp16(y2 + rv), colourpixel(e[1]), xorOn());
    return true;
}

bool drawarc(uint8_t* e, uint32_t /*length*/) {
    struct Pt {
        double x, y;
    };
    auto at = [](const uint8_t* p) {
        const VIEWPORT& vp = geometry.viewport;
        return Pt{(double(be16(p)) * vp.ex + 9999) / kVirtualRange + vp.x0,
                  (double(be16(p + 2)) * vp.ey + 9999) / kVirtualRange + vp.y0};
    };
    Pt p1 = at(e + 2), p2 = at(e + 6), p3 = at(e + 10);
    if (p3.x < p1.x) std::swap(p1, p3);
    const uint8_t colour = e[1];
    auto straight = [colour](Pt a, Pt b) {
        twstate.currentcolour = colour;
        lineTo(truncToInt(a.x), truncToInt(a.y), truncToInt(b.x), truncToInt(b.y));
    };
    auto same = [](Pt a, Pt b) { return a.x == b.x && a.y == b.y; };
    if (same(p2, p1) || same(p2, p3)) {
        straight(p1, p3);
        return true;
    }
    // The circle through the three points; none when they lie on one line
    // (then the line between the two outermost points is drawn).
    const double d = 2 * (p1.x * (p2.y - p3.y) + p2.x * (p3.y - p1.y) + p3.x * (p1.y - p2.y));
    auto outermost = [&]() {
        auto dist = [](Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); };
        double d13 = dist(p1, p3), d12 = dist(p1, p2), d23 = dist(p2, p3);
        if (d13 >= d12 && d13 >= d23)
            straight(p1, p3);
        else if (d12 >= d23)
            straight(p1, p2);
        else
            straight(p2, p3);
    };
    if (d == 0) {
        outermost();
        return true;
    }
    const double s1 = p1.x * p1.x + p1.y * p1.y, s2 = p2.x * p2.x + p2.y * p2.y,
                 s3 = p3.x * p3.x + p3.y * p3.y;
    const double cx = (s1 * (p2.y - p3.y) + s2 * (p3.y - p1.y) + s3 * (p1.y - p2.y)) / d;
    const double cy = (s1 * (p3.x - p2.x) + s2 * (p1.x - p3.x) + s3 * (p2.x - p1.x)) / d;
    const double r = std::hypot(p2.x - cx, p2.y - cy);
    // Nearly straight: a circle far larger than any screen is a line.
    if (!std::isfinite(r) || r > 1.0e6) {
        outermost();
        return true;
    }
    // The arc runs counter-clockwise from its start; it must pass P2.
    const double a1 = screenAngle(cx, cy, p1.x, p1.y), a2 = screenAngle(cx, cy, p2.x, p2.y),
                 a3 = screenAngle(cx, cy, p3.x, p3.y);
    if (ccwFrom(a1, a2) > ccwFrom(a1, a3)) std::swap(p1, p3);
    ELLIPSEARC arc{true, p1.x, p1.y, p3.x, p3.y};
    rasterellipse(truncToInt(cx - r - 0.5), truncToInt(cy - r - 0.5), truncToInt(cx + r + 0.5),
                  truncToInt(cy + r + 0.5), colourpixel(colour), xorOn(), arc);
    return true;
}

bool drawfilledbox(uint8_t* e, uint32_t /*length*/) {
    const PixelBox b = boxAt(e + 2);
    twstate.fillcolour = e[1];
    twstate.xa = clamp16(b.x1);
    twstate.ya = clamp16(b.y1);
    twstate.xb = clamp16(b.x2);
    twstate.yb = clamp16(b.y2);
    fillrectangle();
    return true;
}

bool floodfill(uint8_t* e, uint32_t /*length*/) {
    if (geometry.viewport.active) return true;
    twstate.currentcolour = e[1];
    rasterflood(pixelx(be16(e + 2)), pixely(be16(e + 4)), colourpixel(e[1]), xorOn());
    return true;
}

bool drawrectoutline(uint8_t* e, uint32_t /*length*/) {
    const PixelBox b = boxAt(e + 2);
    twstate.currentcolour = e[1];
    lineTo(b.x1, b.y1, b.x1, b.y2);
    lineTo(b.x1, b.y2, b.x2, b.y2);
    lineTo(b.x2, b.y2, b.x2, b.y1);
    lineTo(b.x1, b.y1, b.x2, b.y1);
    return true;
}

void bevelframe(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint8_t c1,
                uint8_t c2) {
    const int32_t w = std::max(width, 1);
    twstate.currentcolour = c1;
    for (int32_t i = 0; i < w; i++) lineTo(x1 + i, y1 + i, x1 + i, y2 - i);
    for (int32_t i = 0; i < w; i++) lineTo(x1 + i, y1 + i, x2 - i, y1 + i);
    twstate.currentcolour = c2;
    for (int32_t i = 0; i < w; i++) lineTo(x2 - i, y1 + i, x2 - i, y2 - i);
    for (int32_t i = 0; i < w; i++) lineTo(x1 + i, y2 - i, x2 - i, y2 - i);
}

bool drawbevelbox(uint8_t* e, uint32_t /*length*/) {
    const PixelBox b = boxAt(e + 2);
    uint8_t c1 = e[1], c2 = 0;  // raised: light left and top, dark right and bottom
    if (e[0] == 0xBD) c2 = e[1];
    if (e[0] == 0xBF) {
        c1 = 0;
        c2 = e[1];
    }
    bevelframe(b.x1, b.y1, b.x2, b.y2, pixelwidth(be16(e + 10)), c1, c2);
    return true;
}

bool drawshadowbox(uint8_t* e, uint32_t /*length*/) {
    const PixelBox b = boxAt(e + 2);
    const int32_t d = pixelwidth(be16(e + 10));
    const int32_t x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
    bevelframe(x1, y1, x2, y2, d, e[1], e[1]);
    twstate.currentcolour = 0;
    const VIEWPORT& vp = geometry.viewport;
    const int32_t maxx = vp.x0 + vp.ex, maxy = vp.y0 + vp.ey;
    if (e[0] == 0xC0) {  // shadow right and below
        for (int32_t i = 0; i < d; i++) lineTo(x1 + d + i, y1 + d, x1 + d + i, y2 - d);
        for (int32_t i = 0; i < d; i++) lineTo(x1 + 2 * d, y1 + d + i, x2 - d, y1 + d + i);
        for (int32_t i = 0; i < d && x2 + 1 + i <= maxx && y1 + 1 + i <= maxy; i++)
            lineTo(x2 + 1 + i, y1 + 1 + i, x2 + 1 + i, y2 + d);
        for (int32_t i = 0; i < d && y2 + 1 + i <= maxy && x1 + 1 + i <= maxx; i++)
            lineTo(x1 + 1 + i, y2 + 1 + i, x2 + 1 + i, y2 + 1 + i);
    } else {  // shadow left and above
        for (int32_t i = 0; i < d && x1 - 1 - i > 0; i++) lineTo(x1 - 1 - i, y1, x1 - 1 - i, y2 - i);
        for (int32_t i = 0; i < d && y1 - 1 - i > 0 && x1 - d > 0; i++)
            lineTo(x1 - d, y1 - 1 - i, x2 - i, y1 - 1 - i);
        for (int32_t i = 0; i < d; i++) lineTo(x2 - d - i, y1 + d, x2 - d - i, y2 - d);
        for (int32_t i = 0; i < d; i++) lineTo(x1 + d, y2 - d - i, x2 - d, y2 - d - i);
    }
    return true;
}

bool drawpicture(uint8_t* e, uint32_t /*length*/) {
    const int n = e[1] * 256 + e[2];
    // Number 0, numbers past the library and empty entries draw nothing.
    if (n == 0 || !DYNPTR || n >= twstate.picturecount || n + 1 >= kTableEntries) return true;
    const uint8_t* begin = DYNPTR->pictable[n];
    const uint8_t* end = DYNPTR->pictable[n + 1];
    if (!begin || !end || end <= begin || end - begin > kMaxPictureBytes) return true;
    // The picture is drawn from a copy with its own end byte, so the library
    // is never written.
    std::vector<uint8_t> stream(begin, end);
    stream.push_back(kTwEnd);

    const PixelBox b = boxAt(e + 3);
    const int32_t w = b.x2 - b.x1, h = b.y2 - b.y1;
    const VIEWPORT saved = geometry.viewport;
    VIEWPORT& vp = geometry.viewport;
    vp.active = 255;
    vp.ex = w;
    vp.ey = h;
    vp.cursorx = w + 1;
    vp.cursory = h + 1;
    if (w != 0) vp.aspect = int32_t(int64_t(saved.aspect) * h / w);

    if (e[0] == 0xB9) {
        vp.x0 = clamp16(b.x1);
        vp.y0 = clamp16(b.y1);
        vp.textleft = clamp16(b.x1);
        vp.texttop = clamp16(b.y1);
        vp.textright = clamp16(b.x2);
        vp.textbottom = clamp16(b.y2);
        drawtwindow(stream.data(), stream.size());
    } else {
        // Drawn into a bitmap of its own, cleared to colour 0, then XORed
        // into the surface at the box's corner. The bitmap is cut to what
        // can reach the surface.
        BACKBUFFER& s = drawsurface();
        const int32_t bw = std::min<int32_t>(w + 1, s.width), bh = std::min<int32_t>(h + 1, s.height);
        if (w >= 0 && h >= 0 && bw > 0 && bh > 0) {
            BACKBUFFER bitmap;
            bitmap.width = bitmap.pitch = bw;
            bitmap.height = bh;
            bitmap.pixels.assign(size_t(bw) * size_t(bh), colourpixel(0));
            vp.x0 = vp.y0 = 0;
            vp.textleft = vp.texttop = 0;
            vp.textright = clamp16(w);
            vp.textbottom = clamp16(h);
            const uint8_t xorSaved = twstate.xormode;
            BACKBUFFER* targetSaved = gTarget;
            twstate.xormode = 0;
            gTarget = &bitmap;
            drawtwindow(stream.data(), stream.size());
            gTarget = targetSaved;
            twstate.xormode = xorSaved;
            BACKBUFFER& dst = drawsurface();
            for (int32_t y = 0; y < bh; y++)
                for (int32_t x = 0; x < bw; x++)
                    plot(dst, b.x1 + x, b.y1 + y, bitmap.pixels[size_t(y) * bw + x], true);
        }
    }
    // Back to the viewport in force before, its text area and cursor limits.
    geometry.viewport = saved;
    vp.textleft = clamp16(saved.x0);
    vp.texttop = clamp16(saved.y0);
    vp.textright = clamp16(int64_t(saved.x0) + saved.ex);
    vp.textbottom = clamp16(int64_t(saved.y0) + saved.ey);
    vp.cursorx = saved.ex + 1;
    vp.cursory = saved.ey + 1;
    return true;
}

} // namespace screen
