// What the online services call of the shell (the floor above them): the
// file picker, the calendar and title helpers, the message notice, the
// script runner and the running script's log, the Customize menu and the
// progress display of a download run. torvane fills the table at start-up (shell/wiring.cpp); a slot left
// empty makes its caller go on without it (a pick of nothing, an empty
// text, no message, no script run, no menu, progress on the status line).
#pragma once

#include <string>
#include <string_view>

#include "platform/hooks.h"

namespace online {

#define TORVANE_ONLINE_SLOTS(X)                                                                \
    X(int, pickfile,                                                                           \
      (std::string_view pattern, const char* form, std::string_view title,                    \
       std::string_view mode, char*& result),                                                  \
      "lists the files matching `pattern` for the user to pick one: 1 picked, below 1 none")  \
    X(std::string, datestamp, (int days), "today plus `days` as YYYYMMDD")                    \
    X(std::string, monthtracktitle, (std::string_view name, int& row),                        \
      "the title of a monthly history file, and its track's row")                              \
    X(void, showmessageonce, (std::string_view address, std::string_view folder),             \
      "opens a server message page once")                                                      \
    X(void, runscriptfile, (const std::string& name), "runs a script file with its log")       \
    X(bool, runhostscript, (const std::string& name, bool written),                           \
      "runs a script for the remote client, its log not opened in the editor, and clears "    \
      "batch mode after it; `written` (a script the host wrote) refuses SYSTEM CMD")           \
    X(int, customizemenu, (), "the Customize menu of the option files")                       \
    X(void, downloadprogress, (std::string_view text, int colour),                            \
      "shows a line of a download run's progress")                                             \
    X(void, scriptlogline, (std::string_view text),                                           \
      "writes a line to the log of the running script; nothing when none runs")

struct ONLINEHOOKS {
    TORVANE_ONLINE_SLOTS(TORVANE_HOOK_MEMBER)
};
extern ONLINEHOOKS onlinehooks;

} // namespace online
