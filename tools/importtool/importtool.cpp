// importtool: runs steps of the import on a home folder ($TORVANE_HOME), for
// developers and tests. The screen library stays on the null window: status
// messages go to standard output.
//
//   importtool text margin T                 the finish position and the beaten
//                                            lengths of a result cell: "POSITION LENGTHS"
//   importtool text name 0|1 T               the stored form of a name, surname first (0)
//                                            or last (1): "[SMITH J. A.]"
//   importtool text cell|nobr|sup HTML       the text a cell copier makes of HTML (cell:
//                                            from the tag HTML starts with to "</td" or
//                                            "<td"): "[SMITH J.]"
//   importtool text trouble COMMENT [P=n]... the trouble flag of an outing with that
//                                            comment and positions P (B start, 1 and 2
//                                            the calls, S stretch, F finish; a position
//                                            not given is none, 128), by the word tables
//                                            and the home folder's "trouble.txt": "[1]"
//
//   importtool page FOLDER NAME              imports the page NAME of FOLDER (a logical
//                                            path) with the importer its name's ending
//                                            chooses ("C.HTM" result charts, "E.HTM"
//                                            entries, "W.HTM" workouts), the
//                                            databases held alone and the calculated
//                                            data loaded as used; no card file is built;
//                                            damage met in the set fails it naming the
//                                            file and the repair
//
//   importtool history write TRACK MM YYYY   writes the month's history files of TRACK
//   importtool history import NAME           imports the month NAME ("AQU202401")
//   importtool history rebuild 0|1           imports the history files of the tracks
//                                            "trackselect.fil" selects (1: and files
//                                            the waiting chart cards); the three print
//                                            "races N outings N workouts N"; import
//                                            and rebuild refuse where the two data
//                                            sets' history folders are crossed
//   importtool cut SRC DST 0|1               cuts the pages of SRC into race files in
//                                            DST (1: keeps race files that exist)
//   importtool filepages                     files the pages of "rebuild" into their
//                                            track folders
//
//   importtool convert REQUEST [MODE] [--developer]
//                                            the import driver with REQUEST (0 the
//                                            database menu, which finds no input and
//                                            ends), the conversion mode MODE (0
//                                            update, 1 rebuild, 2 convert all; 0 when
//                                            not given), in developer mode with the
//                                            flag; the converter is the one beside
//                                            importtool; prints "result N"
//
// Texts are taken as given (the importers pass upper case). In the output
// the superscript mark stays byte 24.
// Exit status: 0 done, 1 the step failed, 2 usage.
#include "engine/calcdata.h"
#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/cards/deleteimported.h"
#include "import/cards/history.h"
#include "import/cards/linechart.h"
#include "import/convertimports.h"
#include "import/filing.h"
#include "import/html/chart.h"
#include "import/html/entries.h"
#include "import/html/importpage.h"
#include "import/html/page.h"
#include "import/importstate.h"
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/html/workouts.h"
#include "import/trackname.h"
#include "import/trouble.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "store/datasets.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/tracklist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Output bytes of the cell copiers here: the longest cells the importers read.
constexpr int16_t kCellBytes = 101;
// Characters of a stored jockey or trainer name.
constexpr int kNameChars = 24;

int usage() {
    std::fprintf(stderr,
                 "usage: importtool text margin T\n"
                 "       importtool text name 0|1 T\n"
                 "       importtool text cell|nobr|sup HTML\n"
                 "       importtool text trouble COMMENT [B=n] [1=n] [2=n] [S=n] [F=n]\n"
                 "       importtool card FILE\n"
                 "       importtool pack FILE YYYYMMDD TRACK E|C\n"
                 "       importtool split SRC DST\n"
                 "       importtool page FOLDER NAME\n"
                 "       importtool history write TRACK MM YYYY | import NAME | rebuild 0|1\n"
                 "       importtool cut SRC DST 0|1\n"
                 "       importtool filepages\n"
                 "       importtool convert REQUEST [0|1|2] [--developer]\n");
    return 2;
}

void bracketed(const char* text) { std::printf("[%s]\n", text); }

// "P=n": sets the position P names; false when the text is no such setting.
bool setposition(store::OUTING& o, const char* arg) {
    static const struct {
        char letter;
        int index;
    } kPositions[] = {{'B', store::kCallStart}, {'1', 1}, {'2', 2},
                      {'S', store::kCallStretch}, {'F', store::kCallFinish}};
    char* end = nullptr;
    if (!arg[0] || arg[1] != '=' || !arg[2]) return false;
    const long n = std::strtol(arg + 2, &end, 10);
    if (*end || n < 0 || n > 255) return false;
    for (const auto& p : kPositions)
        if (p.letter == arg[0]) {
            o.position[p.index] = uint8_t(n);
            return true;
        }
    return false;
}

int text(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string what = argv[2];
    if (what == "margin" && argc == 4) {
        uint8_t position = 0;
        float lengths = 0;
        importer::parsemargin(argv[3], position, lengths);
        std::printf("%d %g\n", position, double(lengths));
        return 0;
    }
    if (what == "name" && argc == 5) {
        const std::string order = argv[3];
        if (order != "0" && order != "1") return usage();
        char out[kNameChars + 1] = {};
        importer::abbrevname(out, argv[4], kNameChars, order == "1");
        bracketed(out);
        return 0;
    }
    if ((what == "cell" || what == "nobr" || what == "sup") && argc == 4) {
        std::vector<char> html(argv[3], argv[3] + std::strlen(argv[3]) + 1);
        char out[kCellBytes] = {};
        if (what == "cell") importer::htmlcelltext(out, html.data(), kCellBytes, "</td", "<td");
        else if (what == "nobr") importer::htmltextnobr(out, html.data(), kCellBytes);
        else importer::htmltextsup(out, html.data(), kCellBytes);
        bracketed(out);
        return 0;
    }
    if (what == "trouble") {
        store::OUTING outing{};
        std::memset(outing.position, importer::kNoPosition, sizeof outing.position);
        store::setfield(outing.comment, argv[3]);
        for (int i = 4; i < argc; i++)
            if (!setposition(outing, argv[i])) return usage();
        bracketed(importer::istrouble(outing) ? "1" : "0");
        return 0;
    }
    return usage();
}

// The card-file steps; each opens what it needs and closes it again.
int card(int argc, char** argv) {
    const std::string what = argv[1];
    int done = 0;
    if (what == "card" && argc == 3) {
        if (store::opendatabases(0) != 1) {
            std::fprintf(stderr, "importtool: %s\n", store::racedb.lasterror.c_str());
            return 1;
        }
        store::tracklist(0, {}, 0);
        const std::string name = argv[2];
        const bool chart = name.size() >= 4 && platform::sameName(name.substr(name.size() - 4),
                                                                  importer::kChartCardEnding);
        const importer::CARDIMPORT n = importer::importcardfile(argv[2], chart ? 1 : 0);
        store::tracklist(2, {}, 0);
        store::closedatabases();
        std::printf("races %d outings %d workouts %d\n", n.races, n.outings, n.workouts);
        done = 1;
    } else if (what == "pack" && argc == 6) {
        const std::string kind = argv[5];
        if (kind != "E" && kind != "C") return usage();
        if (store::opendatabases(1) != 1) {
            std::fprintf(stderr, "importtool: %s\n", store::racedb.lasterror.c_str());
            return 1;
        }
        done = importer::packcardfile(argv[2], argv[3], argv[4], importer::kPackMode, kind[0]);
        store::closedatabases();
    } else if (what == "split" && argc == 4) {
        done = importer::splitcardfile(argv[2], argv[3]);
    } else {
        return usage();
    }
    engine::closechartlog();
    return done ? 0 : 1;
}

int page(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string folder = argv[2], name = argv[3];
    if (!importer::haspageimporter(name)) {
        std::fprintf(stderr, "importtool: no page importer for %s\n", name.c_str());
        return 1;
    }
    // A page that is not there is no page imported.
    const importer::PAGE described = importer::describepage(folder, name);
    if (!platform::fileExists(described.path) || platform::folderExists(described.path)) {
        std::fprintf(stderr, "importtool: no page %s\n", platform::realPath(described.path).c_str());
        return 1;
    }
    if (store::opendatabases(0) != 1) {
        std::fprintf(stderr, "importtool: %s\n", store::racedb.lasterror.c_str());
        return 1;
    }
    // The tables a page's figures read, as start-up loads them (the
    // efficiency table serves only its own builder): the rows of the tracks
    // the page's figures use are read as they are used.
    engine::deferloadcalcdata(engine::kCalcPars | engine::kCalcTsi | engine::kCalcDistribution);
    const int64_t failedbefore = store::keyrec.failedwrites;
    store::forgetsetdamage();
    importer::importrun.stoppedpages.clear();
    importer::importpage(described);
    store::closedatabases();
    engine::closechartlog();
    // Damage the import met in the set (a key-file page that does not check,
    // a record lost or under another key) is what failed its stores: the
    // line names the file and the repair.
    if (const std::string damage = store::setdamage(); !damage.empty()) {
        std::fprintf(stderr, "importtool: %s\n", damage.c_str());
        return 1;
    }
    if (store::keyrec.failedwrites != failedbefore) {
        std::fprintf(stderr, "importtool: %lld writes to the databases failed, the last: %s\n",
                     static_cast<long long>(store::keyrec.failedwrites - failedbefore),
                     store::keyrec.lastfailure.c_str());
        return 1;
    }
    // A page read only in part failed, though what came before is stored.
    for (const std::string& stopped : importer::importrun.stoppedpages)
        std::fprintf(stderr, "importtool: %s\n", stopped.c_str());
    return importer::importrun.stoppedpages.empty() ? 0 : 1;
}

// The history files, the line-chart cut and the filing of pages.
int files(int argc, char** argv) {
    const std::string what = argv[1];
    if (what == "cut" && argc == 5) {
        importer::cutchartpages(argv[2], argv[3], std::atoi(argv[4]));
        return 0;
    }
    if (what == "filepages" && argc == 2) {
        importer::filechartpages();
        return 0;
    }
    if (what != "history" || argc < 4) return usage();
    const std::string step = argv[2];
    if (!((step == "write" && argc == 6) || (step == "import" && argc == 4) || (step == "rebuild" && argc == 4)))
        return usage();
    // The history folder of the active set may hold the other set's history
    // (see the import driver's rebuild): it is not read.
    if (const store::CROSSEDHISTORY crossed = store::crossedhistory(); step != "write" && !crossed.folders.empty()) {
        std::fprintf(stderr, "importtool: ");
        std::fprintf(stderr, importer::kCrossedHistoryFormat, crossed.folders.c_str(), crossed.advice.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    if (store::opendatabases(0) != 1) {
        std::fprintf(stderr, "importtool: %s\n", store::racedb.lasterror.c_str());
        return 1;
    }
    importer::HISTORYIMPORT n;
    if (step == "write") {
        char track[importer::kHistoryTrackBytes] = {};
        std::snprintf(track, sizeof track, "%s", argv[3]);
        importer::writemonthhistory(track, std::atoi(argv[4]), std::atoi(argv[5]));
    } else if (step == "import") {
        n = importer::importmonthhistory(argv[3]);
    } else {
        importer::loadtrackselect();
        n = importer::rebuildhistory(std::atoi(argv[3]));
    }
    store::closedatabases();
    engine::closechartlog();
    if (!n.named) {
        std::fprintf(stderr, "importtool: %s is no history name\n", argv[3]);
        return 1;
    }
    if (step != "write") std::printf("races %d outings %d workouts %d\n", n.races, n.outings, n.workouts);
    if (!n.error.empty()) {
        std::fprintf(stderr, "importtool: %s\n", n.error.c_str());
        return 1;
    }
    return 0;
}

// The import driver, headless: no waits, editor launches logged.
int convert(int argc, char** argv) {
    if (argc < 3 || argc > 5) return usage();
    int mode = 0;
    bool developer = false;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--developer") == 0 && !developer) developer = true;
        else if (i == 3 && std::strlen(argv[i]) == 1 && argv[i][0] >= '0' && argv[i][0] <= '2') mode = argv[i][0] - '0';
        else return usage();
    }
    char* end = nullptr;
    const long request = std::strtol(argv[2], &end, 10);
    if (*end || request < -32768 || request > 32767) return usage();
    store::racedb.rebuilt = mode;
    importer::importstate.developer = developer;
    const int result = importer::convertimports(int16_t(request));
    store::closedatabases();
    engine::closechartlog();
    std::printf("result %d\n", result);
    return result < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::selectBackend(platform::Backend::Null);
    // Each command is one import run: its handles are closed however it ends.
    const importer::IMPORTRUN importing;
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "text") == 0) return text(argc, argv);
    if (std::strcmp(argv[1], "page") == 0) return page(argc, argv);
    if (std::strcmp(argv[1], "convert") == 0) return convert(argc, argv);
    for (const char* step : {"history", "cut", "filepages"})
        if (std::strcmp(argv[1], step) == 0) return files(argc, argv);
    for (const char* step : {"card", "pack", "split"})
        if (std::strcmp(argv[1], step) == 0) return card(argc, argv);
    return usage();
}
