/*
 * Handles the event that places a bitmap file or one page of another screen file inside a box.
 * drawbitmapfile saves the text scale, cell size, background, screen name and page. It turns the
 * event's box into an active viewport. It then either reads a sub-page through the cached
 * subpagefile handle and runs it through drawtwindow, or reads and decodes a bitmap with readbmp
 * and copies its pixels unscaled to the draw surface. Afterwards it puts the saved state back.
 * Inside a viewport that is already active, only the frame is drawn.
 */
#include "screen/bitmapfile.h"

#include "platform/files.h"
#include "screen/colours.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace screen {

// The open sub-page file shared by readsubpage and closesubpagefile; an fd of -1 with an empty
// name means none is open.
SUBPAGEFILE subpagefile;

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;
constexpr int kLargestInfoHeader = 124;  // the fifth version of the header
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitfields = 3;

// The top byte is widened to uint32_t before its shift, so a byte of 0x80 or more never shifts
// into the sign bit of an int.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Always returns false, so a check can return it directly; the reason is stored only when the
// caller passed a string.
bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// The box of an event as the viewport the picture is drawn in (origin and
// extents in pixels), the top raised by a text row's share of the height.
struct PICTUREBOX {
    int32_t x0 = 0, y0 = 0, ex = 0, ey = 0;
};

// Scales the virtual corners by the screen size, adding the rounding to the origins only. The
// height then grows by one text row's share of itself and the top rises by the same amount.
// Example: a scaled height of 96 with 24 rows gives ey / rows = 4, so the top moves up 4 pixels
// and the height becomes 100.
PICTUREBOX pictureviewport(const uint8_t* event) {
    const double W = geometry.W, H = geometry.H, R = geometry.viewport.rounding;
    const double x1 = be16(event + 2), y1 = be16(event + 4), x2 = be16(event + 6),
                 y2 = be16(event + 8);
    PICTUREBOX b;
    b.x0 = int32_t((x1 * W + R) / kVirtualRange);
    double ex = std::trunc((x2 - x1) * W / kVirtualRange);
    double ey = std::trunc((y2 - y1) * H / kVirtualRange);
    double top = std::trunc((y1 * H + R) / kVirtualRange);
    // A row count of zero or less counts as one, so the divisions below never divide by zero.
    const double rows = geometry.textrows > 0 ? geometry.textrows : 1;
    b.y0 = int32_t(std::trunc(top - ey / rows));
    b.ey = int32_t(std::trunc(ey + ey / rows));
    b.ex = int32_t(ex);
    // A box that falls short of the screen by less than one text column's width and less than half
    // a text row's height becomes the whole screen.
    if (geometry.W - b.ex < (geometry.W + 1) / kTextColumns &&
        geometry.H - b.ey < (geometry.H + 1) / (2 * int32_t(rows))) {
        b.ex = geometry.W;
        b.ey = geometry.H;
    }
    return b;
}

// Reads a whole bitmap file; false when it cannot be opened or read, or is
// larger than any picture we take.
bool readfile(const std::string& name, std::vector<uint8_t>& out) {
    int fd = platform::openFile(name, platform::kOpenRead);
    if (fd < 0) return false;
    int64_t size = platform::fileSize(fd);
    // A negative size from fileSize fails here, and the size is checked before resizing, so an
    // oversized file never allocates.
    bool ok = size >= 0 && size <= kMaxBitmapFile;
    if (ok) {
        out.resize(size_t(size));
        // A short read counts as failure; the handle is still closed below on every path after a
        // successful open.
        ok = platform::readAt(fd, out.data(), out.size(), 0) == size;
    }
    platform::closeFile(fd);
    return ok;
}

// "LoadBitmap Failed" at pixel (100, 100) in the current colour on colour 0.
void showloadfailure() {
    // The fixed font must exist before its width and metrics are asked for.
    if (!textstate.fixedfont) makescreenfonts();
    BACKBUFFER& s = drawsurface();
    platform::PIXELTARGET t{s.pixels.data(), s.width, s.height, s.pitch};
    const auto* text = reinterpret_cast<const uint8_t*>(kLoadBitmapFailed);
    const size_t n = std::strlen(kLoadBitmapFailed);
    platform::FONT* f = textstate.fixedfont;
    int32_t w = platform::textWidth(f, text, n), h = platform::fontMetrics(f).height;
    // The background box covers the text's pixels inclusively, hence the -1 on both far edges.
    if (w > 0 && h > 0) rasterbox(100, 100, 100 + w - 1, 100 + h - 1, colourpixel(0), false);
    platform::drawText(f, text, n, 100, 100, colourpixel(twstate.currentcolour), t);
}

void drawbmp(const std::string& name, const PICTUREBOX& box) {
    std::vector<uint8_t> file;
    // A file that cannot be read shows no message; only a file that is read but refused by readbmp
    // shows the failure text.
    if (!readfile(name, file)) return;  // no such file: nothing to draw
    BMPIMAGE img;
    if (!readbmp(file.data(), file.size(), img)) {
        showloadfailure();
        return;
    }
    // Unscaled at the box's top-left corner, cut at its right and bottom.
    BACKBUFFER& s = drawsurface();
    // A negative extent clamps to zero and draws nothing; a picture larger than the box is cut at
    // its right and bottom.
    const int w = std::min(img.width, std::max(0, box.ex));
    const int h = std::min(img.height, std::max(0, box.ey));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            s.put(box.x0 + x, box.y0 + y, img.pixels[size_t(y) * size_t(img.width) + size_t(x)]);
}

} // namespace

bool readbmp(const uint8_t* data, size_t size, BMPIMAGE& out, std::string* why) {
    // The image is reset first, so a refused file leaves an empty picture.
    out = BMPIMAGE{};
    // 54 bytes covers every fixed-offset field read below, up to the colours-used field at 46..49.
    if (!data || size < size_t(kFileHeader + kInfoHeader)) return refuse(why, "shorter than its headers");
    if (data[0] != 'B' || data[1] != 'M') return refuse(why, "not a bitmap file");
    const uint32_t filesize = u32(data + 2);
    // A stated size of 0 or one smaller than the buffer is accepted; only a larger one is refused.
    if (filesize != 0 && filesize > size) return refuse(why, "the file is cut short");
    const uint32_t bits = u32(data + 10);
    const uint32_t hsize = u32(data + 14);
    if (hsize < uint32_t(kInfoHeader) || hsize > uint32_t(kLargestInfoHeader))
        return refuse(why, "unknown information header");
    // The information header must lie wholly inside the buffer.
    if (size_t(kFileHeader) + hsize > size) return refuse(why, "information header cut short");
    // Width and height are read as signed values, because a negative height marks top-down rows.
    const int32_t width = int32_t(u32(data + 18));
    const int32_t rawheight = int32_t(u32(data + 22));
    const uint16_t planes = u16(data + 26);
    const uint16_t bpp = u16(data + 28);
    const uint32_t compression = u32(data + 30);
    uint32_t used = u32(data + 46);
    if (width < 1 || width > kMaxBitmapSide) return refuse(why, "bad width");
    // The accepted heights are -kMaxBitmapSide..-1 and 1..kMaxBitmapSide.
    if (rawheight == 0 || rawheight < -kMaxBitmapSide || rawheight > kMaxBitmapSide)
        return refuse(why, "bad height");
    if (planes != 1) return refuse(why, "bad plane count");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return refuse(why, "unsupported bits per pixel");

    // By default the colour table starts right after the information header.
    size_t table = size_t(kFileHeader) + hsize;
    if (compression == kCompressionBitfields && bpp == 32) {
        // Only the plain layout: red, green, blue masks of the usual bytes.
        size_t masks = size_t(kFileHeader + kInfoHeader);
        // With the 40-byte header, the three masks follow it at offset 54, so the table moves 12
        // bytes later. The larger headers hold the masks at that same offset inside themselves.
        if (hsize == uint32_t(kInfoHeader)) table += 12;
        if (masks + 12 > size) return refuse(why, "colour masks cut short");
        if (u32(data + masks) != 0x00FF0000 || u32(data + masks + 4) != 0x0000FF00 ||
            u32(data + masks + 8) != 0x000000FF)
            return refuse(why, "unsupported colour masks");
    } else if (compression != kCompressionNone) {
        // Any other compression is refused here, including bitfields at anything other than 32
        // bits.
        return refuse(why, "compressed bitmaps are not supported");
    }

    uint32_t colours = 0;
    if (bpp <= 8) {
        // Gives 2, 16 or 256; a colours-used value of 0 means all of them.
        const uint32_t most = 1u << bpp;
        if (used == 0) used = most;
        if (used > most) return refuse(why, "more colours than the pixels can name");
        colours = used;
    }
    // The colour table must end at or before the pixel rows. Example: 8 bits, 40-byte header and
    // 256 colours gives 54 + 1024 = 1078, so the pixel offset must be at least 1078.
    if (table + size_t(colours) * 4 > bits) return refuse(why, "colour table overlaps the pixels");
    if (bits > size) return refuse(why, "pixel offset past the end");
    // Each row is padded to a multiple of 4 bytes. Example: width 10 at 24 bits gives (240 + 31) /
    // 32 * 4 = 32 bytes for 30 bytes of pixels.
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    const int32_t height = rawheight < 0 ? -rawheight : rawheight;
    // bits <= size was checked just before, so size - bits cannot wrap, and the 64-bit product
    // cannot overflow at the side limits.
    if (stride * uint64_t(height) > size - bits) return refuse(why, "pixel rows cut short");

    std::vector<uint32_t> palette(colours);
    for (uint32_t i = 0; i < colours; i++) {
        const uint8_t* q = data + table + size_t(i) * 4;
        // Table entries are blue, green, red, spare; they are packed as 0x00RRGGBB.
        palette[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * size_t(height), 0);
    for (int32_t r = 0; r < height; r++) {
        const uint8_t* row = data + bits + size_t(r) * stride;
        // Bottom-up files store the last image row first, so file row 0 lands at height - 1.
        const int32_t y = rawheight < 0 ? r : height - 1 - r;
        uint32_t* dst = out.pixels.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++) {
            uint32_t v = 0;
            switch (bpp) {
            // The most significant bit is the leftmost pixel. Example: x = 9 reads byte 1 shifted
            // right by 6.
            case 1: v = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            // The high nibble holds the even (left) pixel.
            case 4: v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
            case 8: v = row[x]; break;
            case 24:
            case 32: {
                // Bytes are blue, green, red; at 32 bits the fourth byte is skipped. The continue
                // bypasses the palette lookup.
                const uint8_t* q = row + size_t(x) * (bpp / 8);
                dst[x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
                continue;
            }
            }
            // An index at or beyond the colours used gives black.
            dst[x] = v < colours ? palette[v] : 0;
        }
    }
    return true;
}

bool readsubpage(std::string_view name, int page, uint8_t* out) {
    // Pages count from 1; a smaller number fails before any file is touched.
    if (page < 1) return false;
    // The file is reopened only when none is open or the name differs; opens counts each
    // reopening.
    if (subpagefile.fd < 0 || subpagefile.name != name) {
        // The old handle is closed first, so at most one is ever held.
        closesubpagefile();
        subpagefile.fd = platform::openFile(name, platform::kOpenRead);
        if (subpagefile.fd < 0) return false;
        subpagefile.name = std::string(name);
        subpagefile.opens++;
    }
    // The page is prefilled with kTwEnd, so a short last page ends where the file does.
    std::memset(out, kTwEnd, size_t(kPageBytes));
    // Page p starts at (p - 1) * kPageBytes, so page 1 starts at offset 0.
    int64_t got = platform::readAt(subpagefile.fd, out, size_t(kPageBytes),
                                   int64_t(page - 1) * kPageBytes);
    // When nothing is read, the buffer is cleared again and the call fails; the handle stays
    // cached.
    if (got <= 0) {
        std::memset(out, kTwEnd, size_t(kPageBytes));
        return false;
    }
    return true;
}

void closesubpagefile() {
    // Both fields are reset, so the next readsubpage reopens the file.
    if (subpagefile.fd >= 0) platform::closeFile(subpagefile.fd);
    subpagefile.fd = -1;
    subpagefile.name.clear();
}

bool drawbitmapfile(uint8_t* event, uint32_t length) {
    const uint8_t frame = event[1];
    // The frame colour stays the current colour after the call; it is not among the values
    // restored below.
    twstate.currentcolour = frame;
    // The name length is the smallest of the count byte, kMaxPictureName and the bytes the event
    // holds past its 14-byte head.
    const size_t n = std::min<size_t>({event[13], size_t(kMaxPictureName), length - 14});
    const std::string name(reinterpret_cast<const char*>(event + 14), n);
    // A page of 1..kMaxSubPage selects a sub-page; any other value selects a bitmap by name.
    const uint8_t page = event[12];

    if (geometry.viewport.active) {
        // Inside a viewport only the raised frame is drawn.
        const int32_t w = std::max<int32_t>(1, pixelwidth(be16(event + 10)));
        bevelframe(pixelx(be16(event + 2)), pixely(be16(event + 4)), pixelx(be16(event + 6)),
                   pixely(be16(event + 8)), w, frame, 0);
        return true;
    }

    // Everything a picture or page inside the box may change is put back.
    const uint8_t scalex = geometry.textscalex, scaley = geometry.textscaley;
    const int16_t cellw = geometry.cellwidth, cellh = geometry.cellheight;
    const uint8_t background = textstate.background;
    // Without DYNPTR the saved name stays zeroed, and the restore below is skipped too.
    char screenname[sizeof DYNPTR->curscreen] = {};
    if (DYNPTR) std::memcpy(screenname, DYNPTR->curscreen, sizeof screenname);
    const uint8_t screenpage = twstate.curpage;

    const PICTUREBOX box = pictureviewport(event);
    VIEWPORT& v = geometry.viewport;
    // Marking the viewport active makes nested drawing map its virtual coordinates into the box.
    v.active = 255;
    v.x0 = clamp16(box.x0);
    v.y0 = clamp16(box.y0);
    v.ex = box.ex;
    v.ey = box.ey;
    if (box.ex != 0) {
        // The aspect is scaled by the box's height over its width. A non-finite result or one
        // beyond about 2e9 keeps the old aspect, and a zero width skips the scaling.
        double aspect = double(v.aspect) * double(box.ey) / double(box.ex);
        v.aspect = std::isfinite(aspect) && std::fabs(aspect) < 2.0e9 ? int32_t(aspect) : v.aspect;
    }
    if (DYNPTR) {
        std::memset(DYNPTR->curscreen, 0, sizeof DYNPTR->curscreen);
        // While the page draws, the current screen name is the picture's name, zero-padded and
        // always ending in a zero byte.
        std::memcpy(DYNPTR->curscreen, name.data(), std::min(name.size(), sizeof DYNPTR->curscreen - 1));
    }

    if (page >= 1 && page <= kMaxSubPage) {
        // A page of another screen file, drawn with its 0..10000 over the box.
        std::vector<uint8_t> sub(kPageBytes);
        // The sub-page goes into its own buffer and is drawn only when the read succeeded.
        if (readsubpage(name, page, sub.data())) drawtwindow(sub.data(), sub.size());
    } else if (name.find(".bmp") != std::string::npos || name.find(".BMP") != std::string::npos) {
        drawbmp(name, box);
    }

    // Restoring happens on every path through the drawing, so the handler always returns true.
    resetviewport();
    geometry.textscalex = scalex;
    geometry.textscaley = scaley;
    geometry.cellwidth = cellw;
    geometry.cellheight = cellh;
    textstate.background = background;
    if (DYNPTR) std::memcpy(DYNPTR->curscreen, screenname, sizeof screenname);
    twstate.curpage = screenpage;
    return true;
}

} // namespace screen
