// The method builder on a generated card, driven by scripted input on the
// null window: its forms, the header page, the slots a nested method goes
// into, the method shown, builder mode, and the golden method file of a
// method built with two columns (through the column list) and a nested
// method.
//
// To regenerate the golden file after a deliberate change: build, run
// TORVANE_REGEN_GOLDEN=1 build/bin/test_builder_methodbuilder and commit
// tests/golden/M_TWO.MET with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/calcdata.h"
#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "screen/forms.h"
#include "screen/editfield.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"
#include "tools/fixturegen/fixturegen.h"

using namespace builder;

namespace {

constexpr int kAnimalAt = 129;  // ANIMAL of horse 1 in the catalogue's offsets
constexpr int kOutingAt = 354;  // the first outing slot

COLUMN column(const char* name, const char* step) {
    COLUMN c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    std::strncpy(c.step[0], step, kStepBytes - 1);
    return c;
}

METHOD method(const char* name, const char* description, const std::vector<std::string>& slots) {
    METHOD m{};
    std::strncpy(m.name, name, sizeof m.name - 1);
    std::strncpy(m.description, description, sizeof m.description - 1);
    for (size_t k = 0; k < slots.size(); k++) std::strncpy(m.column[k], slots[k].c_str(), kColumnNameBytes - 1);
    return m;
}

std::string slots(const METHOD& m) {
    std::string s;
    for (int k = 0; k < kMethodColumns; k++) s += std::string(m.column[k]) + (m.nested[k] ? "*" : "") + "|";
    return s;
}

class MethodBuilder : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        testsupport::copyTree(TORVANE_STAGE_HOME, home.path());
        testsupport::clearshippedmethods(home.path());  // its own methods and columns
        resetall();
        store::racedb = store::RACEDB{};
        store::keyrec = store::KEYRECSTATE{};
        fixturegen::FIXTURESPEC spec;
        spec.races = 40;
        spec.tracks = 1;
        fixturegen::FIXTURESUMMARY made;
        std::string error;
        ASSERT_EQ(fixturegen::generate(spec, made, error), 1) << error;
        store::RACEKEYPARTS card;
        ASSERT_TRUE(store::splitracekey(made.fullrace, card));
        catalogue();
        engine::clearcalcdata();
        ASSERT_EQ(engine::loadcalcdata(), 1);
        ASSERT_EQ(store::opendatabases(1), 1);
        std::memcpy(engine::racestate.track, card.track, 4);
        std::memcpy(engine::racestate.date, card.date, 9);
        engine::racestate.racenumber = int16_t(card.racenumber);
        engine::cardscreen.showbookpage = [](std::string_view book, int page) {
            std::string name(book);
            uint8_t p = uint8_t(page);
            return screen::showbookpage(name.c_str(), &p, 0);
        };
        engine::cardscreen.showform = [](std::string_view form, int page, int kind) {
            return screen::showform(std::string(form).c_str(), page, kind);
        };
        screen::installeditor();
        screen::services.runprogram = [](bool, bool, std::string_view program, std::string_view argument) {
            launched.push_back(std::string(program) + " " + std::string(argument));
        };
        launched.clear();
        ASSERT_EQ(writecolumn(column("POW", "VALUE_OF(ANIMAL_POWER)")), 30751);
        ASSERT_EQ(writecolumn(column("PCT", "AVERAGE(OUTING_FINALPCT 5)")), 30751);
        ASSERT_EQ(writecolumn(column("ODDS", "AVERAGE(OUTING_ODDS 3)")), 30751);
        ASSERT_EQ(writemethod(method("NEST", "ODDS ALONE", {"ODDS"})), 129);
    }
    void TearDown() override {
        engine::closeprintfile();
        store::closedatabases();
        engine::clearcalcdata();
        resetall();
        FormTest::TearDown();
    }
    static void resetall() {
        engine::resetracestate();
        engine::rated = engine::RATEDSTATE{};
        engine::tuning = engine::TUNINGSTATE{};
        engine::culling = engine::CULLINGSTATE{};
        engine::ppstate = engine::PPSTATE{};
        engine::cardstate = engine::CARDSTATE{};
        engine::cardscreen = engine::CARDSCREEN{};
        engine::displays = engine::DISPLAYSTATE{};
        methodstate = METHODSTATE{};
        reportstate = REPORTSTATE{};
        resetevalcontext();
    }
    // A field catalogue of the members the columns read.
    void catalogue() {
        struct FIELD {
            const char* name;
            int16_t type, size, offset;
        } fields[] = {
            {"OUTING_FINALPCT", kTypeByte, 1, kOutingAt + 209},
            {"OUTING_ODDS", kTypeFloat, 4, kOutingAt + 105},
            {"ANIMAL_POWER", kTypeFloat, 4, kAnimalAt + 135},
        };
        std::string data;
        for (const FIELD& f : fields) {
            DICTENTRY e{};
            std::snprintf(e.name, sizeof e.name, "%s", f.name);
            e.type = f.type;
            e.size = f.size;
            e.offset = f.offset;
            data.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
        testsupport::writeFile(home / "dbmethod", data);
        testsupport::writeFile(home / "dbcomponent", "");
    }

    // Scripted input: a click on the item of a staged form with the code,
    // typed text, the right button.
    static void clickcode(const char* form, int code) {
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if (p.type == twform::kPtAction && p.code == code) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no action " << code;
    }
    static void type(const std::string& text) {
        for (char c : text) platform::nullwindow::post({platform::kMsgChar, uint8_t(c), 0});
        platform::nullwindow::post({platform::kMsgChar, '\r', 0});
    }
    // The right button, its own input (a wait takes every click up to the
    // next key).
    static void right() {
        rightclick();
        platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
    }
    static void menu(int code) { clickcode("methodx1.plt", code); }
    static void header(int code) { clickcode("methodx2.plt", code); }
    // Row n (1-15) of the method list's first page.
    static void listrow(int n) { clickcode("methodx3.plt", n); }
    static METHOD saved(const char* name) {
        METHOD m{};
        EXPECT_EQ(readmethod(name, m), 129) << name;
        return m;
    }
    static inline std::vector<std::string> launched;
};

TEST(MethodBuilderForms, FieldsAndCodes) {
    const auto menu = testsupport::stagedPoints("methodx1.plt");
    EXPECT_EQ(testsupport::pointCodes(menu, twform::kPtAction), (std::vector<int>{1, 2, 3, 106}));
    EXPECT_EQ(testsupport::pointCount(menu, twform::kPtText), 1);
    const auto header = testsupport::stagedPoints("methodx2.plt");
    EXPECT_EQ(testsupport::pointCodes(header, twform::kPtAction), (std::vector<int>{1, 2, 106}));
    EXPECT_EQ(testsupport::pointCount(header, twform::kPtText), 2);
}

// A method built step by step: its header typed on the header page, two
// columns, and a method nested through the method list. The file saved
// equals the golden one and the method's report runs with its slots.
TEST_F(MethodBuilder, TwoColumnsAndANestedMethodSaveTheGoldenFile) {
    // The header: name and description entered, then saved; the right
    // button leaves the builder.
    menu(1);
    type("TWO");
    type("Two columns and a nested one");
    header(1);
    right();
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_EQ(slots(saved("TWO")), "||||||||");
    EXPECT_STREQ(saved("TWO").description, "Two columns and a nested one");

    // Two columns from the column list (ODDS, PCT, POW), each through its
    // header page (SAVE); the method file is written after each.
    for (int row : {3, 2}) {
        menu(2);
        clickcode("columnx3.plt", row);
        clickcode("columnx2.plt", 1);
        EXPECT_EQ(methodmenu(), 1);
    }
    EXPECT_EQ(slots(saved("TWO")), "POW|PCT|||||||");
    // ADD: no column accepted (the column list left with CANCEL), so the
    // method list offers NEST (its first row; TWO is the second); the click
    // on the method shown returns.
    menu(2);
    clickcode("columnx3.plt", 104);
    listrow(1);
    click(10, 10);
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_EQ(screen::buildermode, 0);

    const METHOD m = saved("TWO");
    EXPECT_EQ(slots(m), "POW|PCT|NEST*||||||");
    const std::string bytes = testsupport::readFile(home / "methods/M_TWO.MET");
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/M_TWO.MET";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, bytes);
    ASSERT_TRUE(testsupport::exists(path)) << path;
    EXPECT_EQ(testsupport::readFile(path), bytes) << "M_TWO.MET differs from its golden file";

    // The report rated the race with the three slots.
    const REPORTFIELDS& f = reportstate.fields;
    EXPECT_EQ(f.text[kMfName], "TWO");
    EXPECT_EQ(f.text[kMfSlotNameFirst].substr(0, 3), "POW");
    EXPECT_EQ(f.text[kMfSlotNameFirst + 1].substr(0, 3), "PCT");
    EXPECT_EQ(f.text[kMfSlotNameFirst + 2].substr(0, 4), "NEST");
    EXPECT_EQ(f.attr[kMfSlotNameFirst + 2], kAttrNestedName);
    EXPECT_NE(f.text[kMfScoreFirst], "");
}

// The header page: names are checked and kept to five characters (a name
// typed past them is said on the status line, the description's own
// overflow is not a name's), Enter
// stores a field and moves to the other, SAVE takes what the fields show,
// an unnamed method is never written, BACK keeps nothing on file.
TEST_F(MethodBuilder, HeaderPage) {
    struct Case {
        std::vector<std::string> entered;  // each followed by Enter, from the name
        std::string pending;               // typed into the next field, no Enter
        int code;                          // then this item of the page
        int result;
        const char* file;                  // the method file written, or ""
        const char* description;           // its description
        const char* buffername;            // the method buffer's name after
        bool refused;                      // the status line said why
        bool cut = false;                  // the status line said a name was typed past its 5
    };
    const Case cases[] = {
        {{"ab_-1", "Desc"}, "", 1, 1, "ab_-1", "Desc", "ab_-1", false},
        {{"PEND"}, "typed only", 1, 1, "PEND", "typed only", "PEND", false},
        {{}, "", 1, 0, "", "", "", false},                    // nothing typed: not written
        {{"A B"}, "", 1, 0, "", "", "", true},                // refused, so SAVE finds no name
        {{"X.Y"}, "", 2, 0, "", "", "", true},
        {{"KEEP", "D"}, "", 2, 0, "", "", "KEEP", false},     // BACK: in the buffer only
        {{"MYPACE", "Pace"}, "", 1, 1, "MYPAC", "Pace", "MYPAC", false, true},  // the field holds 5
        {{"LONGER"}, "Typed", 1, 1, "LONGE", "Typed", "LONGE", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered.empty() ? "(none)" : c.entered[0]);
        std::filesystem::remove_all(home / "methods");
        for (const std::string& t : c.entered) type(t);
        for (char ch : c.pending) platform::nullwindow::post({platform::kMsgChar, uint8_t(ch), 0});
        header(c.code);
        testing::internal::CaptureStderr();
        EXPECT_EQ(newmethod(0), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.file[0]) {
            EXPECT_STREQ(saved(c.file).name, c.file);
            EXPECT_STREQ(saved(c.file).description, c.description);
        } else {
            EXPECT_FALSE(std::filesystem::exists(home / "methods")) << "nothing is written";
        }
        EXPECT_STREQ(methodstate.method.name, c.buffername);
        EXPECT_EQ(log.find("A METHOD NAME IS 1 TO 5 LETTERS, DIGITS, _ OR -") != std::string::npos, c.refused) << log;
        EXPECT_EQ(log.find("A METHOD NAME HOLDS 5 CHARACTERS") != std::string::npos, c.cut) << log;
    }

    // Mode 1 shows the current header; SAVE writes it as it stands.
    methodstate.method = method("CUR", "CURRENT ONE", {"POW"});
    header(1);
    EXPECT_EQ(newmethod(1), 1);
    EXPECT_EQ(slots(saved("CUR")), "POW||||||||");
    EXPECT_STREQ(saved("CUR").description, "CURRENT ONE");

    // The help item opens its file; the right button goes back, as BACK does
    // (the SAVE after it is not reached).
    header(106);
    right();
    header(1);
    EXPECT_EQ(newmethod(1), 0);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], "notepad.exe methodheader.txt");
}

// Esc as the window sends it (its key, then its character) on the header
// page goes back one step, to the builder's menu; the header page opened
// next takes what is typed there (the Esc's character once ended it at
// once, so one Esc went back two steps).
TEST_F(MethodBuilder, EscOnTheHeaderPageGoesBackOneStep) {
    menu(1);
    platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
    platform::nullwindow::post({platform::kMsgChar, platform::kVkEscape, 0});
    menu(1);
    type("AFTER");
    type("Typed after an Esc");
    header(1);
    right();
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_STREQ(saved("AFTER").description, "Typed after an Esc");
}

// A method file that cannot be written is not reported as saved: the header
// page gives 0 and says why.
TEST_F(MethodBuilder, AFileThatCannotBeWrittenSaysSo) {
    std::filesystem::remove_all(home / "methods");
    testsupport::writeFile(home / "methods", "a file where the folder belongs");
    type("LOST");
    header(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(newmethod(0), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("THE METHOD FILE COULD NOT BE WRITTEN: M_LOST.MET"), std::string::npos) << log;
}

// SAVE on the builder's header page whose method file cannot be written:
// the race rated under the builder afterwards says its own notice (a track
// profile the disk refused), but the status line is left with the method
// file's, the work the user lost.
TEST_F(MethodBuilder, TheMethodFilesFailureStaysOnTheStatusLine) {
    std::filesystem::remove_all(home / "methods");
    testsupport::writeFile(home / "methods", "a file where the folder belongs");
    engine::tuninghooks.raceprofile = [](const store::RACEHEADER&) {
        screen::keepnotice("Track Profile - \\torvroot\\AQUDI.DAT, NOT WRITTEN: No space left on device",
                           screen::kColourError);
    };
    menu(1);
    type("LOST");
    header(1);
    right();
    testing::internal::CaptureStderr();
    methodmenu();
    const std::string err = testing::internal::GetCapturedStderr();
    engine::tuninghooks = engine::TUNINGHOOKS{};
    // The status line's notices, each echoed without a window: the last
    // one before the builder was left is the method file's.
    const size_t last = err.rfind("notice: ");
    ASSERT_NE(last, std::string::npos) << err;
    EXPECT_EQ(err.substr(last), "notice: THE METHOD FILE COULD NOT BE WRITTEN: M_LOST.MET\n") << err;
}

// Adding slots: a ninth is ignored and the file written unchanged; an unnamed
// method first asks for a method, and when none is picked the slot is still
// placed but nothing is written.
TEST_F(MethodBuilder, AddingSlots) {
    const METHOD full = method("FULL", "EIGHT", {"A", "B", "C", "D", "E", "F", "G", "H"});
    ASSERT_EQ(writemethod(full), 129);
    methodstate.method = full;
    menu(2);
    clickcode("columnx3.plt", 104);   // no column
    listrow(1);   // FULL (NEST is second)
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_EQ(slots(saved("FULL")), slots(full));
    EXPECT_EQ(slots(methodstate.method), slots(full));

    std::filesystem::remove(home / "methods/M_FULL.MET");
    methodstate.method = METHOD{};
    menu(2);
    right();   // no method for the header
    clickcode("columnx3.plt", 104);   // no column
    listrow(1);     // NEST, nested
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_EQ(methodstate.method.name[0], 0);
    EXPECT_EQ(slots(methodstate.method), "NEST*||||||||");
    EXPECT_FALSE(std::filesystem::exists(home / "methods/M_.MET"));
}

// Builder mode is off whenever the menu returns; the menu gives 0 only when
// the standard method was chosen while the method was shown.
TEST_F(MethodBuilder, LeavingTheMenu) {
    ASSERT_EQ(writemethod(method("TWO", "T", {"POW", "PCT"})), 129);
    struct Case {
        const char* what;
        std::vector<int> menucodes;   // then the method shown, by code 3
        bool rowaction;               // a page action there chooses the standard method
        bool right;                   // a right click at the end
        int result;
    };
    const Case cases[] = {
        {"right button", {}, false, true, 1},
        {"no input", {}, false, false, 1},
        {"code 3, right button", {3}, false, true, 1},
        {"code 3, the standard method chosen", {3}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::nullwindow::reset();
        methodstate.method = saved("TWO");
        for (int code : c.menucodes) {
            menu(code);
            header(2);   // the header page of the named method: BACK
        }
        if (c.rowaction) {
            screen::services.pageaction = [](std::string_view, uint8_t, int) -> uint8_t {
                methodstate.METHODTYPE = kMethodStandard;
                return 0;
            };
            for (const twform::Point& p : testsupport::stagedPoints("DOGS.BK", 2))
                if (p.type == twform::kPtAction && p.code == 54) {
                    click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                          (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                    break;
                }
        }
        if (c.right) right();
        EXPECT_EQ(methodmenu(), c.result);
        EXPECT_EQ(screen::buildermode, 0);
        EXPECT_TRUE(methodstate.builderscreen.empty());
    }
}

// With no race to rate the builder's forms go over the empty method page,
// each showing afresh: going back and forth does not pile up points.
TEST_F(MethodBuilder, NoRaceStillShowsTheBuilder) {
    std::strcpy(engine::racestate.track, "ZZZ");
    right();
    EXPECT_EQ(methodmenu(), 1);
    const uint16_t once = screen::fields.pointcount;
    EXPECT_GT(once, 0);
    for (int i = 0; i < 6; i++) {
        menu(1);
        header(2);
    }
    right();
    EXPECT_EQ(methodmenu(), 1);
    EXPECT_EQ(screen::fields.pointcount, once);
    EXPECT_EQ(screen::buildermode, 0);
}

// The method list with no method file is the header page of a new method,
// and the status line says why it came up.
TEST_F(MethodBuilder, NoMethodFileGivesTheHeaderPage) {
    std::filesystem::remove_all(home / "methods");
    type("FIRST");
    type("The first one");
    header(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pickmethod(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string("notice: ") + kNoMethodFiles), std::string::npos) << log;
    EXPECT_STREQ(saved("FIRST").description, "The first one");
    EXPECT_TRUE(methodstate.builderscreen.empty());
}

} // namespace
