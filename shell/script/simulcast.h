// The simulcast tip sheet: races of several race programs collected by a
// script into one tip sheet. The script command SIMULCAST sets the flag and
// the selection record and calls simulcasttipsheet.
//
// Not built yet: simulcasttipsheet does nothing.
//
// Callers: the script command SIMULCAST; the script runner reads the flag
// (the log is not opened in the editor while it is set).
#pragma once

#include <cstdint>

namespace shell {

constexpr int kSimulcastSelectionBytes = 208;
constexpr const char* kSimulcastSelectionFile = "simutrksel.fil";  // in the profile folder

// Process-wide; lives for the whole run; tests reset it by assigning a fresh
// instance.
struct SIMULCASTSTATE {
    uint8_t flag = 0;  // 0 off; the command sets 1 (ON) or 0 (OFF); the tip sheet 2 while collecting
    uint8_t selection[kSimulcastSelectionBytes] = {};  // record 1 of "simutrksel.fil"
};
extern SIMULCASTSTATE simulcast;

// Mode 1 starts the list, 2 records the current program, 0 prints the tip
// sheet; `option` is the script command's second argument (always 0).
void simulcasttipsheet(int mode, int option);

} // namespace shell
