/*
 * Checks a file name's leading letters and date in one pass, then copies both into PAGETRACK.
 */
#include "import/trackname.h"

namespace importer {

namespace {

bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

} // namespace

bool pagetrack(const char* name, PAGETRACK& out) {
    out = PAGETRACK{};
    if (!name) return false;
    int n = 0;
    while (name[n] && !isdigit(name[n])) {
        // The limit is tested before the count grows, so a fifth letter before the digits is
        // refused.
        if (!isletter(name[n]) || n == kTrackLettersMax) return false;
        n++;
    }
    if (n < kTrackLettersMin) return false;
    // The terminator is no digit, so a short name stops here without reading past its end.
    for (int i = 0; i < kDateDigits; i++)
        if (!isdigit(name[n + i])) return false;

    for (int i = 0; i < kTrackCodeLen; i++) {
        // For "CD", i = 2 gives '\0': letters stay "CD", code becomes "CD ".
        const char c = i < n ? upper(name[i]) : '\0';
        out.letters[i] = c;
        out.code[i] = c ? c : ' ';
    }
    for (int i = 0; i < kDateDigits; i++) out.date[i] = name[n + i];
    return true;
}

} // namespace importer
