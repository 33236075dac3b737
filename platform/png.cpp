// PNG output of frame buffers (the null window's snapshots, tools' renders).
#include "platform/paths.h"
#include "platform/window.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace platform {

// Refuses null pixels, an empty size or a pitch narrower than the width. Pixel (x, y) is read at
// pixels[y * pitch + x], and each is written as 8-bit RGB with its top byte dropped. A refused
// logical path maps to "", which fopen fails on, and the unique_ptr closes the file on every
// return.
bool writePng(std::string_view logicalPath, const FRAMEVIEW& view) {
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.pitch < view.width)
        return false;
    std::string path = realPath(logicalPath);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, std::fclose);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // One reused buffer of width * 3 bytes, made before the setjmp so that no object with a
    // destructor is created after it.
    std::vector<png_byte> row(size_t(view.width) * 3);
    // libpng reports errors by jumping back here; nothing with a destructor
    // is created between the setjmp and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(view.width), png_uint_32(view.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < view.height; y++) {
        const uint32_t* src = view.pixels + size_t(y) * size_t(view.pitch);
        for (int x = 0; x < view.width; x++) {
            // The word holds 0x00RRGGBB: 0x00336699 gives the bytes 0x33, 0x66, 0x99.
            row[size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio may still hold the last bytes, so a full disk shows up only here. The fclose done by
    // unique_ptr is not checked.
    return std::fflush(f) == 0;
}

// The outputs are cleared first, so every failure leaves them empty.
bool readPng(std::string_view logicalPath, std::vector<uint32_t>& pixels, int& width, int& height) {
    pixels.clear();
    width = height = 0;
    std::string path = realPath(logicalPath);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, std::fclose);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, f)) return false;
    // The format is set after begin_read and before finish_read. BGRA bytes read as a uint32 on a
    // little-endian machine give 0xAARRGGBB.
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    // The cap bounds the buffer at 16384 * 16384 pixels, 1 GiB of words.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return false;
    }
    std::vector<uint32_t> buf(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The alpha byte is cleared so pixels have writePng's 0x00RRGGBB layout.
    for (uint32_t& p : buf) p &= 0x00FFFFFF;
    width = int(image.width);
    height = int(image.height);
    pixels = std::move(buf);
    return true;
}

} // namespace platform
