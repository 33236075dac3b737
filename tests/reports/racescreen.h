// A generated race on the null window for the race-display tests: the
// staged forms and a fixturegen database (200 races, 2 tracks) in a
// temporary home made once per suite, the race of 12 runners loaded with its
// histories before each test, the screen library up in mode 1, launches
// recorded.
#pragma once

#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "reports/hooks.h"
#include "reports/indepth.h"
#include "reports/outingspage.h"
#include "reports/printtabs.h"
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
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/support/testsupport.h"
#include "tools/fixturegen/fixturegen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace racescreen {

// The starter and outing the screen tests look at: horse 1's newest outing of
// the generated home's race of 12 runners.
constexpr int kHorse = 0, kSlot = 0;

// A generated home with the staged forms, the race loaded before each test
// and the screen library up on the null window in mode 1.
class RaceScreen : public ::testing::Test {
protected:
    static inline std::unique_ptr<testsupport::TempHome> home;
    static inline fixturegen::FIXTURESUMMARY made;

    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::copyTree(TORVANE_STAGE_HOME, home->path());
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 200;
        spec.tracks = 2;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        store::closedatabases();
    }
    static void TearDownTestSuite() {
        engine::clearcalcdata();
        home.reset();
    }

    platform::TestClock clock;
    std::map<int, std::pair<int, int>> itemat;  // action code -> centre pixel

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
        defaultcolours();
        destroybackbuffer();
        ensurebackbuffer();
        initdbuf();
        resettext();
        installtext();
        installforms();
        reports::indepthstate = reports::INDEPTHSTATE{};
        reports::reportstate = reports::REPORTSTATE{};
        reports::outingsstate = reports::OUTINGSSTATE{};
        reports::reportshooks.makerpage = [](std::string_view p) { return "http://maker" + std::string(p); };
        launched.clear();
        services.runprogram = [](bool, bool, std::string_view program, std::string_view arg) {
            launched.push_back(std::string(program) + " " + std::string(arg));
        };
        ratingreset();
        ASSERT_EQ(store::opendatabases(1), 1);
        ASSERT_EQ(engine::loadcalcdata(), 1);
        store::RACEKEYPARTS race;
        ASSERT_TRUE(store::splitracekey(made.fullrace, race));
        std::memcpy(engine::racestate.track, race.track, 4);
        std::memcpy(engine::racestate.date, race.date, 9);
        engine::racestate.racenumber = int16_t(race.racenumber);
        ASSERT_EQ(engine::loadrace(0), 1);
        ASSERT_EQ(engine::loadrace(2), 1);
        ASSERT_NE(outing().date[0], 0);
        // Where the form's items are.
        ASSERT_EQ(showform(reports::kInDepthForm, 1, kFormPointsOnly), 0);
        for (int i = 0; i < fields.pointcount; i++) {
            const uint8_t* p = pointat(i);
            uint16_t x1, y1, x2, y2;
            if (p[0] != kPtAction || !pointbox(p, x1, y1, x2, y2)) continue;
            itemat[pointcode(p)] = {(pixelx(x1) + pixelx(x2)) / 2, (pixely(y1) + pixely(y2)) / 2};
        }
        ASSERT_EQ(itemat.size(), 9u);
    }
    void TearDown() override {
        using namespace screen;
        store::closedatabases();
        ratingreset();
        reports::reportshooks = reports::REPORTSHOOKS{};
        services = SERVICES{};
        resettext();
        destroybackbuffer();
        freedbuf();
        platform::nullwindow::reset();
        platform::setClock(nullptr);
    }
    static void ratingreset() {
        engine::resetracestate();
        engine::ppstate = engine::PPSTATE{};
    }

    // The slot the screen shows, and its copy in the snapshot that every
    // drawing restores (test changes go there).
    static const store::OUTINGSLOT& outing() { return engine::racestate.image.horse[kHorse].slot[kSlot]; }
    static store::OUTINGSLOT& stored() { return engine::racestate.snapshot.horse[kHorse].slot[kSlot]; }

    void click(int code) {
        auto [x, y] = itemat.at(code);
        platform::nullwindow::post({platform::kMsgLButtonDown, 0, platform::packPoint(x, y)});
    }
    // One visit: the clicks in order, then the input runs out (the right
    // button).
    int visit(std::initializer_list<int> codes = {}) {
        for (int c : codes) click(c);
        return reports::indepthscreen(&outing(), kHorse);
    }
    static std::string field(int n) {
        const uint8_t* p = screen::pointat(screen::findfield(screen::kPtText, n));
        std::string s(reinterpret_cast<const char*>(p + 7), p[2]);
        for (char& c : s)
            if (c == 0) c = ' ';
        return s;
    }
    static int attr(int n) { return screen::fieldattr(screen::findfield(screen::kPtText, n)) & 0x7F; }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static inline std::vector<std::string> launched;
};


} // namespace racescreen
