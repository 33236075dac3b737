// What the menu commands and page actions reach in other libraries with
// state of the shell's own: the super-handicap run and the method context
// held between calls. A command whose screen were not part of the program
// would be a stand-in here: it would say so on the status line (kNotAvailable
// in kNotAvailableColour) and count its call in neighbourcalls. None is left;
// the menu tests check that no command reaches one.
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
