/*
 * Keeps the imported-track list in memory and mirrors it to a single record of its file. Mode 0
 * loads or creates the list, mode 1 puts a code into the first free slot, and mode 2 sorts and
 * saves. Adds only change memory, so they persist only through a later mode 2 call.
 */
#include "store/tracklist.h"

#include "platform/records.h"
#include "store/sorts.h"

#include <cstring>

namespace store {

TRACKLIST dbtracks;

bool trackentrycode(std::string_view text, char (&out)[4]) {
    std::memset(out, 0, sizeof out);
    bool any = false, ended = false;
    for (size_t i = 0; i < 3; i++) {
        // Once a zero byte is seen, every later position reads as 0, so "C" gives "C  ", and "12"
        // gives only blanks and returns false.
        char c = !ended && i < text.size() ? text[i] : 0;
        if (c == 0) ended = true;  // the code ends at a zero byte
        if (c == 0 || (c >= '0' && c <= '9')) c = ' ';
        if (c != ' ') any = true;
        out[i] = c;
    }
    if (!any) std::memset(out, 0, sizeof out);
    return any;
}

int tracklist(int mode, std::string_view text, uint8_t flag) {
    constexpr int32_t kBytes = sizeof dbtracks.entry;
    static_assert(kBytes == 400);
    switch (mode) {
    case 0: {
        // Clearing first means a failed or short read leaves empty entries instead of the previous
        // list.
        dbtracks = TRACKLIST{};
        if (platform::readrecord(kTrackListFile, dbtracks.entry, 1, kBytes) >= 0) return 1;
        // A short file reads as far as it goes; the rest of the list stays empty.
        return platform::writerecord(kTrackListFile, dbtracks.entry, 1, kBytes) == kBytes ? 1 : 0;
    }
    case 1: {
        char code[4];
        if (!trackentrycode(text, code)) return 1;
        for (auto& e : dbtracks.entry) {
            if (e[0] == 0) {
                std::memcpy(e, code, 3);
                e[3] = char(flag);
                return 1;
            }
            // Only the 3 code bytes are compared, so adding a listed code again with a different
            // flag keeps the first flag.
            if (std::memcmp(e, code, 3) == 0) return 1;
        }
        return 1;  // full: unchanged
    }
    case 2: {
        int used = 0;
        while (used < kTrackListEntries && dbtracks.entry[used][0] != 0) used++;
        char swap[4];
        // The key spans all 4 bytes, so the flag byte orders entries with equal codes. Sorting
        // only the used prefix keeps the empty entries at the end.
        sortrecordsdesc(dbtracks.entry, 4, used, 0, 3, swap);
        return platform::writerecord(kTrackListFile, dbtracks.entry, 1, kBytes) == kBytes ? 1 : 0;
    }
    default: return 0;
    }
}

} // namespace store
