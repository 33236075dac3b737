#include "shell/harness.h"

#include "platform/paths.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <cstdio>
#include <cstdlib>

namespace shell {

namespace {

[[noreturn]] void harnessexit() {
    screen::destroybackbuffer();
    screen::freedbuf();
    platform::closeWindow();
    std::fflush(nullptr);
    std::exit(screen::exitstatus);
}

void harnesscommand() {
    uint32_t id = screen::winshell.pendingid;
    if (id == screen::kCmdExit) harnessexit();
    std::printf("menu command %u (not built yet)\n", unsigned(id));
    std::fflush(stdout);
}

void harnessmain(int16_t argc, char** argv) {
    platform::changeFolder("\\torvroot");
    screen::tambroinit(argc, argv);
    screen::showbackbuffer();
    std::printf("Torvane: screen mode %d, %dx%d pixels%s\n", int(screen::winshell.screenmode),
                int(screen::geometry.W + 1), int(screen::geometry.H + 1),
                screen::winshell.sidepanel ? " with the side tab panel" : "");
    if (platform::backend() == platform::Backend::Null) {
        if (platform::nullwindow::savePng(kFirstFrameFile))
            std::printf("No display: the first frame is in %s\n",
                        platform::realPath(kFirstFrameFile).c_str());
        else
            std::printf("No display, and the first frame could not be written to %s\n",
                        platform::realPath(kFirstFrameFile).c_str());
        harnessexit();
    }
    std::fflush(stdout);
    for (;;) {
        screen::grmouse(screen::kGrWait);
        if (screen::winshell.pendingflag) {
            screen::menucommand();
            screen::winshell.pendingflag = 0;
        }
    }
}

} // namespace

void installharness() {
    screen::services.appmain = harnessmain;
    screen::services.menucommand = harnesscommand;
    screen::services.exitprogram = harnessexit;
}

} // namespace shell
