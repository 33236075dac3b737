/*
 * Reads a saved workouts page into WORKOUT records, one per horse row. importworkouts lowers the
 * letters inside tags, then cuts the text into blocks at each kWorkoutBlockLabel by writing a NUL
 * at the next label, and restores that byte after readblock has finished. readblock takes the
 * block's distance, surface and track condition into a BLOCK, then walks the rows after
 * kWorkoutRowsMark and passes each horse, time and kind to storeworkout. Every block's BLOCK is
 * shared by all of its rows, and the page is filed only once the last block is read.
 */
#include "import/html/workouts.h"

#include "engine/charterrors.h"
#include "import/html/chart.h"
#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace importer {

namespace {

// Copied texts that end a block's rows when they begin with one of these; the comparison is
// case-sensitive.
constexpr const char* kBlockEnds[] = {"BREED TYPE", "SURFACE:", "DISTANCE:"};
constexpr const char* kNbsp = "&nbsp";

bool isdigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool startswith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

// Whether the page text at p begins with "&nbsp" in any case.
bool nbspat(const char* p) {
    // Stops at the page's NUL, so it never reads past the end of the text.
    for (const char* w = kNbsp; *w; p++, w++)
        if (!*p || lower(*p) != *w) return false;
    return true;
}

// Lowers the letters inside every tag.
void lowertags(char* page) {
    for (char* p = page; *p; p++) {
        if (*p != '<') continue;
        for (p++; *p && *p != '>'; p++) *p = lower(*p);
        // The outer p++ would step past the terminator, so the loop must return here.
        if (!*p) return;
    }
}

// The value of a label: the text right after it (blanks skipped), or the
// next text when a tag follows the label.
void labelvalue(char* after, char* out, int16_t size) {
    while (*after == ' ') after++;
    // A label ending its line or cell has its value in the following text.
    if (*after == '<' || *after == '\n' || *after == '\r') after = htmlnexttext(after, 1);
    htmltextsup(out, after, size);
}

// Whether the text at p holds only blanks up to its tag or line end.
bool blankitem(const char* p) {
    while (*p == ' ') p++;
    // A NUL counts as blank, so the NUL written at the next block's label also reads as blank.
    return *p == '<' || *p == '\n' || *p == '\r' || *p == '\0';
}

// The next text that is not only blanks; null at the end of the block.
char* nextrow(char* p) {
    // Moves past the current text at least once, then past any text that holds only blanks.
    do p = htmlnexttext(p, 1);
    while (p && *p && blankitem(p));
    // Null both when no text follows and when the walk reaches the NUL that ends the block.
    return p && *p ? p : nullptr;
}

// Unlike nextrow, this keeps blank texts, so a cell is counted even when it holds only blanks.
char* next(char* p) {
    p = htmlnexttext(p, 1);
    return p && *p ? p : nullptr;
}

// Whether a copied text (or the page at p) ends the block's rows.
bool rowsend(const char* text, const char* p) {
    // "&nbsp" is checked on the page itself in any case; the other ends are checked on the copied
    // text.
    if (nbspat(p)) return true;
    for (const char* w : kBlockEnds)
        if (startswith(text, w)) return true;
    return false;
}

bool timetext(const char* t) {
    // "1:01.40" and "48.20" pass; "12" fails for lack of a '.', and "5f" fails on its second
    // character.
    return isdigit(t[0]) && (isdigit(t[1]) || t[1] == ':') && std::strchr(t, '.');
}

// The values one block shares with every workout stored from its rows.
struct BLOCK {
    const PAGETRACK* track = nullptr;
    int32_t packed = 0;
    int16_t yards = 0;
    char surface = kWorkoutDefaultSurface;
    char condition[2] = {};
};

// Stores one workout of the row's horse text.
void storeworkout(const BLOCK& b, const char* horse, float time, const char* kind) {
    store::WORKOUT w{};
    char ident[kWorkoutIdentChars + 1] = {};
    if (const char* open = std::strchr(horse, '(')) {
        const char* p = open + 1;
        // Takes up to 4 characters after '(' and stops at ')'; "(abc)" gives "ABC".
        for (int i = 0; i < kWorkoutIdentChars && *p && *p != ')'; i++, p++) ident[i] = char(*p & ~0x20);
    }
    // Keyed by the name the entries and charts key the horse by, so the
    // workout joins its horse.
    const std::string name = pagehorsename(horse);
    if (name.find(kWorkoutUnnamed) != std::string::npos) return;

    // This longer key serves only to measure the length and log it; the stored key comes from
    // makeoutingkey.
    char longkey[kWorkoutLongText + 16];
    std::snprintf(longkey, sizeof longkey, "%s-%08lx", name.c_str(), static_cast<unsigned long>(b.packed));
    const int length = int(std::strlen(longkey));
    if (length > kWorkoutKeyWarn) engine::chartlog("%s is %d characters long, exceeds test limit\n", longkey, length);
    char key[sizeof w.key] = {};
    // When no outing key can be made, the workout is not stored.
    if (!store::makeoutingkey(key, sizeof key, name, b.packed)) return;

    std::memcpy(w.date, b.track->date, sizeof w.date);
    w.packeddate = b.packed;
    store::setfield(w.track, b.track->code);
    w.distance = b.yards;
    w.time = time;
    std::memcpy(w.condition, b.condition, sizeof w.condition);
    // The kind keeps at most two bytes; the rest of w is zero from its initialiser.
    std::memcpy(w.text, kind, strnlen(kind, kWorkoutKindChars));
    w.course[0] = b.surface;
    store::setfield(w.key, key);
    std::memcpy(w.ident, ident, sizeof ident);
    const store::RACEDB& db = store::racedb;
    // Stored under the horse-and-date key, so a later workout of the same horse that day lands on
    // the same key.
    store::storebykey(db.workoutskey, db.workouts, int32_t(sizeof w), key, &w, 1);
}

// kBlockDone goes on to the next block; kImportEnds stops the page without filing it.
enum BlockEnd { kBlockDone, kImportEnds };

// One block, its text ending in NUL.
BlockEnd readblock(char* block, const PAGETRACK& track, int32_t packed) {
    BLOCK b;
    b.track = &track;
    b.packed = packed;
    char text[kWorkoutLongText];
    labelvalue(block + std::strlen(kWorkoutBlockLabel), text, sizeof text);
    // The first phrase in table order that the distance text contains sets the yards; the table
    // ends at a row with no yards.
    for (const store::DISTPHRASE* row = store::DISTPHRASES; row->yards > 0; row++)
        if (std::strstr(text, row->phrase)) {
            b.yards = int16_t(row->yards);
            break;
        }
    // A block with no known distance stores nothing, but the blocks after it are still read.
    if (b.yards <= 0) return kBlockDone;

    char value[kWorkoutShortText];
    if (char* s = std::strstr(block, kWorkoutSurfaceLabel)) {
        labelvalue(s + std::strlen(kWorkoutSurfaceLabel), value, sizeof value);
        // Because the order matters, "INNER SYNTHETIC" gives 's' before "SYNTHETIC" can give 'S'.
        for (const WORKOUTSURFACE& w : kWorkoutSurfaces)
            if (std::strstr(value, w.word)) {
                b.surface = w.surface;
                break;
            }
    }
    if (char* t = std::strstr(block, kWorkoutTrackLabel)) {
        labelvalue(t + std::strlen(kWorkoutTrackLabel), value, sizeof value);
        char code[store::kCodeTextMax + 1] = {};
        // When the lookup fails, the condition stays zeroed.
        if (store::codelookup(store::kCodeCondition, 1, value, code, sizeof code))
            std::memcpy(b.condition, code, strnlen(code, sizeof b.condition));
    }

    char* rank = std::strstr(block, kWorkoutRowsMark);
    // A block without the rows mark ends the whole import, and the page is left where it is.
    if (!rank) return kImportEnds;
    char* item = nextrow(rank);
    // An "Add to" text and the two texts after it are skipped before the first row.
    if (item && startswith(item, kWorkoutAddTo)) item = nextrow(next(next(item)));
    while (item) {
        char horse[kWorkoutLongText];
        htmltextsup(horse, item, sizeof horse);
        // The horse text is checked for end markers before the row is read.
        if (rowsend(horse, item) || startswith(item, kWorkoutBlockLabel)) break;
        char* t = item;
        char timecopy[kWorkoutShortText] = {};
        bool found = false;
        // Scans forward to the first text shaped like a time; an end marker before it leaves found
        // false.
        while ((t = next(t))) {
            htmltextsup(timecopy, t, sizeof timecopy);
            if (rowsend(timecopy, t)) break;
            if (timetext(timecopy)) {
                found = true;
                break;
            }
        }
        // A row without a time ends this block's rows.
        if (!found) break;
        char* k = next(t);
        char kind[kWorkoutKindChars + 1] = {};
        htmltextsup(kind, k, sizeof kind);
        storeworkout(b, horse, workouttime(timecopy), kind);
        // Steps past the kind and the rank cell after it to the next row's first text that is not
        // blank.
        item = k ? nextrow(next(k)) : nullptr;
    }
    return kBlockDone;
}

} // namespace

float workouttime(const char* text) {
    const char* colon = std::strchr(text, ':');
    if (!colon) return std::strtof(text, nullptr);
    // "1:01.40": strtof reads 1 and stops at ':', and the part after the colon reads 1.4, so the
    // result is 1 * 60 + 1.4 = 61.4 seconds.
    return std::strtof(text, nullptr) * 60.0f + std::strtof(colon + 1, nullptr);
}

int importworkouts(const PAGE& page, char* text) {
    const PAGETRACK& track = page.track;
    int32_t packed = 0;
    // A page without a name or with an unreadable date returns without being filed.
    if (!page.named || !store::packdatetext(track.date, packed)) return 1;
    // Changes the caller's text in place.
    lowertags(text);

    const size_t label = std::strlen(kWorkoutBlockLabel);
    char* block = std::strstr(text, kWorkoutBlockLabel);
    if (!block) {
        movetorebuild(page, kInvalidFolder);
        return 1;
    }
    while (block) {
        char* following = std::strstr(block + label, kWorkoutBlockLabel);
        // The NUL makes every search inside readblock stop at the end of this block.
        if (following) {
            *following = '\0';
        } else if (std::strstr(block, kTransferInterrupted)) {
            movetorebuild(page, kInvalidFolder);
            return 1;
        }
        const BlockEnd end = readblock(block, track, packed);
        // Puts back the label's first byte that the NUL replaced, so the next block begins with
        // its label.
        if (following) *following = kWorkoutBlockLabel[0];
        importpump();
        // Returning here skips the filing at the end of the function.
        if (end == kImportEnds) return 1;
        block = following;
    }
    // No folder is named, so the page goes to its own track's folder.
    movetorebuild(page, nullptr);
    return 1;
}

} // namespace importer
