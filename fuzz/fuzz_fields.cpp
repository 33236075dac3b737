// Pages through the field pre-pass: any bytes build a point table that stays
// inside the point heap and the address table, the points it makes can be
// set, drawn and hit-tested, and nothing reads outside the page.
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        platform::selectBackend(platform::Backend::Null);
        static platform::TestClock clock;
        platform::setClock(&clock);
        screen::initdbuf();
        return true;
    }();
    (void)ready;
    if (size < 4) return 0;
    screen::winshell = screen::WINSHELL{};
    screen::winshell.screenmode = 1;
    screen::geometry = screen::layoutgeometry(1, 639, 479, 640, 480);
    screen::twstate = screen::TWSTATE{};
    screen::fields = screen::FIELDSTATE{};
    screen::forms = screen::FORMSTATE{};
    screen::defaultcolours();
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    screen::twhooks.present = [] {};
    screen::DYNPTR->curscreen[0] = 0;

    // The first bytes choose the mode, a click and a panel seam; the rest is
    // the page, which ends in 0xFF as every page the reader gives does (and so
    // is never empty).
    const int mode = data[0] % 6;
    const int16_t x = int16_t(data[1] * 3), y = int16_t(data[2] * 2);
    std::vector<uint8_t> page(data + 4, data + size);
    page.push_back(screen::kTwEnd);
    screen::buildfields(page.data(), page.size(), 0, mode);
    if (screen::fields.pointcount < screen::kTableEntries &&
        screen::DYNPTR->addrtable[screen::fields.pointcount] !=
            screen::DYNPTR->pointheap + screen::fields.heapused)
        std::abort();
    if (screen::fields.heapused > screen::kPointHeapBytes) std::abort();

    for (int i = 0; i < screen::fields.pointcount; i++) {
        uint8_t* p = screen::pointat(i);
        if (screen::pointbytes(p) <= 0) std::abort();
        screen::pointtext(p);
        screen::setfieldtext(i, "FUZZ", '.');
        screen::setfieldvalue(i, "%5.1f", 2.5, ' ');
    }
    screen::drawfields();
    screen::fields.panelfirst = int16_t(data[3] % (screen::fields.pointcount + 1));
    screen::winshell.mousecode = 1;
    screen::winshell.mousex = x;
    screen::winshell.mousey = y;
    int16_t index = 0;
    screen::pickfield(index, 0, -1);
    screen::gotofield(0);
    return 0;
}
