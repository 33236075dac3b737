// The database menu: the export format and the all-tracks switch shown on
// "dbmenu1.tmp", the export, and the help and list files opened in the
// editor.
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "import/convertimports.h"
#include "import/importstate.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "store/racedb.h"

#include <cstring>
#include <string_view>

namespace importer {

namespace {

constexpr const char* kMenuForm = "\\torvroot\\dbmenu1.tmp";
constexpr int kFormatOutings = 4;     // "  TO ACCESS  "
constexpr int kFormatPrograms = 5;    // "LAST 2 PPs", with the pencil-method option
constexpr int kFormatDeveloper = 6;   // and above: developer mode only
// Without the pencil-method option there is one format to choose.
constexpr const char* kNoTrack = "NONE CHOSEN";
constexpr const char* kOneExportFormat = "ONE EXPORT FORMAT ONLY...LAST 2 PPs NEEDS olmo.txt IN THE HOME FOLDER";

enum MenuCode : int {
    kMenuTrackNames = 7,
    kMenuTrouble = 8,
    kMenuNothing = 9,
    kMenuExport = 10,
    kMenuFormat = 11,
    kMenuAllTracks = 12,
    kMenuExportHelp = 13,
    kMenuDatabaseHelp = 21,
};

// The files the menu opens in the editor, by action code.
struct MENUFILE {
    int code;
    const char* file;
};
constexpr MENUFILE kMenuFiles[] = {
    {kMenuTrackNames, "mytrkids.txt"},
    {kMenuTrouble, "trouble.txt"},
    {kMenuExportHelp, "export.txt"},
    {kMenuDatabaseHelp, "database.txt"},
};

void settext(int n, const char* text) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text, ' ');
}

void exportdata() {
    engine::DISPLAYSTATE& d = engine::displays;
    if (!dbmenuhooks.exportdata) {
        screen::keepnotice("THE EXPORT IS NOT PART OF THIS RELEASE", screen::kColourError);
        return;
    }
    dbmenuhooks.exportdata(d.exportformat, d.alltracks != 0);
    if (dbmenuhooks.rerunmethod) dbmenuhooks.rerunmethod();
}

} // namespace

int databasemenu() {
    engine::DISPLAYSTATE& d = engine::displays;
    const bool pencil = screen::forms.pencilmenus != 0;
    if (!(d.exportformat == kFormatPrograms && pencil)) d.exportformat = kFormatOutings;
    bool first = true;
    for (;;) {
        if (store::racedb.rebuilt > 1) store::racedb.rebuilt = 1;
        if (!importstate.developer && d.exportformat >= kFormatDeveloper) d.exportformat = kFormatOutings;
        screen::showform(kMenuForm, 1, screen::kFormShow);
        settext(1, d.exportformat == kFormatPrograms ? "LAST 2 PPs" : "  TO ACCESS  ");
        // No track current (a fresh start): said, as the export refuses it.
        const bool notrack = std::string_view(engine::racestate.track, strnlen(engine::racestate.track, 3))
                                 .find_first_not_of(' ') == std::string_view::npos;
        settext(2, d.alltracks ? "ALL" : notrack ? kNoTrack : engine::racestate.track);
        screen::drawfields();
        if (first) screen::gotofield(0);
        first = false;

        int16_t index = 0;
        if (!screen::pickpoint(index)) return 0;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        for (const MENUFILE& f : kMenuFiles)
            if (f.code == code) screen::runprogram(false, true, kEditorProgram, f.file);
        if (code == kMenuExport) exportdata();
        if (code == kMenuFormat && !pencil) screen::keepnotice(kOneExportFormat, screen::kColourError);
        if (code == kMenuFormat)
            d.exportformat = pencil && d.exportformat == kFormatOutings ? kFormatPrograms : kFormatOutings;
        if (code == kMenuAllTracks && d.exportformat != kFormatPrograms) d.alltracks = d.alltracks ? 0 : 1;
        screen::winshell.mousecode = 0;
    }
}

} // namespace importer
