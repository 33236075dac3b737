// The input pump and the input ring.
//
// The program has no event loop of its own: every screen that waits calls
// `grmouse`, which runs the window's messages through the window procedure
// and then turns the last keyboard message into ring entries, pick codes and
// menu shortcuts (`translatekey`). Before it pumps it completes a pending
// exchange with the maker's server.
//
// The ring (INPUTRING) holds 30 bytes of entries:
//   key        2 bytes  0, then the scan code (the tables in input.cpp)
//   character  1 byte   the character code, 1-254
//   mouse      6 bytes  255, mousecode, mousex high, low, mousey high, low
// The write index is advanced here; readers (page input, the text editor)
// advance the read index; both wrap from 30 to 0. An entry is written whole
// or not at all: when the unread bytes leave too little room, the new entry
// is dropped, so the writer never overruns the reader. One byte always stays
// free, so equal indexes mean an empty ring.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

constexpr int kRingBytes = 30;

struct INPUTRINGT {
    uint8_t bytes[kRingBytes] = {};
    uint16_t write = 0;   // next byte to write
    uint16_t read = 0;    // next byte to read
};

// The pump's state. Reset by assigning a fresh instance.
struct INPUTSTATE {
    INPUTRINGT ring;           // INPUTRING
    uint8_t grcommand = 0;     // the command of the next grmouse call
    uint8_t editmode = 0;      // the text-entry editor runs: editing translation
    uint8_t insertmode = 0;    // the editor's insert switch (Insert toggles it)
    uint8_t arrowpicks = 0;    // Left/Right give pick codes 5/4 outside editing
    uint8_t cursorshown = 0;   // the pointer is considered shown
    std::string helppage;      // address of the current screen's help page
    uint8_t f1used = 0;        // the user has opened a help page with F1 (kF1UsedFile)
    uint32_t f1presses = 0;    // F1 presses taken (a screen that answers F1 itself compares it)
    uint8_t keyaction = 0;     // a key's own action (help page, alerts editor) runs: keys meanwhile start none
    uint32_t userwaits = 0;    // waits for the user's input (grmouse kGrWait) so far
    // The field box last computed by gotofield, client pixels (command 10).
    int16_t boxleft = 0, boxtop = 0, boxright = 0, boxbottom = 0;
};
extern INPUTSTATE input;

// grmouse commands.
constexpr uint8_t kGrDrain = 1;
constexpr uint8_t kGrWait = 2;
constexpr uint8_t kGrShowPointer = 3;
constexpr uint8_t kGrHidePointer = 4;
constexpr uint8_t kGrPlacePointer = 5;
constexpr uint8_t kGrCentrePointer = 10;

// The marker kept while F1 has once opened a help page: the menu commands
// then no longer show their F1 hint, in this run or a later one.
constexpr const char* kF1UsedFile = "\\torvroot\\f1used.fil";

// Menu commands the key shortcuts make pending.
constexpr uint32_t kCmdLiveTote = 40094;   // F6, F10
constexpr uint32_t kCmdBackTest = 40159;   // F2

// Runs the command in input.grcommand; returns 0.
int grmouse();
inline int grmouse(uint8_t command) {
    input.grcommand = command;
    return grmouse();
}

// Turns winshell.inputkind / lastkey into ring entries, pick codes and menu
// shortcuts. Called by grmouse only (and tests). A key's own action (F1's
// help page with its look-up of the help host, F9's alerts editor) may pump
// input while it waits: the key is out of that pump's sight until the action
// ends, so it is not handed on again, and an action key pressed meanwhile
// starts nothing: one press, one action.
void translatekey();

// The one-second wait of the record services while a window exists: runs
// timer 100 and pumps input until it ticks; a click or key that came during
// the wait survives it. Installed by winmain.
void waitsecondpumping();

// Sends one framed message to the maker's server, repeating while the send
// reports non-zero.
void sendframeall(uint16_t length, uint8_t type, const uint8_t* body);

// ---- The ring ----------------------------------------------------------------

// Unread bytes.
int ringused();
// Writes a whole entry of n bytes; false (nothing written) when it does not fit.
bool ringput(const uint8_t* entry, int n);
// Takes the next unread byte; false when the ring is empty.
bool ringget(uint8_t& b);
// Drops every unread byte (both indexes to 0).
void ringclear();

} // namespace screen
