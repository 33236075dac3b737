// reportstool: the race displays' operations on a home folder
// ($TORVANE_HOME), for developers and tests, on the null window.
//
//   reportstool journal add KEY     pencils the outing KEY out in the journal
//   reportstool journal remove KEY  takes KEY out of the journal
//   reportstool reapply             sets the pencil-out of every outing in
//                                   the journal again: "result=N"
//   reportstool indepth KEY HORSE SLOT [OUT.png]
//                                   loads the race KEY ("TRK YYYYMMDD-NN")
//                                   with its histories, draws the in-depth
//                                   screen of outing SLOT (1 = the newest)
//                                   of starter HORSE (1 = the first loaded)
//                                   once in screen mode 1, prints its text
//                                   fields as "number attribute |text|" and
//                                   writes the screen to OUT.png (default
//                                   "indepth.png" in the home folder)
//   reportstool page KEY POSITION VIEW [OUT.png]
//                                   loads and rates the race KEY with the
//                                   current method, draws the past-
//                                   performance page of the horse at
//                                   display place POSITION (1-24) in VIEW
//                                   (0 calls/comments, 1 split times, 2 pace
//                                   ratings, 3 workouts) once, prints its
//                                   text fields as `indepth` does and writes
//                                   the screen to OUT.png (default
//                                   "outings.png" in the home folder)
//   reportstool payoffs KEY [OUT.png]
//                                   loads and rates the race KEY with the
//                                   current method, draws its payoffs page
//                                   once, prints its text fields as
//                                   `indepth` does and writes the screen to
//                                   OUT.png (default "payoffs.png" in the
//                                   home folder)
//   reportstool tabs N              fills the race tabs with the cards of
//                                   the day N days from today (N may be
//                                   negative) in the order of "dbtracks" and
//                                   lists them, one "NN |label| race method"
//                                   line a tab; "tabs=N"
//   reportstool printtabs N         fills the tabs so, prints them all into
//                                   PRINTTABS.TXT with the standard method
//                                   and logs the editor launch; "printed=N"
//   reportstool pencil HORSE YYYYMMDD
//                                   the page's pencil toggle on the outing
//                                   of HORSE (its name) run on that day:
//                                   the stored record, the journal;
//                                   "status=N" is the new pencil status
//
// Exit status 0 when the step succeeded, 1 when it failed, 2 on a usage
// error.
#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "online/servers.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "reports/hooks.h"
#include "reports/indepth.h"
#include "reports/outingspage.h"
#include "reports/payoffs.h"
#include "reports/printtabs.h"
#include "reports/penciljournal.h"
#include "builder/method.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"
#include "screen/fields.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/geometry.h"
#include "screen/text.h"
#include "screen/winshell.h"
#include "store/keyfile.h"
#include "store/racedb.h"
#include "store/tracklist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: reportstool journal add|remove KEY\n"
                 "       reportstool reapply\n"
                 "       reportstool indepth KEY HORSE SLOT [OUT.png]\n"
                 "       reportstool page KEY POSITION VIEW [OUT.png]\n"
                 "       reportstool payoffs KEY [OUT.png]\n"
                 "       reportstool tabs N\n"
                 "       reportstool printtabs N\n"
                 "       reportstool pencil HORSE YYYYMMDD\n");
    return 2;
}

int journal(int argc, char** argv) {
    if (argc != 4) return usage();
    int flag = -1;
    if (std::strcmp(argv[2], "add") == 0) flag = 1;
    if (std::strcmp(argv[2], "remove") == 0) flag = 0;
    const size_t len = std::strlen(argv[3]);
    if (flag < 0 || len == 0) return usage();
    if (len >= size_t(store::kKeyWorkArea)) {
        std::fprintf(stderr, "reportstool: the key is longer than %d characters\n",
                     store::kKeyWorkArea - 1);
        return 2;
    }
    reports::penciljournalset(argv[3], flag);
    return 0;
}

int reapply() {
    const int rc = reports::reapplypencilouts();
    std::printf("result=%d\n", rc);
    return rc == 1 ? 0 : 1;
}

// A whole decimal number in [lo, hi], or -1.
int number(const char* s, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return -1;
    return int(v);
}

int fail(const char* what) {
    std::fprintf(stderr, "reportstool: %s\n", what);
    return 1;
}

// The screen library as the program starts it, on the null window in screen
// mode 1, with the home folder's screen file and fonts.
bool startscreen() {
    screen::winshell.screenmode = 1;
    if (!screen::initdbuf()) return false;
    screen::installtext();
    screen::installforms();
    if (screen::readrttw(0, "") == 0) return false;
    screen::makefonts();
    return true;
}

// Every text field of the shown page: "number attribute |text|".
void printfields() {
    for (int n = 1;; n++) {
        const int index = screen::findfield(screen::kPtText, n);
        if (index < 0) break;
        const uint8_t* p = screen::pointat(index);
        const std::string raw(reinterpret_cast<const char*>(p + 7), p[2]);
        // NULs as blanks, tab events (0xFF, 9, column) as "<tab N>".
        std::string text;
        for (size_t i = 0; i < raw.size(); i++) {
            if (uint8_t(raw[i]) == 0xFF && i + 2 < raw.size() && raw[i + 1] == 9) {
                text += "<tab " + std::to_string(uint8_t(raw[i + 2])) + ">";
                i += 2;
            } else {
                text += raw[i] == 0 ? ' ' : raw[i];
            }
        }
        std::printf("%02d %3d |%s|\n", n, int(p[1] & 0x7F), text.c_str());
    }
}

int indepth(int argc, char** argv) {
    if (argc != 5 && argc != 6) return usage();
    store::RACEKEYPARTS race;
    const int horse = number(argv[3], 1, store::kSlots);
    const int slot = number(argv[4], 1, store::kOutingSlots);
    if (!store::splitracekey(argv[2], race) || horse < 0 || slot < 0) return usage();
    const std::string png = argc == 6 ? argv[5] : "\\torvroot\\indepth.png";

    // The program fills this from the online services' table of places.
    reports::reportshooks.makerpage = [](std::string_view path) {
        return std::string(online::kHelpSite) + std::string(path);
    };
    if (!startscreen()) return fail("the screen file or fonts of the home folder cannot be read");
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    engine::loadcalcdata();  // the CSR switch figures with them; the screen shows without
    engine::RACESTATE& r = engine::racestate;
    std::memcpy(r.track, race.track, sizeof r.track);
    std::memcpy(r.date, race.date, sizeof r.date);
    r.racenumber = int16_t(race.racenumber);
    r.noadvance = 1;
    int rc = 1;
    const store::OUTINGSLOT* outing = nullptr;
    if (engine::loadrace(0) != 1 || engine::loadrace(2) != 1)
        fail("no such race, or its histories cannot be read");
    else if (horse > r.imageblocks || r.image.horse[horse - 1].animal.name[0] == 0)
        fail("the race has no such starter");
    else if ((outing = &r.image.horse[horse - 1].slot[slot - 1])->date[0] == 0)
        fail("the starter has no such outing");
    else if (screen::showform(reports::kInDepthForm, 1, screen::kFormPointsOnly) != 0)
        fail("the form indepth.plt cannot be read");
    else
        rc = 0;
    if (rc == 0) {
        const int result = reports::indepthscreen(outing, horse - 1);
        printfields();
        std::printf("result=%d\n", result);
        const screen::BACKBUFFER& b = screen::backbuffer;
        platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1,
                                 b.pitch};
        if (!platform::writePng(png, view)) rc = fail("the picture cannot be written");
    }
    store::closedatabases();
    return rc;
}

// Loads the race KEY with its histories.
bool loadrace(const store::RACEKEYPARTS& race) {
    engine::RACESTATE& r = engine::racestate;
    std::memcpy(r.track, race.track, sizeof r.track);
    std::memcpy(r.date, race.date, sizeof r.date);
    r.racenumber = int16_t(race.racenumber);
    r.noadvance = 1;
    return engine::loadrace(0) == 1 && engine::loadrace(2) == 1;
}

bool writepicture(const std::string& png) {
    const screen::BACKBUFFER& b = screen::backbuffer;
    platform::FRAMEVIEW view{b.pixels.data(), screen::geometry.W + 1, screen::geometry.H + 1, b.pitch};
    return platform::writePng(png, view);
}

int page(int argc, char** argv) {
    if (argc != 5 && argc != 6) return usage();
    store::RACEKEYPARTS race;
    const int position = number(argv[3], 1, store::kSlots);
    const int view = number(argv[4], 0, reports::kViews - 1);
    if (!store::splitracekey(argv[2], race) || position < 0 || view < 0) return usage();
    const std::string png = argc == 6 ? argv[5] : "\\torvroot\\outings.png";
    reports::reportshooks.makerpage = [](std::string_view path) {
        return std::string(online::kHelpSite) + std::string(path);
    };
    if (!startscreen()) return fail("the screen file or fonts of the home folder cannot be read");
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    engine::loadcalcdata();
    int rc = 1;
    engine::racestate.noadvance = 1;
    if (!loadrace(race) || builder::raterace() != 0)
        fail("no such race, or its histories cannot be read");
    else if (engine::rated.race.order[position - 1] >= engine::racestate.imageblocks)
        fail("the race has no horse at that place");
    else if (screen::showform(reports::kViewDefs[view].form, 1, screen::kFormPointsOnly) != 0)
        fail("the form of the view cannot be read");
    else
        rc = 0;
    if (rc == 0) {
        reports::outingsstate.view = int16_t(view);
        reports::outingspage(position);
        printfields();
        if (!writepicture(png)) rc = fail("the picture cannot be written");
    }
    store::closedatabases();
    return rc;
}

int payoffs(int argc, char** argv) {
    if (argc != 3 && argc != 4) return usage();
    store::RACEKEYPARTS race;
    if (!store::splitracekey(argv[2], race)) return usage();
    const std::string png = argc == 4 ? argv[3] : "\\torvroot\\payoffs.png";
    if (!startscreen()) return fail("the screen file or fonts of the home folder cannot be read");
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    engine::loadcalcdata();
    int rc = 1;
    engine::racestate.noadvance = 1;
    if (!loadrace(race) || builder::raterace() != 0)
        fail("no such race, or its histories cannot be read");
    else if (screen::showform(reports::kPayoffsForm, 1, screen::kFormPointsOnly) != 0)
        fail("the form payoffs.plt cannot be read");
    else
        rc = 0;
    if (rc == 0) {
        reports::payoffspage();
        printfields();
        if (!writepicture(png)) rc = fail("the picture cannot be written");
    }
    store::closedatabases();
    return rc;
}

// The tabs filled for day offset N, listed; with `print` then printed.
int tabs(int argc, char** argv, bool print) {
    if (argc != 3) return usage();
    const int n = number(argv[2], -100000, 100000);
    if (n == -1 && std::strcmp(argv[2], "-1") != 0) return usage();
    if (!startscreen()) return fail("the screen file or fonts of the home folder cannot be read");
    if (store::tracklist(0, "", 0) != 1) return fail("the track list dbtracks cannot be read");
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    engine::loadcalcdata();
    const int filled = reports::filltabs(n);
    for (int i = 0; i < filled; i++) {
        const reports::PRINTTAB& t = reports::reportstate.tabs[i];
        std::printf("%02d |%s| %d %s\n", i + 1, t.label, int(t.racenumber),
                    t.METHODTYPE == builder::kMethodFile ? t.method.name : "standard");
    }
    std::printf("tabs=%d\n", filled);
    int rc = 0;
    if (print) {
        const int printed = reports::runprinttabs();
        std::printf("printed=%d\n", printed);
        if (printed < 0) rc = 1;
    }
    store::closedatabases();
    return rc;
}

int pencil(int argc, char** argv) {
    if (argc != 4) return usage();
    int32_t packed = 0;
    char key[store::kKeyWorkArea] = {};
    if (!store::packdatetext(argv[3], packed) || std::strlen(argv[3]) != 8 ||
        !store::makeoutingkey(key, sizeof key, argv[2], packed))
        return usage();
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    const int status = reports::pencilstored(key);
    store::closedatabases();
    if (status < 0) return fail("no such outing");
    std::printf("status=%d\n", status);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::selectBackend(platform::Backend::Null);
    if (argc < 2) return usage();
    int rc = 2;
    if (std::strcmp(argv[1], "journal") == 0)
        rc = journal(argc, argv);
    else if (std::strcmp(argv[1], "reapply") == 0 && argc == 2)
        rc = reapply();
    else if (std::strcmp(argv[1], "indepth") == 0)
        rc = indepth(argc, argv);
    else if (std::strcmp(argv[1], "page") == 0)
        rc = page(argc, argv);
    else if (std::strcmp(argv[1], "payoffs") == 0)
        rc = payoffs(argc, argv);
    else if (std::strcmp(argv[1], "tabs") == 0)
        rc = tabs(argc, argv, false);
    else if (std::strcmp(argv[1], "printtabs") == 0)
        rc = tabs(argc, argv, true);
    else if (std::strcmp(argv[1], "pencil") == 0)
        rc = pencil(argc, argv);
    else
        return usage();
    store::indexcloseall();
    return rc;
}
