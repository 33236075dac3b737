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
// "." and ".." are resolved in the text first, before anything is looked up
// or checked: "\torvroot\inpfiles\..\dbraces" is "\torvroot\dbraces". A ".."
// above "\torvroot" leaves the home folder and the path is refused (never
// clamped to the home folder); ".." above "/" stays at "/", as the system
// has it; the leading ".." of a relative path is kept.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The home folder, without a trailing '/'. Read from the environment on every
// call, so tests can point it at a temporary folder.
std::string homeFolder();

// The logical path with "." and ".." resolved and '\' between components
// (a drive letter and the case kept as given, empty components dropped).
// False, `out` empty, for a path refused because a ".." climbs above
// "\torvroot".
bool normalPath(std::string_view logical, std::string& out);

// The real path of a logical path (rules above). An empty text gives the
// current folder "."; a refused path gives "", which every file operation
// fails on.
std::string realPath(std::string_view logical);

// The real path of a logical path as a message read outside the window
// names it: absolute, a relative one taken against the current folder (the
// home folder once the program has started), so a user who started the
// program elsewhere finds the file. A refused path is given as it stands.
std::string shownPath(std::string_view logical);

// A message with every "\torvroot\..." path in it (any case, after an
// optional drive letter; the path ends at a blank, a comma, a colon, a
// semicolon or a quote) given as its real path, for standard error.
std::string realPathsIn(std::string_view text);

// True when the path leads to the home folder itself or to something under
// it. Symbolic links count by where they lead: the part of the real path
// that exists is resolved (realpath(3)) and compared with the home folder's
// own resolved path, so a folder of the home folder that is a link to
// elsewhere is not under it, while a home folder that is itself a link is.
// A refused path, a link that leads nowhere and a path that cannot be
// resolved are not under the home folder.
bool isUnderHome(std::string_view logical);

// ASCII case-insensitive comparisons, as the file system of the original
// platform compares names.
bool sameName(std::string_view a, std::string_view b);
int compareNames(std::string_view a, std::string_view b);

// The current folder, and a change of it (the logical path is mapped first).
std::string currentFolder();
bool changeFolder(std::string_view logical);

} // namespace platform
