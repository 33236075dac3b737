// The custom method the tuning and back-test benchmarks rate with: four
// columns of five steps each, the steps taken in turn from one list so each
// column differs.
#pragma once

#include <cstdio>

#include "builder/method.h"
#include "engine/ppfilter.h"

namespace benchmethod {

// Writes the columns PREFIX1..PREFIX4 and names them in `m` (called `name`).
// With `filtered`, the second step of column 2 applies its own outing filter
// (at most 3, at least 1). False when a column can't be written.
inline bool fourcolumns(const char* name, const char* prefix, bool filtered, builder::METHOD& m) {
    static const char* const kSteps[] = {
        "AVERAGE(OUTING_RACERATING 3) ENT",
        "SELECT_2_HIGHEST(OUTING_RACERATING) ADD ENT",
        "MEDIAN(OUTING_FINALPCT) IF GT 20 ELSE 0 ENT",
        "VALUE_OF(OUTING_DISTANCE) MUL",
        "SELECT_1_MOSTRECENT_GR(OUTING_RACERATING) ADD RLO",
    };
    m = builder::METHOD{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    for (int k = 0; k < 4; k++) {
        builder::COLUMN c{};
        std::snprintf(c.name, sizeof c.name, "%s%d", prefix, k + 1);
        for (int s = 0; s < 5; s++) std::snprintf(c.step[s], sizeof c.step[s], "%s", kSteps[(s + k) % 5]);
        if (filtered && k == 1) {
            c.stepfilter[1] = 1;
            c.filter[1].option[engine::kPpMaxRaces] = 3;
            c.filter[1].option[engine::kPpMinRaces] = 1;
        }
        if (builder::writecolumn(c) < 0) return false;
        std::snprintf(m.column[k], sizeof m.column[k], "%s", c.name);
    }
    return true;
}

} // namespace benchmethod
