// fontgen: writes the screen library's font files from the glyph art in
// data/fonts, so the shipped glyphs are our own, reviewable as text and the
// same on every machine.
//
//   fontgen --art DIR --home DIR
//       writes DIR/CHAR12X12.FNT, DIR/CHAR16X16.FNT and DIR/winfont.dat
//   fontgen --art DIR --glyph-page FILE
//       writes the 8x8 glyphs into page 21 of the screen file FILE (bytes
//       1152-3199 of that page); a file shorter than 21 pages is extended,
//       the new pages empty (an end byte and zeros)
//
// The build runs both into the staged home folder. Exit status 0, or 1 with
// the reason on standard error.
#include "screen/dynbuf.h"
#include "screen/textfont.h"
#include "screen/textglyphs.h"
#include "tools/fontgen/glyphart.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: fontgen --art DIR --home DIR\n"
                 "       fontgen --art DIR --glyph-page SCREENFILE\n");
    return 1;
}

bool readText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool loadArt(const std::string& dir, int size, fontgen::GlyphArt& art) {
    std::string name = dir + "/glyphs" + std::to_string(size) + "x" + std::to_string(size) + ".txt";
    std::string text, err;
    if (!readText(name, text)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", name.c_str());
        return false;
    }
    if (!fontgen::parseart(text, size, art, err)) {
        std::fprintf(stderr, "fontgen: %s: %s\n", name.c_str(), err.c_str());
        return false;
    }
    return true;
}

int writeHome(const std::string& artDir, const std::string& home) {
    fontgen::GlyphArt a12, a16;
    if (!loadArt(artDir, 12, a12) || !loadArt(artDir, 16, a16)) return 1;
    // The font-reload file holds the user's font as it ships: the base font
    // in the fixed face with point size 0, so the screens draw their glyphs.
    screen::FONTRECORD rec = screen::basefontrecord();
    screen::setfacename(rec, "Courier New");
    std::string recBytes(reinterpret_cast<const char*>(&rec), sizeof rec);
    struct Out {
        std::string name, bytes;
    } outs[] = {
        {screen::kFnt12Name, fontgen::fntbytes(a12)},
        {screen::kFnt16Name, fontgen::fntbytes(a16)},
        {screen::kFontReloadFile, recBytes},
    };
    for (const auto& o : outs) {
        if (!writeBytes(home + "/" + o.name, o.bytes)) {
            std::fprintf(stderr, "fontgen: cannot write %s/%s\n", home.c_str(), o.name.c_str());
            return 1;
        }
    }
    return 0;
}

int writeGlyphPage(const std::string& artDir, const std::string& screenFile) {
    fontgen::GlyphArt a8;
    if (!loadArt(artDir, 8, a8)) return 1;
    std::string file;
    if (!readText(screenFile, file)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", screenFile.c_str());
        return 1;
    }
    const size_t page = screen::kPageBytes;
    size_t need = size_t(screen::kGlyphPage) * page;
    if (file.size() < need) {
        // Complete the last page, then add empty pages: a page that is drawn
        // ends at once.
        if (file.size() % page) file.resize(file.size() + page - file.size() % page, '\0');
        while (file.size() < need) {
            file.push_back('\xFF');
            file.resize(file.size() + page - 1, '\0');
        }
    }
    file.replace(size_t(screen::kGlyphPage - 1) * page + screen::kGlyphPageOffset,
                 size_t(screen::kGlyph8TableBytes), fontgen::glyphpagebytes(a8));
    if (!writeBytes(screenFile, file)) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", screenFile.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string art, home, glyphPage;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--art")
            art = argv[i + 1];
        else if (a == "--home")
            home = argv[i + 1];
        else if (a == "--glyph-page")
            glyphPage = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || art.empty() || home.empty() == glyphPage.empty()) return usage();
    return home.empty() ? writeGlyphPage(art, glyphPage) : writeHome(art, home);
}
