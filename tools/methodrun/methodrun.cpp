// methodrun: evaluates step texts of the method language on one race of the
// home folder's databases ($TORVANE_HOME) and prints what the column holds.
//
//   methodrun [-s "KEY VALUE"]... RACEKEY STEP...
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
// Status 0 when the race was evaluated, 1 for a usage error or a race that
// could not be loaded.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/language.h"
#include "builder/method.h"
#include "engine/calcdata.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/files.h"
#include "platform/records.h"
#include "store/racedb.h"

namespace {

constexpr const char* kUsage = "usage: methodrun [-s \"KEY VALUE\"]... RACEKEY STEP...\n";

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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> settings;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "-s") == 0; i += 2) {
        if (i + 1 >= argc) return fail("-s needs a filter key and a value\n" + std::string(kUsage));
        settings.push_back(argv[i + 1]);
    }
    if (argc - i < 2) {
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
