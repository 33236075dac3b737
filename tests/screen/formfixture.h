// A screen for the field and form tests: mode 1 (640 x 480) on the null
// window, the field code's hooks installed, the compiled test forms and books
// copied into a temporary home, page actions and exits recorded.
#pragma once

#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/colours.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/twindow.h"
#include "screen/winshell.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formtest {

// What the hooks saw.
inline std::vector<int> actions;        // page-action codes, in order
inline std::vector<std::string> actiontexts;
inline int declineactions = -1;         // pageaction returns 255 for this code
inline int exits = 0;
inline int menucommands = 0;

// A test clock that puts an Esc in the window's input at every sleep: a
// wait the user can end with Esc ends as soon as it begins; `waits` counts
// the sleeps.
class EscClock : public platform::TestClock {
public:
    void sleepMs(int64_t ms) override {
        TestClock::sleepMs(ms);
        platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
        waits++;
    }
    int waits = 0;
};

class FormTest : public ::testing::Test {
protected:
    platform::TestClock clock;
    testsupport::TempHome home;

    void SetUp() override {
        using namespace screen;
        platform::setClock(&clock);
        platform::selectBackend(platform::Backend::Null);
        platform::nullwindow::reset();
        winshell = WINSHELL{};
        winshell.screenmode = 1;
        input = INPUTSTATE{};
        geometry = layoutgeometry(1, 639, 479, 640, 480);
        twstate = TWSTATE{};
        menubar = MENUBAR{};
        fields = FIELDSTATE{};
        forms = FORMSTATE{};
        services = SERVICES{};
        shellcalls = SHELLCALLS{};
        twhooks = TWHOOKS{};
        buildermode = 0;
        exitstatus = 0;
        defaultcolours();
        destroybackbuffer();
        ensurebackbuffer();
        initdbuf();
        resettext();
        installtext();
        installforms();
        actions.clear();
        actiontexts.clear();
        declineactions = -1;
        exits = 0;
        menucommands = 0;
        services.pageaction = [](std::string_view text, uint8_t code, int) -> uint8_t {
            actions.push_back(code);
            actiontexts.emplace_back(text);
            return code == declineactions ? 255 : 0;
        };
        services.exitprogram = [] { exits++; };
        services.menucommand = [] { menucommands++; };
        for (const char* f : {"fieldtest.plt", "fieldmulti.plt", "FIELDTEST.BK", "FIELDTEST2.BK"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_TEST_FORMS) + "/" + f));
    }

    void TearDown() override {
        using namespace screen;
        services = SERVICES{};
        shellcalls = SHELLCALLS{};
        twhooks = TWHOOKS{};
        resettext();
        destroybackbuffer();
        freedbuf();
        platform::nullwindow::reset();
        platform::setClock(nullptr);
    }

    // Scripted input: a left or right click at a pixel.
    static void click(int x, int y) {
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(x, y)});
    }
    static void rightclick() { platform::nullwindow::post({platform::kMsgRButtonDown, 0, 0}); }

    // The centre pixel of point `index`'s box.
    static void centre(int index, int& x, int& y) {
        uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        const uint8_t* p = screen::pointat(index);
        EXPECT_TRUE(p && screen::pointbox(p, x1, y1, x2, y2)) << "point " << index;
        x = (screen::pixelx(x1) + screen::pixelx(x2)) / 2;
        y = (screen::pixely(y1) + screen::pixely(y2)) / 2;
    }
    static void clickpoint(int index) {
        int x = 0, y = 0;
        centre(index, x, y);
        click(x, y);
    }
    static std::string keybar() { return screen::DYNPTR->keybartext; }
};

} // namespace formtest
