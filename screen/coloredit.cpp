#include "screen/coloredit.h"

#include "screen/colours.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <array>

namespace screen {

namespace {

constexpr uint8_t kOpFillRect = 0xAA;
constexpr uint8_t kOpAction = 0xE7;
constexpr uint8_t kTitleColour = 227;
constexpr int kPickerPages = kColourCount / kPickerColours;

// The next event with the opcode at or after p, or nullptr when the page
// ends (or cannot be scanned) first.
uint8_t* nextevent(uint8_t opcode, uint8_t* p, const uint8_t* end) {
    if (p >= end) return nullptr;
    uint8_t* e = findtwevent(opcode, p, size_t(end - p));
    return e && *e == opcode ? e : nullptr;
}

// The address just after the event at p, or nullptr.
uint8_t* pastevent(uint8_t* p, const uint8_t* end) {
    const TwEvent e = tweventlength(p, size_t(end - p));
    return e.status == TwStatus::Ok ? p + e.length : nullptr;
}

// Shows page 1 of a colour form in the showform kind (0 reads it into the
// page buffer without drawing). A missing form leaves no points to pick, so
// only a right click or Esc can leave.
bool loadcolourpage(const char* form, int kind) {
    if (showform(form, 1, kind) != 0) {
        fields.pointcount = 0;
        return false;
    }
    return true;
}

// Patches and draws the page in the page buffer (the form clears the
// screen, so the title, if any, is written after it), then picks once. Returns
// the code of the box picked, 0 for a pick of anything else, or -1 when
// the user left (right button, Esc, no more input on the null window).
int pickcolourbox(bool shown, int first, int count, const char* title) {
    if (shown && DYNPTR) {
        patchcolourboxes(DYNPTR->pagebuf, kPageBytes, first, count);
        buildpagefields(kPrepassDraw);
        drawfields();
    }
    if (title) printat(title, 0, 0, kTitleColour);
    gotofield(0);
    int16_t index = 0;
    const int r = pickfield(index, 255, 0);
    if (r == kPickCancel || forms.inputended) return -1;
    if (r != kPickPicked) return 0;
    const uint8_t* pt = pointat(index);
    return pt ? pointcode(pt) : 0;
}

} // namespace

int patchcolourboxes(uint8_t* page, size_t size, int first, int count) {
    const uint8_t* end = page + size;
    uint8_t* p = nextevent(kOpAction, page, end);
    if (p) p = pastevent(p, end);
    int done = 0;
    for (; p && done < count; done++) {
        uint8_t* box = nextevent(kOpFillRect, p, end);
        if (!box) break;
        box[1] = uint8_t(first + done);
        p = pastevent(box, end);
        if (p) p = nextevent(kOpAction, p, end);
        if (p) p = pastevent(p, end);
    }
    return done;
}

void resetcolours() {
    for (int i = 0; i < kScreenColours; i++) colourtable[size_t(i)] = kStandardColours[size_t(i)];
}

int savecolours() {
    std::array<uint8_t, kColourFileBytes> rec{};
    for (int i = 0; i < kColourCount; i++) {
        const uint32_t c = colourtable[size_t(i)];
        for (int b = 0; b < 4; b++) rec[size_t(4 * i + b)] = uint8_t(c >> (8 * b));
    }
    const int n = writerecord(kColourFile, rec.data(), 1, kColourFileBytes);
    return n == kColourFileBytes ? n : -1;
}

int extcolor() {
    const bool shown = loadcolourpage(kColourPicker, 0);
    int page = 1;
    for (;;) {
        if (page > kPickerPages) page = 1;
        const int first = (page - 1) * kPickerColours;
        const int code = pickcolourbox(shown, first, kPickerColours, nullptr);
        if (code < 0 || code == kCodeLeaveColours) return -1;
        if (code == kCodeNextColours) {
            page++;
        } else if (code >= 1 && code <= kPickerColours) {
            return first + code - 1;
        }
    }
}

int editcolors() {
    const int16_t panel = winshell.sidepanel;
    winshell.sidepanel = 0;
    int result = 2;
    for (;;) {
        const bool shown = loadcolourpage(kColourForm, kFormShow);
        const int code = pickcolourbox(shown, 0, kScreenColours, kColourFormTitle);
        if (code < 0) break;
        if (code >= 1 && code <= kScreenColours) {
            const int i = extcolor();
            if (i >= 0) colourtable[size_t(code - 1)] = colourtable[size_t(i)];
        } else if (code == kCodeResetColours) {
            resetcolours();
        } else if (code == kCodeLeaveColours) {
            result = savecolours();
            break;
        }
    }
    winshell.sidepanel = panel;
    return result;
}

} // namespace screen
