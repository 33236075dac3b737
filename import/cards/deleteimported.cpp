// Deleting imported data and the track selection (see deleteimported.h).
#include "import/cards/deleteimported.h"

#include "import/cards/cardfile.h"
#include "import/cards/history.h"
#include "import/convertimports.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/winshell.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace importer {

namespace {

// A row that names a track: a name that begins above the blank.
bool trackrow(int row) {
    // A row counts as a track only when it lies inside the table, its name's first byte is above
    // the blank (read unsigned, so bytes of 128 and up also count), and its code is not empty once
    // trimmed.
    return row >= 0 && row < store::kTrackRows &&
           static_cast<unsigned char>(store::TRACKTABLE[row].name[0]) > ' ' && !trackrowcode(row).empty();
}

// Deletes the files of `folder` matching `pattern` that `keep` does not keep.
template <typename KEEP> void deletefiles(const std::string& folder, const std::string& pattern, KEEP keep) {
    std::vector<platform::FileInfo> list;
    // If the listing fails, nothing is deleted; folders in the listing are never deleted.
    if (!listimportfolder(folder + "\\" + pattern, list)) return;
    for (const platform::FileInfo& f : list)
        if (!f.isFolder && !keep(f.name)) platform::deleteFile(folder + "\\" + f.name);
}

void deleteall(const std::string& folder, const std::string& pattern) {
    // Keeps nothing, so every file that matches is deleted.
    deletefiles(folder, pattern, [](const std::string&) { return false; });
}

void deletenamedfor(const std::string& folder, const std::string& code) {
    // The pattern "code*" only gathers candidates; namedfortrack then decides. For code "LA",
    // "LA12" is deleted but "LAD1" is kept, because a digit must follow the code directly.
    deletefiles(folder, code + "*", [&](const std::string& name) { return !namedfortrack(name.c_str(), code.c_str()); });
}

void setrow(int k, int row) {
    // Rows 0..11 of a page go to text fields 1..12; a row whose field is missing is skipped.
    const int index = screen::findfield(screen::kPtText, k + 1);
    if (index < 0) return;
    screen::setfieldtext(index, store::TRACKTABLE[row].name, ' ');
    screen::setfieldattr(index, uint8_t(importstate.trackselect[row] ? kTrackSelectedAttr : kTrackUnselectedAttr));
}

} // namespace

bool loadtrackselect() {
    std::string bytes;
    // The flags are cleared first, so a missing or short file leaves zero in every flag it does
    // not supply.
    std::memset(importstate.trackselect, 0, sizeof importstate.trackselect);
    if (!platform::readWholeFile(kTrackSelectFile, bytes)) return false;
    std::memcpy(importstate.trackselect, bytes.data(), std::min(bytes.size(), sizeof importstate.trackselect));
    // A file longer than the flags also returns true; its extra bytes are ignored.
    return bytes.size() >= sizeof importstate.trackselect;
}

bool savetrackselect() {
    return platform::writeWholeFile(
        kTrackSelectFile,
        std::string_view(reinterpret_cast<const char*>(importstate.trackselect), sizeof importstate.trackselect));
}

bool namedfortrack(const char* name, const char* code) {
    const size_t n = std::strlen(code);
    // An empty code never matches. The comparison ignores case, so "cd2024" matches code "CD",
    // while "CDX1" fails the digit test.
    if (n == 0 || strncasecmp(name, code, n) != 0) return false;
    return name[n] >= '0' && name[n] <= '9';
}

void applydeleteanswer(int row, int answer) {
    // For a row that is not a track, nothing is deleted and its flag is left unchanged.
    if (!trackrow(row)) return;
    const std::string code = trackrowcode(row);
    const std::string history = kHistoryFolder;
    switch (answer) {
    case kDeleteHistory:
        deleteall(history, "*." + code);
        break;
    case kDeleteEverything:
        deleteall(history, "*." + code);
        // Empties the track's own rebuild folder of every file matching "*.*"; subfolders are
        // left.
        deleteall(std::string(kRebuildFolder) + "\\" + code, "*.*");
        deletenamedfor(kProgramsFolder, code);
        deletenamedfor(kRebuildFolder, code);
        break;
    case kDeleteAllHistory:
        deleteall(history, "*.*");
        break;
    // kDeselect, 0 and any unknown answer delete nothing.
    default:
        break;
    }
    // Only kDeleteHistory and kDeleteAllHistory keep the flag set; every other answer clears it.
    importstate.trackselect[row] = answer == kDeleteHistory || answer == kDeleteAllHistory;
}

int deleteimported() {
    int page = 1;
    bool first = true;
    for (;;) {
        screen::showform(kTrackPickForm, 1, screen::kFormShow);
        bool lastpage = false;
        for (int k = 0; k < kTrackPickRows; k++) {
            // Page 2 with k = 0 gives row 12.
            const int row = (page - 1) * kTrackPickRows + k;
            // The first row that is not a track ends the page and marks it as the last one; if all
            // 12 rows are tracks, lastpage stays false.
            if (!trackrow(row)) {
                lastpage = true;
                break;
            }
            setrow(k, row);
        }
        // The cursor is placed on the first field only on the first drawing; later redraws leave
        // it where it is.
        if (first) screen::gotofield(0);
        first = false;
        screen::drawfields();

        int16_t index = 0;
        const int picked = screen::pickfield(index, 255, 0);
        // Returns without saving the flags; per the header, callers save them.
        if (screen::forms.inputended) return 0;
        if (picked != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        // A missing point gives code 0, which matches no branch, so the screen is redrawn.
        const int code = point ? screen::pointcode(point) : 0;
        if (code >= 1 && code <= kTrackPickRows) {
            const int row = (page - 1) * kTrackPickRows + code - 1;
            if (!trackrow(row)) continue;
            // Picking an unselected track only selects it; the delete dialog appears only for a
            // track that is already selected.
            if (!importstate.trackselect[row]) {
                importstate.trackselect[row] = 1;
                continue;
            }
            const int answer = screen::pickchoice(kTrackDeleteForm, nullptr, true);
            if (screen::forms.inputended) return 0;
            applydeleteanswer(row, answer);
        } else if (code == kTrackPickPrevious) {
            if (page > 1) page--;
        } else if (code == kTrackPickNext) {
            // After the last page, Next wraps back to page 1.
            page = lastpage ? 1 : page + 1;
        } else if (code == kTrackPickLeave) {
            return 1;
        } else if (code == kTrackPickReload) {
            // Reloading replaces any flag changes not yet saved.
            loadtrackselect();
        }
    }
}

void clearimported() {
    deleteall(kHistoryFolder, "*.*");
    for (int i = 0; i < kTrackFolderScan; i++) {
        std::vector<platform::FileInfo> list;
        // The rebuild folder is listed again on each pass and the i-th entry taken. The loop stops
        // when the listing fails, when i runs past its end, or after kTrackFolderScan entries.
        if (!listimportfolder(std::string(kRebuildFolder) + "\\*.", list) || size_t(i) >= list.size()) break;
        const std::string& name = list[size_t(i)].name;
        if (!list[size_t(i)].isFolder || !istrackfolder(name.c_str())) continue;
        const std::string folder = std::string(kRebuildFolder) + "\\" + name;
        std::vector<platform::FileInfo> cards;
        if (!listimportfolder(folder + "\\*" + kEntriesCardEnding, cards)) continue;
        for (const platform::FileInfo& f : cards) {
            if (f.isFolder) continue;
            platform::deleteFile(folder + "\\" + f.name);
            // importpump runs after each deleted file, and the shell's mousecode is reset to 0
            // each time.
            importpump();
            screen::winshell.mousecode = 0;
        }
    }
}

} // namespace importer
