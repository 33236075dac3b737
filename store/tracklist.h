// The track list "\torvroot\dbtracks": one 400-byte record of 100 entries of
// 4 bytes, a 3-character track code (a 2-letter code padded with a blank)
// followed by a flag byte. An entry whose first byte is 0 ends the list. It
// names the tracks whose races have been imported; the track pickers read it.
#pragma once

#include <cstdint>
#include <string_view>

namespace store {

constexpr int kTrackListEntries = 100;
constexpr const char* kTrackListFile = "\\torvroot\\dbtracks";

// The list in memory, from tracklist(0) on. Tests reset it by assigning a
// fresh instance.
struct TRACKLIST {
    char entry[kTrackListEntries][4] = {};
    int count = 0;  // 0 after a load; not kept up by adds
};
extern TRACKLIST dbtracks;

// The entry code of a text: its first 3 characters up to a zero byte, each
// decimal digit replaced by a blank and the rest padded with blanks, so "CD",
// "CD " and "CD0503.DRF" all give "CD ". Returns false (out empty) when no
// letter is left.
bool trackentrycode(std::string_view text, char (&out)[4]);

// mode 0: load the list from "dbtracks", or create the file with an empty list
//         when it cannot be read; result 1, or 0 when it could not be created.
// mode 1: add the entry code of text with the flag as its fourth byte, unless
//         the text gives no code, the code is listed already, or the list is
//         full; result 1.
// mode 2: sort the entries in use in descending order and write the list as
//         record 1 of "dbtracks"; result 1, or 0 when the write failed.
// Other modes do nothing and give 0.
int tracklist(int mode, std::string_view text, uint8_t flag);

} // namespace store
