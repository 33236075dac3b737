// Pages as the interpreter draws them: any bytes end cleanly (0xFF, an
// invalid event or the end of the page), never read or write outside the
// page or the screen, and never hang. The first half of the input also
// serves as picture 1 of the picture library, so nested drawing is reached.
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/geometry.h"
#include "screen/twindow.h"
#include "screen/winshell.h"

#include <cstdint>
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
    screen::winshell = screen::WINSHELL{};
    screen::winshell.screenmode = 1;
    screen::geometry = screen::layoutgeometry(1, 639, 479, 640, 480);
    screen::twstate = screen::TWSTATE{};
    screen::defaultcolours();
    screen::destroybackbuffer();
    screen::ensurebackbuffer();
    screen::twhooks.present = [] {};

    std::vector<uint8_t> page(data, data + size);
    std::vector<uint8_t> library(data, data + size / 2);
    screen::DYNPTR->pictable[1] = library.data();
    screen::DYNPTR->pictable[2] = library.data() + library.size();
    screen::twstate.picturecount = 2;
    screen::drawtwindow(page.data(), page.size());

    page.assign(data, data + size);
    for (uint8_t op : {0xAA, 0xE7, 0xFF}) screen::findtwevent(op, page.data(), page.size());
    screen::DYNPTR->pictable[1] = screen::DYNPTR->pictable[2] = nullptr;
    return 0;
}
