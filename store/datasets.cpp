// Data sets and the push file.
#include "store/datasets.h"

#include "platform/files.h"
#include "store/racedb.h"

#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace store {

DATASETSTATE dataset;

namespace {

constexpr const char* kHome = "\\torvroot\\";

// The method-builder catalogues, which belong to both sets.
bool sharedfile(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* shared : {"dbcomp", "dbtable", "dbmethod"})
        if (lower.find(shared) != std::string::npos) return true;
    return false;
}

// The database tool an installed home holds beside the sets: a program, no
// set's file, though its name is one's.
constexpr std::string_view kDbTool = "dbtool";

// The names of a set's db files in folder `folder` (ending in "\").
std::vector<std::string> dbfilesin(const std::string& folder) {
    std::vector<platform::FileInfo> files;
    platform::listFolder(folder + "db*.", files);
    std::vector<std::string> names;
    for (const platform::FileInfo& f : files)
        if (!f.isFolder && !sharedfile(f.name) && f.name != kDbTool) names.push_back(f.name);
    return names;
}

// Moves the db files of folder `from` into folder `to` (both ending in "\"),
// each replacing a file of its name there in one step.
void movedbfiles(const std::string& from, const std::string& to) {
    for (const std::string& name : dbfilesin(from)) platform::replaceFile(from + name, to + name);
}

// A database tool an earlier switch parked with a set (it took the program
// for a set's file) goes back to the home folder, where the messages of a
// damaged set name it, when the home has none; a tool the home holds is
// never replaced (the move refuses an existing target).
void bringbackdbtool() {
    for (const char* folder : {kFreeFolder, kPaidFolder}) {
        const std::string parked = std::string(folder) + "\\" + std::string(kDbTool);
        if (platform::fileExists(parked)) platform::moveFile(parked, std::string(kHome) + std::string(kDbTool));
    }
}

using FolderRename = std::pair<const char*, const char*>;

// The folder renames of a switch, in their order. The set a rebuild that
// never ended kept aside goes with its set: the next rebuild puts that
// folder back as the live set, which must not be the other set's.
constexpr FolderRename kToFreeRenames[] = {{"importeddata", "importeddatapay"}, {"importeddatafree", "importeddata"},
                                           {"rebuild", "rebuildpay"},           {"inpfiles", "inpfilespay"},
                                           {"rebuildfree", "rebuild"},          {"inpfilesfree", "inpfiles"},
                                           {kKeptSetName, kKeptSetPaidName},
                                           {kKeptSetFreeName, kKeptSetName}};
constexpr FolderRename kToPaidRenames[] = {{"rebuild", "rebuildfree"},          {"inpfiles", "inpfilesfree"},
                                           {"rebuildpay", "rebuild"},           {"inpfilespay", "inpfiles"},
                                           {"importeddata", "importeddatafree"}, {"importeddatapay", "importeddata"},
                                           {kKeptSetName, kKeptSetFreeName},
                                           {kKeptSetPaidName, kKeptSetName}};

// The renames of `renames` that would find their target taken when made in
// order (a folder an earlier rename moves away counts as gone), each as
// "FROM and TO", joined by ", "; empty when every rename can be made. Such a
// rename would leave one set's folder under the other set's name, so the
// switch makes none of them. A rename found blocked counts as made, so only
// the folders in the way are named, not the renames they hold up.
std::string renameclashes(std::span<const FolderRename> renames) {
    std::vector<std::pair<std::string, bool>> present;  // the folders as the renames would leave them
    auto exists = [&](const char* name) -> bool& {
        for (auto& [folder, there] : present)
            if (folder == name) return there;
        present.emplace_back(name, platform::folderExists(std::string(kHome) + name));
        return present.back().second;
    };
    std::string clashes;
    for (const auto& [from, to] : renames) {
        if (!exists(from)) continue;
        if (exists(to)) clashes += std::string(clashes.empty() ? "" : ", ") + from + " and " + to;
        exists(from) = false;
        exists(to) = true;
    }
    return clashes;
}

// Renames folders of the home folder in order; a rename whose source is
// missing has no effect (renameclashes found no target taken).
void renamefolders(std::span<const FolderRename> renames) {
    for (const auto& [from, to] : renames)
        platform::moveFile(std::string(kHome) + from, std::string(kHome) + to);
}

// The clashes of `clashes` ("A and B, C and D") that name a history folder.
std::string historyclashes(const std::string& clashes) {
    std::string history;
    for (size_t at = 0; at < clashes.size();) {
        size_t end = clashes.find(", ", at);
        if (end == std::string::npos) end = clashes.size();
        const std::string clash = clashes.substr(at, end - at);
        if (clash.find("importeddata") != std::string::npos) history += (history.empty() ? "" : ", ") + clash;
        at = end + 2;
    }
    return history;
}

// The names the two sets' history folders take for a switch away from set
// `active` to go through.
std::string historyadvice(int active) {
    return active == kFreeSet ? "Rename the paid set's history importeddatapay, the free set's importeddata"
                              : "Rename the free set's history importeddatafree, the paid set's importeddata";
}

void closehandle(int& fd) {
    if (fd >= 0) platform::closeFile(fd);
    fd = -1;
}

} // namespace

int activedataset() {
    dataset.paid = platform::fileExists(kPaidMarkerFile) ? kPaidSet : kFreeSet;
    return dataset.paid;
}

bool setparked(int set) {
    return !dbfilesin(std::string(set == kPaidSet ? kPaidFolder : kFreeFolder) + "\\").empty();
}

CROSSEDHISTORY crossedhistory() {
    const int active = activedataset();
    CROSSEDHISTORY crossed;
    crossed.folders = historyclashes(renameclashes(active == kFreeSet ? kToPaidRenames : kToFreeRenames));
    if (!crossed.folders.empty()) crossed.advice = historyadvice(active);
    return crossed;
}

int switchdataset(int mode) {
    // Closes every key file too, the jockey-trainer and program lists of the
    // set included.
    closedatabases();
    dataset.refused.clear();
    dataset.notice.clear();
    const int active = activedataset();
    // The set the marker names active is parked too: moving the home
    // folder's files there would replace it, so nothing moves.
    if ((mode == kFreeSet || mode == kPaidSet) && setparked(active)) {
        dataset.refused = active == kPaidSet
                              ? "paydatauser.fil says the paid data set is active, but it is parked in PAYDB"
                              : "without paydatauser.fil the free data set is active, but it is parked in FREEDB";
        dataset.refused += "; no data set was switched";
        bringbackdbtool();
        return opendatabases(1);
    }
    // A folder whose new name is taken (a leftover of a switch that stopped
    // half-way, or one made by hand) could not move: the set made active
    // would then take the other set's history, cards or pages for its own,
    // and a rebuild read or delete them. Nothing moves, nothing is deleted.
    if ((mode == kFreeSet || mode == kPaidSet) && mode != active) {
        const std::string clashes = renameclashes(mode == kFreeSet ? kToFreeRenames : kToPaidRenames);
        if (!clashes.empty()) {
            dataset.refused = clashes + " both exist; no data set was switched";
            // A history folder's files do not tell which set's they are
            // (a build before parked the free set's history beside the paid
            // set's): the user is told the names each must take.
            if (!historyclashes(clashes).empty()) dataset.notice = historyadvice(active);
            bringbackdbtool();
            return opendatabases(1);
        }
    }
    const std::string home = kHome;
    const std::string paid = std::string(kPaidFolder) + "\\";
    const std::string free = std::string(kFreeFolder) + "\\";
    if (mode == kFreeSet && active != kFreeSet) {
        platform::makeFolder(kPaidFolder);
        movedbfiles(home, paid);
        platform::makeFolder(kFreeFolder);
        movedbfiles(free, home);
        // Each set keeps its own history folder: the paid set's is parked
        // before the free set's takes its place.
        renamefolders(kToFreeRenames);
        platform::makeFolder("\\torvroot\\rebuild");
        platform::makeFolder("\\torvroot\\inpfiles");
        dataset.paid = kFreeSet;
        platform::deleteFile(kPaidMarkerFile);
    } else if (mode == kPaidSet && active != kPaidSet) {
        platform::makeFolder(kFreeFolder);
        movedbfiles(home, free);
        platform::makeFolder(kPaidFolder);
        movedbfiles(paid, home);
        renamefolders(kToPaidRenames);
        platform::makeFolder("\\torvroot\\rebuild");
        platform::makeFolder("\\torvroot\\inpfiles");
        // Program files the free set left waiting are parked with it.
        std::vector<platform::FileInfo> cards;
        platform::listFolder("\\torvroot\\inpfilesfree\\*.drf", cards);
        if (!cards.empty())
            dataset.notice =
                "Program files waiting in inpfiles parked with the free set in inpfilesfree: " + std::to_string(cards.size());
        dataset.paid = kPaidSet;
        char marker[kPaidMarkerBytes] = {};
        std::memcpy(marker, kPaidMarkerText, std::strlen(kPaidMarkerText));
        platform::writeWholeFile(kPaidMarkerFile, std::string_view(marker, sizeof marker));
    }
    bringbackdbtool();
    return opendatabases(1);
}

// ---- Push file -----------------------------------------------------------------------------

int pushwrite(const OUTING* record) {
    if (record == nullptr) {
        closehandle(dataset.pushout);
        return 1;
    }
    if (dataset.pushout < 0) {
        dataset.pushout = platform::createTempFile(kPushFile);
        dataset.pushoutat = 0;
        if (dataset.pushout < 0) return 0;
    }
    if (platform::writeAt(dataset.pushout, record, sizeof *record, dataset.pushoutat) !=
        int64_t(sizeof *record))
        return 0;
    dataset.pushoutat += int64_t(sizeof *record);
    return 1;
}

int pushread(OUTING* record) {
    if (record == nullptr) {
        closehandle(dataset.pushin);
        return 0;
    }
    if (dataset.pushin < 0) {
        dataset.pushin = platform::openFile(kPushFile, platform::kOpenRead);
        dataset.pushinat = 0;
        if (dataset.pushin < 0) return 0;
    }
    if (platform::readAt(dataset.pushin, record, sizeof *record, dataset.pushinat) !=
        int64_t(sizeof *record)) {
        closehandle(dataset.pushin);
        return 0;
    }
    dataset.pushinat += int64_t(sizeof *record);
    return 1;
}

} // namespace store
