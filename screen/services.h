// What the screen library needs of the subsystems above it: the application
// shell (its main, the one exit routine, the menu dispatcher, page actions,
// the program launcher), the method builder (report redraws) and the online
// services (the pending server exchange), plus the state of theirs that the
// window procedure and the input pump read and advance.
//
// The screen library sits below those subsystems, so it reaches them through
// the hooks of SERVICES, which the program installs at start-up. Each call
// below forwards to its hook; with no hook installed it does the least that
// keeps the window running (stated per call), which is what tests and tools
// get. The state structs are owned by their subsystems but kept here, where
// the lowest of their readers can see them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hooks.h"

namespace screen {

// ---- Application shell -------------------------------------------------------

// The application main: called once by winmain with the split command line
// (table[1..argc]); never returns. Without a hook: returns at once.
void appmain(int16_t argc, char** argv);

// The one way out of the program. Without a hook: releases the back buffer
// and the dynamic buffer area, closes the window and ends the process with
// `exitstatus`. A hook installed by a test may return; every caller then goes
// on as if nothing had happened, so the code after a call stays safe.
void exitprogram();
// The status the process ends with: 0, or 1 once a failure that ends the
// program was met (the library could not start), so callers and scripts can
// tell a failed start from a normal exit.
extern int exitstatus;

// Runs the pending menu command (winshell.pendingid). Without a hook: nothing.
void menucommand();

// The page action of code 21-254 for a point with that text: 0 handled,
// 255 not handled. Without a hook: 255.
uint8_t pageaction(std::string_view pointtext, uint8_t code, int zero);

// Draws the side tab panel. Without a hook: nothing.
void drawtabpanel();

// Starts an outside program ("editor"/"EDITOR" and "notepad.exe" are the
// user's editor, "explorer.exe" opens a document or address) with one
// argument; `wait` pumps input until the window has the focus again.
// Without a hook: the launch is written to standard error and nothing starts.
void runprogram(bool wait, bool show, std::string_view program, std::string_view argument);
void runprogramargs(bool wait, std::string_view program, const std::vector<std::string>& args);
// The launcher's look at an editor or opener it started without waiting: one
// that gave up at once (no program for the file) is said on the status line.
// The window's launch timer calls it. Without a hook: nothing.
void launchwatch();

// The redraws after a resize (screenkind 1, 2, 3). Without hooks: nothing.
// `name` is the race key of the race shown.
int runstandard(std::string_view name, int mode);
void runmethod();
void runcolumn();

// ---- Online services ---------------------------------------------------------------

// Runs the pending exchange with the maker's server (connection state 2 and
// an exchange kind set). Without a hook: the exchange is dropped (kind 0,
// state 0, the socket closed) so the pump does not try it again.
void serverexchange();

// Sends one framed message (3-byte header, then the body); returns 0.
// Without a hook: nothing is sent and the connection state becomes 0.
int sendframe(uint16_t length, uint8_t type, const uint8_t* body);

// Connection to the maker's server and the live tote, owned by the online
// services. Reset by assigning a fresh instance.
struct ONLINE {
    uint8_t connstate = 0;        // 0 idle, 1 connecting, 2 connected
    int16_t exchangekind = 0;     // 3 chart request, 5/6 downloads, 7/8 tote start/stop
    int16_t exchangeresult = 0;
    char requesttext[100] = {};   // the request of kind 3
    char requestbuf[200] = {};    // the request as built for sending
    int socket = -1;              // the maker-server socket, -1 when none
    bool socketusable = false;    // set once the connection completed
    uint8_t debug = 0;            // progress messages on the status line
    uint8_t alertsactive = 0;     // the tote's odds alerts run: F9 opens their list
};
extern ONLINE online;

// ---- Custom method builder ------------------------------------------------------------

// Set while the method builder runs (the menu bar then shows variant 111).
extern uint8_t buildermode;

// ---- The hooks --------------------------------------------------------------------------

// The slots (platform/hooks.h); the calls above say what each one does.
#define TORVANE_SERVICES_SLOTS(X)                                                                \
    X(void, appmain, (int16_t argc, char** argv), "the application main")                      \
    X(void, exitprogram, (), "the one exit routine")                                           \
    X(void, menucommand, (), "the menu dispatcher")                                            \
    X(uint8_t, pageaction, (std::string_view text, uint8_t code, int zero), "page actions")    \
    X(void, drawtabpanel, (), "the race-tab panel")                                            \
    X(void, runprogram, (bool wait, bool show, std::string_view program, std::string_view argument), \
      "the launcher, one argument text")                                                       \
    X(void, runprogramargs, (bool wait, std::string_view program, const std::vector<std::string>& args), \
      "the launcher, a list of arguments")                                                     \
    X(void, launchwatch, (), "the launcher's watch of an editor or opener it started")         \
    X(int, runstandard, (std::string_view name, int mode), "the standard method")              \
    X(void, runmethod, (), "the method builder's method run")                                  \
    X(void, runcolumn, (), "the method builder's column run")                                  \
    X(void, serverexchange, (), "the pending server exchange")                                 \
    X(int, sendframe, (uint16_t length, uint8_t type, const uint8_t* body), "a frame to the server")

struct SERVICES {
    TORVANE_SERVICES_SLOTS(TORVANE_HOOK_MEMBER)
};
extern SERVICES services;

} // namespace screen
