// Track profiles: the tuning settings of one kind of race at one track, kept
// in a ".DAT" file of a profile folder, and the back-test settings the
// settings line "dbparms.fil" keeps (fields 1, 3, 4, 5, 9 and 10).
//
// A profile file (TRACKPROFILE, engine/tuningiface.h) is exactly 1895 bytes,
// little-endian, one record. Its folder, name and image live in the engine
// (engine::tuning.profilefolder, .profilename, .profile); the image is also
// the live copy of the weights, the culling values, the result lines and the
// card's sort byte. Of the live settings only the race number, METHODTYPE
// and the past-performance filter bytes 0..25 live elsewhere, and are copied
// in by saveprofile and out by loadprofile.
//
// Selecting a profile (raceprofile) builds its name from the race and the
// profile-name settings, in this order (the name of a race of AQU under the
// method PACE, small-field bound 6 with 5 starters, dirt, FAST, short
// sprints, 1100 yards, is "PACEAQUSF6DI_FT_S_SPRINT.DAT"):
//   method name     when METHODTYPE is above 1
//   track code      "AQU", or "SA" for a two-letter code
//   "SX%d"          the race's sex-type number, while "sextype.txt" is present
//   "SF%d"/"LF%d"   starters at most the small-field bound / at least the
//                   large one, unless the bounds are 100 and below 1
//   surface         surface mode 1 "SYN" for a synthetic race, else "DI";
//                   2 "DI"; 3 "TU"
//   condition       choice 1-8, dirt "_FT_" "_WF_" "_GD_" "_SY_" "_MY_"
//                   "_FT_" "_GD_" "_MY_", other surfaces "_FM_" "_FM_"
//                   "_YL_" "_ST_" "_ST_" "_FM_" "_YL_" "_ST_"
//   distance        choice 1 the yards; 2 "SPRINT" / "ROUTE"; 3 "S_SPRINT"
//                   (to 1210 yards) / "L_SPRINT" / "ROUTE"; under 880 yards
//                   the yards
//   class           choice 1 the race type; 2 the tier "T1" (under 50),
//                   "T2", "T3" (80 up); 3 the level "L0".."L9"
// and ".DAT". The settings are engine::culling.trackcondition (condition),
// tunestate.distancefilter (distance), .gradefilter (class) and
// .surfacefilter (surface mode).
//
// Writing goes to a temporary file beside the profile, renamed over it, so a
// failed write never leaves half a profile. A file of another size than 1895
// bytes is never read, nor changed by the reset and the spreading of culling
// values.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/tuningiface.h"
#include "platform/hooks.h"
#include "store/records.h"

namespace tuning {

// The back-test settings. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct TUNESTATE {
    uint8_t dateorder = 0;        // back-test date order: 1 forward, 0 backward
    int16_t surfacefilter = 1;    // profile name's surface mode 1..3 (1 as the settings are read)
    int16_t distancefilter = 0;   // profile name's distance class: 0 NO, 1 YES, 2 SP/RTE, 3 SPRINTS
    int16_t gradefilter = 0;      // profile name's class: 0 NO, 1 RACE GRADE, 2 CLASS TIER, 3 CLASS LEVEL
    int32_t backtestraces = 0;    // races a back-test takes
    int16_t backtestoption = 0;   // back-test option
    std::string loadedpath;       // the profile file loadprofile last read ("" forces the next read)
    uint8_t wagerlog = 0;         // wager log: 0 none, 1 hits, 2 hits and losing bets ("wagerlog.fil")
    uint8_t wagerlogdisplay = 0;  // 1: the wager log is opened after the test
};
extern TUNESTATE tunestate;

constexpr int kProfileBytes = 1895;
constexpr const char* kProfileHome = "\\torvroot";             // the home folder
constexpr const char* kProfileFolderPrefix = "TP_";
constexpr const char* kProfileBackupFolder = "\\torvroot\\backup\\";
constexpr const char* kProfileForm = "tprofile.tmp";
constexpr const char* kProfileHelp = "tprofile.txt";
constexpr const char* kResetForm = "inittune.tmp";
constexpr const char* kFolderPickForm = "getfolder.tmp";
constexpr const char* kFolderPickTitle = "Track Profile Folder List";
constexpr const char* kFolderPickPrompt = "Select a Track Profile Folder Name from the List Below";
constexpr uint8_t kProfileInfoColour = 227;
constexpr uint8_t kProfileErrorColour = 195;

// The profile screen's action codes and text fields.
constexpr int kProfileLeave = 3;
constexpr int kProfileCondition = 4;
constexpr int kProfileDistance = 5;
constexpr int kProfileClass = 6;
constexpr int kProfileHelpCode = 13;
constexpr int kProfileFolder = 14;
constexpr int kProfileHelpCode2 = 21;
constexpr int kProfileFieldCondition = 1, kProfileFieldDistance = 2, kProfileFieldClass = 3;
constexpr int kProfileFieldFolder = 4;  // the folder in use
constexpr int kProfileFieldNewFolder = 5;  // where a new folder's name is typed

// The reset question's choices ("inittune.tmp"); any other resets only.
constexpr int kResetDelete = 1;
constexpr int kResetCancel = 2;

// The profile state of this library. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct PROFILESTATE {
    uint8_t dirty = 0;        // weights or culling values changed since the last write
    uint8_t profilesave = 0;  // the back-test's profile-save switch: write during a run
    int32_t reads = 0;        // profile files read since start (tests count them)
    std::string refused;      // the last file refused for its size (told once)
    // The profile of a run its caller chose (a script's back-test), as it
    // stood when the run started; no name while no such run is on.
    std::string runname;
    engine::TRACKPROFILE runimage{};
    // Each profile file as this run last read or wrote it (none: it was
    // missing; bytes of another size: it was refused as cut), so that a save
    // can tell what this run changed and whether another run wrote the file
    // since.
    std::map<std::string, std::optional<std::string>> ondisk;
    std::string notsaved;  // why the last save did not write the profile
    bool kept = false;     // the last save left a newer file as it was, nothing of this run's lost in it
    // A save that failed or a file refused since the runner last cleared it:
    // a script line that met one fails, naming it.
    std::string fault;
    std::set<std::string> said;  // the notices said on standard error (each once a run)
};
extern PROFILESTATE profilestate;

// What tuning needs of the shell, filled by the shell's wiring.
#define TORVANE_PROFILESHELL_SLOTS(X)                                                          \
    X(int, pickfile,                                                                           \
      (std::string_view pattern, const char* form, std::string_view title, std::string_view mode, \
       char*& result, int single),                                                             \
      "the file picker: 1 picked, 0 left, -1 nothing matches, -2 1000 or more")                \
    X(std::string, settingsline, (),                                                           \
      "the settings line of a profile folder's copy; empty while it may not be written")      \
    X(int, readsettingsline, (std::string_view line),                                          \
      "reads a profile folder's copy of the settings line; the fields read")                   \
    X(std::string, correctedfolder, (std::string_view folder),                                 \
      "a profile folder as the settings accept it, else the home folder")

struct PROFILESHELL {
    TORVANE_PROFILESHELL_SLOTS(TORVANE_HOOK_MEMBER)
};
extern PROFILESHELL profileshell;

// The class rating of a race, the one rule of the profile names, the
// back-test screen and the result reports: its post-race rating, else its
// pre-race rating, else 0 (-999 and values past 1e9 are missing).
float classrating(const store::RACEHEADER& race);
// The class tier of a rating: 1 below 50, 2 from 50 to below 80, 3 from 80.
int classtier(float rating);

// The name of the profile of a race (without folder), as described above.
// Also clears the script distance class when the distance choice is NO.
std::string profilename(const store::RACEHEADER& race);
// The name of the profile a script's tuning or back-test run uses: the same
// builder fed with the script's settings instead of a race (the track
// selected, selectstate.surface, the condition choice, the script distance
// class or else selectstate.distance in yards, and selectstate.grade while
// the class choice is on: 'L' and a digit sets the class choice to CLASS
// LEVEL, 'T' and a digit to CLASS TIER, another code to RACE GRADE). The
// tokens that need a race on the card (sex type, field size) are left out.
std::string scriptprofilename();

// The profile folder with its final backslash ("\torvroot\" when none is
// set): where the profile files and the wager files lie.
std::string profilefolderpath();

// Selects the profile of a race: saves the current one (when chosen), builds
// the name and loads it. A race whose profile file cannot be read is rated
// under the image in memory (the profile selected before it), in a script's
// run as in the window's.
void raceprofile(const store::RACEHEADER& race);

// The profile chosen now becomes the run's own (its name and image kept)
// until droprunprofile, to be selected again when the run ends.
void keeprunprofile();
void droprunprofile();
// Selects the run's own profile again, with the image it had when kept,
// without saving the profile selected before. False when none is kept.
bool selectrunprofile();

// Fills the image from the live settings (race number, METHODTYPE, filter
// bytes with a byte 6 of 0 made 5 and a byte 7 of 0 made 1 in the live
// filter) and writes it when the dirty flag is set, or a profile is chosen
// and no back-test or wager test runs, or one runs with the profile-save
// switch on. Clears the dirty flag after a write.
// The file is written only where it is the one this run last read or wrote
// (or one this run never met). A file another run wrote since is kept: when
// this run changed nothing in the profile (the race number and method kind
// the image is stamped with aside) nothing is lost and profilestate.kept
// says so; otherwise the save fails. A file refused as cut is never written
// over. Returns 1 when nothing was left unsaved, 0 with
// profilestate.notsaved saying why (said on the status line, and in
// profilestate.fault for the script line that met it).
int saveprofile();
// The exit's save: saveprofile, its failure said on the status line only
// (the exit says it on standard error itself).
int saveprofileatexit();
constexpr const char* kNewerProfile = "another run wrote it after this run read it, the newer file is kept";
// The status line's words for it, before the path: this run's changes not
// written, or nothing of this run's lost.
constexpr const char* kNewerProfileLost = "TRACK PROFILE NOT SAVED, ANOTHER RUN'S NEWER ONE KEPT: ";
constexpr const char* kNewerProfileKept = "ANOTHER RUN'S NEWER TRACK PROFILE KEPT: ";
// Held while a save looks at a profile file and writes it: two runs saving
// at once (two exits) take turns. A file of its own, as the profile file is
// replaced whole and may not be there yet.
constexpr const char* kProfileLockFile = "\\torvroot\\trackprofiles.lck";
constexpr const char* kCutProfile = "the file is not 1895 bytes long and is kept as it is";

// Reads the chosen profile file when its path differs from the one read
// last (a file missing leaves the image as it is; a file of another size is
// refused with a status line and profilestate.fault); then, every time, applies the image to the
// live settings and sets the window title. Returns 1 when it read a file.
int loadprofile();

// The window title "<program> - TP: <folder><name>", the folder without a
// leading "\torvroot\", with " CSR" and " FD" while those switches are on;
// setprofiletitle sets it.
std::string profiletitle();
void setprofiletitle();

// The "Set Track Profile/Folders" screen (form "tprofile.tmp"). Returns 1
// left by its exit, 0 by the right button (or when the input ends).
int profilescreen();

// Resets the tuning state: in a script run choice 1, else the question
// "inittune.tmp". Choice 2 does nothing; choice 1 deletes the profile files
// of the race's track (of the current method when METHODTYPE is above 1);
// then every choice but 2 sets the weights to 1.0 (the seven standard ones,
// or for METHODTYPE 2 the eight column weights) and the gap thresholds to 0.
// Returns the number of files deleted, -1 when the question was cancelled
// (nothing reset).
int resettuning();

// Copies the current profile file to "\torvroot\backup\<name>" after saving
// it, and says so ("Track Profile - %s, STORED"). Returns 1 stored.
int storeprofile();
// Copies the backup back over the profile file and reads it at once. A
// missing or wrong-size backup changes nothing and says so. Returns 1
// restored.
int restoreprofile();

// Writes the live gap thresholds and culling bounds into every profile file
// of the race's track (of the current method when METHODTYPE is above 1).
// Returns the number of files written.
int spreadculling();

} // namespace tuning
