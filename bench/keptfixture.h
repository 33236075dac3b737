// A generated database kept in a benchmark's build folder from run to run:
// made once by fixturegen and then reused while the stamp beside it names
// the same generator settings.
//
// Stamp file "fixture.stamp" in the home folder: the settings line, then the
// key of the last full race the generator made.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tools/fixturegen/fixturegen.h"

namespace bench {

inline std::string fixturestamp(const fixturegen::FIXTURESPEC& s) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "races %d tracks %d card %d min %d max %d runs %d wo %d seed %llu v%d", s.races,
                  s.tracks, s.racespercard, s.minrunners, s.maxrunners, s.runsperhorse,
                  s.workoutsperrun, static_cast<unsigned long long>(s.seed), fixturegen::kVersion);
    return text;
}

// Points the home folder at `folder` and makes the database of `spec` there
// unless the stamp says it is there already. `fullrace` gets the key of the
// last full race. False (with the reason on standard error) when it could
// not be made.
inline bool keptfixture(const char* folder, const fixturegen::FIXTURESPEC& spec,
                        std::string& fullrace) {
    constexpr const char* kStamp = "\\torvroot\\fixture.stamp";
    setenv("TORVANE_HOME", folder, 1);
    platform::makeFolder(folder);
    std::string stamp = fixturestamp(spec), kept;
    if (platform::readWholeFile(kStamp, kept) && kept.rfind(stamp + "\n", 0) == 0) {
        fullrace = kept.substr(stamp.size() + 1);
        while (!fullrace.empty() && fullrace.back() == '\n') fullrace.pop_back();
        return true;
    }
    std::fprintf(stderr, "generating %d races into %s (once)...\n", spec.races, folder);
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    if (!fixturegen::generate(spec, s, error)) {
        std::fprintf(stderr, "fixturegen: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "races %d outings %d workouts %d horses %d\n", s.races, s.outings,
                 s.workouts, s.horses);
    fullrace = s.fullrace;
    return platform::writeWholeFile(kStamp, stamp + "\n" + fullrace + "\n");
}

} // namespace bench
