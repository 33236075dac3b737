// The method builder: its menu over the custom-method report of the current
// race, the method header page, and the slots a column or a nested method
// goes into.
#include "builder/evaluate.h"
#include "builder/method.h"
#include "builder/report.h"
#include "engine/standardcard.h"

#include "screen/editfield.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <cstring>
#include <memory>
#include <string>

namespace builder {

namespace {

// Codes of the menu ("methodx1") and of the header page ("methodx2").
constexpr int kMenuNew = 1, kMenuAdd = 2, kMenuShow = 3;
constexpr int kHeaderSave = 1, kHeaderBack = 2;
constexpr int kHelpCode = 106;

constexpr const char* kBadName = "A METHOD NAME IS 1 TO 5 LETTERS, DIGITS, _ OR -";
constexpr const char* kNameFull = "A METHOD NAME HOLDS 5 CHARACTERS: WHAT IS TYPED PAST THEM IS NOT KEPT";
constexpr size_t kDescriptionChars = kMethodDescriptionBytes - 1;

int textindex(int n) { return screen::findfield(screen::kPtText, n); }

// The n-th text field's characters without the blanks that pad it.
std::string fieldtext(int n) {
    const int index = textindex(n);
    if (index < 0) return {};
    char buf[128] = {};
    screen::getfieldtext(index, buf, sizeof buf - 1, 0);
    std::string s(buf);
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

void setfield(int n, const std::string& text) {
    const int index = textindex(n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

template <size_t N> std::string text(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

int pickedcode(int16_t index) {
    const uint8_t* p = screen::pointat(index);
    return p ? screen::pointcode(p) : 0;
}

// Opens the help file a help item names in the editor and waits for it.
void help(int16_t index) {
    const uint8_t* p = screen::pointat(index);
    const char* file = p ? screen::pointtext(p) : nullptr;
    if (file && *file) screen::runprogram(true, true, "notepad.exe", file);
}

// The method file's failure, put back on the status line over the notices
// of the race's run.
void keepnotsaved() {
    if (!methodstate.notsaved.empty()) screen::keepnotice(methodstate.notsaved, screen::kColourError);
}

// The current race rated by the method in the buffer on its page, the
// builder's form over it. When the race cannot be loaded the form goes over
// the method page as it stands (drawn afresh, so the form's points never
// pile up on those of an earlier showing).
void showbuilder() {
    const int ran = runmethod(methodstate.builderscreen);
    keepnotsaved();
    if (ran == 0) return;
    if (engine::cardscreen.showbookpage) engine::cardscreen.showbookpage(engine::kCardBook, kMethodPage);
    int n = 0;
    while (textindex(n + 1) >= 0) n++;
    reportstate.textfields = n;
    screen::showform(methodstate.builderscreen.c_str(), 1, screen::kFormShow);
}

// A method name as the builder keeps it: up to 5 characters that a file
// name takes; false when the text is refused.
bool acceptname(const std::string& name) {
    return name.size() <= kMethodNameChars && (name.empty() || !namefile(NAMEFILE::Method, name).empty());
}

// Stores a header field's text into the method buffer; false (with the
// status message) for a name that is refused.
bool storefield(int which, const std::string& typed) {
    METHOD& m = methodstate.method;
    if (which == 0) {
        if (!acceptname(typed)) {
            screen::keepnotice(kBadName, screen::kColourError);
            return false;
        }
        std::memset(m.name, 0, sizeof m.name);
        std::memcpy(m.name, typed.data(), typed.size());
    } else {
        std::memset(m.description, 0, sizeof m.description);
        std::memcpy(m.description, typed.data(), std::min(typed.size(), kDescriptionChars));
    }
    return true;
}

// Writes the method buffer to its file; false, with the status message,
// when the file could not be written.
bool savemethod() {
    const METHOD& m = methodstate.method;
    if (writemethod(m) == int(sizeof(METHOD))) {
        methodstate.notsaved.clear();
        return true;
    }
    methodstate.notsaved = kMethodNotWritten + text(m.name) + ".MET";
    keepnotsaved();
    return false;
}

// The first empty slot of the method buffer, -1 when all eight are taken.
int firstempty() {
    for (int k = 0; k < kMethodColumns; k++)
        if (methodstate.method.column[k][0] == 0) return k;
    return -1;
}

void putslot(const std::string& name, uint8_t nested) {
    const int k = firstempty();
    if (k < 0 || name.empty()) return;
    METHOD& m = methodstate.method;
    std::memset(m.column[k], 0, kColumnNameBytes);
    std::memcpy(m.column[k], name.data(), std::min(name.size(), kMethodNameChars));
    m.nested[k] = nested;
}

// A column from the column list, or else a whole method from the method
// list, into the first empty slot; the method file is written again when
// the method has a name.
void addslot() {
    if (methodstate.method.name[0] == 0) pickmethod();
    if (pickcolumn() != 0) {
        putslot(text(methodstate.builderimage.name), 0);
    } else {
        // The method list reads into the method buffer: the method being
        // built is kept aside with the rest of the evaluation and comes back.
        auto held = std::make_unique<METHODCONTEXT>();
        methodcontext(1, *held);
        std::string nested;
        if (pickmethod() != 0) nested = text(methodstate.method.name);
        methodcontext(2, *held);
        putslot(nested, 1);
    }
    if (methodstate.method.name[0] != 0) savemethod();
}

// The method on its own page, waited on until the user leaves it: after a
// slot was added the first click of either button, else the right button.
// 0 when the user switched to the standard method meanwhile.
int showmethod(bool firstclick) {
    for (;;) {
        methodstate.builderscreen.clear();   // a header page on the way may set it
        methodstate.METHODTYPE = kMethodFile;
        screen::winshell.mousecode = 0;
        runmethod(methodstate.builderscreen);
        keepnotsaved();
        const uint8_t pick = screen::waitbookinput();
        if (methodstate.METHODTYPE != kMethodFile) return 0;
        if (firstclick || screen::forms.inputended || pick == screen::kPickCancel) return 1;
    }
}

// The header page's loop (newmethod).
int headerpage(int mode) {
    METHOD& m = methodstate.method;
    if (mode == 0) m = METHOD{};
    bool filled = mode == 1 && m.name[0] != 0;
    int which = 0;   // 0 the name, 1 the description
    for (;;) {
        showbuilder();
        const int first = reportstate.textfields + 1;
        if (textindex(first + 1) < 0) return 0;   // no fields to type into
        if (filled) {
            setfield(first, text(m.name));
            setfield(first + 1, text(m.description));
        }
        screen::drawfields();
        int16_t index = 0;
        screen::winshell.mousecode = 0;
        // A name typed past the five characters the field holds is said
        // at once, not cut without a word.
        screen::editor.fullfield = first;
        screen::editor.fullnotice = kNameFull;
        const int rc = screen::pickfield(index, 255, first + which);
        screen::editor.fullfield = 0;
        screen::editor.fullnotice.clear();
        if (screen::forms.inputended) return 0;
        if (rc == screen::kPickNothing) {
            // Enter or Tab: the field into the header, then the other one.
            if (storefield(which, fieldtext(first + which))) which ^= 1;
            filled = true;
            continue;
        }
        if (rc == screen::kPickCancel) return 0;   // the right button or Esc: back, as BACK
        if (rc != screen::kPickPicked) continue;
        const int code = pickedcode(index);
        if (code == kHelpCode) {
            help(index);
            continue;
        }
        if (code == kHeaderSave) {
            // What the two fields show is what is saved, typed text not yet
            // entered too.
            const std::string name = fieldtext(first), description = fieldtext(first + 1);
            if (!storefield(0, name)) {
                which = 0;
                filled = true;
                continue;
            }
            storefield(1, description);
            if (m.name[0] == 0) return 0;
            return savemethod() ? 1 : 0;
        }
        if (code == kHeaderBack) return 0;
    }
}

} // namespace

int newmethod(int mode) {
    // The page is the report of the current race with the header's form
    // over it, for as long as it is up: the screen and the method kind go
    // back to what they were (the builder's menu inside the builder, the
    // plain report when the method list came here).
    const std::string back = methodstate.builderscreen;
    const int16_t kind = methodstate.METHODTYPE;
    methodstate.builderscreen = kMethodHeaderScreen;
    const int result = headerpage(mode);
    methodstate.builderscreen = back;
    methodstate.METHODTYPE = kind;
    return result;
}

int methodmenu() {
    methodstate.builderscreen = kMethodMenuScreen;
    methodstate.notsaved.clear();
    screen::buildermode = 1;
    int result = 1;
    while (screen::buildermode) {
        methodstate.METHODTYPE = kMethodFile;
        showbuilder();
        const int parked = textindex(reportstate.textfields + 1);
        screen::gotofield(parked >= 0 ? parked : 0);
        int16_t index = 0;
        screen::winshell.mousecode = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) break;
        if (rc != screen::kPickPicked) continue;
        const int code = pickedcode(index);
        if (code == kMenuNew) {
            newmethod(0);
        } else if (code == kMenuAdd) {
            addslot();
            result = showmethod(true);
            break;
        } else if (code == kMenuShow) {
            if (methodstate.method.name[0] != 0)
                newmethod(1);
            else
                pickmethod();
            result = showmethod(false);
            break;
        } else if (code == kHelpCode) {
            help(index);
        }
    }
    screen::buildermode = 0;
    methodstate.builderscreen.clear();
    methodstate.notsaved.clear();
    return result;
}

} // namespace builder
