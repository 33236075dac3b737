// The least behaviour of the tuning interface: default profile, no bets.
#include "engine/tuningiface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/text.h"

namespace engine {

TUNINGSTATE tuning;
TUNINGHOOKS tuninghooks;

TUNINGSTATE::TUNINGSTATE() {
    std::memset(raceflags, 1, sizeof raceflags);
    std::memset(weekday, 1, sizeof weekday);
    // Wager 2 has its own day and race set, allowing every race too.
    std::memset(wager[1].raceflags, 1, sizeof wager[1].raceflags);
    std::memset(wager[1].weekday, 1, sizeof wager[1].weekday);
    // The weights start at 1.0 (neutral), the seven of the standard method
    // and the eight column weights of a method file, until a profile or a
    // script line sets them.
    for (size_t w = 0; w < sizeof profile.weight / sizeof(float); w++) profile.weight[w] = 1.0f;
    for (size_t w = 0; w < sizeof profile.columnweight / sizeof(float); w++) profile.columnweight[w] = 1.0f;
}

void raceprofile(const store::RACEHEADER& race) {
    if (tuninghooks.raceprofile) {
        tuninghooks.raceprofile(race);
        return;
    }
    if (profilechosen()) saveprofile();
}

bool profilechosen() {
    const std::string& n = tuning.profilename;
    return n.find(".DAT") != std::string::npos || n.find(".dat") != std::string::npos;
}

std::string profilepath() {
    if (!profilechosen()) return {};
    // The name is a file inside the profile folder, never a path of its own.
    const std::string& name = tuning.profilename;
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
        return {};
    std::string path = tuning.profilefolder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}

int saveprofile() {
    if (tuninghooks.saveprofile) return tuninghooks.saveprofile();
    PPFILTER& f = ppstate.current;
    if (f.option[kPpMaxRaces] == 0) f.option[kPpMaxRaces] = 5;
    if (f.option[kPpMinRaces] == 0) f.option[kPpMinRaces] = 1;
    TRACKPROFILE& p = tuning.profile;
    p.racenumber = racestate.racenumber;
    std::memcpy(p.filter, f.option, kProfileFilterBytes);
    const std::string path = profilepath();
    if (path.empty()) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(&p), sizeof p);
    return platform::writeWholeFile(path, bytes) ? 1 : 0;
}

int evaluateticket(std::string_view ticket, float cost, int kind, float* net, float* lowest,
                   int32_t* hits, float unit) {
    if (tuninghooks.evaluateticket)
        return tuninghooks.evaluateticket(ticket, cost, kind, net, lowest, hits, unit);
    return 0;
}

void supertunemode(int mode) {
    if (tuninghooks.supertunemode) tuninghooks.supertunemode(mode);
}

namespace {

constexpr int kEntryChars = 10;
constexpr int kLabelField = 1, kValueField = 2;

void panelfield(int field, const std::string& text) {
    int index = screen::findfield(screen::kPtText, field);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

float clampto(float v, int lower, int limit) {
    if (!(v > float(lower))) return float(lower);
    return v > float(limit) ? float(limit) : v;
}

// A value as the entry shows it: at most four decimals, trailing zeros and
// a trailing point cut, and never wider than the entry.
std::string shown(float v) {
    char buf[64];
    for (int decimals = 4; decimals >= 0; decimals--) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, double(v));
        std::string s = buf;
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.') s.pop_back();
        }
        if (s == "-0") s = "0";
        if (s.size() <= size_t(kEntryChars)) return s;
    }
    std::snprintf(buf, sizeof buf, "%.3g", double(v));
    return buf;
}

// True when the character may be added to the entry: one point, and at
// most `digits` digits before it (a sign is not a digit).
bool room(const std::string& entry, char c, int digits) {
    if (entry.size() >= kEntryChars) return false;
    size_t point = entry.find('.');
    if (c == '.') return point == std::string::npos;
    if (point != std::string::npos) return true;
    size_t before = entry.size() - (!entry.empty() && entry[0] == '-' ? 1 : 0);
    return int(before) < digits;
}

// A typed key as the panel's action code: the digits and the point as their
// buttons, Enter as OK; Backspace takes back the last character.
constexpr int kBackspace = 8;
int typedcode(uint8_t c) {
    if ((c >= '0' && c <= '9') || c == '.') return c;
    if (c == '\r') return 'O';
    if (c == '\b') return kBackspace;
    return 0;
}

// A value outside the panel's range, as the status line refuses it.
std::string outofrange(const std::string& entry, int lower, int limit) {
    return entry + " IS OUT OF RANGE...ENTER A VALUE FROM " + std::to_string(lower) + " TO " +
           std::to_string(limit);
}

// The panel's first line: the label, the row when there is one, the range.
std::string panellabel(std::string_view label, int row, int lower, int limit) {
    std::string text(label);
    if (row > 0) text += " " + std::to_string(row);
    return text + " FROM " + std::to_string(lower) + " TO " + std::to_string(limit);
}

} // namespace

VALUEPANELSTATE valuepanelstate;

float valuepanel(float value, int limit, int digits, const char* form) {
    return valuepanel(value, kPanelLabel, 0, form, limit, 0, digits);
}

float valuepanel(float value, int lower, int limit, int digits, const char* form) {
    return valuepanel(value, kPanelLabel, 0, form, limit, lower, digits);
}

float valuepanel(float value, std::string_view label, int row, const char* form, int limit,
                 int lower, int digits) {
    if (form && std::strstr(form, "val7") && tuninghooks.supertunepanel)
        return tuninghooks.supertunepanel(value, label, row, form, limit, lower, digits);
    return valueentry(value, label, row, form, limit, lower, digits);
}

float valueentry(float value, std::string_view label, int row, const char* form, int limit,
                 int lower, int digits) {
    auto hold = [lower](float v, int top) { return clampto(v, lower, top); };
    // A range that takes negative values shows the form's page with a sign
    // key, where it has one.
    const bool signed_ = lower < 0;
    if ((!signed_ || screen::showform(form, kSignedPage, screen::kFormShow) != 0) &&
        screen::showform(form, 1, screen::kFormShow) != 0)
        return hold(value, limit);
    panelfield(kLabelField, panellabel(label, row, lower, limit));
    std::string entry = shown(value);
    bool fresh = true;    // the first key typed starts a new entry
    bool typing = false;  // the last keys were digits or the point
    for (;;) {
        std::string right = entry.size() < kEntryChars
                                ? std::string(kEntryChars - entry.size(), ' ') + entry
                                : entry;
        panelfield(kValueField, right);
        screen::drawfields();
        int16_t index = 0;
        uint8_t typed = 0;
        int rc = screen::pickortype(index, typed);
        if (screen::forms.inputended || rc == screen::kPickCancel) return hold(value, limit);
        int code = 0;
        if (rc == screen::kPickTyped && typed == '-') {
            // A typed minus is the sign (the "-%" key moves the value): typed
            // first it starts a negative entry, later it changes the sign.
            if (!signed_) continue;
            if (fresh) {
                entry = "-";
                fresh = false;
                typing = true;
                continue;
            }
            code = 'N';
        } else if (rc == screen::kPickTyped) {
            code = typedcode(typed);
        } else if (rc == screen::kPickPicked) {
            const uint8_t* point = screen::pointat(index);
            code = point ? screen::pointcode(point) : 0;
        }
        if (code == kBackspace) {
            fresh = false;
            typing = true;
            if (!entry.empty()) entry.pop_back();
        } else if ((code >= '0' && code <= '9') || code == '.') {
            if (fresh) entry.clear(), fresh = false;
            if (room(entry, char(code), digits)) entry += char(code);
            typing = true;
        } else if (code == 'N') {
            if (!entry.empty() && entry[0] == '-') entry.erase(0, 1);
            else entry.insert(0, 1, '-');
            fresh = false;
            typing = false;
        } else if (code == 'C') {
            entry.clear();
            fresh = false;
            typing = false;
        } else if (code == '-' || code == '+') {
            // Digits typed just before the key are the new step.
            if (typing && !entry.empty()) {
                const float step = std::strtof(entry.c_str(), nullptr);
                if (step >= 0 && step <= 1e6f) valuepanelstate.step = step;
            }
            const float move = value * valuepanelstate.step / 100;
            value = hold(code == '+' ? value + move : value - move, limit);
            entry = shown(value);
            fresh = true;
            typing = false;
        } else if (code == 'O') {
            if (entry.empty() || entry == "-") return hold(value, limit);
            // The value given, untouched, is taken as it stands even outside
            // the range: a stored value that means "none" (a small-field size
            // of 100) is shown and kept, and the caller stores nothing.
            if (fresh && (value < float(lower) || value > float(limit))) return value;
            const float v = std::strtof(entry.c_str(), nullptr);
            if (std::isfinite(v) && v >= float(lower) && v <= float(limit)) return v;
            // Refused: the value stays as it was given, and the status line
            // says the range.
            screen::keepnotice(outofrange(entry, lower, limit), screen::kErrorColour);
            entry = shown(value);
            fresh = true;
            typing = false;
        }
    }
}

} // namespace engine
