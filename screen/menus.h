// The menu bar: the table of every menu of the main window, its variants,
// and the strip above the client area that shows one variant and turns
// mouse use into menu commands.
//
// The table is flat and in display order. A level-0 entry is a title on the
// bar: a popup opens the level-1 entries under it, an item with an id sends
// its command at once. A level-1 popup opens the level-2 entries after it
// as a submenu. Entries marked for the race tabs or the CSV items appear
// only in the variants that carry them:
//   101  everything, with Race_Tabs, without the CSV items
//   113  101 without Race_Tabs (the menu at start)
//   114  101 with the CSV items
//   115  114 without Race_Tabs
//   112  one item, while a form is up
//   111  one item, in method-builder mode
// The strip is drawn into pixel buffers of its own; the back buffer is never
// touched. Only the mouse works the menus.
#pragma once

#include "platform/window.h"

#include <cstdint>
#include <vector>

namespace screen {

constexpr int kMenuHeight = 19;   // the strip above the client area, pixels

constexpr int kMenuFull = 101;
constexpr int kMenuBuilder = 111;
constexpr int kMenuFormUp = 112;
constexpr int kMenuStart = 113;
constexpr int kMenuCsv = 114;
constexpr int kMenuCsvNoTabs = 115;

constexpr uint32_t kCmdExit = 40102;
constexpr uint32_t kCmdNotAvailable = 40165;

enum MenuKind : uint8_t { kMenuItem, kMenuSeparator, kMenuPopup };
enum MenuOnly : uint8_t { kInAll, kOnlyTabs, kOnlyCsv };

struct MENUENTRY {
    uint8_t level;   // 0 bar, 1 drop-down, 2 submenu
    MenuKind kind;
    MenuOnly only;
    uint32_t id;     // the command of an item; 0 for none
    const char* label;
};

// The entries of a variant, in order (unknown variants give 113's).
std::vector<MENUENTRY> menuentries(int variant);

// The menu strip's state. Reset by assigning a fresh instance.
struct MENUBAR {
    int variant = kMenuStart;
    int width = 640;        // pixels; follows the presented width
    int open = -1;          // index (in the variant's entries) of the open bar popup
    int sub = -1;           // index of the open submenu popup
    int hot = -1;           // the entry under the pointer
    bool pressed = false;   // left button went down in the menus and is not up yet
    int down = -1;          // the entry it went down on
    uint32_t revision = 0;  // changes whenever the image must be drawn again
};
extern MENUBAR menubar;

// Puts a variant on the bar (closing any open menu).
void setmenu(int variant);

// A pointer event in the menus (the backend's kMsgMenuMouse: action 0 move,
// 1 left down, 2 right down, 3 left up; window pixels, strip top at 0).
// Returns the id of the command chosen, or 0.
uint32_t menumouse(uint32_t action, int x, int y);
// Closes any open drop-down.
void closemenus();
bool menuopen();

// The strip and open drop-downs as pixels, drawn again when the state
// changed; the view stays valid until the next call.
const platform::MENUIMAGE& menuimage();
// The image of the menu bar as it stands now, for a present: drawn when the
// window asks for it (a null window only when its picture is asked for),
// from the bar as it stood at this call.
platform::MENUSOURCE menusource();

} // namespace screen
