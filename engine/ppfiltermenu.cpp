// The past-performance filter screen.
#include "engine/ppfiltermenu.h"

#include "engine/tuningiface.h"

#include <algorithm>
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"

namespace engine {

// Each screen call below goes through the matching hook here when it is set, and otherwise reaches
// the screen library.
PPSCREEN ppscreen;

namespace {

// Defaults that ppfiltermenu writes into bytes 6 and 7 only when they hold 0.
constexpr int kDefaultMaxRaces = 5, kDefaultMinRaces = 1;
constexpr uint8_t kColourBits = 0x7F;  // a text point's attribute without its drawn bit

// How a field's byte is shown, and how a pick edits it: yes/no and condition fields toggle,
// distance fields go through a choice list, and the rest go through the number panel.
enum Shown { kYesNo, kYesNoWide, kNumber2, kNumber3, kPlain, kCondition, kDistance, kDays };

// One form field: the filter byte it shows, its display kind, and the form code a pick returns for
// it.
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
    {kPpLongLayoff, kNumber3, 18, kPpEntryMax, 3},
    {kPpLongWorkouts, kNumber3, 19, 99, 2},
    {kPpLongWorkoutDays, kNumber3, 20, kPpEntryMax, 3},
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

// Linear search by form code; nullptr makes ppfilteraction report the code as unhandled.
const FIELDDEF* fieldofcode(int code) {
    for (const FIELDDEF& f : kFields)
        if (f.code == code) return &f;
    return nullptr;
}

std::string number(int v) { return std::to_string(v); }

// ---- The screen calls, through the screen library unless a test scripts them

int showform(std::string_view form, int page) {
    // The hook takes the view, but the library needs a NUL-terminated copy; a nonzero result makes
    // ppfiltermenu return 0.
    if (ppscreen.showform) return ppscreen.showform(form, page, screen::kFormShow);
    return screen::showform(std::string(form).c_str(), page, screen::kFormShow);
}

void drawfields() {
    if (ppscreen.drawfields)
        ppscreen.drawfields();
    else
        screen::drawfields();
}

int pickchoice(std::string_view form) {
    if (ppscreen.pickchoice) return ppscreen.pickchoice(form);
    return screen::pickchoice(std::string(form).c_str(), nullptr, true);
}

float valueentry(float value, int lower, int limit, int digits) {
    if (ppscreen.valuepanel) return ppscreen.valuepanel(value, lower, limit, digits, kPpNumberForm);
    return valuepanel(value, lower, limit, digits, kPpNumberForm);
}

// The range of a number entry: most of them from 0 to the field's limit;
// the races considered keep at least one race and the maximum at or above
// the minimum, so that no setting filters out every horse.
void entryrange(const PPFILTER& filter, const FIELDDEF& f, int& lower, int& limit) {
    // Example: with max 5 and min 3, editing max allows 3..40 and editing min allows 1..5; with
    // min 0 or 1, max starts at 1; with max 0, min keeps the field's limit.
    lower = 0;
    limit = f.limit;
    const int most = filter.option[kPpMaxRaces], least = filter.option[kPpMinRaces];
    if (f.byte == kPpMaxRaces) lower = least > 1 ? std::min(least, limit) : 1;
    if (f.byte == kPpMinRaces) lower = 1, limit = most >= 1 ? std::min(most, limit) : limit;
}

void openeditor(std::string_view file) {
    if (ppscreen.openeditor)
        ppscreen.openeditor(file);
    else
        screen::runprogram(false, true, "notepad.exe", file);
}

// Fields are numbered from 1; an unknown field is skipped, and a negative colour leaves the
// attribute as it is.
void ppsetfield(int field, std::string_view text, int colour) {
    if (ppscreen.setfield) return ppscreen.setfield(field, text, colour);
    int index = screen::findfield(screen::kPtText, field);
    if (index < 0) return;
    screen::setfieldtext(index, std::string(text).c_str(), ' ');
    if (colour >= 0) screen::setfieldattr(index, uint8_t(colour & kColourBits));
}

int pppick(int& code, std::string& text) {
    if (ppscreen.pickfield) return ppscreen.pickfield(code, text);
    int16_t index = 0;
    int rc = screen::pickfield(index, 255, 0);
    // An ended input counts as a cancel even when rc says a field was picked.
    if (screen::forms.inputended) return screen::kPickCancel;
    if (rc == screen::kPickPicked) {
        const uint8_t* p = screen::pointat(index);
        const char* t = p ? screen::pointtext(p) : nullptr;
        // Without a point, code becomes 0, which no entry of kFields carries.
        code = p ? screen::pointcode(p) : 0;
        text = t ? t : "";
    }
    return rc;
}
} // namespace

// Example: code 1 gives 8 half-furlongs, "4f"; code 2 gives 9, "4.5f"; code 25 gives 32, "16f".
std::string ppdistancelabel(int code) {
    if (code < 1 || code > kPpDistanceCodes) return "";
    int halves = code + 7;  // half-furlongs
    return std::to_string(halves / 2) + (halves % 2 ? ".5f" : "f");
}

PPFIELDS ppfilterfields(const PPFILTER& filter) {
    PPFIELDS out;
    // Entry n is form field n + 1; a zero byte shows as dashes or N/A, except for the plain race
    // counts, which show 0.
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
            // Only condition fields get a colour; the other entries keep the one PPFIELD starts
            // with.
            field.colour = v ? kPpColourSet : kPpColourUnset;
            break;
        }
    }
    return out;
}

bool ppfilteraction(PPFILTER& filter, int code, std::string_view text) {
    // The help code is always handled; its text names the file the editor opens, and an empty text
    // opens nothing.
    if (code == kPpHelpCode) {
        if (!text.empty()) openeditor(text);
        return true;
    }
    const FIELDDEF* f = fieldofcode(code);
    if (!f) return false;
    uint8_t& b = filter.option[f->byte];
    switch (f->shown) {
    case kYesNo:
    case kYesNoWide:
    case kCondition:
        // Any nonzero value becomes 0, so a 2 set by a " DIS" script line turns off on the first
        // pick.
        b = b ? 0 : 1;
        break;
    case kDistance: {
        int pick = pickchoice(kPpDistanceForm);
        // Any other pick, such as a cancel, leaves the byte unchanged.
        if (pick == kPpDistanceClear)
            b = 0;
        else if (pick >= 1 && pick <= kPpDistanceCodes)
            b = uint8_t(pick);
        break;
    }
    default: {
        int lower = 0, limit = 0;
        entryrange(filter, *f, lower, limit);
        const float v = valueentry(float(b), lower, limit, f->digits);
        // The panel refuses what is outside lower..limit (every limit fits
        // a byte); what it gives back is taken as a whole number.
        if (!(v >= float(lower)) || v > float(limit)) break;
        // Truncates, so 4.7 is stored as 4.
        b = uint8_t(v);
        break;
    }
    }
    return true;
}

int ppfiltermenu(PPFILTER& filter) {
    if (filter.option[kPpMaxRaces] == 0) filter.option[kPpMaxRaces] = kDefaultMaxRaces;
    if (filter.option[kPpMinRaces] == 0) filter.option[kPpMinRaces] = kDefaultMinRaces;
    // Each pass shows the form again and redraws every field, so a change made by the last pick is
    // visible; the loop ends only on a form failure or a cancel, and always returns 0.
    for (;;) {
        if (showform(kPpFilterForm, 1) != 0) return 0;
        PPFIELDS fields = ppfilterfields(filter);
        for (int n = 0; n < kPpFields; n++) ppsetfield(n + 1, fields[n].text, fields[n].colour);
        drawfields();
        int code = 0;
        std::string text;
        int rc = pppick(code, text);
        if (rc == screen::kPickCancel) return 0;
        // Results other than a pick or a cancel just redraw the form.
        if (rc == screen::kPickPicked) ppfilteraction(filter, code, text);
    }
}

} // namespace engine
