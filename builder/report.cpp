// The custom-method report, the column report and the rating dispatch.

#include "builder/report.h"

#include <cstring>

#include "builder/evalcontext.h"
#include "builder/evaluate.h"
#include "builder/method.h"
#include "engine/culling.h"
#include "engine/ratedrace.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "screen/fields.h"
#include "screen/text.h"

namespace builder {
namespace {

constexpr int16_t kCsvExportFormat = 90;  // the comma-separated card

// Until the method report is built the standard card stands in for it.
int standin() {
    screen::printat("CUSTOM METHODS ARE NOT AVAILABLE YET", 0, 0, screen::kErrorColour);
    if (engine::displays.exportformat == kCsvExportFormat)
        return engine::lastracenumber(engine::racestate.track, engine::racestate.date) >=
                       engine::racestate.racenumber ? 0 : -1;
    return engine::runstandard(engine::racestate.racekey, 0);
}

} // namespace

int columnquiet() {
    store::RACEIMAGE& image = engine::racestate.image;
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    engine::raceprofile(image.header);
    std::memset(rr.excluded, 0, sizeof rr.excluded);
    engine::PPFILTER global;
    filtercontext(1, global);
    evalcolumn(methodstate.builderimage, 0, true);
    rankcolumn(ec.factor[0], ec.columnrank[0]);
    filtercontext(2, global);
    const float weight = engine::tuning.profile.columnweight[0];
    for (int h = 0; h < kHorses; h++) {
        rr.score[h] = MISSING;
        if (notrunning(h)) {
            rr.excluded[h] = 1;
            continue;
        }
        if (weight > 0) rr.score[h] = weight * ec.factor[0][h] / weight / 10;
    }
    for (int h = 0; h < kHorses; h++) {
        rr.rank[h] = 0;
        if (rr.excluded[h]) continue;
        int lower = 0;
        for (int j = 0; j < kHorses; j++)
            if (!rr.excluded[j] && rr.score[j] < rr.score[h]) lower++;
        rr.rank[h] = float(1 + lower);
    }
    engine::breakties(rr.rank);
    for (int h = 0; h < kHorses; h++)
        engine::rated.rankbyte[h] = rr.rank[h] >= 0 && rr.rank[h] <= 255 ? uint8_t(rr.rank[h]) : 0;
    int n = 0;
    for (int h = 0; h < kHorses; h++)
        if (engine::finishposition(h) != 0) n++;
    for (int k = 0; k < n; k++) {
        engine::rankandtally(image, ec.factor[0], engine::rated.factorrank[0], rr.tally[0], k, n);
        engine::rankandtally(image, rr.rank, engine::rated.rankbyte, engine::rated.ranktally, k, n);
        if (image.trailer.finish[k] == 1) engine::tuning.winners[k] += 1;
    }
    const int32_t before = engine::tuning.counted;
    const int meets = engine::meetsculling(1);
    if (engine::tuning.counteveryrace || meets == 1) engine::tuning.counted = before + 1;
    return meets;
}

void scoremethod() {
    engine::RATEDRACE& rr = engine::rated.race;
    EVALCONTEXT& ec = evalcontext;
    const METHOD& m = methodstate.method;
    const float* weight = engine::tuning.profile.columnweight;
    for (int h = 0; h < kHorses; h++) {
        if (engine::racestate.image.horse[h].animal.name[0] == 0 ||
            engine::racestate.image.horse[h].animal.state == engine::kHorseScratched) {
            rr.excluded[h] = 1;
            for (int k = 0; k < kColumns; k++) ec.stack[0][k][h] = EXCLUDED;
            rr.score[h] = 10;
            continue;
        }
        float s = 0, w = 0;
        for (int k = 0; k < kColumns; k++) {
            const float v = ec.factor[k][h];
            if (m.column[k][0] != 0 && weight[k] > 0 && v >= 0 && v <= 100) {
                s += weight[k] * v;
                w += weight[k];
            }
        }
        rr.score[h] = w > 0 ? s / w / 10 : 10;
    }
    for (int h = 0; h < kHorses; h++) {
        if (rr.excluded[h]) {
            rr.rank[h] = 24;
            continue;
        }
        int lower = 0;
        for (int j = 0; j < kHorses; j++)
            if (!rr.excluded[j] && rr.score[j] < rr.score[h]) lower++;
        rr.rank[h] = float(1 + lower);
    }
    engine::breakties(rr.rank);
    for (int k = 0; k < kColumns; k++)
        std::memcpy(engine::rated.customcolumns[k], ec.stack[0][k], sizeof engine::rated.customcolumns[k]);
}

int runmethod(std::string_view) { return standin(); }
int runcolumn(std::string_view) { return standin(); }

int raterace(std::string_view form) {
    const int16_t kind = methodstate.METHODTYPE;
    if (engine::tuning.batchrating) {
        if (kind == kMethodColumn) columnquiet();
        else engine::standardcard();
        return 0;
    }
    switch (kind) {
    case kMethodFile: return runmethod(form);
    case kMethodColumn: return runcolumn(form);
    default: return engine::runstandard(engine::racestate.racekey, 0);
    }
}

} // namespace builder
