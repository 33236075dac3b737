// The least behaviour of the tuning interface: default profile, no bets.
#include "engine/tuningiface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"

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

void supertunemode(int) {}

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

std::string shown(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// True when the character may be added to the entry.
bool room(const std::string& entry, char c, int digits) {
    if (entry.size() >= kEntryChars) return false;
    size_t point = entry.find('.');
    if (c == '.') return point == std::string::npos;
    return point != std::string::npos || int(entry.size()) < digits;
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

} // namespace

float valuepanel(float value, int limit, int digits, const char* form) {
    return valuepanel(value, 0, limit, digits, form);
}

float valuepanel(float value, int lower, int limit, int digits, const char* form) {
    auto hold = [lower](float v, int top) { return clampto(v, lower, top); };
    if (screen::showform(form, 1, screen::kFormShow) != 0) return hold(value, limit);
    panelfield(kLabelField, "ENTER A VALUE FROM " + std::to_string(lower) + " TO " + std::to_string(limit));
    std::string entry = shown(value);
    bool fresh = true;  // the first key typed starts a new entry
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
        if (rc == screen::kPickTyped) {
            code = typedcode(typed);
        } else if (rc == screen::kPickPicked) {
            const uint8_t* point = screen::pointat(index);
            code = point ? screen::pointcode(point) : 0;
        }
        if (code == kBackspace) {
            fresh = false;
            if (!entry.empty()) entry.pop_back();
        } else if ((code >= '0' && code <= '9') || code == '.') {
            if (fresh) entry.clear(), fresh = false;
            if (room(entry, char(code), digits)) entry += char(code);
        } else if (code == 'C') {
            entry.clear();
            fresh = false;
        } else if (code == '-' || code == '+') {
            float step = value * kPanelStepPercent / 100;
            value = hold(code == '+' ? value + step : value - step, limit);
            entry = shown(value);
            fresh = true;
        } else if (code == 'O') {
            return entry.empty() ? hold(value, limit)
                                 : hold(float(std::strtod(entry.c_str(), nullptr)), limit);
        }
    }
}

} // namespace engine
