// The colour editors on the staged colour forms with scripted clicks.
#include "tests/screen/formfixture.h"

#include "screen/coloredit.h"
#include "platform/files.h"
#include "screen/fileio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

using namespace screen;
using formtest::FormTest;

namespace {

class ColourEditors : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"pickclr.plt", "extcolor.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        for (int i = 0; i < kColourCount; i++) colourtable[size_t(i)] = 0x010203u * uint32_t(i);
    }

    // Scripts a left click on the box with `code` of a colour form. A key
    // that does nothing follows, so that the pump takes each click alone.
    static void pick(const char* form, uint8_t code) {
        ASSERT_EQ(showform(form, 1, kFormPointsOnly), 0);
        for (int i = 0; i < fields.pointcount; i++) {
            if (pointat(i)[0] == kPtAction && pointcode(pointat(i)) == code) {
                clickpoint(i);
                platform::nullwindow::post({platform::kMsgKeyDown, 'A', 0});
                return;
            }
        }
        FAIL() << form << " has no box " << int(code);
    }
    static void slot(uint8_t code) { pick(kColourForm, code); }
    static void box(uint8_t code) { pick(kColourPicker, code); }

    // The table the colour loading reads back from the saved file.
    std::array<uint32_t, kColourCount> reloaded() const {
        EXPECT_EQ(testsupport::readFile(home / kColourFile).size(), size_t(kColourFileBytes));
        const auto kept = colourtable;
        colourtable.fill(0);
        loadpalette();
        const auto t = colourtable;
        colourtable = kept;
        return t;
    }
};

TEST_F(ColourEditors, ASlotTakesTheColourPickedOnTheSecondPage) {
    const auto before = colourtable;
    slot(5);                  // slot 4
    box(kCodeNextColours);    // colours 64-127
    box(10);                  // entry 73
    slot(kCodeLeaveColours);  // save
    EXPECT_EQ(editcolors(), kColourFileBytes);
    EXPECT_EQ(keybar().rfind(kColourFormTitle, 0), 0u);
    EXPECT_EQ(colourtable[4], before[73]);
    auto want = before;
    want[4] = before[73];
    EXPECT_EQ(colourtable, want);
    EXPECT_EQ(reloaded(), want);
}

TEST_F(ColourEditors, ResetThenSaveWritesTheStandardSlotsAndKeepsTheRest) {
    const auto before = colourtable;
    slot(kCodeResetColours);
    slot(kCodeLeaveColours);
    EXPECT_EQ(editcolors(), kColourFileBytes);
    const auto t = reloaded();
    for (size_t i = 0; i < t.size(); i++)
        EXPECT_EQ(t[i], i < 16 ? kStandardColours[i] : before[i]) << i;
    // Little-endian 0x00BBGGRR: entry 1 (cyan, 0xFFFF00) is 00 FF FF 00.
    EXPECT_EQ(testsupport::readFile(home / kColourFile).substr(4, 4), std::string("\0\xFF\xFF\0", 4));
}

TEST_F(ColourEditors, LeavingAndCancellingChangeNothing) {
    const auto before = colourtable;
    // A cancelled pick, then the right button.
    slot(3);
    box(kCodeLeaveColours);
    rightclick();
    EXPECT_EQ(editcolors(), 2);
    // Esc leaves the picker, then the form.
    slot(3);
    platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
    platform::nullwindow::post({platform::kMsgKeyDown, platform::kVkEscape, 0});
    EXPECT_EQ(editcolors(), 2);
    EXPECT_EQ(colourtable, before);
    EXPECT_FALSE(testsupport::exists(home / kColourFile));
}

TEST_F(ColourEditors, FourPagesOnThePickerComesBackToTheFirst) {
    for (int presses = 0; presses <= 4; presses++) {
        for (int i = 0; i < presses; i++) box(kCodeNextColours);
        box(2);
        EXPECT_EQ(extcolor(), (presses % 4) * 64 + 1) << presses;
    }
    // The boxes of the page on screen show the colours they stand for.
    box(kCodeNextColours);
    box(kCodeNextColours);
    box(kCodeLeaveColours);
    EXPECT_EQ(extcolor(), -1);
    std::vector<uint8_t> page(DYNPTR->pagebuf, DYNPTR->pagebuf + kPageBytes);
    EXPECT_EQ(patchcolourboxes(page.data(), page.size(), 0, kPickerColours), kPickerColours);
    std::vector<uint8_t> shown(DYNPTR->pagebuf, DYNPTR->pagebuf + kPageBytes);
    EXPECT_EQ(patchcolourboxes(shown.data(), shown.size(), 128, kPickerColours), kPickerColours);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), DYNPTR->pagebuf));
}

TEST_F(ColourEditors, PatchingStopsWhereThePageEnds) {
    ASSERT_EQ(showform(kColourForm, 1, kFormPointsOnly), 0);
    std::vector<uint8_t> page(DYNPTR->pagebuf, DYNPTR->pagebuf + kPageBytes);
    EXPECT_EQ(patchcolourboxes(page.data(), page.size(), 0, kScreenColours), kScreenColours);
    // Cut in the middle of the groups: fewer boxes, nothing read past the cut.
    const size_t stream = testsupport::readFile(home / "pickclr.plt").size();
    for (size_t cut : {size_t(0), size_t(1), stream / 4, stream / 2, stream - 200}) {
        std::vector<uint8_t> part(page.begin(), page.begin() + ptrdiff_t(cut));
        EXPECT_LT(patchcolourboxes(part.data(), part.size(), 0, kScreenColours), kScreenColours) << cut;
    }
}

TEST_F(ColourEditors, WithoutTheFormsOnlyLeavingIsPossible) {
    std::remove((home / "pickclr.plt").c_str());
    std::remove((home / "extcolor.plt").c_str());
    const auto before = colourtable;
    click(100, 100);
    platform::nullwindow::post({platform::kMsgKeyDown, 'A', 0});
    rightclick();
    EXPECT_EQ(editcolors(), 2);
    rightclick();
    EXPECT_EQ(extcolor(), -1);
    EXPECT_EQ(colourtable, before);
}

TEST_F(ColourEditors, AFailedSaveIsReported) {
    // A folder in the file's place cannot be written.
    ASSERT_TRUE(platform::makeFolder(home / kColourFile));
    slot(kCodeLeaveColours);
    EXPECT_EQ(editcolors(), -1);
}

} // namespace
