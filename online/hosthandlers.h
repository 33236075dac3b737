// The request handlers of the hosting mode: what the remote client ZEZaz
// asks by code, and the reply each code gets. online/host.h serves the
// connections and runs hostdispatch on the UI thread, one request at a
// time, with the reply in hostreply (body from offset 4).
//
//   code  handler         request body                      reply body
//   1     hosttracks      ignored                           5-byte track records
//   2     hostraces       track code and a comma            count byte, 36-byte race records;
//                                                           or count 0 and "Error"
//   3     hostmethods     ignored                           count byte, 40-byte method records
//   4     hostcommands    ignored                           count byte 5, the command names
//   5     hostruncommand  command, track, race, method,     result text
//                         each followed by a comma
//   6     hostwager       wager, amount, races, target      "OK"
//   7     hostscripts     no comma: list; name and a comma  31-byte script records; or the
//                         or blank: run                     script's log
//   8     hostprofiles    no comma: list; folder and comma  31-byte folder records; or
//                                                           "Track Profile Folder is %s"
//   9     hostfilters     condition, distance, class,       "OK"; "??" when a field is
//                         each followed by a comma          missing
//   10-12 (none: the last reply goes again)
//
// A record is a text cut to one byte less than its width, padded with
// blanks and ended by a zero byte; a list is sorted ascending on all its
// bytes. Every reply fits kHostReplyBodyBytes: the lists are capped
// (kHostMostMethods, kHostMostProfiles, as many scripts as fit) and a file's
// text is cut so that what must follow it still fits.
//
// Fields of a request reach script lines and paths, so each is checked
// before it is used (the hostcheck* calls below); a field that fails gets
// the handler's error reply (its row's `refusal`) and changes nothing. The
// script the host writes from a request holds checked fields only, and runs
// with SYSTEM CMD refused (onlinehooks.runhostscript); the user's own
// listed scripts run as they stand.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/host.h"

namespace online {

// ---- The code table ---------------------------------------------------------------------

// A handler reads the request body (the text up to the zero the host put
// after it) and fills hostreply.
using HOSTHANDLER = void (*)(std::string_view body);

struct HOSTCMD {
    uint8_t code;
    const char* name;            // HOSTTRACKS ... HOSTFILTERS
    HOSTHANDLER run;
    std::string_view refusal;    // the reply to a request whose field failed its check
};

// The handlers of codes 1 to 9, in code order; hostdispatch walks it.
extern const HOSTCMD kHostCmd[kHostLastHandler];

// The table's row of `code`; null for codes without a handler (10 to 12).
const HOSTCMD* hostcommand(int code);

void hosttracks(std::string_view body);      // 1
void hostraces(std::string_view body);       // 2
void hostmethods(std::string_view body);     // 3
void hostcommands(std::string_view body);    // 4
void hostruncommand(std::string_view body);  // 5 (hostrun.cpp)
void hostwager(std::string_view body);       // 6
void hostscripts(std::string_view body);     // 7
void hostprofiles(std::string_view body);    // 8
void hostfilters(std::string_view body);     // 9

// ---- Replies ---------------------------------------------------------------------------

// The status text every handler leaves, in kHostStatusColour.
constexpr const char* kHostTalkingText = "Torvane is in Host Mode talking to ZEZaz...Esc to Stop";
constexpr uint8_t kHostStatusColour = 195;
constexpr uint8_t kHostInfoColour = 227;

// The text as the whole reply (cut to kHostReplyBodyBytes).
void hostreplytext(std::string_view text);
// An empty reply (length 0).
void hostreplyempty();
// The text of the file `path` (a logical path) as the reply, cut so that
// `tail` still fits after it, then `tail`. A file that cannot be read gives
// an empty reply (no tail) and false.
bool hostreplyfile(std::string_view path, std::string_view tail = {});
// The error reply of `code` (its row's refusal; empty for a code without
// one); `why` goes to standard error with the code.
void hostrefuse(int code, std::string_view why);

// Fixed-width records for a list reply, at most `most` of them and never
// more than fit in `room` bytes.
struct HOSTRECORDS {
    size_t width = 0;
    size_t most = 0;
    size_t room = kHostReplyBodyBytes;
    std::string bytes;  // the records, `width` bytes each

    HOSTRECORDS(size_t width, size_t most, size_t room = kHostReplyBodyBytes);
    size_t count() const { return width ? bytes.size() / width : 0; }
    // Adds `text` as a record (cut to width - 1, blank-padded, a zero
    // byte): false, nothing added, when the list is full.
    bool add(std::string_view text);
    // Sorts the records ascending on all their bytes.
    void sort();
};

// ---- Request fields ----------------------------------------------------------------------

constexpr int kHostLastRace = 99;
constexpr size_t kHostMostMethods = 255;      // the count byte's limit
constexpr size_t kHostMostProfiles = 300;
constexpr size_t kHostScriptRecordBytes = 31;
constexpr size_t kHostProfileRecordBytes = 31;
constexpr size_t kHostMethodRecordBytes = 40;
constexpr size_t kHostTrackRecordBytes = 5;
constexpr size_t kHostRaceRecordBytes = 36;
constexpr const char* kHostRaceListForm = "\\torvroot\\racelist.tmp";
constexpr int kHostRaceListRows = 15;  // races with a row of the form
constexpr const char* kHostMethodFolder = "\\torvroot\\methods\\";
constexpr const char* kHostStandardMethod = "STANDARD";
constexpr const char* kHostScriptPattern = "\\torvroot\\*.SCRIPT";
constexpr const char* kHostProfilePattern = "\\torvroot\\TP_*";
constexpr const char* kHostMethodPattern = "\\torvroot\\methods\\*.MET";

// A track code: 2 or 3 letters.
bool hostchecktrack(std::string_view code);
// A race number: 1 to kHostLastRace.
bool hostcheckrace(int race);
// A method name: STANDARD, or the name of a method file of the methods
// folder ("M_<name>.MET", the case ignored).
bool hostcheckmethod(std::string_view name);
// A script name (without ".SCRIPT") of the listed scripts; the name as the
// listing spells it goes to `listed`.
bool hostcheckscript(std::string_view name, std::string& listed);
// A profile folder of the listed "TP_" folders; the name as the listing
// spells it goes to `listed`.
bool hostcheckprofile(std::string_view name, std::string& listed);
// An amount: a number (a "$" before it skipped), finite, above 0 and at
// most tuning::kMostUnit, the largest stake a wager line takes.
bool hostcheckamount(std::string_view text, double& amount);
// A back-test race count: a whole number of 1 to tuning::kMostRaces.
bool hostcheckraces(std::string_view text, int32_t& races);

// The listings the checks and the list replies share, sorted by name
// ignoring case: the scripts' names without ".SCRIPT", the "TP_" folders,
// the method files' names (whole, with "M_" and ".MET").
std::vector<std::string> hostscriptnames();
std::vector<std::string> hostprofilenames();
std::vector<std::string> hostmethodfiles();

} // namespace online
