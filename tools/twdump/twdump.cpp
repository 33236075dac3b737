// twdump: draws one page of a screen file (a form or the book) as the
// program would, and writes the screen as a PNG.
//
//   twdump FILE PAGE MODE OUT.png
//
// PAGE counts from 1; MODE is the screen mode 1 (640 x 480), 2 (960 x 720)
// or 3 (1280 x 960). The page is drawn on a cleared screen in the built-in
// colours, without a window; chain events read the file's other pages. When
// the file lies in a home folder (one holding "rttw.ini", as the staged home
// does), texts are drawn too, with that home's screen file and fonts.
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/twindow.h"
#include "screen/winshell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: twdump FILE PAGE MODE OUT.png  (PAGE 1-255, MODE 1-3)\n");
    return 2;
}

// A whole decimal number in [lo, hi], or -1.
int number(const char* s, int lo, int hi) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return -1;
    return int(v);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) return usage();
    const int page = number(argv[2], 1, 255);
    const int mode = number(argv[3], 1, 3);
    if (page < 0 || mode < 0) return usage();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(argv[1], ec);
    const fs::path out = fs::absolute(argv[4], ec);
    if (ec) return usage();

    // No window, and no waiting: pauses and messages pass at once.
    platform::selectBackend(platform::Backend::Null);
    static platform::TestClock noWaits;
    platform::setClock(&noWaits);
    if (!screen::initdbuf()) return 1;
    // The page's own chain events name the file as the program does: by a
    // short name in the current folder.
    const std::string name = file.filename().string();
    if (name.size() >= sizeof screen::DYNPTR->curscreen) {
        std::fprintf(stderr, "twdump: file name too long: %s\n", name.c_str());
        return 1;
    }
    if (!platform::changeFolder(file.parent_path().string())) {
        std::fprintf(stderr, "twdump: cannot enter %s\n", file.parent_path().c_str());
        return 1;
    }
    std::strcpy(screen::DYNPTR->curscreen, name.c_str());

    screen::winshell.screenmode = uint8_t(mode);
    if (fs::exists(file.parent_path() / "rttw.ini")) {
        // The settings name the screen file as "\torvroot\...": the home is
        // the file's folder. Reading them lays out the mode with its fonts.
        ::setenv("TORVANE_HOME", file.parent_path().c_str(), 1);
        screen::installtext();
        if (!screen::readrttw(0, "")) return 1;
        platform::changeFolder(file.parent_path().string());
    }
    screen::makefonts();  // geometry of the mode and a cleared back buffer
    std::memset(screen::DYNPTR->pagebuf, 0xFF, screen::kPageSize);  // a short last page ends
    if (screen::readrecord(name, screen::DYNPTR->pagebuf, page, screen::kPageSize) <= 0) {
        std::fprintf(stderr, "twdump: %s has no page %d\n", file.c_str(), page);
        return 1;
    }
    screen::twstate.curpage = uint8_t(page);
    screen::drawtwindow(screen::DYNPTR->pagebuf, screen::kPageSize);

    const screen::BACKBUFFER& b = screen::backbuffer;
    platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
    if (!platform::writePng(out.string(), view)) {
        std::fprintf(stderr, "twdump: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
