/*
 * Converts the packed font record to and from the face-name string and the platform font
 * description, and builds the base record the screen fonts and scaled text font start from.
 */
#include "screen/textfont.h"

#include <cstring>

namespace screen {

std::string facenameof(const FONTRECORD& r) {
    // Stops at the first zero or after all 32 bytes, so a name that fills the field with no
    // terminator is still read whole.
    size_t n = 0;
    while (n < sizeof r.facename && r.facename[n] != 0) n++;
    return std::string(r.facename, n);
}

void setfacename(FONTRECORD& r, const char* name) {
    std::memset(r.facename, 0, sizeof r.facename);
    size_t n = std::strlen(name);
    // Keeps at least the last byte zero, so facenameof always finds the end inside the field.
    if (n > sizeof r.facename - 1) n = sizeof r.facename - 1;
    std::memcpy(r.facename, name, n);
}

FONTRECORD basefontrecord() {
    FONTRECORD r{};
    r.height = -13;
    r.weight = 700;
    r.outprecision = 6;
    r.quality = 2;
    r.pitchfamily = 0x30;
    return r;
}

platform::FONTSPEC fontspecof(const FONTRECORD& r, int32_t height, int32_t width) {
    platform::FONTSPEC s;
    s.face = facenameof(r);
    s.height = height;
    s.width = width;
    s.weight = r.weight;
    s.italic = r.italic != 0;
    s.underline = r.underline != 0;
    s.strikeout = r.strikeout != 0;
    s.pitchfamily = r.pitchfamily;
    return s;
}

} // namespace screen
