// The settings files of the home folder: the settings line "dbparms.fil"
// (with its copy in the track-profile folder and the shipped defaults
// "dbparms.init"), the current method "cmselected" / "cmdefault", the usage
// word "statistics.fil", the rating options "ratingsconvert.fil" and the
// option marker files, whose presence switches an option on and whose text,
// where there is one, holds its value.
//
// Every value lives with the library that uses it; this file only knows
// where. The settings line is one table of (field, owner's variable, width),
// read and written by one loop (settings.cpp), so no field can be read in one
// order and written in another. The line is 17 blank-separated words with a
// blank after each and no line end:
//
//   #   field                        owner                                width
//   0   current method name          engine::cardstate.methodname          20 chars
//   1   back-test date order         tuning::tunestate.dateorder           byte
//   2   conversion mode              store::racedb.rebuilt                 16 bits
//   3   surface filter               tuning::tunestate.surfacefilter       16
//   4   distance filter              tuning::tunestate.distancefilter      16
//   5   grade filter                 tuning::tunestate.gradefilter         16
//   6   track condition              engine::culling.trackcondition        16
//       (in the profile copy: the same-surface switch engine::tuning.samesurface)
//   7   distance class               engine::culling.distanceclass         16
//   8   class level                  engine::culling.classlevel            16
//   9   back-test races              tuning::tunestate.backtestraces       32
//   10  back-test option             tuning::tunestate.backtestoption      16
//   11  METHODTYPE                   builder::methodstate.METHODTYPE       16
//   12  (set to 1 at every start)    settings.field12                      16
//   13  (0..40)                      settings.field13                      16
//   14  export format (0..3)         engine::displays.exportformat         16
//   15  track-profile folder         engine::tuning.profilefolder          99 chars
//   16  profile data file            engine::tuning.profilename            99 chars
//
// Reading takes the words in order; a number is stored at its field's width
// and a text is cut to its width, so an over-long word never spills into the
// next field. A number field whose word is not a number ends the read (the
// fields from there on keep their values), as a "%d" read stops. Writing cuts
// a text at its first blank and writes an empty text as "NONE", which reads
// back as empty: an empty word would shift every later field on the next
// read. The profile copy is written with field 6 carrying the same-surface
// switch; its field 1 is not read back.
//
// A track-profile folder is accepted only as "\torvroot\" followed by one
// folder name that begins "TP_" or "tp_" and a backslash (no separator and
// no ".." in the name); anything else is read as "\torvroot\". A profile
// file name holding a separator or ".." is dropped. So a settings line never
// sends a settings or profile file outside the home folder.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/servers.h"
#include "reports/indepth.h"

namespace shell {

constexpr const char* kSettingsFile = "\\torvroot\\dbparms.fil";
constexpr const char* kSettingsInitFile = "\\torvroot\\dbparms.init";
constexpr const char* kSettingsCopyName = "dbparms.fil";  // inside the profile folder
constexpr const char* kSelectedMethodFile = "\\torvroot\\cmselected";
constexpr const char* kDefaultMethodFile = "\\torvroot\\cmdefault";
// Held while the settings lines and "cmselected" are written (alone) or read
// (shared); an exit waits this long at most for another one's writes.
constexpr const char* kSettingsLockFile = "\\torvroot\\dbparms.lck";
constexpr int kSettingsLockWaitMs = 30000;
constexpr const char* kUsageFile = "\\torvroot\\statistics.fil";
constexpr const char* kRatingsConvertFile = "\\torvroot\\ratingsconvert.fil";
constexpr const char* kPencilFolder = "\\TORVROOT\\PENCILMETHOD";
// Option marker files the Customize menu edits too (the others are named
// by their owners: engine/culling.h).
constexpr const char* kNoUpdatesFile = "\\torvroot\\noupdates.txt";
constexpr const char* kHighlightFile = "\\torvroot\\ivren.txt";
constexpr const char* kComputeOddsFile = "\\torvroot\\computeodds.txt";
constexpr const char* kOddsLimitFile = "\\torvroot\\UNDERPTODDS.TXT";
// The profile folder of the home folder itself, and how an empty text is
// written.
constexpr const char* kHomeProfileFolder = "\\torvroot\\";
constexpr const char* kEmptyWord = "NONE";

constexpr int kSettingsFields = 17;
constexpr int kCopyFields = 16;                 // the profile copy is read up to field 15
constexpr int32_t kDefaultBacktestRaces = 150;  // field 9 read as 0
constexpr int16_t kLastExportFormat = 3;        // field 14 outside 0..3 is read as 0
constexpr int16_t kLastField13 = 40;            // field 13 outside 0..40 is read as 0

// Conversion modes (field 2).
constexpr int kConvertUpdate = 0, kConvertRebuild = 1, kConvertAll = 2;

// The help site (one of the maker's places, online/servers.h) and the help
// pages start-up chooses between (F1 opens the page in
// screen::input.helppage).
using online::kHelpSite;
using reports::kHelpStandardMethod;  // also the in-depth outing screen's help page
constexpr const char* kHelpPaceClassJockey =
    "/Handicapping_Tools/Select_Pace_Class_Jockey_Method.htm";

// The settings of the shell's own and those whose owner is not built yet.
// Lives for the whole run; tests reset it by assigning a fresh instance.
struct SETTINGS {
    int16_t field12 = 1;        // set to 1 at every start-up
    int16_t field13 = 0;        // 0..40
    uint8_t ratingsoption = 0;  // the second value of "ratingsconvert.fil"
};
extern SETTINGS settings;

// Which file a settings line is read from or written to.
enum class LineKind : uint8_t {
    Home,         // "dbparms.fil" or "dbparms.init": fields 0-16
    ProfileCopy,  // "dbparms.fil" of the profile folder: fields 0-15 read back
};

// Reads the words of a settings line into the owners' variables (fields 0-16
// for Home, 0-15 for the copy; see above). Returns the number of fields read.
int readsettingsline(std::string_view line, LineKind kind);
// The settings line of all 17 fields from the current settings.
std::string settingsline(LineKind kind);

// Reads a profile folder's copy of the settings line as start-up does: the
// fields of the copy, the folder corrected, METHODTYPE's rule (2 reads
// "cmselected", anything else becomes 1) and the surface mode set to 1.
// Returns the number of fields read.
int readprofilecopy(std::string_view line);

// The folder as the settings keep it: the folder itself when accepted (see
// above), else "\torvroot\".
std::string correctedfolder(std::string_view folder);

// The start-up read of the settings: "dbparms.fil", else "dbparms.init", then
// the copy in the profile folder, with their corrections and defaults; loads
// the named track profile and the selected (or default) method, and sets the
// help page of the method. METHODTYPE is 0 and the profile file name empty
// before it.
void readsettings();

// The exit's write of the settings: the profile folder's copy, then
// "dbparms.fil" in the home folder, each written whole over the old one.
// METHODTYPE 2 writes the method buffer to "cmselected" before the lines;
// any other value becomes 1 and deletes "cmselected" after them, when both
// were written. A write that fails is said on standard error (what is kept
// then reads as one state): false.
bool writesettings();

// Reads the option marker files in their order (settings.cpp), setting each
// owner's variable, or its default when the file is absent.
void readmarkerfiles();
// Reads one option marker file of that table as start-up does (the Customize
// menu, after it changed the file). False when the file is not in the table.
bool readmarkerfile(std::string_view file);
// A marker file is present when one byte of it can be read (an empty file
// is not).
bool markerpresent(const char* file);

// "statistics.fil": read into online::onlinestate.usageflags (0 when missing), written
// back as decimal text (false, said on standard error, when it could not be).
void readusage();
bool writeusage();

// "ratingsconvert.fil" at exit: the shipper-rating flag capped at 1, then
// "%d %d\n" of the flag and the option, written whole over the old file
// (kept, and the failure said on standard error: false, when it cannot be).
bool writeratingsconvert();

} // namespace shell
