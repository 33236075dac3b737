// The installer's record of what it installed, "installed.sha256" in the home
// folder: one line per file,
//   <64 lower-case hex digits of its SHA-256><two blanks><name>
// the name relative to the home folder with '/' between folder and file
// ("columns/C_PACE1.COL"), sorted by name; the lines `sha256sum -c` checks in
// the home folder. A file moved in while no digest could be had (libcrypto
// not loadable) has the line
//   # unknown<two blanks><name>
// which `sha256sum -c` passes over as a comment. Every file the installer
// moved in one by one is named (the top folder's and those of the folders it
// walks), by whichever run moved it; a folder moved whole is not, as no
// update replaces what it holds.
//
// An update compares each file it is about to replace with its line: a file
// whose content matches neither the incoming file nor the line (an unknown
// line matches nothing) was changed by the user and is copied to "backup"
// first.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace installer {

constexpr std::string_view kManifestName = "installed.sha256";

struct MANIFEST {
    std::map<std::string, std::string> digests;  // name -> hex digest, empty: unknown
    bool changed = false;                        // to be written back
};

// Reads the lines of a manifest; a line not of the form above is passed over.
void parsemanifest(std::string_view text, MANIFEST& m);
std::string manifesttext(const MANIFEST& m);

} // namespace installer
