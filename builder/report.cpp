// The custom-method report, the column report and the rating dispatch.

#include "builder/report.h"

#include "builder/method.h"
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

int runmethod(std::string_view) { return standin(); }
int runcolumn(std::string_view) { return standin(); }

int raterace(std::string_view form) {
    const int16_t kind = methodstate.METHODTYPE;
    if (engine::tuning.batchrating) {
        engine::standardcard();
        return 0;
    }
    switch (kind) {
    case kMethodFile: return runmethod(form);
    case kMethodColumn: return runcolumn(form);
    default: return engine::runstandard(engine::racestate.racekey, 0);
    }
}

} // namespace builder
