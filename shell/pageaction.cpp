#include "shell/pageaction.h"

#include "builder/columnbuilder.h"
#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/ppfiltermenu.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "online/toteboard.h"
#include "platform/records.h"
#include "reports/outingspage.h"
#include "reports/payoffs.h"
#include "reports/printtabs.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/choosers/selectrace.h"
#include "shell/helpmenu.h"
#include "shell/menucommand.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "tuning/backtest.h"
#include "tuning/scripttune.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace shell {

PAGESTATE pagestate;

namespace {

constexpr const char* kNameTooLong = "A COLUMN OR METHOD NAME OF MORE THAN 5 CHARACTERS DOES NOT FIT A SLOT";
constexpr int kNameChars = builder::kColumnNameBytes - 1;

uint8_t& lastpick() { return screen::winshell.mousecode; }
builder::METHODSTATE& method() { return builder::methodstate; }
engine::RACESTATE& race() { return engine::racestate; }

// A race change through the card's steps: the tuning state belongs to the
// race it came from, and the card opens on its first page.
void racechanged() {
    tuningoff();
    lastpick() = 0;
    engine::cardstate.page = 1;
}

int16_t lastraceofcard() {
    if (race().lastrace == 0) race().lastrace = int16_t(engine::lastracenumber(race().track, race().date));
    return race().lastrace;
}

void previousrace() {
    race().noadvance = 1;
    race().racenumber = race().racenumber <= 1 ? lastraceofcard() : int16_t(race().racenumber - 1);
    racechanged();
}

void nextrace() {
    race().noadvance = 0;
    race().racenumber = int16_t(race().racenumber + 1);
    if (race().racenumber > lastraceofcard()) race().racenumber = 1;
    racechanged();
}

void numberentry() {
    const int16_t kind = method().METHODTYPE;
    uint8_t& value = pagestate.numberentry[kind >= 0 && kind <= 2 ? kind : 0];
    const int limit = race().historyslots;
    value = uint8_t(engine::valuepanel(float(value), 1, limit, limit >= 100 ? 3 : 2, kNumberForm));
}

// Weights 41-46: E2, E1, LATE, DL-SR, DR-SR, TV-RT by their script names.
void weight(uint8_t code) {
    static const char* const kNames[] = {"S_WF_E2", "S_WF_E1", "S_WF_LATE", "S_WF_DL-SR", "S_WF_DR-SR", "S_WF_TN-RT"};
    if (code == kActWeightE2 + 4) lastpick() = 0;
    if (method().METHODTYPE != builder::kMethodStandard) return;
    const char* name = kNames[code - kActWeightE2];
    for (int i = 0; i < tuning::kStandardFactors; i++)
        if (std::strcmp(tuning::kStandardFactorNames[i], name) == 0) {
            // The profile is packed: the weight is read and written by value.
            // With a race database the entry opens the factor-weights page,
            // which sets weights itself (a tuning run too): the value given
            // comes back unless another was typed, and then the weight is
            // left as the page left it.
            const float held = engine::tuning.profile.weight[i];
            const float entered = engine::valuepanel(held, 0, 100, 3, kWeightForm);
            if (entered != held) engine::tuning.profile.weight[i] = entered;
        }
}

// ---- Column slots --------------------------------------------------------------------------

bool slotempty(int k) { return method().method.column[k][0] == 0; }

// Puts a name into slot k (0-based); false, with the status message, when
// it is longer than a slot holds.
bool putname(int k, const char* name) {
    if (std::strlen(name) > size_t(kNameChars)) {
        screen::printat(kNameTooLong, 0, 0, screen::kColourError);
        return false;
    }
    std::memset(method().method.column[k], 0, builder::kColumnNameBytes);
    std::memcpy(method().method.column[k], name, std::strlen(name));
    return true;
}

// The column list leaves the column picked (and accepted on its header
// page) in the builder image.
void putcolumn(int n) {
    if (builder::pickcolumn() == 0) return;
    const builder::COLUMN& c = method().builderimage;
    char name[builder::kColumnNameBytes] = {};
    std::memcpy(name, c.name, sizeof name - 1);
    if (name[0] != 0) putcolumnname(n, name);
}

void deleteslot(int n) {
    builder::METHOD& m = method().method;
    for (int k = n; k < builder::kMethodColumns - 1; k++) {
        std::memcpy(m.column[k], m.column[k + 1], builder::kColumnNameBytes);
        m.nested[k] = m.nested[k + 1];
    }
    std::memset(m.column[builder::kMethodColumns - 1], 0, builder::kColumnNameBytes);
    m.nested[builder::kMethodColumns - 1] = 0;
}

// The method list reads into the method buffer: the method being built is
// kept aside with the rest of the evaluation and comes back whatever was
// chosen.
void putnested(int n) {
    methodcontext(1);
    char name[builder::kMethodNameBytes] = {};
    const bool chosen = builder::pickmethod() != 0;
    if (chosen) std::memcpy(name, method().method.name, sizeof name - 1);
    methodcontext(2);
    if (chosen && name[0]) putnestedname(n, name);
}

void columnslot(std::string_view text) {
    if (method().METHODTYPE != builder::kMethodFile || !screen::buildermode) {
        supertuneprecisionentry();
        return;
    }
    const int n = text.size() > 4 ? std::atoi(std::string(text.substr(4)).c_str()) : 0;
    if (n < 1 || n > builder::kMethodColumns) return;
    switch (screen::pickchoice(kSlotForm, nullptr, true)) {
    case 1: putcolumn(n); break;
    case 2: deleteslot(n - 1); break;
    case 3: putnested(n); break;
    case 4: supertuneprecisionentry(); break;
    default: break;
    }
    // A method file that could not be written is kept as it was, and said.
    const builder::METHOD& m = method().method;
    if (builder::writemethod(m) != int(sizeof m))
        screen::keepnotice(builder::kMethodNotWritten + std::string(m.name, strnlen(m.name, sizeof m.name)) + ".MET",
                           screen::kColourError);
    method().METHODTYPE = builder::kMethodFile;
    lastpick() = 0;
}

// ---- The card's sort ----------------------------------------------------------------------

void setsortkey(int choice) {
    const uint8_t key = (choice & kSortKeyBit) ? uint8_t(choice & 0x7F) : 0;
    engine::tuning.profile.sortcolumn = key;
    engine::cardstate.sortcolumn = key;
}

void sortmethod() {
    for (;;) {
        screen::showform(kSortMethodForm, 1, screen::kFormShow);
        screen::gotofield(0);
        for (int k = 0; k < builder::kMethodColumns && !slotempty(k); k++) {
            char name[builder::kColumnNameBytes + 1] = {};
            std::memcpy(name, method().method.column[k], builder::kColumnNameBytes);
            screen::setfieldtext(screen::findfield(screen::kPtText, k + 1), name, ' ');
            screen::setfieldtext(screen::findfield(screen::kPtText, k + 9), name, ' ');
        }
        screen::drawfields();
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickOutside && !screen::forms.inputended) continue;
        if (rc == screen::kPickPicked) {
            const uint8_t* p = screen::pointat(index);
            if (p) setsortkey(screen::pointcode(p));
        }
        return;
    }
}

void sort() {
    if (method().METHODTYPE == builder::kMethodStandard)
        setsortkey(screen::pickchoice(kSortStandardForm, nullptr, true));
    else if (method().METHODTYPE == builder::kMethodFile)
        sortmethod();
    lastpick() = 0;
}

// ---- Race tabs ----------------------------------------------------------------------------------

std::string currentlabel() {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", int(race().racenumber) % 100);
    return std::string(race().track, strnlen(race().track, sizeof race().track)) + " " +
           std::string(race().date, strnlen(race().date, sizeof race().date)) + " " + number;
}

void racetab(std::string_view text) {
    const int n = std::atoi(std::string(text).c_str());
    reports::PRINTTAB* tabs = reports::reportstate.tabs;
    if (n == kClearAllTabs) {
        std::memset(tabs, 0, sizeof reports::reportstate.tabs);
        lastpick() = 0;
        return;
    }
    if (n < 1 || n > reports::kPrintTabs) return;
    reports::PRINTTAB& t = tabs[n - 1];
    if (t.label[0]) {
        if (currentlabel() == std::string(t.label, strnlen(t.label, sizeof t.label))) {
            std::memset(&t, 0, sizeof t);
        } else {
            std::memcpy(race().track, t.track, sizeof race().track);
            race().track[sizeof race().track - 1] = 0;
            std::memcpy(race().date, t.date, sizeof race().date);
            race().date[sizeof race().date - 1] = 0;
            race().racenumber = t.racenumber;
            method().METHODTYPE = t.METHODTYPE;
            method().method = t.method;
            race().lastrace = 0;
            // The tote board's row of a tab it made becomes the current
            // board row (the card's live scratches); any other tab clears it.
            online::totetab(t);
        }
        lastpick() = 0;
        return;
    }
    if (!race().track[0] || !race().date[0] || race().racenumber == 0) return;
    std::memset(&t, 0, sizeof t);
    const std::string label = currentlabel();
    std::memcpy(t.label, label.data(), std::min(label.size(), sizeof t.label - 1));
    std::memcpy(t.track, race().track, sizeof t.track);
    std::memcpy(t.date, race().date, sizeof t.date);
    t.racenumber = race().racenumber;
    t.METHODTYPE = method().METHODTYPE;
    t.toteindex = reports::kToteNone;
    t.method = method().method;
    lastpick() = 0;
}

void backtestbracket() {
    store::closedatabases();
    if (opensetforcommand(0))
        tuning::backtest();
    else if (store::racedb.held)
        return;
    store::closedatabases();
    opensetforcommand(1);
}

} // namespace

int putcolumnname(int n, const char* name) {
    if (n < 1 || n > builder::kMethodColumns) return 0;
    int k = n - 1;
    if (k >= 1 && slotempty(k - 1)) {
        k = 0;
        while (!slotempty(k)) k++;
    }
    if (!putname(k, name)) return 0;
    method().method.nested[k] = 0;
    return k + 1;
}

int putnestedname(int n, const char* name) {
    if (n < 1 || n > builder::kMethodColumns) return 0;
    int k = 0;
    while (k < builder::kMethodColumns && !slotempty(k) && k != n - 1) k++;
    if (k == builder::kMethodColumns || !putname(k, name)) return 0;
    method().method.nested[k] = 1;
    return k + 1;
}

uint8_t pageaction(std::string_view text, uint8_t code, int) {
    screen::grmouse(screen::kGrHidePointer);
    switch (code) {
    case kActRaceChoice:
        race().racenumber = int16_t(selectrace(race().lastrace));
        racechanged();
        break;
    case kActPrevious: previousrace(); break;
    case kActNext: nextrace(); break;
    case kActNumber: numberentry(); break;
    case kActPrintRace: printsinglerace(); break;
    case kActPrintCard: printwholecard(); break;
    case kActColumnSlot: columnslot(text); break;
    case kActWeightE2:
    case kActWeightE2 + 1:
    case kActWeightE2 + 2:
    case kActWeightE2 + 3:
    case kActWeightE2 + 4:
    case kActWeightTnRt: weight(code); break;
    case kActFilters:
        engine::ppfiltermenu(engine::ppstate.current);
        lastpick() = 0;
        break;
    case kActHelp: helpmenu(); break;
    case kActMethodChoice:
        if (builder::pickmethod() != 0) {
            method().METHODTYPE = builder::kMethodFile;
            method().builderscreen.clear();
        }
        lastpick() = 0;
        break;
    case kActHorsePage:
        reports::outingspage((engine::cardstate.page - 1) * engine::kCardRows + (text.empty() ? 0 : text[0] & 15));
        lastpick() = 0;
        break;
    case kActExit:
    case kActExitToo: screen::exitprogram(); break;
    case kActPayoffs:
        reports::payoffspage();
        lastpick() = 0;
        break;
    case kActLiveTote:
        // The board leaves its own pending pick behind (a race tab's race).
        liveboard(1);
        break;
    case kActBackTest: backtestbracket(); break;
    case kActNextPage: {
        engine::CARDSTATE& c = engine::cardstate;
        c.page = c.nextpage > c.page ? c.page + 1 : 1;
        lastpick() = 0;
        break;
    }
    case kActAlternatePage:
        pagestate.alternatepage = pagestate.alternatepage >= 2 ? 1 : 2;
        lastpick() = 0;
        break;
    case kActSort: sort(); break;
    case kActRaceTab: racetab(text); break;
    case kActNothing: lastpick() = 0; break;
    default: return kNotHandled;
    }
    // A dialog left with Esc or the right button leaves its back pick
    // behind: the card it was opened from comes back, not the track choice.
    if (lastpick() == 2) lastpick() = 0;
    return 0;
}

void drawtabpanel() {
    if (!screen::winshell.sidepanel) return;
    // The panel is drawn as a screen of its own right of the screen: the
    // origin and the text area move there together, so text is placed (and
    // wrapped) by the panel's columns, not the screen's.
    screen::VIEWPORT& vp = screen::geometry.viewport;
    const screen::VIEWPORT saved = vp;
    const int16_t left = int16_t(screen::geometry.W + 1);
    vp.x0 = left;
    vp.textleft = left;
    vp.textright = int16_t(std::min<int32_t>(left + screen::geometry.W, INT16_MAX));
    const bool formup = !screen::winshell.formname.empty();
    screen::fields.panelfirst = int16_t(screen::fields.pointcount);
    screen::showform(kTabPanelForm, 1, screen::kFormPanel);
    for (int i = 0; i < reports::kPrintTabs; i++) {
        const int index = screen::findfieldfrom(screen::kPtText, screen::fields.panelfirst + 2 * i + 1);
        const reports::PRINTTAB& t = reports::reportstate.tabs[i];
        char label[sizeof t.label + 1] = {};
        std::memcpy(label, t.label, sizeof t.label);
        screen::setfieldtext(index, label[0] ? label : " ", ' ');
        screen::setfieldattr(index, formup ? kTabAttrFormUp : kTabAttrPlain);
    }
    screen::drawfields();
    vp = saved;
}

void installpageactions() {
    screen::services.pageaction = pageaction;
    screen::services.drawtabpanel = drawtabpanel;
}

} // namespace shell
