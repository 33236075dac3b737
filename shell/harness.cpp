#include "shell/harness.h"

#include "platform/runmode.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/card.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace shell {

namespace {

void harnesscommand() {
    uint32_t id = screen::winshell.pendingid;
    if (id == screen::kCmdExit) {
        screen::exitprogram();
        return;
    }
    std::printf("menu command %u (not built yet)\n", unsigned(id));
    std::fflush(stdout);
}

// The demo of the screens built so far: the test form, whose choices fill
// its text fields and whose BOOK button turns to the test book; the book's
// links turn its pages and its FORM button comes back.
constexpr const char* kDemoForm = "\\torvroot\\fieldtest.tmp";
constexpr const char* kDemoBook = "\\torvroot\\FIELDTEST.BK";
constexpr uint8_t kChoiceFirst = 41, kChoiceSecond = 42, kActionBook = 50, kActionQuit = 51;
constexpr uint8_t kActionForm = 60;

bool backtoform = false;

uint8_t harnessaction(std::string_view text, uint8_t code, int) {
    if (code == kActionForm) {
        backtoform = true;
        return 0;
    }
    char line[120];
    std::snprintf(line, sizeof line, "PAGE ACTION %d: %.*s", int(code), int(text.size()), text.data());
    screen::printat(line, 0, 0, screen::kColourInfo);
    std::printf("%s\n", line);
    std::fflush(stdout);
    return 0;
}

// Shows the demo book until its FORM button, a right click or Esc.
void demobook() {
    uint8_t page = 1;
    screen::showbookpage(kDemoBook, &page, screen::kPrepassDraw);
    backtoform = false;
    while (!backtoform) {
        screen::winshell.mousecode = 0;
        const uint8_t code = screen::waitbookinput();
        if (code == 2 || screen::forms.inputended) break;
    }
    screen::winshell.mousecode = 0;
}

// Fills the form's two text fields after a choice.
void fillform(const char* choice, int picks) {
    screen::setfieldtext(screen::findfield(screen::kPtText, 1), choice, '.');
    screen::setfieldvalue(screen::findfield(screen::kPtText, 2), "%5d", picks, ' ');
    screen::drawfields();
}

// Without a window: the form as first drawn, then the book page a scripted
// click on BOOK opens, each written as a PNG file.
void headlessdemo() {
    auto save = [](const char* logical, const char* what) {
        if (platform::nullwindow::savePng(logical))
            std::printf("No display: %s is in %s\n", what, platform::realPath(logical).c_str());
        else
            std::printf("No display, and %s could not be written to %s\n", what,
                        platform::realPath(logical).c_str());
    };
    if (screen::showform(kDemoForm, 1, screen::kFormShow) == 0) {
        save(kFirstFrameFile, "the first frame (the test form)");
        const int book = screen::findfield(screen::kPtAction, 1);
        uint16_t x1, y1, x2, y2;
        if (const uint8_t* p = screen::pointat(book); p && screen::pointbox(p, x1, y1, x2, y2)) {
            const int x = (screen::pixelx(x1) + screen::pixelx(x2)) / 2;
            const int y = (screen::pixely(y1) + screen::pixely(y2)) / 2;
            platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(x, y)});
            if (screen::pickchoice(kDemoForm, nullptr, false) == kActionBook) {
                uint8_t page = 1;
                screen::showbookpage(kDemoBook, &page, screen::kPrepassDraw);
                save(kBookFrameFile, "the book page a click on BOOK opened");
            }
        }
    } else {
        save(kFirstFrameFile, "the first frame");
    }
    // The opening card, printed: the print file on standard output, then the
    // card as drawn again on the screen.
    std::string printed;
    if (showdemocard(true, printed)) {
        std::printf("The standard card of the opening race, printed:\n%s", printed.c_str());
        save(kCardFrameFile, "the card on the screen");
    }
}

// The opening card in the window until the window closes or the Exit menu
// item ends the program.
void cardloop() {
    for (;;) {
        screen::winshell.mousecode = 0;
        screen::waitbookinput();
        if (screen::forms.inputended) break;
    }
}

} // namespace

void demosession() {
    std::printf("Torvane: screen mode %d, %dx%d pixels%s\n", int(screen::winshell.screenmode),
                int(screen::geometry.W + 1), int(screen::geometry.H + 1),
                screen::winshell.sidepanel ? " with the side tab panel" : "");
    std::fflush(stdout);
    if (platform::waitsreturnatonce()) {
        headlessdemo();
        return;
    }
    std::string printed;
    if (showdemocard(false, printed)) {
        cardloop();
        return;
    }
    int picks = 0;
    bool show = true;
    for (;;) {
        const char* text = nullptr;
        const uint8_t code = screen::pickchoice(kDemoForm, &text, show);
        show = false;
        if (screen::forms.inputended) return;
        switch (code) {
        case kChoiceFirst:
        case kChoiceSecond: fillform(text, ++picks); break;
        case kActionBook:
            demobook();
            show = true;
            break;
        case kActionQuit: return;
        default: break;   // a right click or Esc: the form stays
        }
    }
}

void installharness() {
    screen::services.menucommand = harnesscommand;
    screen::services.pageaction = harnessaction;
}

} // namespace shell
