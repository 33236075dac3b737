// The words of a script line that carry a password: CREATE_ROADMAP's five
// words, split as the command reads them, and the line as a log may show it
// with its password hidden. The interpreter (an unknown line in the log)
// and the FTP commands (their own log lines) both take them from here.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// A character above blank: a word's character.
inline bool aboveblank(char c) { return static_cast<unsigned char>(c) > ' '; }

// The five words of CREATE_ROADMAP, with where the password word stands.
// A leading double quote is skipped; each word is the run of characters
// above blank, and the blanks between two words (one or more) are skipped,
// so a doubled blank never shifts the password into another word's place
// (nor the user's name into the password's); the last word also ends at a
// double quote. A line that ends early leaves the words after it empty and
// `whole` false.
struct ROADMAPARGS {
    std::string word[5];  // server, user, password, folder, mask
    size_t passwordat = std::string_view::npos, passwordlen = 0;
    bool whole = false;   // the line reached the mask word
};

ROADMAPARGS roadmapargs(std::string_view args);

// A script line (raw or normalised) as a log may show it: the password of a
// line that carries one is "****", however the line's words are spaced and
// whatever their case; CREATE_ROADMAP's password word is found by the
// command's own split of its words, FTP PASSWORD's is its whole value.
// Other lines are returned as they are.
std::string hidepassword(std::string_view line);

} // namespace shell
