// The launchers the installer leaves for the user: a desktop entry
// "Torvane.desktop" on the desktop and in the applications menu, each starting
// the home folder's main program from the home folder.
//
// A desktop entry (freedesktop.org Desktop Entry Specification) is a small
// key file:
//   [Desktop Entry]
//   Type=Application
//   Name=Torvane
//   Exec="/home/ann/torvroot/torvane"          the program, as an argv line
//   Path=/home/ann/torvroot                    the working folder
// Exec is read twice: first as a string value (backslash escapes "\\", "\n",
// "\t", "\r", "\s"), then as a command line whose arguments may be quoted in
// double quotes, inside which '"', '`', '$' and '\' take a backslash; a '%'
// anywhere is written "%%". A home folder other than the default goes in
// through env: Exec=env "TORVANE_HOME=/data/my torvroot" "/data/my torvroot/torvane".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

constexpr std::string_view kLauncherName = "Torvane.desktop";

// One argument of an Exec line, quoted.
std::string execArgument(std::string_view arg);
// A text as a desktop entry's string value.
std::string entryString(std::string_view text);

// The whole desktop entry. `program` and `home` are absolute paths; with
// `setHome` the program is started with TORVANE_HOME naming `home`.
std::string desktopEntry(std::string_view program, std::string_view home, bool setHome);

// The desktop folder that "user-dirs.dirs" (its text given) names, with
// "$HOME" taken as `userHome`; empty when the file names none, names a
// relative folder, or names the user's home itself (the way a desktop is
// turned off there).
std::string userDirsDesktop(std::string_view userDirsText, std::string_view userHome);

// Where the launchers go on this machine, from the environment: the desktop
// folder (XDG_DESKTOP_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs", default
// ~/.config, else ~/Desktop) when it exists, and the applications folder
// "$XDG_DATA_HOME/applications" (default ~/.local/share/applications), which
// the installer creates. Either is empty when the environment gives none
// ($HOME unset and no absolute XDG folder).
std::string desktopFolder();
std::string applicationsFolder();

} // namespace installer
