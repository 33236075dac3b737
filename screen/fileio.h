// The screen library's file services: the change to the screen folder, the
// one-second waits and the run-time settings file "rttw.ini", beside the
// record and find services of platform/records.h it re-exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"

namespace screen {

// The record and find services live in platform/records.h; the screen
// library's code and its callers use them under their own names here.
using platform::appendfile;
using platform::closeslot;
using platform::findended;
using platform::findfirst;
using platform::findnext;
using platform::FINDSTATE;
using platform::findstate;
using platform::kMaxArgs;
using platform::openread;
using platform::openrw;
using platform::readat;
using platform::readrecord;
using platform::splitcmdline;
using platform::writerecord;

// ---- Folder, waits, settings ------------------------------------------------------

// The settings read from "rttw.ini".
struct RTTW {
    float refwidth = 640;    // design width of the display (aspect)
    float refheight = 480;   // design height
    int textsetting = 0;     // a byte setting of the text drawing
    char drive = 0;          // drive letter of the screen-file path, 0 for none
    bool loaded = false;
};
extern RTTW rttw;

// Makes the screen folder of "rttw.ini" the current folder; on failure shows
// "Error assigning pathname" for three seconds. Returns true on success.
bool changedir();

// Waits one second, or n seconds (n <= 0 waits one), pumping input; a click or
// key that arrives during the wait survives it. The window library installs
// the pumping wait; without it the wait is a plain sleep.
void waitsecond();
void waitseconds(int n);
extern void (*waitsecondhook)();

// Reads the settings file: selector 0 reads "\torvroot\rttw.ini", otherwise
// the named file. Returns 1, or 0 when the file cannot be opened (the message
// naming the file is on the status text and standard error; the caller ends
// the program through its exit routine with a failure status).
int readrttw(int selector, std::string_view filename);

} // namespace screen
