/*
 * Turns picked tracks and months into history archive names, fetches each archive over FTP,
 * installs only its own month files and imports them, and runs the paged pick list the month list
 * shares with other lists. writehistorylist, or historysearch with historymenu, append names to
 * the work list; downloadhistories reads that list, calls fetchhistory per name (reconnecting and
 * retrying), extracts historyentries, imports each month while HISTORYDATABASES holds the
 * databases open, and then deletes the list. The picks of the last menu sit in one function-local
 * vector that historymenu fills and historysearch and historypicks read. Progress goes through
 * progress(), to the form's text field 1 and to the import message.
 */
#include "online/histories.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "import/cards/deleteimported.h"
#include "import/cards/history.h"
#include "import/importstate.h"
#include "online/connection.h"
#include "online/freedata.h"
#include "online/hooks.h"
#include "online/picklist.h"
#include "online/services.h"
#include "online/transfer.h"
#include "online/updates.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/runmode.h"
#include "reports/penciljournal.h"
#include "screen/colours.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/sorts.h"

namespace online {

namespace {

// The attribute of a progress text that is no failure (the forms' white).
constexpr uint8_t kProgressAttribute = 3;
// The click state of the right button or Esc: the user gives up.
constexpr uint8_t kEscapeCode = 2;

bool upperletter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The picks the last month list left.
std::vector<std::string>& picks() {
    // A function-local static, so the picks outlive each historymenu call until the next call
    // clears them.
    static std::vector<std::string> names;
    return names;
}

// The lines of a list file, each cut at its line end and at
// kHistoryLineChars characters.
std::vector<std::string> listlines(const char* path) {
    std::vector<std::string> lines;
    std::string text;
    // A list that cannot be read gives no lines, so callers treat it like an empty list.
    if (!platform::readWholeFile(path, text)) return lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // A trailing CR is dropped so lines written with CRLF pass historyname; "AQU202601.ZIP\r"
        // would be 14 characters and fail the length check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kHistoryLineChars) line.resize(kHistoryLineChars);
        lines.push_back(std::move(line));
        // A final newline leaves `at` at the text's size, so no empty last line is added; without
        // one, `end` is the size and `at` goes one past it, ending the loop.
        at = end + 1;
    }
    return lines;
}

bool appendlines(const char* path, const std::string& text) {
    // The append rewrites the whole file with the old text first; only the write's result is
    // returned.
    std::string old;
    platform::readWholeFile(path, old);
    return platform::writeWholeFile(path, old + text);
}

// The progress field of the shown form, and the status line (and standard
// output when no user is there).
void progress(const char* text, bool failure = false) {
    // Only a shown form with text field 1 gets the text; the import message always does.
    const int index = screen::findfield(screen::kPtText, 1);
    if (index >= 0) {
        screen::setfieldtext(index, text, ' ');
        screen::setfieldattr(index, failure ? kFailureAttribute : kProgressAttribute);
        screen::drawfields();
    }
    importer::importmessage(text, failure);
}

void progressof(const char* format, const std::string& name, bool failure = false) {
    // Longer texts are cut at 159 characters by snprintf.
    char text[160];
    std::snprintf(text, sizeof text, format, name.c_str());
    progress(text, failure);
}

// A wait on the program's clock with the input pumped; false when the user
// gave up (the right button or Esc) meanwhile.
bool pausepumped(int ms) {
    // Cleared first so an Esc left from before the wait does not end it; the check after the loop
    // catches one from the last pump.
    screen::winshell.mousecode = 0;
    const int64_t end = platform::clock().monotonicMs() + ms;
    while (platform::clock().monotonicMs() < end) {
        screen::grmouse(screen::kGrDrain);
        if (screen::winshell.mousecode == kEscapeCode) return false;
        // Where waits return at once, the loop ends after one pump, so headless retries do not
        // sleep.
        if (platform::waitsreturnatonce()) break;
        platform::sleepMs(50);
    }
    return screen::winshell.mousecode != kEscapeCode;
}

// Changes the session into the archives' folder below its log-in folder.
bool intoarchivefolder(platform::FtpSession* session) {
    std::string folder;
    // An unreadable current folder is taken as the root, and a slash is added when missing, so
    // "/in" becomes "/in/" followed by kHistoryServerFolder.
    if (!platform::ftpCurrentFolder(session, folder)) folder = "/";
    if (folder.empty() || folder.back() != '/') folder += '/';
    return platform::ftpChangeFolder(session, folder + kHistoryServerFolder);
}

// The track letters of a history name ("AQU", "CD").
std::string trackletters(std::string_view name) {
    // Counts leading capitals only: "AQU202601" gives "AQU", "CD202601" gives "CD".
    size_t n = 0;
    while (n < name.size() && upperletter(name[n])) n++;
    return std::string(name.substr(0, n));
}

// How one archive's fetch ended.
enum class FETCH { Fetched, Missing, Failed, GaveUp };

// Returns Failed rather than GaveUp, so downloadhistories goes on to the next month.
FETCH gaveupafter(const std::string& month, int tries) {
    char text[160];
    std::snprintf(text, sizeof text, kHistoryGaveUpFormat, month.c_str(), tries);
    progress(text, true);
    return FETCH::Failed;
}

FETCH fetchhistory(const std::string& name, const std::string& month) {
    // The archive lands in the root folder under its own name and is deleted after each failed
    // try, so no partial file is ever installed.
    const std::string local = std::string("\\torvroot\\") + name;
    // Only runs whose waits return at once count tries; with a user, failed transfers retry until
    // Esc.
    const bool bounded = platform::waitsreturnatonce();
    for (int tries = 1;; tries++) {
        // The connection, reconnecting while there is none.
        if (checkconnection(kConnectOpen) != 1 || !ftpsession()) {
            if (checkcancelled()) return FETCH::GaveUp;
            int reconnects = 0;
            // Reconnects are counted per outage, apart from `tries`, and both are held to
            // kHistoryHeadlessTries in a bounded run.
            while (checkconnection(kConnectTest) != 1 || !ftpsession()) {
                // The user ended the wait for the settings host.
                if (checkcancelled()) return FETCH::GaveUp;
                if (bounded && ++reconnects >= kHistoryHeadlessTries) {
                    checkconnection(kConnectClose);
                    // The import form is shown again before giving up, so the next month's
                    // progress has its field.
                    screen::showform(kHistoryImportForm, 1, screen::kFormShow);
                    return gaveupafter(month, reconnects);
                }
                screen::showform(kNotOnlineForm, 1, screen::kFormShow);
                if (!pausepumped(kHistoryReconnectPauseMs)) {
                    checkconnection(kConnectClose);
                    return FETCH::GaveUp;
                }
            }
            screen::showform(kHistoryImportForm, 1, screen::kFormShow);
            progress(kHistoryReconnectedText);
        }
        // A folder change failing for any reason other than a server refusal keeps the transfer
        // error and is retried; only a refused change is read as no archive for the month.
        int fetched = 0, lasterror = kFtpErrorTransfer;
        if (intoarchivefolder(ftpsession())) {
            fetched = getfileasync(ftpsession(), name, local);
            lasterror = ftplasterror();
        } else if (platform::ftpLastFailure() == platform::FtpFailure::Failed) {
            lasterror = kFtpErrorExtended;  // no archives' folder: no archive of the month
        }
        // Closed after every try, so each try and each month opens the connection anew.
        checkconnection(kConnectClose);
        if (fetched == 1) {
            progressof(kHistoryFetchedFormat, month);
            platform::sleepMs(kHistoryTryPauseMs);
            return FETCH::Fetched;
        }
        platform::deleteFile(local);
        // A missing archive is reported once and not retried.
        if (lasterror == kFtpErrorExtended) {
            progressof(kHistoryMissingFormat, month, true);
            platform::sleepMs(kHistoryTryPauseMs);
            return FETCH::Missing;
        }
        // A bounded run gives up on the month at the third failed transfer.
        if (bounded && tries >= kHistoryHeadlessTries) return gaveupafter(month, tries);
        progressof(kHistoryRetryFormat, month, true);
        if (!pausepumped(kHistoryTryPauseMs)) return FETCH::GaveUp;
    }
}

// The race databases for the imports: used as they are when open, else
// opened alone for the run and closed after it.
class HISTORYDATABASES {
public:
    HISTORYDATABASES() {
        // A negative race count is taken as the databases not being open; only then are they
        // opened here, and only those are closed by the destructor, so a caller's open databases
        // stay open.
        if (store::racedb.races < 0) opened_ = store::opendatabases(0) == 1;
    }
    ~HISTORYDATABASES() {
        if (opened_) store::closedatabases();
    }
    // No copies, so closedatabases runs at most once for each open.
    HISTORYDATABASES(const HISTORYDATABASES&) = delete;
    HISTORYDATABASES& operator=(const HISTORYDATABASES&) = delete;

private:
    bool opened_ = false;
};

} // namespace

bool historyname(std::string_view name) {
    // Two or three letters plus six digits plus ".ZIP" makes 12 or 13 characters, so the letters
    // are the size less 10. For "CD202601.ZIP": size 12, letters 2, digits at 2-7, month from "01"
    // gives 1. The year is only checked for digits.
    if (name.size() != 12 && name.size() != 13) return false;
    const size_t letters = name.size() - 10;
    for (size_t i = 0; i < letters; i++)
        if (!upperletter(name[i])) return false;
    for (size_t i = letters; i < letters + 6; i++)
        if (!digit(name[i])) return false;
    const int month = (name[letters + 4] - '0') * 10 + (name[letters + 5] - '0');
    // The ending comparison is case-sensitive.
    return month >= 1 && month <= 12 && name.substr(letters + 6) == kHistoryEnding;
}

std::vector<std::string> historyentries(std::string_view name) {
    std::vector<std::string> names;
    if (!historyname(name)) return names;
    const std::string letters = trackletters(name);
    const std::string yyyymm(name.substr(letters.size(), 6));
    for (const char* folder : {"", "importeddata/"})
        for (char kind : {'R', 'O', 'W'}) names.push_back(folder + std::string(1, kind) + yyyymm + "." + letters);
    return names;
}

int writehistorylist(int n) {
    if (n < 1) return 1;
    const platform::LocalTime now = platform::localTime(platform::clock().unixSeconds());
    int year = now.year, month = now.month;
    // n from 1 to 20 counts months; above that whole years: n = 22 gives 24 months.
    const int months = n < 21 ? n : (n - 20) * 12;
    std::string text;
    for (int m = 0; m < months; m++) {
        for (int row = 0; row < importer::kTrackSelectFlags && row < store::kTrackRows; row++) {
            if (!importer::importstate.trackselect[row]) continue;
            const std::string code = importer::trackrowcode(row);
            // Rows whose code is shorter than two characters are skipped.
            if (code.size() < 2) continue;
            char line[32];
            std::snprintf(line, sizeof line, kHistoryLineFormat, code.c_str(), year, month);
            // The line's newline is left out of the check, so a code that is not two or three
            // capitals is never written; "AQU" with 2026 and 1 gives "AQU202601.ZIP\n".
            if (historyname(std::string_view(line, std::strlen(line) - 1))) text += line;
        }
        // January steps back to December of the year before.
        if (--month < 1) {
            month = 12;
            year--;
        }
    }
    // The write's result is not checked; the function returns 1 whatever happened, n below 1
    // included.
    appendlines(kHistoryWorkList, text);
    return 1;
}

int historysearch(int row) {
    if (checkconnection(kConnectSettings) != 1) {
        shownotonline();
        return 0;
    }
    // The row is only checked after the settings connection succeeded.
    if (row < 0 || row >= store::kTrackRows || !store::TRACKTABLE[row].code[0]) return 0;
    const std::string code = importer::trackrowcode(row);
    if (checkconnection(kConnectOpen) != 1 || !ftpsession()) {
        checkconnection(kConnectClose);
        shownotonline();
        return 0;
    }
    screen::showform(kHistoryConnectForm, 1, screen::kFormShow);
    char mask[32];
    std::snprintf(mask, sizeof mask, kHistoryMask, code.c_str());
    std::vector<platform::FtpEntry> entries;
    std::string found;
    // A server without the archives' folder has no archives; one whose
    // listing failed has not said which it has, and the user is told so
    // rather than shown the empty list of a track without archives.
    const bool infolder = intoarchivefolder(ftpsession());
    // A refused folder change counts as listed with no entries: an empty "histsel.txt" is written
    // and historymenu returns 0.
    const bool nofolder = !infolder && platform::ftpLastFailure() == platform::FtpFailure::Failed;
    const bool listed = nofolder || (infolder && platform::ftpList(ftpsession(), mask, entries));
    // Closed before the menu, so no session is held while the user picks.
    checkconnection(kConnectClose);
    if (!listed) {
        progress(kHistoryListFailedText, true);
        screen::keepnotice(kHistoryListFailedText, screen::kColourError);
        return 0;
    }
    for (const platform::FtpEntry& e : entries)
        if (historyname(e.name) && trackletters(e.name) == code) found += e.name + "\n";
    platform::writeWholeFile(kHistorySelectList, found);
    if (historymenu() != 1) return 0;
    std::string text;
    // The picks hold names without ".ZIP", so it is put back for the work list.
    for (const std::string& name : picks()) text += name + kHistoryEnding + "\n";
    appendlines(kHistoryWorkList, text);
    return 1;
}

int historymenu() {
    // Cleared first so a menu returning 0 leaves no picks, and the select list is deleted once
    // read so it is never shown again.
    picks().clear();
    const std::vector<std::string> lines = listlines(kHistorySelectList);
    platform::deleteFile(kHistorySelectList);
    // From the first line holding ".ZIP", each such line is a name.
    std::vector<std::array<char, kHistoryNameBytes>> names;
    for (const std::string& line : lines) {
        const size_t ending = line.find(kHistoryEnding);
        if (ending == std::string::npos) continue;  // before the first name, or none
        if (int(names.size()) >= kHistoryMenuNames) break;
        // Text after ".ZIP" on a line is ignored.
        const std::string name = line.substr(0, ending + std::strlen(kHistoryEnding));
        if (!historyname(name)) continue;
        std::array<char, kHistoryNameBytes> row{};
        // Only the part before ".ZIP" is copied; historyname keeps it to at most 9 bytes, so the
        // zeroed 20-byte row stays terminated.
        std::memcpy(row.data(), name.data(), ending);
        names.push_back(row);
    }
    if (names.empty()) return 0;
    std::array<char, kHistoryNameBytes> swap{};
    // Sorted descending on bytes 0-18, so within a track the newest month comes first: "CD202602"
    // before "CD202601".
    store::sortrecordsdesc(names.data(), kHistoryNameBytes, int32_t(names.size()), 0, kHistoryNameBytes - 1,
                           swap.data());

    PICKLIST list;
    list.form = kHistoryMenuForm;
    list.title = kHistoryMenuTitle;
    list.fifthticksall = true;
    std::string trackname;
    for (const auto& row : names) {
        // The title helper reads a two-letter code with a blank in third place.
        std::string name(row.data());
        // "CD202601" becomes "CD 202601"; three-letter names stay as they are.
        if (trackletters(name).size() == 2) name.insert(2, " ");
        int trackrow = -1;
        std::string title;
        if (onlinehooks.monthtracktitle) title = onlinehooks.monthtracktitle(name, trackrow);
        else title = row.data();
        list.rows.push_back(title);
    }
    // The heading names the track of the list (the title helper's row when
    // there is one, else the table's row of the letters).
    int trackrow = -1;
    if (onlinehooks.monthtracktitle) {
        std::string first(names.front().data());
        if (trackletters(first).size() == 2) first.insert(2, " ");
        onlinehooks.monthtracktitle(first, trackrow);
    }
    // Falls back to the track table's row for the first name's letters.
    if (trackrow < 0 || trackrow >= store::kTrackRows) trackrow = store::trackindex(trackletters(names.front().data()));
    if (trackrow >= 0 && trackrow < store::kTrackRows) trackname = store::TRACKTABLE[trackrow].name;
    // With no track name found, the bare letters head the list.
    if (trackname.empty()) trackname = trackletters(names.front().data());
    char heading[96];
    std::snprintf(heading, sizeof heading, kHistoryMenuHeading, trackname.c_str());
    list.heading = heading;
    list.ticked.assign(names.size(), 0);
    // The right button or Esc leaves the list, one step back, with nothing
    // picked (it did nothing before: DONE was the only way out).
    list.otherends = true;
    // Only Other returns 0; every other end goes on to collect the ticked rows.
    if (runpicklist(list) == PICKEND::Other) return 0;
    for (size_t i = 0; i < names.size(); i++)
        if (list.ticked[i]) picks().push_back(names[i].data());
    return 1;
}

const std::vector<std::string>& historypicks() { return picks(); }

int downloadhistories() {
    std::vector<std::string> names;
    // Without a work list nothing is shown and 0 is returned.
    if (!platform::fileExists(kHistoryWorkList)) return 0;
    for (const std::string& line : listlines(kHistoryWorkList))
        if (historyname(line)) names.push_back(line);
    downloadprogress(kHistoryStartText);
    screen::showform(kHistoryImportForm, 1, screen::kFormShow);
    progress(kHistoryAccessText);

    // The fetches.
    std::vector<std::string> fetched;
    for (const std::string& name : names) {
        // The month is the name without ".ZIP", as "AQU202601".
        const std::string month = name.substr(0, name.size() - std::strlen(kHistoryEnding));
        progressof(kHistoryFetchingFormat, month);
        const FETCH how = fetchhistory(name, month);
        // A run given up leaves no list: the next download would fetch
        // these months too.
        if (how == FETCH::GaveUp) {
            platform::deleteFile(kHistoryWorkList);
            return 0;
        }
        // Missing and failed months take no part in the later steps.
        if (how == FETCH::Fetched) fetched.push_back(name);
    }

    // The installs: only the month's own files, into the history folder.
    std::vector<std::string> installed;
    screen::showform(kHistoryImportForm, 1, screen::kFormShow);
    progress(kHistoryInstallingText);
    for (const std::string& name : fetched) {
        progressof(kHistoryInstallFormat, name);
        std::vector<std::string> files;
        std::string error;
        // Only historyentries' names are asked for, into the history folder; on failure the reason
        // goes to standard error as well as the form.
        if (platform::extractNamedEntries(std::string("\\torvroot\\") + name, importer::kHistoryFolder,
                                          historyentries(name), platform::archivePassword(), files, error)) {
            installed.push_back(name);
        } else {
            std::fprintf(stderr, "Torvane: %s: %s\n", name.c_str(), error.c_str());
            progressof(kHistoryBadArchiveFormat, name, true);
        }
        // The input is pumped between installs so clicks do not pile up.
        screen::grmouse(screen::kGrDrain);
    }

    // The imports; the month's day files go only once its races are in.
    {
        // Scoped so databases opened here are closed before the work list is deleted and the
        // pencil-outs are put back.
        HISTORYDATABASES databases;
        for (const std::string& name : installed) {
            const std::string month = name.substr(0, name.size() - std::strlen(kHistoryEnding));
            screen::showform(kHistoryImportForm, 1, screen::kFormShow);
            progress(kHistoryConvertingText);
            progressof(kHistoryConvertFormat, month);
            const importer::HISTORYIMPORT stored = importer::importmonthhistory(month.c_str());
            screen::showform(kHistoryImportForm, 1, screen::kFormShow);
            progress(kHistoryConvertingText);
            // A month with no races keeps its day files.
            if (stored.races <= 0) {
                progressof(kHistoryNoRacesFormat, month, true);
                continue;
            }
            const std::string letters = trackletters(month);
            std::vector<platform::FileInfo> days;
            const std::string folder = std::string(kRebuildFolder) + "\\" + letters;
            for (const char* ending : {".CHT", ".ENT"}) {
                if (!platform::listFolder(folder + "\\" + month + "??" + ending, days)) continue;
                for (const platform::FileInfo& f : days)
                    if (!f.isFolder && platform::listableName(f.name)) platform::deleteFile(folder + "\\" + f.name);
            }
        }
    }

    platform::deleteFile(kHistoryWorkList);
    if (reports::reapplypencilouts() == 1) {
        downloadprogress(kPencilsBackText);
        progress(kPencilsBackText);
        // The notice is held only when there is a user.
        if (!platform::waitsreturnatonce()) platform::sleepMs(kPencilNoticeMs);
    }
    return 1;
}

// ---- The picking pages ---------------------------------------------------------

PICKEND runpicklist(PICKLIST& list) {
    const int count = int(list.rows.size());
    // Rows beyond the given ticks start unticked; existing ticks are kept.
    list.ticked.resize(list.rows.size(), 0);
    // 15 rows give 2 pages, the second empty; no rows give one page.
    const int pages = count / kListRows + 1;
    int page = 1;
    bool first = true;
    uint8_t all = 0;  // the state the fifth choice gave every row last
    for (;;) {
        // The form is shown anew on each pass, so the page is redrawn after every pick.
        if (screen::showform(list.form, 1, screen::kFormShow) != 0) return PICKEND::NoForm;
        auto field = [](int n, const std::string& text) {
            const int index = screen::findfield(screen::kPtText, n);
            if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
        };
        field(kListTitleField, list.title);
        field(kListHeadingField, list.heading);
        char number[16];
        std::snprintf(number, sizeof number, "%-2d", page);
        field(kListPageField, number);
        std::snprintf(number, sizeof number, "%-2d", pages);
        field(kListPagesField, number);
        bool ended = false;
        for (int k = 0; k < kListRows; k++) {
            const int i = (page - 1) * kListRows + k;
            // The first row whose text starts below '!' (blank, control or empty) ends the page,
            // and every row after it stays blank.
            const bool shown = !ended && i < count && static_cast<unsigned char>(list.rows[size_t(i)][0]) >= '!';
            if (!shown) ended = true;
            field(kListFirstRowField + 2 * k, shown && list.ticked[size_t(i)] ? kListTicked : "");
            field(kListFirstRowField + 2 * k + 1, shown ? list.rows[size_t(i)] : "");
        }
        // The cursor goes to field 0 on the first pass only, so later picks keep its place.
        if (first) screen::gotofield(0);
        first = false;
        screen::drawfields();

        int16_t index = 0;
        const int picked = screen::pickfield(index, 255, 0);
        // Input that ran out, with no user, ends the list as done.
        if (screen::forms.inputended) return PICKEND::Done;
        if (picked != screen::kPickPicked) {
            // Any other end of the pick is Other when the list allows it, else the page is
            // redrawn.
            if (list.otherends) return PICKEND::Other;
            continue;
        }
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        if (code >= 1 && code <= kListRows) {
            // Codes 1-15 toggle a row of the current page: page 2, code 3 is row 17.
            const int i = (page - 1) * kListRows + code - 1;
            if (i < count && static_cast<unsigned char>(list.rows[size_t(i)][0]) >= '!')
                list.ticked[size_t(i)] = !list.ticked[size_t(i)];
        } else if (code == kListPrevious) {
            // Both page steps wrap: before page 1 comes the last page, after the last comes page
            // 1.
            page = page == 1 ? pages : page - 1;
        } else if (code == kListNext) {
            page = page == pages ? 1 : page + 1;
        } else if (code == kListDone) {
            return PICKEND::Done;
        } else if (code == kListFifth) {
            // Without fifthticksall the fifth choice goes back to the caller.
            if (!list.fifthticksall) return PICKEND::Fifth;
            // Each press flips `all` and gives every row that state, whatever was ticked one by
            // one since.
            all = !all;
            for (uint8_t& t : list.ticked) t = all;
        }
    }
}

} // namespace online
