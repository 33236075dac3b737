#include "screen/colours.h"

namespace screen {

namespace {

std::array<uint32_t, kColourCount> builtinColours() {
    std::array<uint32_t, kColourCount> t{};
    for (std::size_t i = 0; i < kStandardColours.size(); i++) t[i] = kStandardColours[i];
    return t;
}

} // namespace

std::array<uint32_t, kColourCount> colourtable = builtinColours();

void defaultcolours() { colourtable = builtinColours(); }

uint8_t colourofpixel(uint32_t pixel) {
    for (int i = 0; i < kColourCount; i++)
        if (colourpixel(uint8_t(i)) == pixel) return uint8_t(i);
    return 0;
}

} // namespace screen
