#include "shell/session.h"

#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "import/convertimports.h"
#include "import/waitconverter.h"
#include "online/services.h"
#include "online/toteboard.h"
#include "platform/files.h"
#include "platform/records.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/choosers/cardchoice.h"
#include "shell/menucommand.h"
#include "shell/script/commands.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "store/racedb.h"
#include "store/reftables.h"
#include "store/sorts.h"
#include "store/tracklist.h"
#include "tuning/profile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace shell {

namespace {

constexpr uint8_t kStatusColour = 227;
constexpr const char* kTracksMessage = "Select From the Tracks Shown Below";
constexpr const char* kWaitingZip = "\\torvroot\\inpfiles\\*.zip";
constexpr const char* kMessageOpener = "explorer.exe";

// The help pages of the loop, below the help site.
constexpr const char* kHelpProgram = "/File/Select_Race_Program.htm";
constexpr const char* kHelpStandard = "/Handicapping_Tools/Select_Standard_Method.htm";
constexpr const char* kHelpCustom = "/Handicapping_Tools/Select_Custom_Method.htm";
struct METHODHELP {
    const char* method;
    const char* page;
};
constexpr METHODHELP kMethodHelp[] = {
    {"APRJ", "/Handicapping_Tools/Select_Pace_Rating_Jockey_Method.htm"},
    {"APR", "/Handicapping_Tools/Select_Pace_Rating_Method.htm"},
    {"BPACE", "/Handicapping_Tools/Select_Pace_Method.htm"},
    {"CXOPV", "/Handicapping_Tools/Select_Off_Pace_Method.htm"},
    {"APRCJ", "/Handicapping_Tools/Select_Pace_Class_Jockey_Method.htm"},
};

void helppage(const char* page) { screen::input.helppage = std::string(kHelpSite) + page; }

// One byte of the file can be read.
bool readable(const char* file) {
    uint8_t b = 0;
    return platform::readrecord(file, &b, 1, 1) >= 1;
}

bool anymatching(const char* pattern) {
    std::vector<platform::FileInfo> found;
    platform::listFolder(pattern, found);
    for (const platform::FileInfo& f : found)
        if (!f.isFolder) return true;
    return false;
}

// The live tote board re-entered by the loop (online/toteboard.h).
void showtoteboard(int mode) { online::livetoteboard(mode); }

// The track list of a source, sorted on its codes in descending order, and
// the number of entries before the first empty one. False when it is empty.
bool tracklistof(const char* source, store::TRACKLIST& list, int& count) {
    list = store::TRACKLIST{};
    if (std::strcmp(source, kAllTracks) == 0 || std::strcmp(source, kRealTimeTracks) == 0) {
        const bool realtime = std::strcmp(source, kRealTimeTracks) == 0;
        int n = 0;
        for (int r = 0; r < store::kTrackRows && n < store::kTrackListEntries; r++) {
            if (!store::TRACKTABLE[r].code[0] || (realtime && !store::trackrealtime(r))) continue;
            std::memcpy(list.entry[n++], store::TRACKTABLE[r].code, 3);
        }
    } else if (platform::readrecord(source, list.entry, 1, int32_t(sizeof list.entry)) < 1) {
        return false;
    }
    if (uint8_t(list.entry[0][0]) < 33) return false;
    char swap[4];
    store::sortrecordsdesc(list.entry, 4, store::kTrackListEntries, 0, 2, swap);   // on the codes
    count = 0;
    while (count < store::kTrackListEntries && uint8_t(list.entry[count][0]) >= 33) count++;
    return count > 0;
}

int trackrow(const char* code) {
    for (int r = 0; r < store::kTrackRows; r++)
        if (store::TRACKTABLE[r].code[0] && std::memcmp(store::TRACKTABLE[r].code, code, 3) == 0) return r;
    return -1;
}

// Fills the track names of page `page` (from 1) into text fields 1-54:
// ascending codes, codes missing from the track table left out.
void filltracks(const store::TRACKLIST& list, int count, int page) {
    int field = 1;
    for (int e = (count - 1) - (page - 1) * kTracksPerPage; e >= 0 && field <= kTracksPerPage; e--) {
        const int row = trackrow(list.entry[e]);
        if (row < 0) continue;
        const int index = screen::findfield(screen::kPtText, field++);
        if (index >= 0) screen::setfieldtext(index, store::TRACKTABLE[row].name, ' ');
    }
}

// The track whose name the text field after item `index` shows, compared
// over the field's width; -1 for an empty slot or a name not in the table.
int pickedtrack(int index) {
    const uint8_t* p = screen::pointat(index + 1);
    if (!p || p[0] != screen::kPtText) return -1;
    const int width = p[2];
    char text[96] = {};
    screen::getfieldtext(index + 1, text, sizeof text - 1, 0);
    if (std::strncmp(text, "AAAA", 4) == 0 || text[0] == ' ' || text[0] == 0) return -1;
    for (int r = 0; r < store::kTrackRows; r++) {
        std::string name = store::TRACKTABLE[r].name;
        name.resize(size_t(width), ' ');
        if (store::TRACKTABLE[r].code[0] && std::strncmp(name.c_str(), text, size_t(width)) == 0) return r;
    }
    return -1;
}

// Files waiting in "inpfiles" are imported with the databases' update mode.
void importwaiting() {
    if (!anymatching(kWaitingZip) && !anymatching(importer::kWaitingDrfFiles)) return;
    store::racedb.rebuilt = kConvertUpdate;
    // A failed run has said why (the status line and standard error).
    if (importer::convertimports(1) == importer::kImportHeld) endheldset();
}

// Rates the current race with the current method; false when the method
// run says back.
bool ratecurrentrace() {
    engine::RACESTATE& rs = engine::racestate;
    if (std::strlen(rs.track) != 3 || std::strlen(rs.date) != 8) return true;
    builder::METHODSTATE& ms = builder::methodstate;
    if (ms.METHODTYPE == builder::kMethodStandard) {
        helppage(kHelpStandard);
        return builder::raterace() != -1;
    }
    if (ms.METHODTYPE == builder::kMethodColumn) return builder::raterace() != -1;
    if (ms.METHODTYPE != builder::kMethodFile) return true;
    if (!ms.method.name[0]) {
        helppage(kHelpCustom);
        const bool chosen = builder::pickmethod() != 0;
        MENUSTATE& m = menustate;
        if (!chosen && m.custombefore && restorablemethod(m.custombeforetype, m.custombeforemethod)) {
            // Left without a choice: back to the card as it was.
            m.custombefore = false;
            ms.METHODTYPE = m.custombeforetype;
            ms.method = m.custombeforemethod;
            return ratecurrentrace();
        }
        m.custombefore = false;
    } else {
        for (const METHODHELP& h : kMethodHelp)
            if (std::strcmp(ms.method.name, h.method) == 0) helppage(h.page);
    }
    ms.METHODTYPE = builder::kMethodFile;
    screen::winshell.mousecode = 0;
    return builder::raterace() != -1;
}

} // namespace

bool ratecard() {
    if (ratecurrentrace()) return true;
    // The set is opened again: a data file cut while the window had it open
    // fails the open, whose line (the file, the damage and the repair) stays
    // on the status line of the track choice the loop goes back to, and at
    // each click that needs the set after it. A set that opens may still
    // hold damage the race's reads met inside it (a key file's page, a
    // record under another key), which its open does not look at: that
    // line stays on the status line instead. Else the race was missing,
    // and nothing more is said.
    if (opensetforcommand(1))
        saysetdamage();
    else
        store::forgetsetdamage();
    return false;
}

namespace {

// Ends the program when the wait just run found no input (no window): the
// exit routine. Each such wait starts with the flag cleared, as a chooser
// that returns without waiting leaves it as the last wait did.
void waitstart() { screen::forms.inputended = false; }
bool inputgone() {
    if (!screen::forms.inputended) return false;
    screen::exitprogram();
    return true;
}

} // namespace

void showmessageonce(std::string_view address, std::string_view folder) {
    const size_t htm = address.find(".htm");
    if (htm == std::string_view::npos) return;
    const size_t slash = address.rfind('/', htm);
    const std::string name(address.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (name.empty() || !platform::listableName(name) || name.find("..") != std::string::npos) return;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
    const std::string marker = std::string(folder) + "\\" + name;
    if (platform::fileExists(marker)) return;
    screen::runprogram(false, false, kMessageOpener, address);
    platform::writeWholeFile(marker, kMessageReceived);
}

void setracetitle() { tuning::setprofiletitle(); }

int selecttrack(char* track, const char* source) {
    char kept[4];
    std::memcpy(kept, track, 4);
    screen::printat(kTracksMessage, 0, 0, kStatusColour);
    store::TRACKLIST list;
    int count = 0;
    if (!tracklistof(source, list, count)) {
        std::memcpy(track, kept, 4);
        return kNoTracks;
    }
    const int pages = (count + kTracksPerPage - 1) / kTracksPerPage;
    int page = 1;
    for (;;) {
        screen::showform(kTracksForm, 1, screen::kFormShow);
        filltracks(list, count, page);
        screen::drawfields();

        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, -1);
        if (screen::forms.inputended) {
            std::memcpy(track, kept, 4);
            return kept[0] ? kTrackChosen : kNoTracks;
        }
        if (rc == screen::kPickCancel) {
            std::memcpy(track, kept, 4);
            return kTrackBack;
        }
        if (rc != screen::kPickPicked) continue;
        const uint8_t* p = screen::pointat(index);
        const int code = p ? screen::pointcode(p) : 0;
        switch (code) {
        case kTrackPick: {
            const int row = pickedtrack(index);
            if (row < 0) break;
            std::memcpy(track, store::TRACKTABLE[row].code, 3);
            track[3] = 0;
            return kTrackChosen;
        }
        case kTrackDownload:
            online::downloaddata(0);
            screen::printat(kTracksMessage, 0, 0, kStatusColour);
            if (!tracklistof(source, list, count)) {
                std::memcpy(track, kept, 4);
                return kNoTracks;
            }
            page = 1;
            break;
        case kTrackRaceTab: {
            engine::RACESTATE& rs = engine::racestate;
            rs.track[0] = 0;
            rs.date[0] = 0;
            screen::pageaction(screen::pointtext(p), uint8_t(code), 0);
            if (rs.track[0] && rs.date[0]) return kRaceTabChosen;
            break;
        }
        case kTrackNextPage: page = page < pages ? page + 1 : 1; break;
        default: break;
        }
    }
}

void programsession() {
    engine::RACESTATE& rs = engine::racestate;
    uint8_t& lastpick = screen::winshell.mousecode;
    bool cardshown = false;   // the race screens were up: the track choice's way back
    while (!startstate.restartrequest) {
        // 1, 2. The help page; a server notice waiting.
        helppage(kHelpProgram);
        online::ONLINESTATE& os = online::onlinestate;
        if (os.updatestate == 2) {
            const std::string page = online::serversettings().messagepage;
            if (!page.empty()) showmessageonce(page, kHomeRoot);
        }
        os.updatestate = 0;

        // 3. The track and card, or the tote view.
        if (online::onlinestate.toteview == 0 || lastpick == 2) {
            if (!readable(store::kRacesFile)) {
                waitstart();
                online::downloaddata(0);
                if (inputgone()) return;
            }
            int chosen = kNoTracks;
            for (;;) {
                char kept[4];
                std::memcpy(kept, rs.track, 4);
                waitstart();
                chosen = selecttrack(rs.track, store::kTrackListFile);
                if (inputgone()) return;
                if (chosen == kNoTracks) {
                    store::racedb.rebuilt = kConvertRebuild;
                    screen::printat(kNoDataMessage, 0, 0, kNoDataColour);
                    platform::setTitle(std::string(screen::kWindowTitle) + " - NO DATA FOUND...SEE BELOW");
                    waitstart();
                    online::downloaddata(0);
                    if (inputgone()) return;
                    continue;
                }
                if (chosen == kTrackBack && !(cardshown && rs.track[0] && rs.date[0])) {
                    // One step back from the first track choice: the data menu.
                    waitstart();
                    online::downloaddata(0);
                    if (inputgone()) return;
                    continue;
                }
                if (chosen == kTrackChosen && std::strncmp(kept, rs.track, 4) != 0) rs.date[0] = 0;
                break;
            }
            // The right button from the race screens' track choice: back to
            // the card that was up.
            if (chosen == kTrackChosen && selectracecard() == -1) continue;
        } else {
            switch (online::onlinestate.toteview) {
            case 4: online::onlinestate.toteview = 1; showtoteboard(1); break;
            case 5: online::onlinestate.toteview = 2; showtoteboard(3); break;
            default: online::onlinestate.toteview = 5; break;
            }
        }

        // 4, 5. The race passes.
        bool again = true;
        while (again) {
            again = false;
            lastpick = 0;
            if (online::onlinestate.toteview == 6) online::onlinestate.toteview = 5;
            screen::winshell.programname = std::string(rs.track) + " " + rs.date;
            do {
                importwaiting();
                if (!ratecard()) {
                    lastpick = 2;
                    break;
                }
                setracetitle();
                cardshown = true;
                lastpick = 0;
                screen::waitbookinput();
                if (inputgone()) return;
                if (online::onlinestate.toteview != 0 && lastpick == 2) {
                    online::onlinestate.toteview = 2;
                    showtoteboard(3);
                    again = true;
                    break;
                }
                if (lastpick == 1 && online::onlinestate.toteview != 0) lastpick = 2;
                if (lastpick == 99) lastpick = 1;
                if (screen::buildermode && lastpick == 2) {
                    screen::buildermode = 0;
                    lastpick = 1;
                }
            } while (lastpick != 2 && !startstate.restartrequest);
        }
    }
}

} // namespace shell
