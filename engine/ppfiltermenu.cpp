// The past-performance filter screen.
#include "engine/ppfiltermenu.h"

namespace engine {

PPSCREEN ppscreen;

namespace {

constexpr int kDefaultMaxRaces = 5, kDefaultMinRaces = 1;
constexpr int kShowKind = 1;     // show the form and draw it
constexpr int kPickPicked = 1, kPickRight = 2;

enum Shown { kYesNo, kYesNoWide, kNumber2, kNumber3, kPlain, kCondition, kDistance, kDays };

struct FIELDDEF {
    int byte;
    Shown shown;
    int code;
    int limit;   // number entries: the panel's limit
    int digits;  // number entries: digits of the entry
};

// Field n + 1, in form order.
constexpr FIELDDEF kFields[kPpFields] = {
    {kPpExcludeTrouble, kYesNo, 1, 0, 0},
    {kPpStatusRelief, kYesNo, 26, 0, 0},
    {kPpOtherTracks, kYesNo, 2, 0, 0},
    {kPpOtherDistances, kYesNo, 3, 0, 0},
    {kPpShortLayoff, kNumber2, 4, 99, 2},
    {kPpShortWorkouts, kNumber2, 5, 99, 2},
    {kPpShortWorkoutDays, kNumber2, 6, 99, 2},
    {kPpMaxRaces, kPlain, 7, 40, 2},
    {kPpMinRaces, kPlain, 8, 40, 2},
    {kPpUseConditions, kYesNo, 9, 0, 0},
    {kPpLongLayoff, kNumber3, 18, 999, 3},
    {kPpLongWorkouts, kNumber3, 19, 99, 2},
    {kPpLongWorkoutDays, kNumber3, 20, 999, 3},
    {kPpConditionFirst + 0, kCondition, 10, 0, 0},
    {kPpConditionFirst + 1, kCondition, 11, 0, 0},
    {kPpConditionFirst + 2, kCondition, 12, 0, 0},
    {kPpConditionFirst + 3, kCondition, 13, 0, 0},
    {kPpConditionFirst + 4, kCondition, 14, 0, 0},
    {kPpConditionFirst + 5, kCondition, 15, 0, 0},
    {kPpConditionFirst + 6, kCondition, 16, 0, 0},
    {kPpConditionFirst + 7, kCondition, 17, 0, 0},
    {kPpMinDistance, kDistance, 21, 0, 0},
    {kPpMaxDistance, kDistance, 22, 0, 0},
    {kPpSameSurface, kYesNoWide, 23, 0, 0},
    {kPpMaxAge, kDays, 24, 250, 2},
    {kPpSameDistanceClass, kYesNoWide, 25, 0, 0},
};

const FIELDDEF* fieldofcode(int code) {
    for (const FIELDDEF& f : kFields)
        if (f.code == code) return &f;
    return nullptr;
}

std::string number(int v) { return std::to_string(v); }

} // namespace

std::string ppdistancelabel(int code) {
    if (code < 1 || code > kPpDistanceCodes) return "";
    int halves = code + 7;  // half-furlongs
    return std::to_string(halves / 2) + (halves % 2 ? ".5f" : "f");
}

PPFIELDS ppfilterfields(const PPFILTER& filter) {
    PPFIELDS out;
    for (int n = 0; n < kPpFields; n++) {
        const FIELDDEF& f = kFields[n];
        int v = filter.option[f.byte];
        PPFIELD& field = out[n];
        switch (f.shown) {
        case kYesNo: field.text = v ? "YES" : "NO"; break;
        case kYesNoWide: field.text = v ? "YES" : "NO "; break;
        case kNumber2: field.text = v ? number(v) : "--"; break;
        case kNumber3: field.text = v ? number(v) : "---"; break;
        case kPlain: field.text = number(v); break;
        case kDays: field.text = v ? number(v) : "N/A"; break;
        case kDistance: field.text = v ? ppdistancelabel(v) : " N/A "; break;
        case kCondition:
            field.text = kPpConditionCodes[f.byte - kPpConditionFirst];
            field.colour = v ? kPpColourSet : kPpColourUnset;
            break;
        }
    }
    return out;
}

bool ppfilteraction(PPFILTER& filter, int code, std::string_view text) {
    if (code == kPpHelpCode) {
        if (ppscreen.openeditor && !text.empty()) ppscreen.openeditor(text);
        return true;
    }
    const FIELDDEF* f = fieldofcode(code);
    if (!f) return false;
    uint8_t& b = filter.option[f->byte];
    switch (f->shown) {
    case kYesNo:
    case kYesNoWide:
    case kCondition:
        b = b ? 0 : 1;
        break;
    case kDistance: {
        int pick = ppscreen.pickchoice ? ppscreen.pickchoice(kPpDistanceForm) : kPpDistanceKeep;
        if (pick == kPpDistanceClear)
            b = 0;
        else if (pick >= 1 && pick <= kPpDistanceCodes)
            b = uint8_t(pick);
        break;
    }
    default: {
        if (!ppscreen.valuepanel) break;
        float v = ppscreen.valuepanel(float(b), f->limit, f->digits, kPpNumberForm);
        // The panel keeps to 0..limit; a byte keeps to 0..255 as well.
        int n = !(v > 0) ? 0 : v >= float(kPpEntryMax) ? kPpEntryMax : int(v);
        b = uint8_t(n > f->limit ? f->limit : n);
        break;
    }
    }
    return true;
}

int ppfiltermenu(PPFILTER& filter) {
    if (filter.option[kPpMaxRaces] == 0) filter.option[kPpMaxRaces] = kDefaultMaxRaces;
    if (filter.option[kPpMinRaces] == 0) filter.option[kPpMinRaces] = kDefaultMinRaces;
    if (!ppscreen.showform || !ppscreen.pickfield) return 0;
    for (;;) {
        if (ppscreen.showform(kPpFilterForm, 1, kShowKind) != 0) return 0;
        PPFIELDS fields = ppfilterfields(filter);
        if (ppscreen.setfield)
            for (int n = 0; n < kPpFields; n++)
                ppscreen.setfield(n + 1, fields[n].text, fields[n].colour);
        if (ppscreen.drawfields) ppscreen.drawfields();
        int code = 0;
        std::string text;
        int rc = ppscreen.pickfield(code, text);
        if (rc == kPickRight) return 0;
        if (rc == kPickPicked) ppfilteraction(filter, code, text);
    }
}

} // namespace engine
