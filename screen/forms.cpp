#include "screen/forms.h"

#include "platform/paths.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/draw.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/fileio.h"
#include "screen/geometry.h"
#include "screen/input.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/twindow.h"
#include "screen/twopcodes.h"
#include "screen/winshell.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace screen {

FORMSTATE forms;

namespace {

constexpr uint8_t kOpSunkenFrame = 0xBF;
constexpr uint8_t kOpRaisedFrame = 0xBE;
constexpr int kBookMissingSeconds = 5;
constexpr const char* kScreenFolder = "\\TORVROOT";
constexpr const char* kBusyMarker = "\x01";
constexpr int kMouseEntry = 6;

bool formup() { return !winshell.formname.empty(); }

// When no user can answer (no window, or batch mode), a wait that finds
// nothing more to take ends: every wait for a click returns at once.
bool noinput() {
    return platform::waitsreturnatonce() && !platform::messageWaiting();
}

// A screen-file name that may reach the file system: not empty, shorter
// than the current-screen buffer, printable.
bool screenname(const std::string& name) {
    if (name.empty() || !DYNPTR || name.size() >= sizeof DYNPTR->curscreen) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F; });
}

void setcurscreen(const std::string& name) {
    std::snprintf(DYNPTR->curscreen, sizeof DYNPTR->curscreen, "%s", name.c_str());
}

// The form file of a screen name: the name up to its first '.', then ".plt".
std::string pltname(const std::string& name) {
    return name.substr(0, name.find('.')) + ".plt";
}

// Reads page `page` of a screen file. Returns the bytes read (-1 when the
// file cannot be opened); what was read lands in `out`, the rest 0xFF.
int readpage(const std::string& file, int page, std::array<uint8_t, kPageBytes>& out) {
    out.fill(kTwEnd);
    if (page < 1) return 0;
    return readrecord(file, out.data(), page, kPageBytes);
}

// The full menu bar for the side panel and the pencil-method option.
int fullmenu() {
    if (forms.pencilmenus) return winshell.sidepanel ? kMenuCsv : kMenuCsvNoTabs;
    return winshell.sidepanel ? kMenuFull : kMenuStart;
}

// A point's box in pixels of the current viewport, corners in order.
struct PixelBox {
    int32_t x1, y1, x2, y2;
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

bool pixelbox(const uint8_t* pt, PixelBox& b) {
    uint16_t x1, y1, x2, y2;
    if (!pointbox(pt, x1, y1, x2, y2)) return false;
    b = {pixelx(x1), pixely(y1), pixelx(x2), pixely(y2)};
    if (b.x1 > b.x2) std::swap(b.x1, b.x2);
    if (b.y1 > b.y2) std::swap(b.y1, b.y2);
    return true;
}

// The left edge of the side tab panel, right of the screen.
int32_t panelleft() { return geometry.W + 1; }

// Draws a link or action point's frame (sunken or raised); the side panel's
// with the panel's origin.
void drawframe(const uint8_t* pt, uint8_t opcode, bool panel) {
    uint8_t s[13];
    fieldbox(opcode, pt, s);
    s[12] = kTwEnd;
    const int16_t x0 = geometry.viewport.x0;
    if (panel) geometry.viewport.x0 = clamp16(x0 + panelleft());
    drawtwindow(s, sizeof s);
    geometry.viewport.x0 = x0;
}

// The bytes of a point that place its frame: the type, colour and box
// (fieldbox copies bytes 1-11).
constexpr size_t kPointBoxBytes = 12;

// True while entry i of the point table is still the point `pt` whose
// bytes were `before`.
bool samepoint(int i, const uint8_t* pt, const uint8_t* before) {
    return i < fields.pointcount && DYNPTR->addrtable[i] == pt && std::memcmp(pt, before, kPointBoxBytes) == 0;
}

bool linkpoint(uint8_t type) {
    return type == kPtPageLink || type == kPtAction || type == kPtPageLink2 || type == kPtAction2;
}

// Takes a mouse entry at the ring's read position into the pick globals;
// anything else waiting in the ring is thrown away.
void takemouseentry() {
    INPUTRINGT& r = input.ring;
    if (ringused() >= kMouseEntry && r.bytes[r.read % kRingBytes] == 255) {
        uint8_t e[kMouseEntry];
        for (uint8_t& b : e) ringget(b);
        winshell.mousecode = e[1];
        winshell.mousex = int16_t(e[2] << 8 | e[3]);
        winshell.mousey = int16_t(e[4] << 8 | e[5]);
    } else if (ringused() > 0) {
        ringclear();
    }
}

// Shows page `code` of a book: the book a point's text names, or the
// current screen file when the text is empty.
void showpage(const char* named, uint8_t code) {
    std::string file = named && *named ? named : DYNPTR->curscreen;
    uint8_t page = code;
    showbookpage(file.c_str(), &page, kPrepassDraw);
}

// Runs the page action of a point; true when it was handled.
bool runaction(const uint8_t* pt) {
    return pageaction(pointtext(pt), pointcode(pt), 0) == 0;
}

// Hit-tests a left click on a book page; true when a point acted (a page
// shown or a page action handled). `panel` is set for a click right of the
// screen.
bool bookhit(bool& panel) {
    int x = winshell.mousex;
    const int y = winshell.mousey;
    panel = x >= panelleft();
    int first = 0;
    if (panel) {
        if (fields.panelfirst < 0) return false;
        first = fields.panelfirst;
        x -= panelleft();
    } else if (fields.panelfirst >= 0 && fields.panelfirst < fields.pointcount) {
        fields.pointcount = uint16_t(fields.panelfirst);
    }
    for (int i = first; i < fields.pointcount; i++) {
        const uint8_t* pt = DYNPTR->addrtable[i];
        PixelBox b;
        if (!pixelbox(pt, b) || pointcode(pt) == kParked || !b.contains(x, y)) continue;
        const uint8_t type = pt[0], code = pointcode(pt);
        const bool action = code >= kFirstAction;
        switch (type) {
        case kPtChoice:
            if (panel) continue;
            showpage(nullptr, code);
            return true;
        case kPtLabelChoice:
        case kPtAction2:
            if (panel && type == kPtLabelChoice) continue;
            if (action) {
                if (runaction(pt)) return true;
                continue;
            }
            if (panel) continue;
            showpage(pointtext(pt), code);
            return true;
        case kPtPageLink:
        case kPtPageLink2:
            showpage(nullptr, code);
            return true;
        case kPtAction:
            if (action) {
                drawframe(pt, kOpSunkenFrame, panel);
                // The action may put up another page, whose points then fill
                // the table: the frame is raised again only while the same
                // point stands in its place (from a stale point it would be
                // drawn from bytes of the new page, anywhere on the screen).
                uint8_t before[kPointBoxBytes];
                std::memcpy(before, pt, sizeof before);
                const bool handled = runaction(pt);
                if (!panel && samepoint(i, pt, before)) drawframe(pt, kOpRaisedFrame, false);
                if (handled) return true;
                continue;
            }
            if (panel) continue;
            drawframe(pt, kOpSunkenFrame, false);
            showpage(pointtext(pt), code);
            return true;
        default: continue;
        }
    }
    return false;
}

// The pause's wait: as the book wait, but a wait that found no input at all
// ends the pause instead of redrawing the page.
uint8_t pausewait() {
    const uint8_t code = waitbookinput();
    return forms.inputended ? uint8_t(kPickCancel) : code;
}

void printatcall(int16_t column, int16_t row, uint8_t colour, const char* text) {
    printat(text, column, row, colour);
}

void gotofieldcall(int16_t index) { gotofield(index); }

} // namespace

int showform(const char* name, int page, int kind) {
    const bool named = name && *name;
    if (named) winshell.formname = name;
    if (kind != kFormPanel) setmenubar(buildermode ? kMenuBuilder : kMenuFormUp);
    if (!named) {
        winshell.formname = kBusyMarker;
        return 0;
    }
    platform::releasePointer();
    const std::string file = pltname(name);
    if (!screenname(file)) return 1;
    std::array<uint8_t, kPageBytes> buf;
    const int got = readpage(file, page, buf);
    if (got == kPageBytes) {
        uint8_t pg = uint8_t(page);
        showbookpage(file.c_str(), &pg, kPrepassDraw);
        return 0;
    }
    if (got < 1 || buf[0] == kTwEnd) return 1;
    std::memcpy(DYNPTR->pagebuf, buf.data(), buf.size());
    setcurscreen(file);
    twstate.curpage = uint8_t(page);
    int mode = -1;
    switch (kind) {
    case 1:
    case 2:
    case kFormPanel: mode = kPrepassDraw; break;
    case kFormPointsOnly: mode = kPrepassPoints; break;
    case kFormNoPanel: mode = 0; break;
    default: break;
    }
    if (mode >= 0) buildfields(DYNPTR->pagebuf, kPageBytes, 0, mode);
    if (std::string(name).find("tracks.tmp") != std::string::npos) winshell.formname.clear();
    // Points only: nothing drawn, the side panel neither.
    if (kind != kFormPanel && kind != kFormPointsOnly && winshell.sidepanel) drawtabpanel();
    return 0;
}

int showbookpage(const char* file, uint8_t* page, int mode) {
    if (buildermode) {
        setmenubar(kMenuBuilder);
    } else if (formup()) {
        setmenubar(fullmenu());
        winshell.formname.clear();
    }
    const std::string name = file ? file : "";
    if (!screenname(name) || !page) return 1;
    setcurscreen(name);
    if (std::strcmp(DYNPTR->screenfolder, kScreenFolder) != 0) {
        std::snprintf(DYNPTR->screenfolder, sizeof DYNPTR->screenfolder, "%s", kScreenFolder);
        changedir();
    }
    std::array<uint8_t, kPageBytes> buf;
    const int got = readpage(name, *page, buf);
    if (got < 0) {
        // The program cannot go on without its book: say so, then end through
        // the exit routine with a failure status.
        char text[160];
        std::snprintf(text, sizeof text, "%s - book not found, Contact %s", name.c_str(),
                      kContactAddress);
        printat(text, 0, 0, kColourError);
        // Without a window nobody reads the status line: the real path and
        // the way out go to standard error too.
        std::fprintf(stderr, "%s\nBook %s not found: the home folder lacks the program's screen files; "
                             "install them again (or point TORVANE_HOME at a home that has them)\n",
                     text, platform::realPath(name).c_str());
        std::fflush(stderr);
        waitseconds(kBookMissingSeconds);
        exitstatus = 1;
        exitprogram();
        return 1;
    }
    // A page past the end of the file is a missing page: nothing is drawn.
    if (got == 0) return 1;
    std::memcpy(DYNPTR->pagebuf, buf.data(), buf.size());
    twstate.curpage = *page;
    buildfields(DYNPTR->pagebuf, kPageBytes, 0, mode);
    if (winshell.sidepanel) drawtabpanel();
    winshell.formname.clear();
    return 0;
}

void keepnotice(const std::string& text, uint8_t colour, bool logged) {
    forms.notice = text;
    forms.noticecolour = colour;
    printat(text.c_str(), 0, 0, colour);
    if (!logged && platform::waitsreturnatonce()) {
        std::fprintf(stderr, "notice: %s\n", platform::realPathsIn(text).c_str());
        std::fflush(stderr);
    }
}

uint8_t waitbookinput() {
    forms.inputended = false;
    if (!DYNPTR) return 0;
    // The page was just drawn over the status line: the kept notice again.
    if (!forms.notice.empty()) printat(forms.notice.c_str(), 0, 0, forms.noticecolour);
    for (;;) {
        while (winshell.mousecode == 0) {
            if (winshell.pendingflag) {
                forms.notice.clear();
                menucommand();
                winshell.pendingflag = 0;
                return winshell.mousecode;
            }
            grmouse(kGrWait);
            takemouseentry();
            if (winshell.mousecode == 0 && noinput()) {
                forms.inputended = true;
                return 0;
            }
        }
        forms.notice.clear();
        if (winshell.mousecode > 1) return winshell.mousecode;
        resetviewport();
        bool panel = false;
        if (bookhit(panel)) return winshell.mousecode;
        if (!panel) beep(-1);
        winshell.mousecode = 0;
        resetviewport();
        // A batch run's every wait is a click where the pointer is: one that
        // hits nothing would come again for ever.
        if (platform::batchflag || noinput()) {
            forms.inputended = !platform::batchflag;
            return 0;
        }
    }
}

int pickfield(int16_t& index, uint8_t waitmode, int timed) {
    forms.inputended = false;
    int edited = 0;
    if (waitmode == 255) {
        // The form was just drawn over the status line: the kept notice again.
        if (!forms.notice.empty()) printat(forms.notice.c_str(), 0, 0, forms.noticecolour);
        grmouse(kGrShowPointer);
        if (timed >= 1 && forms.editfield) {
            while (winshell.mousecode == 0) {
                edited = forms.editfield(timed);
                if (edited || winshell.mousecode) break;
                if (noinput()) {
                    forms.inputended = true;
                    break;
                }
            }
        } else {
            do {
                grmouse(kGrWait);
                if (winshell.mousecode == 0 && noinput()) {
                    forms.inputended = true;
                    break;
                }
            } while (winshell.mousecode == 0);
        }
    }
    const uint8_t code = winshell.mousecode;
    if (code == 0) return kPickNothing;
    forms.notice.clear();
    if (code == 2 || code == 4 || code == 5) return code;
    if (code >= 201) {
        index = int16_t(edited);
        return code;
    }
    if (!DYNPTR) return kPickOutside;
    int x = winshell.mousex;
    const int y = winshell.mousey;
    const bool panel = x >= panelleft();
    int first = std::max<int>(index, 0);
    if (panel) {
        first = timed == -1 && fields.panelfirst >= 0 ? fields.panelfirst : fields.pointcount;
        x -= panelleft();
    } else if (fields.panelfirst >= 0 && fields.panelfirst < fields.pointcount) {
        fields.pointcount = uint16_t(fields.panelfirst);
    }
    for (int i = first; i < fields.pointcount; i++) {
        const uint8_t* pt = DYNPTR->addrtable[i];
        const uint8_t type = pt[0];
        if (type != kPtLabelChoice && !linkpoint(type)) continue;
        PixelBox b;
        if (pointcode(pt) == kParked || !pixelbox(pt, b) || !b.contains(x, y)) continue;
        if (linkpoint(type)) {
            if (forms.clickhighlight) drawframe(pt, kOpSunkenFrame, panel);
            forms.clickhighlight = 1;
        }
        index = int16_t(i);
        return kPickPicked;
    }
    if (timed == 0) beep(-1);
    return kPickOutside;
}

bool typedchar(uint8_t& c) {
    uint8_t b = 0, skip = 0;
    while (ringget(b)) {
        if (b == 0) {
            ringget(skip);
            continue;
        }
        if (b == 255) {
            for (int i = 0; i < 5; i++) ringget(skip);
            continue;
        }
        c = b;
        return true;
    }
    return false;
}


int pickortype(int16_t& index, uint8_t& typed) {
    forms.inputended = false;
    typed = 0;
    // The form was just drawn over the status line: the kept notice again.
    if (!forms.notice.empty()) printat(forms.notice.c_str(), 0, 0, forms.noticecolour);
    grmouse(kGrShowPointer);
    winshell.mousecode = 0;
    for (;;) {
        if (typedchar(typed)) return kPickTyped;
        if (winshell.mousecode != 0) break;
        grmouse(kGrWait);
        if (typedchar(typed)) {
            winshell.mousecode = 0;
            return kPickTyped;
        }
        if (winshell.mousecode != 0) break;
        if (noinput()) {
            forms.inputended = true;
            return kPickNothing;
        }
    }
    return pickfield(index, 0, 0);
}

bool pickpoint(int16_t& index) {
    for (;;) {
        index = 0;
        const int rc = pickfield(index, 255, 0);
        if (rc == kPickCancel || forms.inputended) return false;
        if (rc == kPickPicked) return true;
    }
}

namespace {

// The code and text of the point picked by the choice wrappers.
uint8_t choiceof(int index, const char** text) {
    const uint8_t* pt = pointat(index);
    if (text) *text = pt ? pointtext(pt) : "";
    return pt ? pointcode(pt) : 0;
}

} // namespace

int showfolderform(const char* name, int n, std::string_view folder) {
    const int r = showform(name, 1, kFormShow);
    setfieldlines(n, kFolderLines, platform::realPath(folder));
    drawfields();
    return r;
}

uint8_t pickchoice(const char* form, const char** text, bool show) {
    if (show) showform(form, 1, kFormShow);
    int16_t index = 0;
    int r = 0;
    do {
        gotofield(0);
        index = 0;
        r = pickfield(index, 255, 0);
        if (forms.inputended) r = kPickCancel;
    } while (r != kPickPicked && r != kPickCancel);
    if (r == kPickCancel) {
        if (text) *text = "";
        return 0;
    }
    return choiceof(index, text);
}

uint8_t showchoice(const char* form, const char** text, bool show) {
    if (show) showform(form, 1, kFormShow);
    int16_t index = 0;
    int r = 0;
    do {
        gotofield(0);
        index = 0;
        r = pickfield(index, 255, 0);
        if (forms.inputended) r = kPickCancel;
    } while (r != kPickPicked && r != kPickCancel && winshell.mousecode == 0);
    if (r == kPickCancel) {
        if (text) *text = "";
        return 0;
    }
    return choiceof(r == kPickPicked ? index : 0, text);
}

int gotofield(int index) {
    if (index < 0 || !DYNPTR) return 0;
    for (int i = index; i < fields.pointcount; i++) {
        const uint8_t* pt = DYNPTR->addrtable[i];
        if (pt[0] != kPtLabelChoice && !linkpoint(pt[0])) continue;
        PixelBox b;
        if (pointcode(pt) != kParked || !pixelbox(pt, b)) continue;
        if (!b.contains(winshell.mousex, winshell.mousey)) {
            winshell.mousex = clamp16((b.x1 + b.x2) / 2);
            winshell.mousey = clamp16((b.y1 + b.y2) / 2);
            input.boxleft = clamp16(b.x1);
            input.boxtop = clamp16(b.y1);
            input.boxright = clamp16(b.x2);
            input.boxbottom = clamp16(b.y2);
            grmouse(kGrCentrePointer);
        }
        grmouse(kGrShowPointer);
        return i + 1;
    }
    return 0;
}

void installforms() {
    twhooks.waitbookinput = pausewait;
    twhooks.buildfields = buildpagefields;
    shellcalls.printat = printatcall;
    shellcalls.gotofield = gotofieldcall;
}

} // namespace screen
