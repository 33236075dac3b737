// The converter wait on the screen: progress on the status line, the
// bad-file message, and the input pump that keeps the window responsive.
#include "import/waitconverter.h"

#include "platform/runmode.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/input.h"
#include "screen/winshell.h"

namespace importer {

namespace {

void screenprogress(const std::string& line) {
    screen::printat(line.c_str(), 0, 0, screen::kColourInfo);
}

// Up to kBadFileScreenSeconds, or until a click; without a window at once.
void screenbadfile(const std::string& path) {
    const std::string text = "BAD FILE SET ASIDE IN BADFILES: " + path;
    screen::printat(text.c_str(), 0, 0, screen::kColourInfo);
    if (platform::waitsreturnatonce()) return;
    screen::winshell.mousecode = 0;
    const int64_t until = platform::nowMs() + kBadFileScreenSeconds * 1000;
    while (platform::nowMs() < until && screen::winshell.mousecode == 0) {
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(kConvWaitStepMs);
    }
}

void screenpump() { screen::grmouse(screen::kGrDrain); }

} // namespace

void installconvwaitscreen() {
    convwaitui.progress = screenprogress;
    convwaitui.badfile = screenbadfile;
    convwaitui.pump = screenpump;
}

} // namespace importer
