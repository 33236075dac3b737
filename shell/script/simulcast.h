// The simulcast tip sheet: races of several race programs collected by a
// script into one tip sheet. The script command SIMULCAST sets the flag and
// the selection record and calls simulcasttipsheet.
//
// ON starts an empty key-only file of the races recorded; each SIMULCAST line
// between ON and OFF records the race just handicapped when the profile's
// best-run line of the current method type passes the selection thresholds;
// OFF prints every recorded race, in key order, into one tip sheet. A key is
// "oooo,cc,rr,name,t": the recording order (from 0001), the name's first two
// characters, the race, the name (the track code without blanks and the
// date) and the method type.
//
// Callers: the script command SIMULCAST; the script runner reads the flag
// (the log is not opened in the editor while it is set).
#pragma once

#include <cstdint>

namespace shell {

constexpr int kSimulcastSelectionBytes = 208;
constexpr const char* kSimulcastSelectionFile = "simutrksel.fil";  // in the profile folder
// Fields of the selection record read here.
constexpr int kSimulcastOptionAt = 200;  // not 0: nothing is recorded
constexpr int kSimulcastWinAt = 201;     // WIN threshold (percent; 0 no test)
constexpr int kSimulcastRoiAt = 202;     // ROI threshold (percent; 0 no test)
constexpr int kSimulcastRacesAt = 203;   // 16-bit races threshold (0 or less no test)
constexpr const char* kSimulcastKeyFile = "\\torvroot\\dbsimulcastkeys";
constexpr const char* kSimulcastTipSheet = "\\torvroot\\programs\\stipsheet.txt";
constexpr int kSimulcastPageSize = 512;
// ON tries to open or create the key file this often, a second apart.
constexpr int kSimulcastOpenTries = 10;
constexpr const char* kSimulcastOpenFailed = "SIMULCAST KEY FILE COULD NOT BE OPENED - nothing is recorded";

// Process-wide; lives for the whole run; tests reset it by assigning a fresh
// instance.
struct SIMULCASTSTATE {
    uint8_t flag = 0;  // 0 off; the command sets 1 (ON) or 0 (OFF); the tip sheet 2 while collecting
    uint8_t selection[kSimulcastSelectionBytes] = {};  // record 1 of "simutrksel.fil"
    // The error number of the last tip sheet that could not be written
    // whole (a full disk: the last whole one stays); 0 once written.
    int printerror = 0;
};
extern SIMULCASTSTATE simulcast;

// Mode 1 starts the list, 2 records the current program, 0 prints the tip
// sheet; `option` is the script command's second argument (always 0).
void simulcasttipsheet(int mode, int option);
// Closes the key file's cursor and forgets the list (tests; the end of a run).
void closesimulcastkeys();

} // namespace shell
