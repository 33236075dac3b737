/*
 * Edits one wager ticket on a form and then stores the track's exotic bases. wagersetup loops: it
 * re-parses the ticket for its kind and cost, redraws the screen with showsetup, and turns a pick
 * or a typed key into a code. Each code then changes the ticket text, the unit, the BQ/WQ kind,
 * the culling gaps and bounds of engine::tuning.profile, the bases in selectstate.exoticbase, or
 * the log and odds settings. On leaving, a refused ticket is put back as it was and
 * savewagersettings writes "trkwager". The WAGERDEF overload copies a definition into a WAGEREDIT
 * and back, and textpanel and daysracesmenu are sub-panels that edit their arguments in place.
 */
#include "tuning/wagersetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/culling.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

namespace tuning {

// Only trackfileready is used here, so the empty "trkwager" is created at most once per run.
WAGERSETUPSTATE wagersetupstate;

namespace {

constexpr uint8_t kInfoColour = 227;
// Indexed by code - kBetUnitFirst: the sixth unit button (offset 5) gives a stake of 10.
constexpr float kUnitValues[kBetUnits] = {1, 2, 3, 4, 5, 10, 20, 50};
// Indexed by the WagerKind value 0..8; kind 0 shows an empty field.
constexpr const char* kKindNames[] = {"",         "WIN",        "PLACE", "SHOW", "EXACTA",
                                      "TRIFECTA", "SUPERFECTA", "BQ",    "WQ"};
constexpr const char* kBaseLabels[4] = {"EXACTA BASE", "TRIFECTA BASE", "SUPERFECTA BASE",
                                        "FOURTH BASE"};
// The screen's bases in order (exacta, trifecta, superfecta, fourth) as
// places in selectstate.exoticbase (exacta, fourth, trifecta, superfecta).
constexpr int kBaseSlot[4] = {0, 2, 3, 1};
// Seven letters plus the terminating null; showsetup uses indexes 0..6, one per weekday flag, with
// '-' for a flag that is off.
constexpr char kDayLetters[8] = "SMTWTFS";
// The colours of a flag on the day and race menu: yellow on, gray off.
constexpr uint8_t kColourOn = 7, kColourOff = 8;

// A field number not found on the current form (index below 0) is skipped without a message.
void showfield(int field, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, field);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

// "%2.1f", blank for 0.
std::string tenths(float v) {
    // A value of 0 shows as an empty field, not "0.0".
    if (v == 0) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.1f", double(v));
    return buf;
}

// A stake as "$2", "$2.5".
std::string money(float v) {
    char buf[32];
    // %g drops trailing zeros: 2 gives "$2", 2.5 gives "$2.5".
    std::snprintf(buf, sizeof buf, "$%g", double(v));
    return buf;
}

int wholecost(float cost) {
    // Converting a NaN or out-of-range float to int is undefined, so such costs show as 0; the 1e9
    // limit stays under INT_MAX.
    if (!std::isfinite(cost) || cost > 1e9f || cost < -1e9f) return 0;
    return int(cost);
}

// strnlen keeps the read within 35 characters even if the buffer has no terminator before them.
std::string_view tickettext(const WAGEREDIT& w) { return std::string_view(w.ticket, strnlen(w.ticket, kTicketChars)); }

// An empty ticket also counts as blank, because find_first_not_of returns npos on an empty view.
bool blankticket(const WAGEREDIT& w) { return tickettext(w).find_first_not_of(' ') == std::string_view::npos; }

// The ticket as the screen keeps it: 35 characters, the text at the right.
void rightjustify(WAGEREDIT& w) {
    std::string t(tickettext(w));
    // For an all-blank ticket find_last_not_of returns npos, and npos + 1 wraps to 0, which clears
    // the text; the padding then gives 35 blanks.
    t.erase(t.find_last_not_of(' ') + 1);
    // Example: "12" followed by 33 blanks becomes 33 blanks followed by "12".
    t.insert(0, size_t(kTicketChars) - t.size(), ' ');
    std::memcpy(w.ticket, t.data(), kTicketChars);
    w.ticket[kTicketChars] = 0;
}

void blank(WAGEREDIT& w) {
    std::memset(w.ticket, ' ', kTicketChars);
    w.ticket[kTicketChars] = 0;
}

// Adds a character at the right end, the text moving one place left.
void append(WAGEREDIT& w, char c) {
    // The leftmost character is dropped, so a 36th character silently pushes out the oldest one.
    std::memmove(w.ticket, w.ticket + 1, kTicketChars - 1);
    w.ticket[kTicketChars - 1] = c;
}

// Takes back the last character, the text moving one place right.
void takeback(WAGEREDIT& w) {
    // The rightmost character is lost; on an all-blank ticket nothing changes.
    std::memmove(w.ticket + 1, w.ticket, kTicketChars - 1);
    w.ticket[0] = ' ';
}

// A typed character the ticket takes: the digits (a 0 or a 9 is refused
// by the parse, and said so), the leg separator, and the letters, blanks
// and commas of race-type codes after the ticket.
bool ticketchar(uint8_t c) {
    // A '0' or '9' passes here and is refused only by parsewager, so the user sees the
    // invalid-ticket notice.
    return (c >= '0' && c <= '9') || c == '/' || c == ',' || c == ' ' || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Parses the ticket: its cost and kind. A ticket refused says so.
int parseticket(WAGEREDIT& w, int kind) {
    float cost = 0;
    // The kind passed in lets a BQ or WQ choice survive the parse; the cost is the number of
    // combinations times w.unit.
    kind = parsewager(tickettext(w), cost, w.unit, kind);
    w.cost = cost;
    // A blank ticket also parses to kind 0, so the notice is shown only for a ticket that has
    // text.
    if (kind == kWagerNone && !blankticket(w)) screen::keepnotice(kInvalidTicket, screen::kErrorColour, true);
    return kind;
}

// A culling value through the value panel; true when it changed.
bool culling(float& v, std::string_view label, int row, float limit) {
    const float entered = engine::valuepanel(v, label, row, kCullingPanelForm, int(limit), 0, 2);
    // The comparison uses exact float equality: re-entering the same value is not a change, so the
    // profile is not marked dirty.
    if (entered == v) return false;
    v = entered;
    return true;
}

void showsetup(const WAGEREDIT& w, int kind, bool most) {
    const engine::TRACKPROFILE& p = engine::tuning.profile;
    showfield(kBetFieldTicket, std::string(tickettext(w)));
    showfield(kBetFieldKind, kind >= 0 && kind <= kWagerWQ ? kKindNames[kind] : "");
    showfield(kBetFieldUnit, money(w.unit));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.2f", double(w.cost));
    showfield(kBetFieldCost, buf);
    // The count shows only while that kind is chosen: a cost of 12.0 under BQ shows "BQ: 12",
    // otherwise the field reads just "BQ".
    std::snprintf(buf, sizeof buf, "BQ: %d", wholecost(w.cost));
    showfield(kBetFieldBQ, kind == kWagerBQ ? buf : "BQ");
    std::snprintf(buf, sizeof buf, "WQ: %d", wholecost(w.cost));
    showfield(kBetFieldWQ, kind == kWagerWQ ? buf : "WQ");
    showfield(kBetFieldSet, most ? kCullingMost : kCullingLeast);
    for (int q = 0; q < engine::kGapEntries; q++)
        showfield(kBetFieldGapFirst + q, tenths(most ? p.maxgap[q] : p.mingap[q]));
    for (int r = 0; r < engine::kCullRanks; r++)
        showfield(kBetFieldBoundFirst + r, tenths(most ? p.largestscore[r] : p.leastscore[r]));
    // A stored log setting of 3 or more shows as label 0.
    const int log = tunestate.wagerlog < 3 ? tunestate.wagerlog : 0;
    showfield(kBetFieldLog, kWagerLogLabels[log]);
    showfield(kBetFieldGrades, engine::tuning.racetypeexclusions);
    for (int b = 0; b < 4; b++) {
        // kBaseSlot maps screen order to storage order: b = 1 (trifecta) reads exoticbase[2].
        const float base = selectstate.exoticbase[kBaseSlot[b]];
        showfield(kBetFieldBaseFirst + b, tenths(base > 0 ? base : kDefaultExoticBase));
    }
    showfield(kBetFieldOdds, w.oddsflag ? kOddsMorningLine : kOddsFinal);
    std::string days, races;
    for (int d = 0; d < 7; d++) days += w.weekday[d] ? kDayLetters[d] : '-';
    // Each race shows the last digit of its number: flag k = 9 (race 10) shows '0'.
    for (int k = 0; k < kFlaggedRaces; k++) races += w.raceflags[k] ? char('0' + (k + 1) % 10) : '-';
    showfield(kBetFieldDays, days);
    showfield(kBetFieldRaces, races);
    screen::drawfields();
}

// The first call after start: a zero table when there is no "trkwager".
void readytrackfile() {
    if (wagersetupstate.trackfileready) return;
    // The flag is set before the write, so a failed write is not retried during this run.
    wagersetupstate.trackfileready = 1;
    // 2,000 zero bytes, the 100 rows of 20 bytes that loadwagerlimits reads.
    if (!platform::fileExists(kTrackWagerFile))
        platform::writeWholeFile(kTrackWagerFile, std::string(size_t(kTrackWagerBytes), '\0'));
}

void editgap(int q, bool most) {
    engine::TRACKPROFILE& p = engine::tuning.profile;
    const engine::RANKPAIR pair = engine::gappair(q);
    char label[32];
    // The label is built from the rank pair that gappair returns for entry q.
    std::snprintf(label, sizeof label, "GAP %d-%d", pair.first, pair.second);
    float v = most ? p.maxgap[q] : p.mingap[q];
    if (!culling(v, label, 0, kGapLimit)) return;
    if (most) p.maxgap[q] = v;
    else p.mingap[q] = v;
    // Marked dirty only when the panel returned a different value.
    profilestate.dirty = 1;
}

void editbound(int r, bool most) {
    engine::TRACKPROFILE& p = engine::tuning.profile;
    float v = most ? p.largestscore[r] : p.leastscore[r];
    if (!culling(v, most ? "LARGEST SCORE, RANK" : "LEAST SCORE, RANK", r + 1, kBoundLimit)) return;
    if (most) p.largestscore[r] = v;
    else p.leastscore[r] = v;
    profilestate.dirty = 1;
}

void editbase(int b) {
    // A reference, so the entered value is stored directly in selectstate.
    float& base = selectstate.exoticbase[kBaseSlot[b]];
    // A base not set counts as the default; the panel starts from it.
    const float given = base > 0 ? base : kDefaultExoticBase;
    const float entered = engine::valuepanel(given, kBaseLabels[b], 0, kCullingPanelForm, kBaseLimit, kBaseLowest, 1);
    // Accepting the default unchanged leaves an unset base at 0, so it keeps counting as the
    // default; any other entry is stored.
    if (entered != given) base = entered;
}

void spread() {
    const int n = spreadculling();
    char buf[80];
    // The count picks the wording: 1 gives "PROFILE", 3 gives "PROFILES".
    std::snprintf(buf, sizeof buf, "CULLING SETTINGS COPIED TO %d TRACK PROFILE%s", n, n == 1 ? "" : "S");
    screen::keepnotice(buf, kInfoColour, true);
}

// The action code of a pick, or the typed character's: the ticket's
// characters as their keys (letters as capitals), Backspace as 8, Enter as
// leaving.
constexpr int kTypedBackspace = 8;
// Typed characters are offset by 256 so they stay apart from the form's point codes, and
// lower-case letters are raised by 32: 'a' (97) becomes 256 + 65 = 321. Other keys give 0, which
// the loop ignores.
int pickcode(int rc, int16_t index, uint8_t typed) {
    if (rc == screen::kPickPicked) {
        const uint8_t* point = screen::pointat(index);
        return point ? screen::pointcode(point) : 0;
    }
    if (rc != screen::kPickTyped) return 0;
    if (typed == '\b') return kTypedBackspace;
    if (typed == '\r') return kBetExit;
    if (ticketchar(typed)) return 256 + (typed >= 'a' && typed <= 'z' ? typed - 32 : typed);
    return 0;
}

} // namespace

int wagersetup(WAGEREDIT& w, const char* form) {
    readytrackfile();
    loadwagerlimits();
    rightjustify(w);
    // Snapshot taken after right-justifying, so a refused edit can be undone on leaving.
    const WAGEREDIT given = w;
    bool most = false;     // the culling set shown: "AT LEAST" at start
    bool cleared = false;  // the ticket was cleared: the next key starts it afresh
    int kind = w.kind;
    for (;;) {
        // Parsed at the top of every pass, so the kind and cost shown reflect the last edit.
        kind = parseticket(w, kind);
        if (screen::showform(form, 1, screen::kFormShow) != 0) break;
        showsetup(w, kind, most);
        int16_t index = 0;
        uint8_t typed = 0;
        screen::winshell.mousecode = 0;  // a pick of the screen before is not one of this
        const int rc = screen::pickortype(index, typed);
        if (screen::forms.inputended || rc == screen::kPickCancel) break;
        const int code = pickcode(rc, index, typed);
        if (code == kBetExit) break;
        // Codes '1'..'8' and '/' come from the form's keys and codes above 256 from typing; a
        // typed '1' is 305 and is appended as '1'.
        if ((code >= '1' && code <= '8') || code == '/' || code > 256 || code == kBetEightRanks) {
            if (cleared) blank(w), cleared = false;
            // Adds "12345678", a full eight-rank leg.
            if (code == kBetEightRanks)
                for (char c = '1'; c <= '8'; c++) append(w, c);
            else
                append(w, char(code > 256 ? code - 256 : code));
        } else if (code == kTypedBackspace) {
            takeback(w);
        } else if (code == kBetClear) {
            blank(w);
            // The unit is zeroed as well, so the cost parses to 0 until a unit is picked.
            w.unit = 0;
            cleared = true;
        } else if (code >= kBetUnitFirst && code < kBetUnitFirst + kBetUnits) {
            w.unit = kUnitValues[code - kBetUnitFirst];
        } else if (code == kBetBQ || code == kBetWQ) {
            const int k = code == kBetBQ ? kWagerBQ : kWagerWQ;
            // Choosing the same kind twice clears it to 0; choosing the other switches between BQ
            // and WQ. parsewager then decides whether the ticket keeps that kind.
            kind = kind == k ? kWagerNone : k;
        } else if (code == kBetHelpCode || code == kCullingHelpCode) {
            screen::runprogram(false, true, "notepad.exe", code == kBetHelpCode ? kBetHelp : kCullingHelp);
        } else if (code == kBetCullingSet) {
            most = !most;
        } else if (code >= kBetGapFirst && code < kBetGapFirst + engine::kGapEntries) {
            editgap(code - kBetGapFirst, most);
        } else if (code >= kBetBoundFirst && code < kBetBoundFirst + engine::kCullRanks) {
            editbound(code - kBetBoundFirst, most);
        } else if (code == kBetSpread) {
            spread();
        } else if (code == kBetLog) {
            // Cycles the log setting 0, 1, 2, then back to 0.
            tunestate.wagerlog = uint8_t(tunestate.wagerlog >= 2 ? 0 : tunestate.wagerlog + 1);
        } else if (code == kBetGrades) {
            textpanel(engine::tuning.racetypeexclusions, kGradeListChars, kGradePanelForm);
        } else if (code >= kBetBaseFirst && code < kBetBaseFirst + 4) {
            editbase(code - kBetBaseFirst);
        } else if (code == kBetOdds) {
            // Toggled between 0 and 1; 1 shows as the morning line.
            w.oddsflag = w.oddsflag ? 0 : 1;
        } else if (code == kBetDaysRaces) {
            daysracesmenu(w.raceflags, w.weekday);
        }
    }
    kind = parseticket(w, kind);
    // A refused ticket is not kept: the ticket text from entry comes back and is re-parsed with
    // its old kind, which also restores its cost.
    if (kind == kWagerNone && !blankticket(w)) {
        std::memcpy(w.ticket, given.ticket, sizeof w.ticket);
        kind = parseticket(w, given.kind);
        screen::keepnotice(kTicketNotKept, screen::kErrorColour, true);
    }
    // A ticket left blank is no ticket: the culling test skips an empty
    // one, but would bet a blank one.
    if (blankticket(w)) std::memset(w.ticket, 0, sizeof w.ticket);
    w.kind = kind;
    // Runs on every exit, whether or not a base changed; the result is not checked.
    savewagersettings();
    return kind;
}

int wagersetup(engine::WAGERDEF& def, const char* form) {
    WAGEREDIT w;
    std::memcpy(w.ticket, def.ticket, sizeof w.ticket);
    // Forces the edit buffer to end after 35 characters, whatever bytes the definition held.
    w.ticket[kTicketChars] = 0;
    w.cost = def.cost;
    w.unit = def.unit;
    w.kind = def.kind;
    w.oddsflag = def.oddsflag;
    std::memcpy(w.raceflags, def.raceflags, sizeof w.raceflags);
    std::memcpy(w.weekday, def.weekday, sizeof w.weekday);
    const int kind = wagersetup(w, form);
    std::memcpy(def.ticket, w.ticket, sizeof w.ticket);
    def.cost = w.cost;
    def.unit = w.unit;
    // The kind is narrowed to the definition's 16-bit field.
    def.kind = uint16_t(kind);
    def.oddsflag = w.oddsflag;
    std::memcpy(def.raceflags, w.raceflags, sizeof w.raceflags);
    std::memcpy(def.weekday, w.weekday, sizeof w.weekday);
    return kind;
}

// Returns 0 only when the form cannot be shown; Done, Enter and cancel return 1. Edits are made in
// place, so cancel keeps them.
int textpanel(std::string& text, int maximum, const char* form) {
    for (;;) {
        if (screen::showform(form, 1, screen::kFormShow) != 0) return 0;
        showfield(1, text);
        screen::drawfields();
        int16_t index = 0;
        uint8_t typed = 0;
        screen::winshell.mousecode = 0;
        const int rc = screen::pickortype(index, typed);
        if (screen::forms.inputended || rc == screen::kPickCancel) return 1;
        if (rc == screen::kPickTyped && typed == '\r') return 1;
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        if (code == kPanelDone) return 1;
        if (code == kPanelClear) {
            text.clear();
        } else if (code == kPanelAddCode) {
            std::string item = screen::pointtext(point);
            // Trailing blanks of the point's text are trimmed.
            item.erase(item.find_last_not_of(' ') + 1);
            // Wrapping the list in commas matches whole items only: with "G1,G2", an item "G" is
            // not a duplicate. A duplicate, an empty item, or a list that would exceed maximum
            // beeps instead.
            std::string listed = "," + text + ",";
            const std::string next = text.empty() ? item : text + "," + item;
            if (item.empty() || listed.find("," + item + ",") != std::string::npos ||
                int(next.size()) > maximum)
                screen::beep(-1);
            else
                text = next;
        }
    }
}

// Fields 1..7 are the weekdays and fields 8..7+kFlaggedRaces the races; a point's code is its
// field number and toggles that flag in place.
void daysracesmenu(uint8_t* raceflags, uint8_t* weekday) {
    constexpr int kDays = 7;
    for (;;) {
        if (screen::showform(kDaysRacesForm, 1, screen::kFormShow) != 0) return;
        for (int n = 1; n <= kDays + kFlaggedRaces; n++) {
            // Field n reads weekday[n - 1] or raceflags[n - 8].
            const bool on = (n <= kDays ? weekday[n - 1] : raceflags[n - kDays - 1]) != 0;
            showfield(n, on ? "ON" : "OFF");
            const int index = screen::findfield(screen::kPtText, n);
            if (index >= 0) screen::setfieldattr(index, on ? kColourOn : kColourOff);
        }
        screen::drawfields();
        int16_t index = 0;
        screen::winshell.mousecode = 0;
        // When no point is picked the menu closes, keeping the toggles already made.
        if (!screen::pickpoint(index)) return;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        if (code == kDaysRacesDone) return;
        if (code >= 1 && code <= kDays) weekday[code - 1] = weekday[code - 1] ? 0 : 1;
        else if (code > kDays && code <= kDays + kFlaggedRaces)
            raceflags[code - kDays - 1] = raceflags[code - kDays - 1] ? 0 : 1;
    }
}

} // namespace tuning
