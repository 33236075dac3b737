// methodrun: evaluates step texts of the method language on one race of the
// home folder's databases ($TORVANE_HOME) and prints what the column holds.
//
//   methodrun [-s "KEY VALUE"]... RACEKEY STEP...
//   methodrun [-s "KEY VALUE"]... [-w W1,W2,...] --column FILE RACEKEY
//   methodrun [-s "KEY VALUE"]... [-w W1,W2,...] --method NAME RACEKEY
//
// RACEKEY is "TRK YYYYMMDD-NN". The race is loaded with its histories, the
// past-performance filter in force is applied (a filter byte the program
// has not been given yet takes the value a saved track profile gets: 5 max
// races, 1 min race; -s sets a filter key as the script line "SET CM_KEY
// VALUE" does), and the steps are evaluated in order as column 0 from stack
// level 0, as a column of a method is. Per starter slot it prints the
// horse's state (0 in, 1 scratched, 2 filtered out; "dnr" when it did not
// run), the values of the level the last step rescaled and the column's
// factor value (0..100, lower is better). The IF conditions are honoured
// when the home folder holds the IF builder's "ifstate.plt", as in the
// program.
//
// --column rates the race by a column file ("C_%s.COL") as the single-column
// run does for stored races, --method by the method "M_NAME.MET" of the
// home folder's methods (its columns and nested methods read from there):
// per starter the factor value and rank of each slot, the score and the
// score rank. -w gives the column weights (the track profile's are not
// chosen here); without it every weight is 1.
//
// Status 0 when the race was evaluated, 1 for a usage error or a race that
// could not be loaded.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/report.h"
#include "builder/language.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/records.h"
#include "store/racedb.h"

namespace {

constexpr const char* kUsage =
    "usage: methodrun [-s \"KEY VALUE\"]... RACEKEY STEP...\n"
    "       methodrun [-s \"KEY VALUE\"]... [-w W1,W2,...] --column FILE|--method NAME RACEKEY\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "methodrun: %s\n", message.c_str());
    return 1;
}

// The start-up switches the method language reads: the history slots and
// the IF option.
void readoptions() {
    engine::readhistoryoption();
    char byte = 0;
    builder::methodstate.ifstate = platform::readrecord("\\torvroot\\ifstate.plt", &byte, 1, 1) >= 1;
}

void printrows(const std::vector<std::string>& steps) {
    const store::RACEIMAGE& image = engine::racestate.image;
    const builder::EVALCONTEXT& ec = builder::evalcontext;
    const float* values = ec.stack[ec.scaledlevel][0];
    const float* factor = ec.factor[0];
    std::printf("race %s  max races %d  outing limit %d  IF %s\n", engine::racestate.racekey,
                int(engine::ppstate.maxraces), int(engine::ppstate.historyslots),
                builder::methodstate.ifstate ? "on" : "off");
    for (size_t s = 0; s < steps.size(); s++) std::printf("step %zu: %s\n", s + 1, steps[s].c_str());
    std::printf("stack top %d, values of level %d%s\n", int(ec.stacktop), int(ec.scaledlevel),
                ec.lowisbest ? ", low is best" : "");
    std::printf("%-4s %-3s %-25s %-5s %12s %8s\n", "slot", "pgm", "name", "state", "value",
                "factor");
    const bool result = image.trailer.finaltime > 0.0f;
    for (int h = 0; h < store::kSlots; h++) {
        const store::ANIMAL& a = image.horse[h].animal;
        if (uint8_t(a.name[0]) <= ' ') break;
        char state[8];
        if (a.program[0] == 0 && result)
            std::snprintf(state, sizeof state, "dnr");
        else
            std::snprintf(state, sizeof state, "%d", int(a.state));
        std::printf("%-4d %-3.3s %-25.25s %-5s %12.3f %8.2f\n", h + 1, a.program, a.name, state,
                    double(values[h]), double(factor[h]));
    }
}

// The slots rated, their factor values and ranks, then the score and rank.
void printrated(int slots) {
    const store::RACEIMAGE& image = engine::racestate.image;
    const builder::EVALCONTEXT& ec = builder::evalcontext;
    const engine::RATEDRACE& rr = engine::rated.race;
    std::printf("race %s  max races %d\n", engine::racestate.racekey, int(engine::ppstate.maxraces));
    std::printf("%-4s %-3s %-25s", "slot", "pgm", "name");
    for (int k = 0; k < slots; k++) std::printf("  factor%d rank", k + 1);
    std::printf("    score rank\n");
    for (int h = 0; h < store::kSlots; h++) {
        const store::ANIMAL& a = image.horse[h].animal;
        if (uint8_t(a.name[0]) <= ' ') break;
        std::printf("%-4d %-3.3s %-25.25s", h + 1, a.program, a.name);
        for (int k = 0; k < slots; k++)
            std::printf("  %7.2f %4d", double(ec.factor[k][h]), int(ec.columnrank[k][h]));
        std::printf("  %7.2f %4d\n", double(rr.score[h]), int(rr.rank[h]));
    }
}

bool readweights(const std::string& text) {
    float* w = engine::tuning.profile.columnweight;
    size_t at = 0;
    for (int k = 0; k < builder::kColumns && at <= text.size(); k++) {
        const size_t end = std::min(text.find(',', at), text.size());
        char* stop = nullptr;
        const std::string one = text.substr(at, end - at);
        w[k] = std::strtof(one.c_str(), &stop);
        if (one.empty() || *stop != 0 || !(w[k] >= 0)) return false;
        at = end + 1;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> settings;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "-s") == 0; i += 2) {
        if (i + 1 >= argc) return fail("-s needs a filter key and a value\n" + std::string(kUsage));
        settings.push_back(argv[i + 1]);
    }
    for (size_t w = 0; w < sizeof engine::tuning.profile.columnweight / sizeof(float); w++) engine::tuning.profile.columnweight[w] = 1;
    std::string columnfile, methodname;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-w") == 0) {
            if (!readweights(argv[i + 1])) return fail("weights are numbers of 0 or more, a comma between");
        } else if (std::strcmp(argv[i], "--column") == 0) {
            columnfile = argv[i + 1];
        } else if (std::strcmp(argv[i], "--method") == 0) {
            methodname = argv[i + 1];
        } else {
            break;
        }
    }
    const bool rated = !columnfile.empty() || !methodname.empty();
    if (rated ? argc - i != 1 : argc - i < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string key = argv[i++];
    std::vector<std::string> steps;
    for (; i < argc; i++) {
        if (std::strlen(argv[i]) >= size_t(builder::kStepTextBytes))
            return fail("a step holds at most 99 characters: " + std::string(argv[i]));
        steps.push_back(argv[i]);
    }
    builder::METHODSTATE& ms = builder::methodstate;
    if (!columnfile.empty()) {
        std::string bytes;
        if (!platform::readWholeFile(columnfile, bytes) || bytes.size() != sizeof ms.builderimage)
            return fail("the column file cannot be read whole: " + columnfile);
        std::memcpy(&ms.builderimage, bytes.data(), std::min(bytes.size(), sizeof ms.builderimage));
    } else if (!methodname.empty()) {
        if (builder::readmethod(methodname, ms.method) != int(sizeof ms.method))
            return fail("the method cannot be read whole: " + builder::namefile(builder::NAMEFILE::Method, methodname));
        for (int k = 0; k < builder::kColumns && ms.method.column[k][0]; k++) {
            ms.evaluation[k] = builder::COLUMN{};
            const std::string name(ms.method.column[k], strnlen(ms.method.column[k], builder::kColumnNameBytes));
            if (!ms.method.nested[k] && builder::readcolumn(name, ms.evaluation[k]) != int(sizeof ms.evaluation[k])) {
                ms.evaluation[k] = builder::COLUMN{};
                std::fprintf(stderr, "methodrun: column %s cannot be read whole: it rates as a column without steps\n",
                             name.c_str());
            }
        }
    }
    store::RACEKEYPARTS parts;
    if (!store::splitracekey(key, parts))
        return fail("not a race key (\"TRK YYYYMMDD-NN\"): " + key);

    readoptions();
    float unused = 0;
    builder::resolvevariable({}, 0, 0, unused);
    builder::tablevariable(-1, 0, unused);
    if (!builder::methodstate.METHODDATATABLE.loaded)
        std::fprintf(stderr, "methodrun: no field catalogue \"dbmethod\" in the home folder: "
                             "every field reads as missing\n");
    engine::loadcalcdata();

    for (const std::string& s : settings)
        if (!engine::setppoption("SET CM_" + s))
            return fail("not a filter key and value: " + s);
    engine::PPFILTER& filter = engine::ppstate.current;
    if (filter.option[engine::kPpMaxRaces] == 0) filter.option[engine::kPpMaxRaces] = 5;
    if (filter.option[engine::kPpMinRaces] == 0) filter.option[engine::kPpMinRaces] = 1;

    // Opening a missing set would make an empty one: a home without races
    // is refused first.
    if (!platform::fileExists(store::kRacesFile))
        return fail("no race databases (\"dbraces\") in the home folder");
    if (store::opendatabases(1) != 1) return fail("the race databases cannot be opened");
    std::memcpy(engine::racestate.track, parts.track, sizeof parts.track);
    std::memcpy(engine::racestate.date, parts.date, sizeof parts.date);
    engine::racestate.racenumber = int16_t(parts.racenumber);
    engine::racestate.noadvance = 1;
    const bool loaded = engine::loadrace(0) == 1 && engine::loadrace(2) == 1;
    store::closedatabases();
    if (!loaded) return fail("race not found or its histories not read: " + key);
    if (!columnfile.empty()) {
        builder::columnquiet();
        printrated(1);
        return 0;
    }
    if (!methodname.empty()) {
        builder::evalmethod();
        builder::scoremethod();
        int slots = 0;
        while (slots < builder::kColumns && ms.method.column[slots][0]) slots++;
        printrated(slots);
        return 0;
    }
    engine::applyppfilter(filter);

    builder::EVALCONTEXT& ec = builder::evalcontext;
    ec.stacktop = 0;
    for (const std::string& s : steps) {
        const int top = ec.stacktop;
        builder::evalstep(s, 0, builder::stacklevel(top > 0 ? top - 1 : 0, 0),
                          builder::stacklevel(top, 0));
    }
    printrows(steps);
    return 0;
}
