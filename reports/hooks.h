// What the race displays call of the floors above them (the online services
// and the shell's file picker). torvane fills the table at start-up (shell/wiring.cpp); a
// slot left empty puts a message on the status line and its caller goes on
// without it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hooks.h"

namespace reports {

#define TORVANE_REPORTS_SLOTS(X)                                                               \
    X(std::string, makerpage, (std::string_view path),                                        \
      "the address of the page at `path` on the maker's web site")                             \
    X(int, fetchracechart, (std::string_view path, int race, uint8_t chartmode),              \
      "the result chart of a race whose chart page is not on the disk: 1 shown")               \
    X(int, getserverfile, (std::string_view name, bool show),                                 \
      "a file of the maker's FTP folder into the home: 1 fetched, 2 not, 0 offline, -1 ended") \
    X(bool, startlinechart, (std::string_view chartfile),                                     \
      "the chart in the checked line-chart tool (else the browser): true when the tool runs") \
    X(int, pickfile,                                                                           \
      (std::string_view pattern, const char* form, std::string_view title, std::string_view mode, \
       char*& result),                                                                         \
      "the file picker: 1 picked (result starts with the name), 0 left, -1 nothing matches")   \
    X(std::string, statusreason, (const std::string& why),                                    \
      "a failure's reason as the status line holds it (a damaged set's: file, damage, repair)")

struct REPORTSHOOKS {
    TORVANE_REPORTS_SLOTS(TORVANE_HOOK_MEMBER)
};
extern REPORTSHOOKS reportshooks;

// The status-line message of an empty slot.
constexpr const char* kHookMissing = "This service is not available in this program";

// The address of a page on the maker's web site; "" (with the status-line
// message) when the table was not filled.
std::string makerpage(std::string_view path);

// The online services' chart fetch, server files and line-chart start
// (online/chartfetch.h, online/updates.h); without them the status-line
// message and 0, 0 and false.
int fetchracechart(std::string_view path, int race, uint8_t chartmode);
int getserverfile(std::string_view name, bool show);
bool startlinechart(std::string_view chartfile);
// The shell's file picker (shell/choosers/pickfile.h); without it the
// status-line message and 0 (nothing picked).
int pickfile(std::string_view pattern, const char* form, std::string_view title, std::string_view mode,
             char*& result);
// A failure's reason as the status line holds it (shell::setfailureline):
// a damaged set's reason, longer than the line, gives way to the file's
// name, the damage and the repair. Without the slot, the reason as it is.
std::string statusreason(const std::string& why);

} // namespace reports
