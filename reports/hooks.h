// What the race displays call of the floors above them (the online services
// and the shell). torvane fills the table at start-up (shell/wiring.cpp); a
// slot left empty puts a message on the status line and its caller goes on
// without it.
#pragma once

#include <string>
#include <string_view>

#include "platform/hooks.h"

namespace reports {

#define TORVANE_REPORTS_SLOTS(X)                                                               \
    X(std::string, makerpage, (std::string_view path),                                        \
      "the address of the page at `path` on the maker's web site")

struct REPORTSHOOKS {
    TORVANE_REPORTS_SLOTS(TORVANE_HOOK_MEMBER)
};
extern REPORTSHOOKS reportshooks;

// The status-line message of an empty slot.
constexpr const char* kHookMissing = "This service is not available in this program";

// The address of a page on the maker's web site; "" (with the status-line
// message) when the table was not filled.
std::string makerpage(std::string_view path);

} // namespace reports
