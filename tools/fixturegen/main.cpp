// fixturegen [--races N] [--tracks N] [--cardsize N] [--minrunners N] [--maxrunners N]
//            [--runs N] [--workouts N]
//            [--seed N] [--start YYYYMMDD] [--no-calcdata]
// Writes a synthetic race database into the home folder ($TORVANE_HOME) and
// prints what it wrote.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/fixturegen/fixturegen.h"

int main(int argc, char** argv) {
    fixturegen::FIXTURESPEC spec;
    for (int i = 1; i < argc; i++) {
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 100000000) return false;
            out = int(v);
            return true;
        };
        int seed = 0;
        bool ok = true;
        if (!std::strcmp(argv[i], "--races")) ok = number(spec.races);
        else if (!std::strcmp(argv[i], "--tracks")) ok = number(spec.tracks);
        else if (!std::strcmp(argv[i], "--cardsize")) ok = number(spec.racespercard);
        else if (!std::strcmp(argv[i], "--runs")) ok = number(spec.runsperhorse);
        else if (!std::strcmp(argv[i], "--minrunners")) ok = number(spec.minrunners);
        else if (!std::strcmp(argv[i], "--maxrunners")) ok = number(spec.maxrunners);
        else if (!std::strcmp(argv[i], "--workouts")) ok = number(spec.workoutsperrun);
        else if (!std::strcmp(argv[i], "--seed")) ok = number(seed), spec.seed = uint64_t(seed);
        else if (!std::strcmp(argv[i], "--start") && i + 1 < argc) spec.startdate = argv[++i];
        else if (!std::strcmp(argv[i], "--no-calcdata")) spec.calcdata = false;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr,
                         "usage: fixturegen [--races N] [--tracks N] [--cardsize N] [--minrunners N]\n"
                         "                  [--maxrunners N] [--runs N] [--workouts N] [--seed N]\n"
                         "                  [--start YYYYMMDD] [--no-calcdata]\n");
            return 2;
        }
    }
    fixturegen::FIXTURESUMMARY s;
    std::string error;
    if (!fixturegen::generate(spec, s, error)) {
        std::fprintf(stderr, "fixturegen: %s\n", error.c_str());
        return 1;
    }
    std::printf("races %d outings %d workouts %d horses %d scratches %d\n", s.races, s.outings,
                s.workouts, s.horses, s.scratches);
    std::printf("dates %s .. %s tracks", s.firstdate.c_str(), s.lastdate.c_str());
    for (const auto& t : s.tracks) std::printf(" '%s'", t.c_str());
    std::printf("\nrace of %d runners: %s\n", spec.maxrunners, s.fullrace.c_str());
    // The summary is what callers read the tracks and dates from: a summary
    // the output refused (a full disk) fails the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fixturegen: cannot write the summary: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
