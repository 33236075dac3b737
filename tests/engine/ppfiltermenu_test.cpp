// The filter screen driven through its action codes by a scripted form
// runtime, and the three forms it uses as the build staged them.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/ppfiltermenu.h"
#include "tests/support/formcheck.h"

using namespace engine;

namespace {

// The scripted screen: picks, distance choices and panel entries are taken
// from queues; what the screen shows and asks is recorded.
struct SCRIPT {
    struct PICK {
        int rc, code;
        std::string text;
    };
    std::deque<PICK> picks;
    std::deque<int> choices;
    std::deque<float> entries;
    std::vector<std::string> forms;       // showform, pickchoice and valuepanel forms
    std::vector<int> lowers, limits, digits;  // valuepanel arguments
    std::vector<std::string> opened;      // files opened in the editor
    PPFIELDS shown;                       // the fields of the last display
    bool missing = false;
};
SCRIPT script;

void install() {
    script = SCRIPT{};
    ppscreen = PPSCREEN{};
    ppscreen.showform = [](std::string_view form, int, int) {
        script.forms.emplace_back(form);
        return script.missing ? 1 : 0;
    };
    ppscreen.setfield = [](int field, std::string_view text, int colour) {
        ASSERT_GE(field, 1);
        ASSERT_LE(field, kPpFields);
        script.shown[field - 1] = PPFIELD{std::string(text), colour};
    };
    ppscreen.pickfield = [](int& code, std::string& text) {
        if (script.picks.empty()) return 2;  // the script ends with the right button
        SCRIPT::PICK p = script.picks.front();
        script.picks.pop_front();
        code = p.code;
        text = p.text;
        return p.rc;
    };
    ppscreen.pickchoice = [](std::string_view form) {
        script.forms.emplace_back(form);
        int c = script.choices.front();
        script.choices.pop_front();
        return c;
    };
    // The panel hands back what was typed; refusing what is out of its
    // range is the panel's own business, and the screen stores nothing then.
    ppscreen.valuepanel = [](float, int lower, int limit, int digits, std::string_view form) {
        script.forms.emplace_back(form);
        script.lowers.push_back(lower);
        script.limits.push_back(limit);
        script.digits.push_back(digits);
        float v = script.entries.front();
        script.entries.pop_front();
        return v;
    };
    ppscreen.drawfields = [] {};
    ppscreen.openeditor = [](std::string_view file) { script.opened.emplace_back(file); };
}

class FilterScreen : public ::testing::Test {
protected:
    void SetUp() override { install(); }
    void TearDown() override { ppscreen = PPSCREEN{}; }
    PPFILTER filter{};
};

TEST_F(FilterScreen, FieldsOfAFilter) {
    filter.option[kPpMaxRaces] = 6;
    filter.option[kPpShortLayoff] = 45;
    filter.option[kPpLongWorkoutDays] = 200;
    filter.option[kPpConditionFirst + 4] = 1;  // MY
    filter.option[kPpMinDistance] = 1;
    filter.option[kPpMaxDistance] = 2;
    filter.option[kPpSameSurface] = 1;
    filter.option[kPpExcludeTrouble] = 1;
    PPFIELDS f = ppfilterfields(filter);
    const char* want[kPpFields] = {"YES", "NO", "NO", "NO", "45", "--", "--", "6", "0", "NO",
                                   "---", "---", "200", "FT", "WF", "GD", "SY", "MY", "FM",
                                   "YL", "ST", "4f", "4.5f", "YES", "N/A", "NO "};
    for (int n = 0; n < kPpFields; n++) EXPECT_EQ(f[n].text, want[n]) << "field " << n + 1;
    EXPECT_EQ(f[17].colour, kPpColourSet);
    EXPECT_EQ(f[13].colour, kPpColourUnset);
    EXPECT_EQ(f[0].colour, -1);
    EXPECT_EQ(ppdistancelabel(25), "16f");
    EXPECT_EQ(ppdistancelabel(24), "15.5f");
    EXPECT_EQ(ppdistancelabel(26), "");
}

TEST_F(FilterScreen, OpeningStoresDefaultsOfMaxAndMin) {
    EXPECT_EQ(ppfiltermenu(filter), 0);
    EXPECT_EQ(filter.option[kPpMaxRaces], 5);
    EXPECT_EQ(filter.option[kPpMinRaces], 1);
    EXPECT_EQ(script.shown[7].text, "5");
    EXPECT_EQ(script.shown[8].text, "1");
    ASSERT_EQ(script.forms.size(), 1u);
    EXPECT_EQ(script.forms[0], "\\torvroot\\filters.tmp");
}

// A session through the action codes: each pick changes one byte, the next
// display shows it, and the right button leaves.
TEST_F(FilterScreen, ActionCodes) {
    script.picks = {
        {1, 1, ""},    // trouble on
        {1, 26, ""},   // status relief on
        {1, 2, ""},    // other tracks on
        {1, 2, ""},    // ... and off again
        {1, 4, ""},    // short layoff: 30 days
        {1, 7, ""},    // max races: 50 asked, out of range: 5 kept
        {1, 18, ""},   // long layoff: 400 asked, out of range: unset kept
        {1, 20, ""},   // long override days: 120
        {1, 12, ""},   // GD excluded
        {1, 21, ""},   // min distance: 6f
        {1, 22, ""},   // max distance: kept (right button on the list)
        {1, 21, ""},   // min distance cleared
        {1, 23, ""},   // same surface: cycles 0 -> 1
        {1, 24, ""},   // days back: 90
        {0, 0, ""},    // nothing
        {3, 5, ""},    // outside: no action
        {1, 99, ""},   // a code the screen does not know
    };
    script.entries = {30, 50, 400, 120, 90};
    script.choices = {5, kPpDistanceKeep, kPpDistanceClear};
    EXPECT_EQ(ppfiltermenu(filter), 0);

    const uint8_t* o = filter.option;
    EXPECT_EQ(o[kPpExcludeTrouble], 1);
    EXPECT_EQ(o[kPpStatusRelief], 1);
    EXPECT_EQ(o[kPpOtherTracks], 0);
    EXPECT_EQ(o[kPpShortLayoff], 30);
    EXPECT_EQ(o[kPpMaxRaces], 5);
    EXPECT_EQ(o[kPpLongLayoff], 0);
    EXPECT_EQ(o[kPpLongWorkoutDays], 120);
    EXPECT_EQ(o[kPpConditionFirst + 2], 1);
    EXPECT_EQ(o[kPpMinDistance], 0);
    EXPECT_EQ(o[kPpMaxDistance], 0);
    EXPECT_EQ(o[kPpSameSurface], 1);
    EXPECT_EQ(o[kPpMaxAge], 90);
    EXPECT_EQ(o[kPpShortWorkouts], 0);
    // The panel's limits and digits per entry.
    EXPECT_EQ(script.lowers, (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(script.limits, (std::vector<int>{99, 40, 255, 255, 250}));
    EXPECT_EQ(script.digits, (std::vector<int>{2, 2, 3, 3, 2}));
    // The last display shows the final values.
    EXPECT_EQ(script.shown[0].text, "YES");
    EXPECT_EQ(script.shown[4].text, "30");
    EXPECT_EQ(script.shown[10].text, "---");
    EXPECT_EQ(script.shown[15].colour, kPpColourSet);
    EXPECT_EQ(script.shown[21].text, " N/A ");
    EXPECT_EQ(script.shown[23].text, "YES");
    // Forms: the screen each time round, the list and the panel when asked.
    int screens = 0, lists = 0, panels = 0;
    for (const std::string& f : script.forms) {
        screens += f == "\\torvroot\\filters.tmp";
        lists += f == "\\torvroot\\mdistance.tmp";
        panels += f == kPpNumberForm;
    }
    EXPECT_EQ(screens, 18);
    EXPECT_EQ(lists, 3);
    EXPECT_EQ(panels, 5);
}

// The races considered keep each other in order: the maximum's panel runs
// from the minimum (at least 1), the minimum's from 1 up to the maximum,
// and a value outside is not stored.
TEST_F(FilterScreen, RacesConsideredKeepTheirOrder) {
    struct Case {
        int max, min, code;
        float entered;
        int lower, limit, wantmax, wantmin;
    };
    const Case cases[] = {
        {5, 1, 7, 0, 1, 40, 5, 1},    // a maximum of 0 would filter out every horse
        {5, 3, 7, 2, 3, 40, 5, 3},    // below the minimum
        {5, 3, 7, 3, 3, 40, 3, 3},    // equal is fine
        {5, 1, 8, 6, 1, 5, 5, 1},     // a minimum above the maximum
        {5, 1, 8, 0, 1, 5, 5, 1},
        {5, 1, 8, 4, 1, 5, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code * 100 + int(c.entered));
        install();
        filter.option[kPpMaxRaces] = uint8_t(c.max);
        filter.option[kPpMinRaces] = uint8_t(c.min);
        script.entries = {c.entered};
        EXPECT_TRUE(ppfilteraction(filter, c.code, ""));
        EXPECT_EQ(script.lowers, std::vector<int>{c.lower});
        EXPECT_EQ(script.limits, std::vector<int>{c.limit});
        EXPECT_EQ(filter.option[kPpMaxRaces], c.wantmax);
        EXPECT_EQ(filter.option[kPpMinRaces], c.wantmin);
    }
}

TEST_F(FilterScreen, HelpOpensItsFileUnlessPickedOutside) {
    script.picks = {{3, kPpHelpCode, "filterhelp.txt"}, {1, kPpHelpCode, "filterhelp.txt"}};
    ppfiltermenu(filter);
    EXPECT_EQ(script.opened, (std::vector<std::string>{"filterhelp.txt"}));
}

TEST_F(FilterScreen, MissingForm) {
    script.missing = true;
    script.picks = {{1, 1, ""}};
    EXPECT_EQ(ppfiltermenu(filter), 0);
    EXPECT_EQ(filter.option[kPpExcludeTrouble], 0);
}

// The forms as staged: their text fields and action codes in table order.
TEST(FilterForms, FieldsAndCodes) {
    using testsupport::pointCodes;
    using testsupport::pointTexts;
    using twform::kPtAction;
    using twform::kPtText;

    auto filters = testsupport::stagedPoints("filters.plt");
    EXPECT_EQ(testsupport::pointCount(filters, kPtText), kPpFields);
    EXPECT_EQ(pointCodes(filters, kPtAction),
              (std::vector<int>{1, 26, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20, 10, 11, 12, 13, 14,
                                15, 16, 17, 21, 22, 23, 24, 25, kPpHelpCode}));
    // Each field is wide enough for what the screen writes into it.
    PPFILTER widest{};
    for (int b = 0; b < kPpOptionBytes; b++) widest.option[b] = 255;
    widest.option[kPpMinDistance] = widest.option[kPpMaxDistance] = 24;  // "15.5f"
    PPFIELDS texts = ppfilterfields(widest), empty = ppfilterfields(PPFILTER{});
    std::vector<int> widths;
    for (const twform::Point& p : filters)
        if (p.type == kPtText) widths.push_back(p.width);
    ASSERT_EQ(widths.size(), size_t(kPpFields));
    for (int n = 0; n < kPpFields; n++) {
        EXPECT_GE(widths[n], int(texts[n].text.size())) << "field " << n + 1;
        EXPECT_GE(widths[n], int(empty[n].text.size())) << "field " << n + 1;
    }
    EXPECT_EQ(pointTexts(filters, kPtAction).back(), "filterhelp.txt");

    auto distances = testsupport::stagedPoints("mdistance.plt");
    std::vector<int> codes;
    std::vector<std::string> labels;
    for (int v = 1; v <= kPpDistanceCodes; v++) codes.push_back(v), labels.push_back(ppdistancelabel(v));
    codes.push_back(kPpDistanceClear);
    labels.push_back("NONE");
    EXPECT_EQ(pointCodes(distances, kPtAction), codes);
    EXPECT_EQ(pointTexts(distances, kPtAction), labels);

    auto panel = testsupport::stagedPoints("enternum.plt");
    EXPECT_EQ(testsupport::pointCount(panel, kPtText), 2);
    std::vector<int> widthsPanel;
    for (const twform::Point& p : panel)
        if (p.type == kPtText) widthsPanel.push_back(p.width);
    EXPECT_EQ(widthsPanel[1], 10);
    EXPECT_EQ(pointCodes(panel, kPtAction),
              (std::vector<int>{55, 56, 57, 52, 53, 54, 49, 50, 51, 48, 46, 67, 45, 43, 79}));
}

} // namespace
