// Paths: the home folder and the mapping of the program's logical paths to
// real ones.
//
// The program writes its paths the way its data files and messages spell them:
// "\torvroot\dbraces", "C:\torvroot\inpfiles\*.drf", "IMPERROR.TMP". This is
// the one place where such a text becomes a path of this machine:
//   - "\torvroot" (any case, after an optional drive letter) is the home folder:
//     $TORVANE_HOME, or $HOME/torvroot when that is unset;
//   - a drive letter ("C:") is dropped and '\' becomes '/';
//   - a relative name is taken against the current folder;
//   - each component after the home folder (or after the current folder) is
//     matched case-insensitively against what exists, so "DBRACES" finds
//     "dbraces"; a component that does not exist keeps the case given, and so
//     does everything after it.
// An absolute path of this machine ("/tmp/x") that is not under "\torvroot"
// is taken as it is, with the same case-insensitive matching.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The home folder, without a trailing '/'. Read from the environment on every
// call, so tests can point it at a temporary folder.
std::string homeFolder();

// The real path of a logical path (rules above). Never fails: an empty text
// gives the current folder ".".
std::string realPath(std::string_view logical);

// True when the text names the home folder itself or something under it.
bool isUnderHome(std::string_view logical);

// ASCII case-insensitive comparisons, as the file system of the original
// platform compares names.
bool sameName(std::string_view a, std::string_view b);
int compareNames(std::string_view a, std::string_view b);

// The current folder, and a change of it (the logical path is mapped first).
std::string currentFolder();
bool changeFolder(std::string_view logical);

} // namespace platform
