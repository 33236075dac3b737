/*
 * Runs the two tuning screens. The factor-weights page edits the current method's weights in the
 * packed profile through methodweight and setmethodweight. Its tune choice opens the SuperTune
 * panel, which collects a typed value, a target letter and a precision, then starts a back-test
 * run. Both screens loop the same way: show the form, fill its text fields, take one pick, act on
 * it, and show again. A form that fails to show, the right button or ended input leaves a screen.
 * Row names and weights both follow builder::methodstate.METHODTYPE, and tunerun and selectstate
 * carry the choices into backtest.
 */
#include "tuning/tunepanel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/method.h"
#include "engine/tuningiface.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "tuning/backstats.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace tuning {

TUNEPANELSTATE tunepanelstate;

namespace {

// The standard weights as the card labels them, in the profile's order.
constexpr const char* kStandardLabels[kStandardFactors] = {"POWER", "E1", "E2", "LATE", "DL-SR", "DRF-SR", "TV-RT"};

// Every METHODTYPE other than kMethodFile counts as standard, so it gets the seven labelled
// weights.
bool standardmethod() { return builder::methodstate.METHODTYPE != builder::kMethodFile; }

// The name of row k; "" for a column slot without a column (not shown).
std::string rowname(int k) {
    // A standard method names only rows 0..6, so row 7 is blank and never shown or set by the
    // page.
    if (standardmethod()) return k >= 0 && k < kStandardFactors ? kStandardLabels[k] : "";
    if (k < 0 || k >= kWeightRows) return "";
    const char* c = builder::methodstate.method.column[k];
    // Column names are fixed-size fields that may fill their bytes with no NUL, so strnlen bounds
    // the read. An empty column name hides its row.
    return std::string(c, strnlen(c, builder::kColumnNameBytes));
}

// Each row choice and each bulk choice skips rows that are not shown.
bool shown(int k) { return !rowname(k).empty(); }

char* resultline() {
    // engine::resultslot picks the slot from the method kind, so standard and custom methods keep
    // separate result lines.
    return engine::tuning.profile.resultline[engine::resultslot(builder::methodstate.METHODTYPE)];
}

// Called after every weight change, so a result from an earlier run does not sit beside edited
// weights.
void clearresultline() { std::memset(resultline(), 0, engine::kResultLineBytes); }

void showpage() {
    for (int k = 0; k < kWeightRows; k++) {
        std::string text = shown(k) ? weighttext(methodweight(k)) : "";
        // Right-justifies to 10 characters: "DNU" gets 7 leading blanks, and a hidden row becomes
        // 10 blanks.
        if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
        setpanelfield(kWeightFieldValue + k, text);
        setpanelfield(kWeightFieldName + k, rowname(k));
    }
    setpanelfield(kWeightFieldMode, tunepanelstate.valuemode ? "VALUE" : "TOGGLE");
    // The line may fill all kResultLineBytes with no NUL, hence strnlen.
    setpanelfield(kWeightFieldResult, std::string(resultline(), strnlen(resultline(), engine::kResultLineBytes)));
    screen::drawfields();
}

void showmessages(const char* const lines[3]) {
    for (int k = 0; k < 3; k++) setpanelfield(kPanelFieldMessage + k, lines[k]);
}

// One pick on the panel: its code, a typed character as its code (letters
// in capitals, Enter and Backspace ignored), or -1 when the right button
// was used or the input ended.
int panelpick() {
    int16_t index = 0;
    uint8_t typed = 0;
    screen::winshell.mousecode = 0;  // a pick of the screen before is not one of this
    const int rc = screen::pickortype(index, typed);
    // Checked before the result code, so ended input reads as -1 whatever pickortype returned.
    if (screen::forms.inputended) return -1;
    // Lower-case letters fold to capitals, so 'c' chooses target C. Digits and '.' come back as
    // their character codes.
    if (rc == screen::kPickTyped) return typed >= 'a' && typed <= 'z' ? typed - 'a' + 'A' : typed;
    if (rc != screen::kPickPicked) return -1;
    const uint8_t* point = screen::pointat(index);
    // A pick on no point gives 0, which matches no panel choice.
    return point ? screen::pointcode(point) : 0;
}

// Closes the databases and opens them shared (1) or for this program alone (0).
bool reopen(int shared) {
    store::closedatabases();
    // Only a result of exactly 1 counts as opened.
    return store::opendatabases(shared) == 1;
}

} // namespace

// Rows outside the method's range read as 0, which shows as "USE".
float methodweight(int k) {
    // The profile is packed: its floats are copied, never bound.
    float w = 0;
    if (standardmethod()) {
        if (k >= 0 && k < kStandardFactors) std::memcpy(&w, &engine::tuning.profile.weight[k], sizeof w);
    } else if (k >= 0 && k < kWeightRows) {
        std::memcpy(&w, &engine::tuning.profile.columnweight[k], sizeof w);
    }
    return w;
}

void setmethodweight(int k, float w) {
    if (standardmethod()) {
        // Out-of-range rows return before the dirty mark, so they leave the profile unmarked.
        if (k < 0 || k >= kStandardFactors) return;
        std::memcpy(&engine::tuning.profile.weight[k], &w, sizeof w);
    } else {
        if (k < 0 || k >= kWeightRows) return;
        std::memcpy(&engine::tuning.profile.columnweight[k], &w, sizeof w);
    }
    profilestate.dirty = 1;
}

std::string weighttext(float w) {
    // -1 and 0 are compared exactly because they are stored as exact markers. 1.5 gives "1.50",
    // while 0.001 gives "0.00" rather than "USE".
    if (w == -1.0f) return "DNU";
    if (w == 0.0f) return "USE";
    char text[48];
    std::snprintf(text, sizeof text, "%2.2f", double(w));
    return text;
}

void setpanelfield(int field, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, field);
    // A field the form lacks is skipped quietly.
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string tunefloatfield(float value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    std::string s(text);
    // With "%g", 2.5 prints "2.5" and gets 7 leading blanks.
    if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
    return s;
}

int factorweightpage() {
    const char* form = standardmethod() ? kStandardWeightsForm : kMethodWeightsForm;
    // The weights as they were on entry: a toggle gives them back.
    float remembered[kWeightRows];
    // Taken once on entry. A row at 2.00 toggles to DNU and back to 2.00, while a row that entered
    // as DNU stays DNU under toggling.
    for (int k = 0; k < kWeightRows; k++) remembered[k] = methodweight(k);
    for (;;) {
        // A form that cannot be shown leaves the page as the right button does.
        if (screen::showform(form, 1, screen::kFormShow) != 0) return 0;
        showpage();
        bool ended = false;
        const int choice = pickformcode(ended);
        if (ended) return 0;
        switch (choice) {
        case kWeightTune: return 1;
        case kWeightReset:
            if (resettuning() >= 0)
                std::memset(engine::tuning.profile.resultline, 0, sizeof engine::tuning.profile.resultline);
            break;
        case kWeightStore:
            // A profile not stored has said why.
            if (storeprofile() == 1) {
                screen::keepnotice(kFactorsStored, kFactorsStoredColour, true);
                // Pauses a second so the notice can be read, unless the platform returns from
                // waits at once.
                if (!platform::waitsreturnatonce()) platform::sleepMs(1000);
            }
            break;
        case kWeightRestore: restoreprofile(); break;
        case kWeightMode: tunepanelstate.valuemode = tunepanelstate.valuemode ? 0 : 1; break;
        case kWeightAllDnu:
        case kWeightAllUse:
        case kWeightAllOne: {
            // DNU stores -1, USE stores 0, and the third choice stores 1.0 in every shown row.
            const float w = choice == kWeightAllDnu ? -1.0f : choice == kWeightAllUse ? 0.0f : 1.0f;
            for (int k = 0; k < kWeightRows; k++)
                if (shown(k)) setmethodweight(k, w);
            clearresultline();
            break;
        }
        case kWeightHelp: screen::runprogram(false, true, "notepad.exe", kWeightsHelp); break;
        default: {
            const int k = choice - 1;
            // Choices 1..8 are rows 0..7. Other codes and hidden rows skip the re-rating below.
            if (k < 0 || k >= kWeightRows || !shown(k)) continue;
            if (tunepanelstate.valuemode)
                setmethodweight(k, engine::valuepanel(methodweight(k), -1, 100, 3, kWeightEntryForm));
            else
                setmethodweight(k, methodweight(k) == -1.0f ? remembered[k] : -1.0f);
            // Records which row was changed last.
            tunerun.tunedweight = uint8_t(k);
            clearresultline();
            break;
        }
        }
        // The card shows the new weights.
        builder::raterace();
    }
}

float supertunepanel(float value, std::string_view label, int row, const char* form, int limit, int lower,
                     int digits) {
    auto hold = [&](float v) {
        // Strict test: v equal to lower also gives lower. With lower 0 and limit 100, -3 becomes 0
        // and 150 becomes 100.
        if (!(v > float(lower))) return float(lower);  // NaN too
        return v > float(limit) ? float(limit) : v;
    };
    // With no races file there is nothing to back-test, so the plain value entry runs instead.
    if (!platform::fileExists(store::kRacesFile))
        return engine::valueentry(value, label, row, form, limit, lower, digits);
    // Leaving the weights page by the right button returns the given value, held in range.
    if (factorweightpage() == 0) return hold(value);
    float entry = value;
    std::string typing;  // the digits typed since the last other choice
    const char* lines[3] = {kPanelWelcome[0], kPanelWelcome[1], kPanelWelcome[2]};
    // Swaps in the outcome line as the first message and the target prompt as the other two.
    auto say = [&](const char* first) { lines[0] = first, lines[1] = kSelectTarget1, lines[2] = kSelectTarget2; };
    for (;;) {
        if (screen::showform(kSuperTunePanelForm, 1, screen::kFormShow) != 0) return hold(entry);
        showmessages(lines);
        setpanelfield(kPanelFieldValue, tunefloatfield(entry, "%g"));
        // A target is shown only for letters A..J.
        if (selectstate.targetletter >= 'A' && selectstate.targetletter <= 'J')
            setpanelfield(kPanelFieldTarget,
                          std::string(1, selectstate.targetletter) + " " + goaltitle(selectstate.target));
        setpanelfield(kPanelFieldPrecision, std::to_string(tunerun.supertuneprecision));
        screen::drawfields();
        const int choice = panelpick();
        if (choice < 0) return hold(entry);
        if ((choice >= '0' && choice <= '9') || choice == '.') {
            // At most 10 characters and one '.' are kept; extra keys are ignored.
            if (typing.size() < 10 && (choice != '.' || typing.find('.') == std::string::npos))
                typing.push_back(char(choice));
            // Re-parsed from the whole typed text on each key: "1" gives 1, "12." gives 12, and
            // "12.5" gives 12.5.
            entry = std::strtof(typing.c_str(), nullptr);
            continue;
        }
        // Any other choice ends the number being typed, so the next digit starts fresh while entry
        // keeps its value.
        typing.clear();
        if (choice >= 'A' && choice <= 'J') {
            settarget(char(choice));
            continue;
        }
        switch (choice) {
        case 'K': screen::runprogram(false, true, "notepad.exe", kSuperTuneHelp); break;
        case kTuneClearEntry: entry = 0; break;
        case kTuneClearFactors:
            if (resettuning() >= 0) say(kFactorsCleared);
            break;
        // A profile not stored or restored has said why on the status line.
        case kTuneSnapshot:
            if (storeprofile() == 1) say(kSnapshotTaken);
            break;
        case kTuneRestore:
            if (restoreprofile() == 1) {
                const char* restored[3] = {kDataRestored, "", ""};
                showmessages(restored);
                screen::drawfields();
            }
            // Leaves the panel whether or not the restore succeeded.
            return hold(entry);
        case kTunePrecision:
            tunerun.supertuneprecision = int16_t(
                engine::valuepanel(float(tunerun.supertuneprecision), 0, 100, 3, kWeightEntryForm));
            say(kPrecisionSet);
            break;
        case kTuneSingle:
        case kTuneSuper: {
            const bool super = choice == kTuneSuper;
            const char* batch[3] = {"*** SUPERTUNE BATCH IS SELECTED ***", "PLEASE WAIT WHILE THE ENTIRE BATCH FILE IS",
                                    "PROCESSED. THIS MAY TAKE SOME TIME........."};
            const char* user[3] = {super ? "*** SUPERTUNE IS SELECTED ***" : "*** SINGLE-TUNE IS SELECTED ***",
                                   "USE THE BACKTEST DISPLAY TO SET UP A WAGER", "SELECT SURFACE, DISTANCE, GRADE...ETC"};
            showmessages(platform::batchflag ? batch : user);
            screen::drawfields();
            entry = hold(entry);
            // The held entry becomes the precision, truncated: 12.7 becomes 12.
            tunerun.supertuneprecision = int16_t(entry);
            engine::tuning.tunemode = 3;
            selectstate.supertune = super ? 1 : 0;
            clearcapture();
            // The back test runs only if exclusive opening succeeded. Shared opening follows
            // either way.
            if (reopen(0)) backtest();
            reopen(1);
            // Cleared so a later run shows the user messages.
            platform::batchflag = 0;
            engine::tuning.tunemode = 0;
            return entry;
        }
        default: break;
        }
    }
}

} // namespace tuning
