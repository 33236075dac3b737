// What the engine needs of the race displays, reports and exports: the print
// state the standard card writes into, the program-number lookup, the pick
// record the card's batch rating takes its ranks from and the export settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace engine {

constexpr const char* kPrintFile = "\\torvroot\\printfile.txt";
constexpr uint8_t kPrintNone = 0, kPrintWholeCard = 255;
constexpr int kPicks = 24;              // program numbers a pick record lists
constexpr int kPickValues = 24;         // value 0 the scores marker, 1..23 the scores
constexpr float kNoPickScores = -999.0f;

#pragma pack(push, 1)

// One race of the user's tip-sheet picks, 178 bytes, as "pickdata" holds it
// (record n at (n - 1) x 178; reports/selvanna.h writes and reads the file).
// The pick list is up to 24 program numbers of two characters, best first,
// ending at its NUL when shorter. value[0] is the scores marker (-999: no
// scores), value[k] the score of the k-th program number of the list; the
// 24th has no value of its own.
struct PICKDATA {
    char date[9];               // 0: YYYYMMDD
    char track[4];              // 9: a 2-letter code has a blank third character
    uint8_t racenumber;         // 13
    char text[20];              // 14: free text
    char picks[kPicks * 2];     // 34: the pick list
    float value[kPickValues];   // 82
};

#pragma pack(pop)

static_assert(sizeof(PICKDATA) == 178);
static_assert(offsetof(PICKDATA, track) == 9 && offsetof(PICKDATA, racenumber) == 13);
static_assert(offsetof(PICKDATA, text) == 14 && offsetof(PICKDATA, picks) == 34);
static_assert(offsetof(PICKDATA, value) == 82);

// A cleared pick record: every byte 0, every value -999.
PICKDATA emptypickdata();

// The print state and the pick record. Lives for the whole run; tests reset
// it with closeprintfile() and by assigning a fresh pick record.
struct DISPLAYSTATE {
    std::FILE* printfile = nullptr;  // the open print file; none when not printing
    uint8_t printrace = kPrintNone;  // 0 not printing, n print race n, 255 the whole card
    uint8_t printtabs = 0;           // print tabs are being printed
    // One race printed on its own: the card closes the print file after it and
    // opens it in the editor. Off, a race printed into an open file (a tip
    // sheet of several races) leaves the file open.
    uint8_t printsingle = 0;
    std::string printpath = kPrintFile;
    // The open print file is written whole: into the temporary `printstaged`
    // beside `printtarget` (the path it was opened at), put in its place when
    // it is closed written whole.
    std::string printtarget;
    std::string printstaged;
    // Why the last print file closed since it was set to 0 could not be
    // written whole (errno), for a run that closes it deep down and a caller
    // that says so.
    int printerror = 0;
    PICKDATA pick = emptypickdata();  // the current pick record (rated from while wagermode is 2)
    // The database menu's exports (the import driver reads both): the export
    // format (field 14 of the settings line) and the all-tracks switch.
    int16_t exportformat = 0;
    uint8_t alltracks = 0;
};
extern DISPLAYSTATE displays;

// Opens the print file at a logical path and makes it the open print file,
// closing one left open. It is written whole: what is printed goes to a
// temporary beside it, and the file there stays as it was until the close
// puts the finished one in its place. False when it cannot be opened.
bool openprintfile(std::string_view path = kPrintFile);
// Closes the open print file, if any, and forgets it: written whole, it
// replaces the file at its path; a write that failed (a full disk) leaves
// the last whole file there and deletes the temporary. True when the file
// is in place whole, or none was open; false (errno set) otherwise.
bool closeprintfile();
// Closes the open print file as closeprintfile() does for a print the user
// is to see: one that could not be written whole is said on the status line
// in the error colour (kPrintNotWrittenFormat, the file's name and why), and
// the caller opens no viewer on the last whole file, an older print. True
// when the file is in place whole, or none was open.
bool finishprintfile();
// The notice of a print that could not be written: the file's name, why.
constexpr const char* kPrintNotWrittenFormat = "%s NOT PRINTED: %s";
// Says on the status line, in the error colour, that the print file
// (displays.printtarget) could not be written, and why (an errno).
void saynotprinted(int error);
// Opens the print file that a run closed again to add to it, holding what
// it holds; written whole like a new one. False when it cannot be.
bool reopenprintfile();
// Writes text to the open print file; nothing when none is open.
void printtext(std::string_view text);
// Starts printing one race on its own: opens (empties) the print file
// "printfile.txt", sets the race to print and the one-race switch, so that
// the race's next run prints it, closes the file and opens it in the editor.
// The commands that print one race call this. False, with nothing set, when
// the file cannot be created.
bool printonerace(int race);

// A program number of 1 or 2 characters (a leading "0" or blank skipped):
// 1 and the 1-based slot of the horse of the current race image that has it,
// or 0 when no horse has it.
int findprogramnumber(std::string_view text, int& slot);

} // namespace engine
