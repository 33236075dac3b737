/*
 * Keeps the one live menu state in `menubar` and works out everything else from it on demand.
 * `layout` rebuilds the title, drop-down and row boxes for the current variant on every call, and
 * `hit` maps a window point onto that layout. `menumouse` turns pointer events into changes of
 * open, sub, hot and down, and into a command id on release. Any change that shows on screen bumps
 * `revision` through `touch`, which lets `menuimage` return its cached pixels otherwise.
 * `menusource` snapshots the bar so that a later present draws the state of its own moment.
 */
#include "screen/menus.h"

#include "platform/uitext.h"

#include <algorithm>
#include <string_view>

namespace screen {

// layout, hit and menuimage read this global directly instead of taking it as an argument, which
// is why menusource swaps a copy into it while drawing.
MENUBAR menubar;

namespace {

using E = MENUENTRY;
// The short aliases serve only the tables below: I, S and P give an entry's kind, and A, T and C
// the variants that carry it.
constexpr MenuKind I = kMenuItem, S = kMenuSeparator, P = kMenuPopup;
constexpr MenuOnly A = kInAll, T = kOnlyTabs, C = kOnlyCsv;

// Every menu of the main window. The texts and ids are the program's own and
// are matched by the command dispatcher; do not reword them.
constexpr MENUENTRY kMenus[] = {
    {0, P, A, 0, "File"},
    {1, I, A, 40010, "Select Race Program"},
    {1, I, A, 40189, "Select Horse Profile"},
    {1, I, A, 40011, "Set Track Profile/Folders"},
    {1, S, A, 0, ""},
    {1, I, A, 40014, "Print Single Race of Tipsheet"},
    {1, I, A, 40013, "Print Entire Tipsheet"},
    {1, S, A, 0, ""},
    {1, I, C, 40185, "Print Tipsheet as CSV"},
    {1, S, C, 0, ""},
    {1, I, A, 40012, "Export"},
    {1, I, C, 40187, "Export 2PPs to CSV"},
    {1, S, A, 0, ""},
    {1, I, A, 40016, "Latest Update"},
    {1, S, A, 0, ""},
    {1, I, A, 40162, "Data Library"},
    {1, I, A, 40193, "One Time Setup"},

    {0, P, A, 0, "Edit"},
    {1, I, A, 40024, "Help"},
    {1, S, A, 0, ""},
    {1, I, A, 40036, "Convert Shipper Ratings"},
    {1, I, A, 40149, "Force Dirt"},
    {1, I, A, 40021, "Trouble Comments File"},
    {1, I, A, 40188, "Limited Payoffs"},
    {1, S, A, 0, ""},
    {1, I, A, 40152, "Colors"},
    {1, P, A, 0, "Window Size"},
    {2, I, A, 40154, "Small"},
    {2, I, A, 40155, "Medium"},
    {2, I, A, 40156, "Large"},
    {2, I, A, 40179, "Small Tab"},
    {2, I, A, 40178, "Medium Tab"},
    {2, I, A, 40180, "Large Tab"},

    {0, P, A, 0, "Handicapping_Tools"},
    {1, I, A, 40031, "Help"},
    {1, S, A, 0, ""},
    {1, I, A, 40094, "Start Live Tote Board"},
    {1, I, A, 40191, "Sign Up and Wager Online"},
    {1, S, A, 0, ""},
    {1, I, A, 40032, "Select Standard Method"},
    {1, I, A, 40033, "Select Pace Method"},
    {1, I, A, 40034, "Select Pace Rating Method"},
    {1, I, A, 40158, "Select Pace Rating / Jockey Method"},
    {1, I, A, 40161, "Select Pace Class Jockey Method"},
    {1, I, A, 40135, "Select Off Pace Method"},
    {1, S, A, 0, ""},
    {1, I, A, 40035, "Select Custom Method"},
    {1, S, A, 0, ""},
    {1, I, A, 40037, "Super-Handicap Entire Card"},
    {1, I, A, 40160, "SuperTune Track Profile"},
    {1, I, A, 40159, "BackTest Track Profile(F2)"},
    {1, S, A, 0, ""},
    {1, I, A, 40157, "Display Form Chart"},
    {1, S, A, 0, ""},
    {1, I, A, 40192, "ZEZaz Hosting Mode"},

    {0, P, A, 0, "Custom_Method_Builder"},
    {1, I, A, 40061, "Help"},
    {1, S, A, 0, ""},
    {1, I, A, 40062, "Build_Column"},
    {1, I, A, 40063, "Build_Method"},
    {1, S, A, 0, ""},
    {1, I, A, 40064, "Delete_Column"},
    {1, I, A, 40065, "Delete_Method"},

    {0, P, A, 0, "Scripting"},
    {1, I, A, 40071, "Help"},
    {1, S, A, 0, ""},
    {1, I, A, 40072, "Edit Script"},
    {1, I, A, 40073, "Run Script"},

    {0, P, A, 0, "WagerTesting"},
    {1, I, A, 40091, "Help"},
    {1, I, A, 40092, "Run Multiple Wager Tests"},
    {1, S, A, 0, ""},
    {1, I, A, 40163, "Edit Selvanna File"},
    {1, I, A, 40164, "Run Selvanna"},

    {0, P, T, 0, "Race_Tabs"},
    {1, I, T, 40170, "Today's Programs"},
    {1, I, T, 40171, "Tomorrow's Programs"},
    {1, I, T, 40172, "Yesterday's Programs"},
    {1, S, T, 0, ""},
    {1, I, T, 40183, "Print All Race Tab Programs"},
    {1, I, T, 40184, "Clear Race Tab Programs"},

    {0, I, A, 40101, "Help"},
    {0, I, A, kCmdExit, "Exit"},
};

// Shown alone while a form is up. Its bar item carries kCmdNotAvailable, so clicking it still
// sends a command, unlike the builder's bar.
constexpr MENUENTRY kFormUpMenu[] = {
    {0, I, A, kCmdNotAvailable,
     "The Menu Bar is not available now.  Please use the Interactive Buttons on the Display Below"},
};
// The builder's bar only tells how to leave the builder; choosing it sends
// no command.
constexpr MENUENTRY kBuilderMenu[] = {
    {0, I, A, 0, "Method Builder Mode:  Press the Right Mouse Button to Exit this Mode"},
};

// ---- Look ---------------------------------------------------------------------------

constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kHotFace = 0x0A246A;
constexpr uint32_t kHotText = 0xFFFFFF;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x404040;
// Shrinks one pixel at a time, down to 2, in layout.
constexpr int kBarPad = 7;         // each side of a bar title, shrunk when the bar is full
// dropBox sums these heights to size a drop-down, so changing one moves every row below it.
constexpr int kRowHeight = 18;     // a drop-down item
constexpr int kSepHeight = 8;
constexpr int kDropBorder = 3;
constexpr int kDropTextLeft = 20;  // room where a check mark would go
constexpr int kDropTextRight = 24; // room for the submenu arrow

// Window pixels, half-open. A box of zero width or height contains no point, which is how clipped
// titles and unset drop-downs drop out of hit testing.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Where things are for the current state; worked out again on every use
// (the menus are small).
struct Layout {
    std::vector<MENUENTRY> entries;
    std::vector<Box> boxes;   // per entry: bar title, or row in its drop-down
    Box drop[2];              // the open drop-down and submenu
    // An unset drop keeps its zero-size box, so hit and menuimage skip it before they read these
    // ranges.
    int dropFirst[2] = {-1, -1}, dropLast[2] = {-1, -2};
};

// The entries under the popup at index p (its children one level deeper).
void children(const std::vector<MENUENTRY>& e, int p, int& first, int& last) {
    // In the 113 variant, children of Edit (index 14) scan 15..29, but last stops at 23, Window
    // Size, because 24..29 are level 2. Children of Window Size then give 24..29. A popup with no
    // deeper entry after it leaves last at p, an empty range.
    first = p + 1;
    last = p;
    // When a nested popup sits mid-list, its deeper entries fall inside first..last, so every
    // caller skips entries of another level.
    for (int i = p + 1; i < int(e.size()) && e[i].level > e[p].level; i++)
        if (e[i].level == e[p].level + 1) last = i;
}

Box dropBox(const std::vector<MENUENTRY>& e, int first, int last, int x, int y,
            std::vector<Box>& boxes) {
    // Width comes from the widest label and height from the summed row heights. Example: a widest
    // label of 100 with three items and one separator gives a width of 100+20+24+6 = 150 and a
    // height of 54+8+6 = 68.
    int w = 0, h = 0;
    uint8_t level = e[size_t(first)].level;
    for (int i = first; i <= last; i++) {
        if (e[i].level != level) continue;
        if (e[i].kind != kMenuSeparator)
            w = std::max(w, platform::uiTextWidth(e[i].label));
        h += e[i].kind == kMenuSeparator ? kSepHeight : kRowHeight;
    }
    Box b{x, y, w + kDropTextLeft + kDropTextRight + 2 * kDropBorder, h + 2 * kDropBorder};
    // Keep the drop-down inside the window's width.
    if (b.x + b.w > menubar.width) b.x = std::max(0, menubar.width - b.w);
    int ry = b.y + kDropBorder;
    for (int i = first; i <= last; i++) {
        if (e[i].level != level) continue;
        int rh = e[i].kind == kMenuSeparator ? kSepHeight : kRowHeight;
        // Row boxes go into the shared per-entry vector, so hit and menuimage find a row by its
        // entry index.
        boxes[size_t(i)] = Box{b.x + kDropBorder, ry, b.w - 2 * kDropBorder, rh};
        ry += rh;
    }
    return b;
}

// Bar titles first, then the open drop-down under its title, then the submenu beside it. Each
// depends on the boxes the step before wrote.
Layout layout() {
    Layout L;
    L.entries = menuentries(menubar.variant);
    const auto& e = L.entries;
    L.boxes.assign(e.size(), Box{});
    // Bar titles: the padding shrinks when they would not fit; titles past
    // the right edge are not shown.
    int total = 0, titles = 0;
    for (const auto& m : e)
        if (m.level == 0) total += platform::uiTextWidth(m.label), titles++;
    int pad = kBarPad;
    while (pad > 2 && total + 2 * pad * titles > menubar.width) pad--;
    int x = 0;
    for (size_t i = 0; i < e.size(); i++) {
        if (e[i].level != 0) continue;
        int w = platform::uiTextWidth(e[i].label) + 2 * pad;
        // A title crossing the right edge is cut to the room left. Every later one gets width 0,
        // since x is already at the edge, so it is neither drawn nor hit.
        if (x + w > menubar.width) w = std::max(0, menubar.width - x);
        L.boxes[i] = Box{x, 0, w, kMenuHeight};
        x += w;
    }
    if (menubar.open >= 0 && menubar.open < int(e.size())) {
        int first, last;
        children(e, menubar.open, first, last);
        if (last >= first) {
            const Box& t = L.boxes[size_t(menubar.open)];
            // The drop-down hangs below its title with the same left edge; dropBox may still pull
            // it left.
            L.drop[0] = dropBox(e, first, last, t.x, kMenuHeight, L.boxes);
            L.dropFirst[0] = first, L.dropLast[0] = last;
        }
        // A submenu is laid out only when sub lies inside the open drop-down's range, so a sub
        // left from another popup is ignored.
        if (menubar.sub > menubar.open && menubar.sub <= last) {
            int sf, sl;
            children(e, menubar.sub, sf, sl);
            const Box& r = L.boxes[size_t(menubar.sub)];
            if (sl >= sf) {
                // Starts at the drop-down's right edge minus its border, and rises by the border
                // so that its first row lines up with the row of its popup, whose box the call
                // above just filled.
                L.drop[1] = dropBox(e, sf, sl, L.drop[0].x + L.drop[0].w - kDropBorder,
                                    r.y - kDropBorder, L.boxes);
                L.dropFirst[1] = sf, L.dropLast[1] = sl;
            }
        }
    }
    return L;
}

// The entry at a window point: a bar title, or a row of an open drop-down;
// -1 for none. `inMenus` tells whether the point is on the bar or a drop-down.
int hit(const Layout& L, int x, int y, bool& inMenus) {
    inMenus = false;
    // The submenu is tried first because it overlaps the drop-down's right border, so a point in
    // the overlap belongs to the submenu.
    for (int d = 1; d >= 0; d--) {
        if (!L.drop[d].contains(x, y)) continue;
        inMenus = true;
        for (int i = L.dropFirst[d]; i <= L.dropLast[d]; i++)
            if (L.entries[size_t(i)].level == L.entries[size_t(L.dropFirst[d])].level &&
                L.boxes[size_t(i)].contains(x, y))
                return i;
        // A point on a frame is still in the menus but hits no entry. A separator row does hit,
        // and menumouse then ignores it.
        return -1;
    }
    // The bar counts as menus across its whole width, so a point right of the last title sets
    // inMenus and returns -1.
    if (y >= 0 && y < kMenuHeight && x >= 0 && x < menubar.width) {
        inMenus = true;
        for (size_t i = 0; i < L.entries.size(); i++)
            if (L.entries[i].level == 0 && L.boxes[i].contains(x, y)) return int(i);
    }
    return -1;
}

// Any bump makes the next menuimage call draw again.
void touch() { menubar.revision++; }

} // namespace

std::vector<MENUENTRY> menuentries(int variant) {
    std::vector<MENUENTRY> out;
    // The form and builder variants replace the whole table instead of filtering it.
    if (variant == kMenuFormUp) return {std::begin(kFormUpMenu), std::end(kFormUpMenu)};
    if (variant == kMenuBuilder) return {std::begin(kBuilderMenu), std::end(kBuilderMenu)};
    // 101 and 114 carry the Race_Tabs entries, and 114 and 115 carry the CSV ones. 113 and any
    // other value keep only entries marked for all.
    bool tabs = variant == kMenuFull || variant == kMenuCsv;
    bool csv = variant == kMenuCsv || variant == kMenuCsvNoTabs;
    for (const auto& m : kMenus) {
        if (m.only == kOnlyTabs && !tabs) continue;
        if (m.only == kOnlyCsv && !csv) continue;
        out.push_back(m);
    }
    return out;
}

void setmenu(int variant) {
    if (variant != kMenuFull && variant != kMenuBuilder && variant != kMenuFormUp &&
        variant != kMenuCsv && variant != kMenuCsvNoTabs)
        variant = kMenuStart;
    // Asking for the variant already shown keeps any open drop-down and skips a redraw.
    if (menubar.variant == variant) return;
    menubar.variant = variant;
    // The indexes would point into a different entry list after the change, so they are cleared.
    menubar.open = menubar.sub = menubar.hot = -1;
    menubar.down = -1;
    touch();
}

bool menuopen() { return menubar.open >= 0; }

void closemenus() {
    // down and pressed are left alone, so a press that began earlier is still matched on left up.
    if (menubar.open < 0 && menubar.hot < 0) return;
    menubar.open = menubar.sub = menubar.hot = -1;
    touch();
}

uint32_t menumouse(uint32_t action, int x, int y) {
    Layout L = layout();
    bool inMenus = false;
    int i = hit(L, x, y, inMenus);
    const MENUENTRY* m = i >= 0 ? &L.entries[size_t(i)] : nullptr;
    // Kept so the redraw at the end happens only when something shown changed.
    int oldOpen = menubar.open, oldSub = menubar.sub, oldHot = menubar.hot;

    switch (action) {
    case 0:  // move
        // Moves matter only while a drop-down is open; hovering the bar alone highlights nothing.
        if (menubar.open < 0) break;
        // Separators never become hot. Moving off every entry clears hot but leaves the drop-down
        // open.
        menubar.hot = (m && m->kind != kMenuSeparator) ? i : -1;
        // Sliding along the bar onto another popup title opens that one instead and drops any
        // submenu.
        if (m && m->level == 0 && m->kind == kMenuPopup && i != menubar.open) {
            menubar.open = i;
            menubar.sub = -1;
        } else if (m && m->level == 1) {
            // Hovering a level-1 popup opens its submenu and any other level-1 row closes it.
            // Level-2 rows change only hot.
            menubar.sub = m->kind == kMenuPopup ? i : -1;
        }
        break;
    case 1:  // left down
        menubar.pressed = true;
        menubar.down = i;
        // A press outside closes the menus. On a bar popup it toggles that drop-down, and on a bar
        // item it closes drop-downs and highlights the item. A press on a drop-down row waits for
        // release.
        if (!inMenus) {
            closemenus();
        } else if (m && m->level == 0) {
            if (m->kind == kMenuPopup) {
                bool same = menubar.open == i;
                menubar.open = same ? -1 : i;
                menubar.sub = -1;
                menubar.hot = same ? -1 : i;
            } else {
                menubar.open = menubar.sub = -1;
                menubar.hot = i;
            }
        }
        break;
    case 2:  // right down
        closemenus();
        break;
    case 3: {  // left up
        menubar.pressed = false;
        int down = menubar.down;
        menubar.down = -1;
        if (!m || m->kind != kMenuItem) {
            // On a bar title the highlight stays only while a drop-down is open.
            if (m && m->level == 0) menubar.hot = menubar.open >= 0 ? menubar.hot : -1;
            break;
        }
        if (m->level == 0 && down != i) break;   // a bar item acts on a click of its own
        // Drop-down rows act on release even when the press began elsewhere, so a press on a
        // title, a drag to a row and a release chooses that row.
        menubar.open = menubar.sub = menubar.hot = -1;
        touch();
        // The id is returned as stored: the builder bar's item has 0, so choosing it gives the
        // same 0 as no choice.
        return m->id;
    }
    default: break;
    }
    if (menubar.open != oldOpen || menubar.sub != oldSub || menubar.hot != oldHot) touch();
    return 0;
}

const platform::MENUIMAGE& menuimage() {
    static platform::MENUIMAGE image;
    static std::vector<uint32_t> strip, drops[2];
    // Drawn again only when something shown changed.
    static MENUBAR drawn;
    static bool any = false;
    // pressed and down are not compared because nothing drawn depends on them.
    if (any && drawn.revision == menubar.revision && drawn.width == menubar.width &&
        drawn.variant == menubar.variant && drawn.open == menubar.open &&
        drawn.sub == menubar.sub && drawn.hot == menubar.hot)
        return image;
    any = true;
    drawn = menubar;

    Layout L = layout();
    // Each draw refills the buffer with the face colour. A negative size gives an empty buffer,
    // and the target still reports the size it was asked for.
    auto target = [](std::vector<uint32_t>& px, int w, int h) {
        px.assign(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), kFace);
        return platform::PIXELTARGET{px.data(), w, h, w};
    };
    // Clips to the target, so rectangles partly outside draw only their inside part.
    auto fill = [](const platform::PIXELTARGET& t, int x, int y, int w, int h, uint32_t c) {
        for (int yy = std::max(0, y); yy < std::min(t.height, y + h); yy++)
            for (int xx = std::max(0, x); xx < std::min(t.width, x + w); xx++)
                t.pixels[size_t(yy) * t.pitch + xx] = c;
    };
    // Centres the text's height in the strip.
    int textDrop = (kMenuHeight - platform::uiTextHeight()) / 2;

    // The strip: titles, the hot or open one highlighted, a line under it all.
    int W = std::max(1, menubar.width);
    platform::PIXELTARGET s = target(strip, W, kMenuHeight);
    for (size_t i = 0; i < L.entries.size(); i++) {
        const MENUENTRY& m = L.entries[i];
        const Box& b = L.boxes[i];
        // Skips the zero-width titles past the right edge.
        if (m.level != 0 || b.w <= 0) continue;
        bool hot = int(i) == menubar.open || int(i) == menubar.hot;
        if (hot) fill(s, b.x, 1, b.w, kMenuHeight - 2, kHotFace);
        // Centres the label in its box.
        int pad = (b.w - platform::uiTextWidth(m.label)) / 2;
        platform::uiDrawText(s, b.x + pad, textDrop, m.label, hot ? kHotText : kText);
    }
    fill(s, 0, kMenuHeight - 1, W, 1, kShadow);
    image.strip = platform::FRAMEVIEW{strip.data(), W, kMenuHeight, W};

    for (int d = 0; d < 2; d++) {
        // Cleared first so a drop-down that closed since the last draw is no longer handed out.
        image.drop[d] = platform::FRAMEVIEW{};
        const Box& db = L.drop[d];
        if (db.w <= 0 || db.h <= 0) continue;
        platform::PIXELTARGET t = target(drops[d], db.w, db.h);
        // A raised frame: light top and left, dark bottom and right.
        fill(t, 0, 0, db.w, 1, kLight);
        fill(t, 0, 0, 1, db.h, kLight);
        fill(t, 0, db.h - 1, db.w, 1, kDark);
        fill(t, db.w - 1, 0, 1, db.h, kDark);
        fill(t, 1, db.h - 2, db.w - 2, 1, kShadow);
        fill(t, db.w - 2, 1, 1, db.h - 2, kShadow);
        int level = L.entries[size_t(L.dropFirst[d])].level;
        for (int i = L.dropFirst[d]; i <= L.dropLast[d]; i++) {
            const MENUENTRY& m = L.entries[size_t(i)];
            if (m.level != level) continue;
            const Box& b = L.boxes[size_t(i)];
            // Row boxes are in window pixels; the drop-down's own pixels start at its corner.
            int rx = b.x - db.x, ry = b.y - db.y;
            if (m.kind == kMenuSeparator) {
                // A shadow line over a light line, in the middle of the separator's 8 pixels.
                fill(t, rx + 1, ry + kSepHeight / 2 - 1, b.w - 2, 1, kShadow);
                fill(t, rx + 1, ry + kSepHeight / 2, b.w - 2, 1, kLight);
                continue;
            }
            // The row whose submenu is open stays highlighted while the pointer is inside the
            // submenu.
            bool hot = i == menubar.hot || i == menubar.sub;
            if (hot) fill(t, rx, ry, b.w, b.h, kHotFace);
            uint32_t ink = hot ? kHotText : kText;
            platform::uiDrawText(t, rx + kDropTextLeft, ry + (kRowHeight - platform::uiTextHeight()) / 2,
                                 m.label, ink);
            if (m.kind == kMenuPopup) {
                // A small right-pointing triangle.
                int ax = rx + b.w - kDropTextRight / 2 - 2, ay = ry + kRowHeight / 2;
                // Columns of height 7, 5, 3 and 1, each one pixel lower, narrowing to a point at
                // ax+3.
                for (int k = 0; k < 4; k++) fill(t, ax + k, ay - 3 + k, 1, 7 - 2 * k, ink);
            }
        }
        image.drop[d] = platform::FRAMEVIEW{drops[d].data(), db.w, db.h, db.w};
        // The drop-down's place in the window, since its pixels are local.
        image.dropX[d] = db.x;
        image.dropY[d] = db.y;
    }
    return image;
}

namespace {
// The menu bar as it stood at the last present.
MENUBAR presentedbar;
} // namespace

// The returned function has no captures and reads presentedbar, so a later menusource call also
// changes what an earlier source draws.
platform::MENUSOURCE menusource() {
    presentedbar = menubar;
    return []() -> const platform::MENUIMAGE& {
        const MENUBAR live = menubar;
        // layout and menuimage read the global, so the snapshot stands in for it during the draw.
        // The cache then compares against the snapshot.
        menubar = presentedbar;
        const platform::MENUIMAGE& image = menuimage();
        // Restores the live state, which later events keep changing.
        menubar = live;
        return image;
    };
}

} // namespace screen
