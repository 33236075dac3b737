// A clean screen library on the null window for the shell and pump tests:
// every global reset, the exit routine and launcher recorded instead of run.
#pragma once

#include "platform/clock.h"
#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ShellTest : ::testing::Test {
    // What the hooks saw.
    static inline int exits = 0;
    static inline std::vector<std::string> launches;
    static inline std::vector<std::string> redraws;

    platform::TestClock clock;

    void SetUp() override {
        using namespace screen;
        winshell = WINSHELL{};
        input = INPUTSTATE{};
        online = ONLINE{};
        geometry = GEOMETRY{};
        menubar = MENUBAR{};
        rttw = RTTW{};
        relayouthooks = RELAYOUTHOOKS{};
        shellcalls = SHELLCALLS{};
        services = SERVICES{};
        destroybackbuffer();
        exits = 0;
        launches.clear();
        redraws.clear();
        services.exitprogram = [] { exits++; };
        services.runprogram = [](bool, bool, std::string_view p, std::string_view a) {
            launches.push_back(std::string(p) + " " + std::string(a));
        };
        services.runprogramargs = [](bool, std::string_view p, const std::vector<std::string>& a) {
            launches.push_back(std::string(p) + " " + (a.empty() ? "" : a[0]));
        };
        services.runstandard = [](std::string_view name, int) {
            redraws.push_back("standard " + std::string(name));
            return 1;
        };
        services.runmethod = [] { redraws.push_back("method"); };
        services.runcolumn = [] { redraws.push_back("column"); };
        platform::setClock(&clock);
        platform::selectBackend(platform::Backend::Null);
        platform::nullwindow::setDesktop(1920, 1080);
        platform::nullwindow::reset();
        initdbuf();
    }

    void TearDown() override {
        using namespace screen;
        services = SERVICES{};
        waitsecondhook = nullptr;
        destroybackbuffer();
        freedbuf();
        platform::nullwindow::reset();
        platform::setClock(nullptr);
    }

    // Writes "rttw.ini" for a design size ("640 480"), naming a copy of the
    // staged screen file, whose page 21 holds the glyphs the library loads at
    // start-up.
    void writesettings(const std::string& design = "640 480") {
        testsupport::writeFile(home / "rttw.ini",
                               design + "\n0\n0 0 0\n\\TORVROOT\\TAMBRO.SCR\n");
        testsupport::writeFile(home / "TAMBRO.SCR",
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/TAMBRO.SCR"));
    }

    // Opens the main window through winmain with the given desktop, in a
    // temporary home where `screenres` (if not empty) is "screenres.fil".
    void openwindow(int desktopW, int desktopH, const std::string& screenres = "") {
        platform::nullwindow::setDesktop(desktopW, desktopH);
        if (!screenres.empty()) testsupport::writeFile(home / "screenres.fil", screenres);
        writesettings();
        screen::services.appmain = [](int16_t argc, char** argv) { screen::tambroinit(argc, argv); };
        char prog[] = "torvane";
        char* argv[] = {prog, nullptr};
        ASSERT_EQ(screen::winmain(1, argv), 0);
    }

    static void post(uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0, bool ctrl = false) {
        platform::WINMSG m;
        m.message = message;
        m.wparam = wparam;
        m.lparam = lparam;
        m.ctrl = ctrl;
        screen::wndproc(m);
    }

    testsupport::TempHome home;
};
