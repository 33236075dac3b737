// Bitmap files as the picture event reads them: any bytes are refused or
// decoded without reading past the input or allocating beyond its limits.
#include "screen/bitmapfile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    screen::BMPIMAGE img;
    if (screen::readbmp(data, size, img)) {
        // A decoded picture has exactly its pixels.
        if (img.pixels.size() != size_t(img.width) * size_t(img.height)) __builtin_trap();
    }
    return 0;
}
