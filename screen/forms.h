// Screen forms and book pages.
//
// Every screen is a page of a screen file: a form ("NAME.plt", one screen a
// file, asked for by its ".tmp" name) or a page of a book ("DOGS.BK" and the
// other books: numbered pages of 3200 bytes with links and action buttons).
// showform() and showbookpage() read a page into the page buffer, run the
// field pre-pass over it (which draws it) and swap the menu bar: the one-item
// bar 112 while a form is up (111 in method-builder mode), the full bar
// again once a book page is shown. The waits then hit-test clicks against the
// page's points:
//   pickfield()      one pick on a form: returns the point picked
//   pickchoice(),    a form shown and picked until a choice or a right click
//   showchoice()
//   waitbookinput()  a book page: follows page links itself and hands action
//                    codes 21-254 to the page actions of the application
//   gotofield()      parks the mouse on the next point marked for it (255)
//
// Pick codes (winshell.mousecode): 0 nothing, 1 left click, 2 right click or
// Esc, 4 and 5 the arrow picks, 201 and above the text editor's. Without a
// window (the null backend) a wait that finds no more scripted input ends
// as if nothing came, so tests and batch runs never hang.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

// Pick results of pickfield.
constexpr int kPickNothing = 0;
constexpr int kPickPicked = 1;
constexpr int kPickCancel = 2;
constexpr int kPickOutside = 3;
constexpr int kPickTyped = 6;      // pickortype: a character was typed

// Form kinds of showform.
constexpr int kFormShow = 1;        // pre-pass and draw (also 2)
constexpr int kFormPointsOnly = 3;  // points only, nothing drawn
constexpr int kFormNoPanel = 6;     // pre-pass mode 0
constexpr int kFormPanel = 7;       // the side panel's own form: no menu swap, no panel redraw

// Page actions: codes below this are pages.
constexpr uint8_t kFirstAction = 21;

// The contact text of the "book not found" message.
constexpr const char* kContactAddress = "Torvane support";

// Forms state. Reset by assigning a fresh instance.
struct FORMSTATE {
    uint8_t clickhighlight = 1;  // a picked link or action box is drawn sunken
    uint8_t pencilmenus = 0;     // the pencil-method option: book pages get bar 115/114
    bool inputended = false;     // the last wait ended for want of input (no window)
    // The text editor of the text-entry fields: edits the field and returns
    // non-zero when done. Installed by the editor; null: a plain wait.
    int (*editfield)(int field) = nullptr;
    // The notice kept on the status line (keepnotice): empty when none.
    std::string notice;
    uint8_t noticecolour = 0;
};
extern FORMSTATE forms;

// A message that must outlive the redraw that follows it (a command that
// does nothing yet, a program that did not start, a file that is missing):
// shown on the status line now and again each time the race screens wait
// for input, until the user's next pick or menu command. When no user can
// answer (batch mode, the null window) it also goes to standard error as
// "notice: <text>", unless the caller has `logged` it in its own words.
void keepnotice(const std::string& text, uint8_t colour, bool logged = false);

// Shows page `page` of a form. `name` is the screen's name with ".tmp" (the
// file read is the name up to its first '.' with ".plt"); null or empty
// shows nothing and only marks the menu bar busy. Returns 1 when the page is
// missing or empty (nothing drawn), else 0.
int showform(const char* name, int page, int kind);

// Shows page 1 of a form and writes into its text fields n and n + 1 (from
// 1) a folder of the home as the user finds it on this machine, its real
// path, not as the program spells it ("\torvroot\inpfiles"). Returns what
// showform returns.
constexpr int kFolderLines = 2;
int showfolderform(const char* name, int n, std::string_view folder);

// Shows page *page of a book file with the pre-pass mode. Returns 0; 1 when
// the page is not in the file (nothing drawn). A book file that cannot be
// opened ends the program through the exit routine with a failure status
// (1 is returned should that routine come back).
int showbookpage(const char* file, uint8_t* page, int mode);

// Waits on a book page (see above). Returns winshell.mousecode.
uint8_t waitbookinput();

// One pick (see the header). `index`: in, where the search starts; out, the
// point picked (or the editor's result for codes 201 and above). `waitmode`
// 255 waits here; `timed` 0 plain wait, >= 1 edit that field while waiting,
// -1 plain wait that also takes side-panel points.
int pickfield(int16_t& index, uint8_t waitmode, int timed);

// One pick on a form, as pickfield(index, 255, 0), that also ends when a
// character is typed: kPickTyped with the character (Windows-1252, 8 for
// Backspace, 13 for Enter) in `typed`. Keys typed before the call count.
// The panels a user fills with keys as well as buttons use it.
int pickortype(int16_t& index, uint8_t& typed);

// The next typed character in the input ring; key entries (0, scan code)
// and pointer entries (255 and five bytes) on the way are passed over.
bool typedchar(uint8_t& c);

// Picks on the shown form from its first point, waiting, until a point is
// picked: true with `index` at that point; false on a right click or when
// the input has ended (a menu's way out).
bool pickpoint(int16_t& index);

// Shows the form (only when `show`) and picks until a point or a right
// click (showchoice also ends on a pick code left by a menu command).
// Returns the point's code (0 for a right click) and sets *text to its
// label or text when `text` is not null.
uint8_t pickchoice(const char* form, const char** text, bool show);
uint8_t showchoice(const char* form, const char** text, bool show = true);

// Parks the mouse on the first point at or after `index` marked 255 (0xCE
// choice, byte 12 of 0xE6-0xE9). Returns its index + 1, or 0 when index is
// negative or there is none.
int gotofield(int index);

// Installs the field code's services into the interpreter and the window
// shell (the pause's book wait, the page pre-pass, the status line and the
// pointer parking). The program's start-up calls it once.
void installforms();

} // namespace screen
