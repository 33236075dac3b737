#include "shell/customize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ppfilter.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/records.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/settings.h"

namespace shell {

namespace {

enum class Kind : uint8_t {
    Switch,      // the file's presence is the option; toggled
    Decimal,     // a value written "%f" in a 10-byte record
    Whole,       // a value written "%d" in a 10-byte record
    FieldSize,   // one of the two sizes of "usefieldsize.txt"
};

// One option of the menu: its field (and action code), its file, how it is
// kept, and for a value its owner's variable and the panel's upper limit.
struct OPTION {
    int field;
    const char* file;
    Kind kind;
    float* decimal = nullptr;  // Decimal
    int* whole = nullptr;      // Whole, FieldSize
    int limit = 0;             // the panel's upper limit (the lower is 0)
    const char* shown = "%f";  // how a present value is shown
    int32_t bytes = 0;         // Switch: the bytes a new file gets
    bool presentyes = true;    // Switch: "YES" shown while the file is present
};

constexpr int32_t kValueRecord = 10;      // "%f" and "%d" values
constexpr int32_t kFieldSizeRecord = 30;  // "SMALL=%d LARGE=%d    "
constexpr const char* kAbsentValue = " NO";

const OPTION kOptions[] = {
    {1, kNoUpdatesFile, Kind::Switch, nullptr, nullptr, 0, "", 1, false},
    {2, kHighlightFile, Kind::Decimal, &builder::methodstate.ivren, nullptr, 99, "%f"},
    {3, engine::kMinHorsesFile, Kind::Whole, nullptr, &engine::culling.minhorses, 24, "%d"},
    {4, engine::kSexTypeFile, Kind::Switch, nullptr, nullptr, 0, "", 2, true},
    {5, kComputeOddsFile, Kind::Switch, nullptr, nullptr, 0, "", 2, true},
    {6, engine::kUnderDistanceFile, Kind::Decimal, &engine::culling.underdistance, nullptr, 9,
     "%3.1fF"},
    {7, kOddsLimitFile, Kind::Decimal, &engine::ppstate.oddslimit, nullptr, 999, "%f"},
    {8, engine::kFieldSizeFile, Kind::FieldSize, nullptr, &engine::culling.small, 24, "%d"},
    {9, engine::kFieldSizeFile, Kind::FieldSize, nullptr, &engine::culling.large, 24, "%d"},
};

// A value entered on the panel as a whole number (the panel keeps it within
// 0..limit, so it fits).
int wholeof(float v) {
    return std::isfinite(v) && v > 0 ? int(v) : 0;
}

// Writes an option's record as its whole file: when the write fails the
// old file stays as it was and the status line says so.
void writeoption(const char* file, const void* record, int32_t size) {
    if (platform::writeWholeFile(file, std::string_view(static_cast<const char*>(record), size_t(size)))) return;
    const std::string why = platform::lastErrorText();
    std::string folder, name;
    platform::splitPath(file, folder, name);
    screen::keepnotice("THE OPTION FILE " + name + " COULD NOT BE WRITTEN: " + why, screen::kColourError);
}

void writevalue(const char* file, const char* format, double value) {
    char record[kValueRecord + 1] = {};
    std::snprintf(record, sizeof record, format, value);
    writeoption(file, record, kValueRecord);
}

void writefieldsizes() {
    char record[kFieldSizeRecord + 1] = {};
    std::snprintf(record, sizeof record, "SMALL=%d LARGE=%d    ", engine::culling.small,
                  engine::culling.large);
    writeoption(engine::kFieldSizeFile, record, kFieldSizeRecord);
}

// Reads every option back from its file and shows it in its field.
void filloptions() {
    for (const OPTION& o : kOptions) {
        readmarkerfile(o.file);
        const int index = screen::findfield(screen::kPtText, o.field);
        if (index < 0) continue;
        const bool on = markerpresent(o.file);
        if (o.kind == Kind::Switch)
            screen::setfieldtext(index, on == o.presentyes ? "YES" : "NO", ' ');
        else if (!on)
            screen::setfieldtext(index, kAbsentValue, ' ');
        else if (o.decimal)
            screen::setfieldvalue(index, o.shown, *o.decimal, ' ');
        else
            screen::setfieldvalue(index, o.shown, *o.whole, ' ');
    }
    screen::drawfields();
}

// The value panel on the option's value, within lower..limit (the panel
// refuses anything else); false when the user left it (the right button or
// Esc, or no input) without taking an entry: leaving changes nothing.
bool panelentry(const OPTION& o, float value, const char* form, float& entered, int lower = 0) {
    entered = engine::valuepanel(value, lower, o.limit, kCustomPanelDigits, form);
    return !screen::forms.inputended && screen::winshell.mousecode != screen::kPickCancel;
}

// The sizes a field size may take: a small field is smaller than the large
// one (when that is set), a large field larger than the small one (when
// that is set), so that the two never overlap. False when the small size
// leaves the large one no room, which the status line says.
bool fieldsizerange(const OPTION& o, int& lower, int& limit) {
    const engine::CULLINGSTATE& c = engine::culling;
    const bool small = o.whole == &c.small;
    lower = 0;
    limit = o.limit;
    if (small && c.large > 0) limit = std::min(limit, c.large - 1);
    if (!small && c.small <= o.limit) lower = c.small + 1;
    if (lower <= limit) return true;
    screen::keepnotice(kLargeFieldNoRoom, screen::kColourError);
    return false;
}

void act(const OPTION& o) {
    const bool on = markerpresent(o.file);
    switch (o.kind) {
    case Kind::Switch:
        if (on) {
            platform::deleteFile(o.file);
        } else {
            const char bytes[2] = {'1', '\n'};
            writeoption(o.file, bytes, o.bytes);
        }
        break;
    case Kind::Decimal:
        if (on) {
            platform::deleteFile(o.file);
        } else {
            float v = 0;
            if (panelentry(o, *o.decimal, kDecimalPanelForm, v)) writevalue(o.file, "%f", double(v));
        }
        break;
    case Kind::Whole:
        if (on) {
            platform::deleteFile(o.file);
        } else {
            float v = 0;
            if (!panelentry(o, float(*o.whole), kNumberPanelForm, v)) break;
            char record[kValueRecord + 1] = {};
            std::snprintf(record, sizeof record, "%d", wholeof(v));
            writeoption(o.file, record, kValueRecord);
        }
        break;
    case Kind::FieldSize: {
        float v = 0;
        int lower = 0, limit = 0;
        if (!fieldsizerange(o, lower, limit)) break;
        OPTION held = o;
        held.limit = limit;
        if (!panelentry(held, float(*o.whole), kNumberPanelForm, v, lower)) break;
        if (v < float(lower) || v > float(limit)) break;
        *o.whole = wholeof(v);
        writefieldsizes();
        break;
    }
    }
}

} // namespace

int customizemenu() {
    for (;;) {
        screen::showform(kCustomForm, 1, screen::kFormShow);
        filloptions();
        int16_t index = 0;
        if (!screen::pickpoint(index)) return 2;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        if (code == kCustomNoFieldSizes) {
            platform::deleteFile(engine::kFieldSizeFile);
        } else if (code == kCustomHelp) {
            screen::runprogram(false, true, "notepad.exe", screen::pointtext(point));
        } else {
            for (const OPTION& o : kOptions)
                if (o.field == code) act(o);
        }
        screen::winshell.mousecode = 0;
    }
}

} // namespace shell
