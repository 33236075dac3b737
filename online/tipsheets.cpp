/*
 * Fetches the download host's tip-sheet roadmap, lets the user pick from the sheet names it lists,
 * then fetches the picked sheets into the sheets' folder and opens it. buildtipsheets runs the
 * menu, the connection check and fetchtiproadmap, then tipsheetlist, which fills the shared
 * `tipsheets` through readtipsheets, then downloadtipsheets. urltofile does every fetch, reading
 * the body into the same buffer that held its URL.
 */
#include "online/tipsheets.h"

#include <cstdio>
#include <cstring>

#include "import/importstate.h"
#include "import/trackname.h"
#include "online/connection.h"
#include "online/freedata.h"
#include "online/histories.h"
#include "online/picklist.h"
#include "online/servers.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/files.h"
#include "screen/colours.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/reftables.h"

namespace online {

// Its flags stay one per name: readtipsheets and a cancelled list reassign them, and gettipsheets
// reads them by index.
TIPSHEETLIST tipsheets;

namespace {

constexpr const char* kOpener = "explorer.exe";

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The track letters of a sheet name: two when the third character is a
// digit, else three.
size_t trackletters(std::string_view name) { return name.size() > 2 && digit(name[2]) ? 2 : 3; }

void progress(const char* text) {
    const int index = screen::findfield(screen::kPtText, 1);
    if (index >= 0) {
        screen::setfieldtext(index, text, ' ');
        screen::drawfields();
    }
}

bool startswith(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

} // namespace

// The name splits into track letters, eight digits and a tail of letters or digits; e.g.
// "AQU12345678APRC" has 'U' third, so three letters, eight digits and tail "APRC": true;
// "SA1234567" is two letters but under ten characters: false.
bool tipsheetname(std::string_view name) {
    if (name.size() > kTipNameChars) return false;
    const size_t letters = trackletters(name);
    if (name.size() < letters + importer::kDateDigits) return false;
    for (size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        if (i < letters ? !letter(c) : i < letters + importer::kDateDigits ? !digit(c) : !(letter(c) || digit(c)))
            return false;
    }
    return true;
}

// The list is emptied first, so a missing or unreadable roadmap leaves no names and no flags and
// returns 0.
int readtipsheets() {
    tipsheets = TIPSHEETLIST{};
    std::string text;
    if (!platform::readWholeFile(kTipRoadmapFile, text)) return 0;
    bool started = false;
    size_t at = 0;
    while (at < text.size() && int(tipsheets.names.size()) < kTipListNames) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        // Lines before the first one holding ".TXT" are passed over; the name is what comes before
        // the line's first ".TXT".
        const size_t ending = line.find(kTipEnding);
        if (ending == std::string_view::npos) {
            if (started) break;  // the list ends at its first line without a sheet
            continue;
        }
        started = true;
        const std::string_view name = line.substr(0, ending);
        if (tipsheetname(name)) tipsheets.names.emplace_back(name);
    }
    tipsheets.flags.assign(tipsheets.names.size(), 0);
    return int(tipsheets.names.size());
}

// Existence is taken before reading so that results.txt is deleted only when a roadmap was there;
// a roadmap with no valid names still deletes it and returns 0 without showing the list.
int tipsheetlist() {
    const bool known = platform::fileExists(kTipRoadmapFile);
    const int count = readtipsheets();
    if (!known) return 0;
    platform::deleteFile(kTipResultsFile);
    if (count == 0) return 0;
    PICKLIST list;
    list.form = kTipListForm;
    list.title = kTipListTitle;
    list.otherends = true;
    for (const std::string& name : tipsheets.names) {
        std::string text;
        methodlabel(name, text);
        list.rows.push_back(text);
    }
    list.ticked = tipsheets.flags;
    const PICKEND end = runpicklist(list);
    if (end == PICKEND::Fifth) {
        tipsheets.flags.assign(tipsheets.names.size(), 0);
        return -1;
    }
    tipsheets.flags = list.ticked;
    return 0;
}

// E.g. "SA12345678APR": two track letters, so a table row matches when its code starts "SA" and
// its third character is a blank or the end; the digits give "56-78-1234"; "APR" picks the pace
// label. Tags are tried longest first because "APRCJ" holds "APRC" and both hold "APR"; a name
// with none gets the bonus label.
void methodlabel(std::string_view name, std::string& text) {
    const size_t letters = trackletters(name);
    std::string track(name.substr(0, std::min(letters, name.size())));
    for (int row = 0; row < store::kTrackRows; row++) {
        const char* code = store::TRACKTABLE[row].code;
        if (!code[0]) continue;
        const bool match = letters == 2 ? std::strncmp(code, track.c_str(), 2) == 0 && (code[2] == ' ' || !code[2])
                                        : std::strncmp(code, track.c_str(), 3) == 0;
        if (match) {
            track = store::TRACKTABLE[row].name;
            break;
        }
    }
    std::string date;
    if (name.size() >= letters + importer::kDateDigits) {
        const std::string_view d = name.substr(letters, importer::kDateDigits);
        date = std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2)) + "-" + std::string(d.substr(0, 4));
    }
    const char* label = kTipLabelBonus;
    if (name.find("APRCJ") != std::string_view::npos) label = kTipLabelRatingClassJockey;
    else if (name.find("APRC") != std::string_view::npos) label = kTipLabelRatingClass;
    else if (name.find("APR") != std::string_view::npos) label = kTipLabelPace;
    text = track + date + label;
}

// The URL is copied out of `buffer` before the read, as the body overwrites it; `internet` is set
// while the stream is open and cleared on every way out after it.
int urltofile(std::string& localpath, char* buffer, const char* agent) {
    if (!buffer) return 0;
    for (char& c : localpath)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    const std::string url(buffer, strnlen(buffer, kTipBufferBytes - 1));
    if (url.empty()) return 0;
    onlinestate.internet = true;
    platform::HttpStream* stream = openurlasync(url, agent);
    if (!stream) {
        onlinestate.internet = false;
        return 0;
    }
    size_t total = 0;
    bool ok = true;
    for (;;) {
        size_t got = 0;
        if (!readurlasync(stream, buffer + total, kTipBufferBytes - total, &got)) {
            ok = false;
            break;
        }
        total += got;
        // The loop ends at a read of zero bytes or a full buffer; a failed read makes the whole
        // fetch fail.
        if (got == 0 || total == kTipBufferBytes) break;
    }
    // A full buffer with more to come: the sheet is kept as far as the
    // buffer goes, and said to be cut.
    bool cut = false;
    // Only a full buffer is probed with one more byte: any byte there means the body was longer,
    // and that byte is dropped.
    if (ok && total == kTipBufferBytes) {
        char more = 0;
        size_t got = 0;
        cut = readurlasync(stream, &more, 1, &got) && got > 0;
    }
    platform::httpClose(stream);
    onlinestate.internet = false;
    // Only a whole sheet is written: a failed read leaves no part of one.
    if (ok && total > 0) ok = storefile(localpath, buffer, total);
    if (ok && cut) {
        char text[200];
        std::snprintf(text, sizeof text, kTipCutFormat, localpath.c_str());
        std::fprintf(stderr, "Torvane: %s\n", text);
        importer::importmessage(text, true);
    }
    return ok ? 1 : 0;
}

// The old roadmap goes first so a failed fetch cannot leave it to be listed; a URL that with its
// NUL would not fit the buffer fetches nothing.
int fetchtiproadmap() {
    platform::deleteFile(kTipRoadmapFile);
    std::vector<char> buffer(kTipBufferBytes, 0);
    const std::string url = hosturl(downloadhost(), kTipRoadmapPath);
    if (url.size() >= buffer.size()) return 0;
    std::memcpy(buffer.data(), url.c_str(), url.size() + 1);
    std::string local = kTipRoadmapFile;
    return urltofile(local, buffer.data()) == 1 && platform::fileExists(kTipRoadmapFile) ? 1 : 0;
}

// Each name is checked again before it becomes a path and URL; a sheet whose URL does not fit the
// buffer, or whose fetch fails, is passed over and not counted.
int gettipsheets() {
    std::vector<char> buffer(kTipBufferBytes, 0);
    int written = 0;
    platform::makeFolder(kTipSheetFolder);
    for (size_t i = 0; i < tipsheets.names.size(); i++) {
        if (!tipsheets.flags[i] || !tipsheetname(tipsheets.names[i])) continue;
        const std::string& name = tipsheets.names[i];
        std::string local = std::string(kTipSheetFolder) + "\\" + name + kTipEnding;
        const std::string url = hosturl(downloadhost(), std::string(kTipFolder) + "/" + name + kTipEnding);
        if (url.size() >= buffer.size()) continue;
        std::string shown = local;
        for (char& c : shown)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        char text[160];
        std::snprintf(text, sizeof text, kTipAccessFormat, shown.c_str());
        progress(text);
        importer::importmessage(text);
        std::memset(buffer.data(), 0, buffer.size());
        std::memcpy(buffer.data(), url.c_str(), url.size() + 1);
        if (urltofile(local, buffer.data(), kTipAgent) == 1 && platform::fileExists(local)) written++;
        if (waitended()) break;  // the user ended the wait: no more fetches
        screen::grmouse(screen::kGrDrain);
    }
    return written;
}

// Loops on the menu: PRICING and HELP open a page and leave; CANCEL, no choice or ended input
// leave; any other choice checks the connection and fetches the roadmap, going back to the menu
// when the user ended either wait.
void buildtipsheets() {
    for (;;) {
        const char* chosen = nullptr;
        screen::showfolderform(kTipMenuForm, 1, kTipSheetFolder);
        const uint8_t choice = screen::showchoice(kTipMenuForm, &chosen, false);
        if (choice == 0 || screen::forms.inputended) return;
        const std::string text = chosen ? chosen : "";
        if (startswith(text, kTipPricingChoice) || text == kTipHelpChoice) {
            screen::runprogram(false, true, kOpener, text == kTipHelpChoice ? kTipHelpPage : kTipPricingPage);
            return;
        }
        if (text == kTipCancelChoice) return;
        // A user who ended the wait for the settings host is back at this
        // menu, where the list was asked for (the status line says what was
        // not reached).
        if (checkconnection(kConnectSettings) == 0 && checkcancelled()) continue;
        // So is one who ended the wait for the list itself.
        fetchtiproadmap();
        checkconnection(kConnectClose);
        if (waitended()) continue;
        break;
    }
    char status[96];
    std::snprintf(status, sizeof status, kTipWagerFormat, "");
    screen::printat(status, 0, 0, screen::kColourInfo);
    screen::showform(kTipConnectForm, 1, screen::kFormShow);
    progress(kTipCompilingText);
    // Its result is not used: a cancel clears every flag, so the check below ends here without a
    // download.
    tipsheetlist();
    bool any = false;
    for (uint8_t f : tipsheets.flags) any = any || f;
    if (!any) return;

    downloadtipsheets();
}

int downloadtipsheets() {
    screen::printat(kTipCreatingText, 0, 0, screen::kColourError);
    screen::showform(kTipImportForm, 1, screen::kFormShow);
    int written = 0;
    if (resetinternet(1) != 1)
        screen::showchoice(kTipOfflineForm, nullptr);
    else
        written = gettipsheets();
    closeinternet();
    screen::printat(kTipBuildingText, 0, 0, screen::kColourInfo);
    importer::importmessage(kTipBuildingText);
    screen::runprogram(false, true, kOpener, kTipSheetFolder);
    return written;
}

} // namespace online
