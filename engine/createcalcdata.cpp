// The calculated-data driver.
#include "engine/createcalcdata.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "engine/calcdata.h"
#include "engine/calcjob.h"
#include "engine/charterrors.h"
#include "engine/createpars.h"
#include "engine/efficiency.h"
#include "engine/outingfigures.h"
#include "engine/percentile.h"
#include "engine/raceimage.h"
#include "engine/ratingpars.h"
#include "platform/records.h"
#include "store/racedb.h"

namespace engine {

int createcalcdata() {
    calcjob.lasterror.clear();
    JOBDATABASES databases;
    if (!databases.ok()) {
        joberror(calcjob.lasterror.c_str());
        return 0;
    }
    newchartlog();
    racestate.csr = 0;

    // The tables as the files hold them, the track ratings in use too; a
    // missing file leaves its table zero.
    usecalcdata();
    std::memset(&calcdata.pars.head, 0, offsetof(PARHEAD, trackrating));
    std::memset(&calcdata.pars.row, 0, sizeof calcdata.pars.row);
    std::memset(&calcdata.eff, 0, sizeof calcdata.eff);
    std::memset(&calcdata.dist, 0, sizeof calcdata.dist);
    for (unsigned file : {kCalcPars, kCalcEfficiency, kCalcDistribution}) readcalcfiles(file);
    calcdata.lasterror.clear();

    jobtitle("Torvane is Analyzing the OUTINGS DATABASE to generate Calculated Data");
    jobform(kFormImplog, "SEARCHING PAST OUTINGS DATA...PLEASE WAIT");

    const bool everyouting = store::racedb.rebuilt == 1;
    // The figures may log a line for every outing: they go out at each
    // progress point rather than one by one.
    CHARTLOGHOLD hold;
    // The distribution stays as read above for the whole pass.
    PERCENTILESUMS sums;
    // The outings of a block are figured on several threads, each in a copy
    // with its own track; the lines each writes to the chart-error log are
    // kept apart and go out in the outings' order.
    std::vector<std::string> lines;
    int lasttrack = calcdata.curtrack;
    int64_t read = copyblockpass(
        store::racedb.outings, sizeof(store::OUTING),
        [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t, RECORDSPAN* spans) {
            auto figured = [&](size_t i) {
                const size_t at = i * sizeof(store::OUTING);
                return reinterpret_cast<const store::OUTING*>(records + at)->chart || everyouting;
            };
            lines.resize(count);
            inslices(count, [&](size_t from, size_t to) {
                store::OUTING work;
                for (size_t i = from; i < to; i++) {
                    if (!figured(i)) continue;
                    const size_t at = i * sizeof work;
                    std::memcpy(&work, records + at, sizeof work);
                    chartlogcapture(&lines[i]);
                    outingfiguresat(work, outingtrack(work));
                    chartlogcapture(nullptr);
                    spans[i] = copychangedto(records + at, &work, changed + at, sizeof work);
                }
            });
            for (size_t i = 0; i < count; i++) {
                chartlogtext(lines[i]);
                lines[i].clear();
            }
            // The track the figures of the last outing worked on, as figuring
            // the outings one by one leaves it.
            for (size_t i = count; i-- > 0;) {
                if (!figured(i)) continue;
                store::OUTING last;
                std::memcpy(&last, records + i * sizeof last, sizeof last);
                lasttrack = outingtrack(last);
                break;
            }
        },
        [](int64_t n) {
            chartlogflush();
            jobprogress("CREATING CALCULATED DATA - %lld OUTINGS PROCESSED", (long long)n);
        });
    calcdata.curtrack = lasttrack;
    if (read < 0) {
        if (!jobcut()) {
            calcjob.lasterror = "cannot write back an outing record of \\torvroot\\dboutings";
            joberror(calcjob.lasterror.c_str());
        }
        return 0;
    }
    return 1;
}

// ---- Script commands ---------------------------------------------------------------------

namespace {

// Reads up to five years "%d, %d, %d, %d, %d" into paryears (cleared first;
// years not given stay 0): the reading ends where the list does not go on
// with a comma, so a year after a blank alone and a sixth year are not read.
// A year is from 0 to 9999: one read with a minus sign or of more digits
// refuses the line: the reason, and paryears unchanged.
std::string readparyears(std::string_view text) {
    const char* const kRefused = "up to five years, each from 0 to 9999, a comma between two";
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    int32_t years[kParYears] = {};
    size_t at = 0;
    for (int n = 0; n < kParYears; n++) {
        if (n > 0) {
            if (at >= text.size() || text[at] != ',') break;
            at++;
        }
        size_t p = at;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) p++;
        const bool negative = p < text.size() && text[p] == '-';
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) p++;
        if (!digit(p)) break;
        int64_t year = 0;
        for (; digit(p); p++)
            if (year <= 9999) year = year * 10 + (text[p] - '0');
        if (negative || year > 9999) return kRefused;
        years[n] = int32_t(year);
        at = p;
    }
    std::copy(std::begin(years), std::end(years), calcjob.paryears);
    return {};
}

void clearparyears() {
    for (int32_t& y : calcjob.paryears) y = 0;
}

std::string yearsline(const char* what) {
    const int32_t* y = calcjob.paryears;
    char text[128];
    std::snprintf(text, sizeof text, "%s using Years - %d, %d, %d, %d, %d\n", what, y[0], y[1],
                  y[2], y[3], y[4]);
    return text;
}

std::string parsusingyears(std::string_view, std::string_view) {
    createpars();
    return yearsline("Created Pars");
}

std::string pars(std::string_view, std::string_view) {
    clearparyears();
    createpars();
    return yearsline("Created Pars");
}

std::string ratingpars(std::string_view, std::string_view line) {
    clearparyears();
    createratingpars();
    // The rating passes follow unless asked not to, or the user stopped the
    // job (each pass would start again).
    if (line.find("ONLY") == std::string_view::npos && !calcjob.stopped) {
        // The rating passes over the databases (engine/ratings.h); a call left
        // empty is skipped. Each pass clears calcjob.lasterror as it starts,
        // so the first failure's reason is kept across them.
        std::string firsterror = calcjob.lasterror;
        const auto keepfirst = [&] {
            if (firsterror.empty()) firsterror = calcjob.lasterror;
        };
        int classchanged = calccalls.updateclassratings ? calccalls.updateclassratings() : 0;
        keepfirst();
        if (calccalls.updateraceratings && !calcjob.stopped) calccalls.updateraceratings(classchanged != 0 ? 1 : 0);
        keepfirst();
        if (calccalls.updateoutingratings && !calcjob.stopped) calccalls.updateoutingratings();
        keepfirst();
        calcjob.lasterror = firsterror;
    }
    return yearsline("Created Race Rating Pars");
}

std::string efficiencyusingyears(std::string_view, std::string_view) {
    createefficiency();
    return yearsline("Created Efficiency");
}

std::string efficiency(std::string_view, std::string_view) {
    clearparyears();
    createefficiency();
    return yearsline("Created Efficiency");
}

std::string calculateddata(std::string_view, std::string_view) {
    createcalcdata();
    return "Created Calculated Data\n";
}

// In the order they are tested: a longer command before the one it starts with.
struct CALCCOMMAND {
    const char* keyword;
    bool years;  // the years after the keyword are read into paryears first
    std::string (*run)(std::string_view args, std::string_view line);
};
constexpr CALCCOMMAND kCalcCommands[] = {
    {"CREATE PARS USING YEARS", true, parsusingyears},
    {"CREATE PARS", false, pars},
    {"CREATE RACERATINGPARS", false, ratingpars},
    {"CREATE CALCULATED DATA", false, calculateddata},
    {"CREATE EFFICIENCY USING YEARS", true, efficiencyusingyears},
    {"CREATE EFFICIENCY", false, efficiency},
};

} // namespace

int calcscriptline(std::string_view line, std::string& resultline) {
    for (const CALCCOMMAND& c : kCalcCommands) {
        std::string_view keyword = c.keyword;
        if (line.substr(0, keyword.size()) != keyword) continue;
        if (c.years) {
            resultline = readparyears(line.substr(keyword.size()));
            if (!resultline.empty()) return -1;
        }
        resultline = c.run(line.substr(keyword.size()), line);
        return 1;
    }
    return 0;
}

// ---- Start-up ----------------------------------------------------------------------------

int calcmarkerstartup() {
    uint8_t marker = 0;
    if (platform::readrecord(kCalcMarkerFile, &marker, 1, 1) >= 1) return 0;
    int rebuilt = store::racedb.rebuilt;
    store::racedb.rebuilt = 1;
    int rc = createcalcdata();
    store::racedb.rebuilt = rebuilt;
    if (rc != 1) return -1;
    marker = 1;
    platform::writerecord(kCalcMarkerFile, &marker, 1, 1);
    return 1;
}

} // namespace engine
