// The least forms of the screens and runs the menu commands and page actions
// reach but that are not part of the program yet: the back-test and
// Super-Handicap runs, the column builder's menu and
// picker. Each says so on the status line, kept there over
// the redraw that follows (kNotAvailable in kNotAvailableColour, through
// screen::keepnotice; logged when no user can see it), counts its call and does nothing
// else; those with a result give the one that ends their caller's step.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace shell {

constexpr const char* kNotAvailable = "THIS FEATURE IS NOT AVAILABLE YET";
constexpr uint8_t kNotAvailableColour = 195;

// Calls of each stand-in by name.
// Lives for the whole run; tests reset it by assigning a fresh instance.
struct NEIGHBOURCALLS {
    std::map<std::string, int> calls;
    int total() const;
};
extern NEIGHBOURCALLS neighbourcalls;

int superhandicap(int mode);        // 0: not run
void methodcontext(int mode);

} // namespace shell
