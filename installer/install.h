// The console program `install`: puts a release in place in the home folder.
//
// Started in the folder that holds the release's "torvroot" folder, it makes
// the home folder's tree, moves the release's files into it (replacing older
// copies, keeping a copy of any the user changed), leaves launchers on the
// desktop and in the applications menu, and starts the main program from the
// home folder. It serves a first installation and an update alike.
//
// What it tells the user: four lines on standard output as it goes, and on
// standard error one line for each thing that failed, with the path and the
// reason. It does all it can before it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The whole run. `startedAs` is the name the program was started as (its
// argv[0]): a file of that name in the release is the installer itself and
// stays there. `args` are the arguments after it: any at all (--help) only
// prints how to use it. Returns the exit status: 0, or 1 when anything failed.
int installmain(std::string_view startedAs, const std::vector<std::string>& args);

} // namespace installer
