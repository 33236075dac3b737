#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tuningiface.h"
#include "platform/files.h"
#include "tuning/scripttune.h"

namespace tuning {

SCRIPTRUNS scriptruns;

const char* const kStandardFactorNames[kStandardFactors] = {
    "S_WF_POWER", "S_WF_E1", "S_WF_E2", "S_WF_LATE", "S_WF_DL-SR", "S_WF_DR-SR", "S_WF_TN-RT",
};

void resetbestrun() { scriptruns.bestrun = BESTRUN{}; }

namespace {

void logtext(std::FILE* log, const char* text) {
    if (log) std::fputs(text, log);
}

} // namespace

void settunefactor(std::string_view line, std::FILE* log) {
    const size_t set = line.find("SET ");
    if (set == std::string_view::npos) return;
    std::string_view rest = line.substr(set + 4);
    const size_t blank = rest.find_first_of(" \n");
    const std::string_view name = rest.substr(0, blank);
    int factor = -1;
    for (int f = 0; f < kStandardFactors && factor < 0; f++)
        if (std::string_view(kStandardFactorNames[f]).substr(0, name.size()) == name) factor = f;
    if (factor >= 0 && blank != std::string_view::npos && rest[blank] == ' ') {
        const std::string value(rest.substr(blank + 1));
        // The profile is packed: its weights are copied in and out.
        float weights[kStandardFactors];
        std::memcpy(weights, engine::tuning.profile.weight, sizeof weights);
        char text[96] = {};
        const char* fname = kStandardFactorNames[factor];
        if (!value.empty() && value[0] >= '0' && value[0] <= '9') {
            weights[factor] = std::strtof(value.c_str(), nullptr);
            std::snprintf(text, sizeof text, "SET %s to %2.2f\n", fname, double(weights[factor]));
        } else if (value.rfind("DNU", 0) == 0) {
            weights[factor] = -1.0f;
            std::snprintf(text, sizeof text, "SET %s to DNU\n", fname);
        } else if (value.rfind("USE", 0) == 0) {
            weights[factor] = 0.0f;
            std::snprintf(text, sizeof text, "SET %s to USE\n", fname);
        }
        std::memcpy(engine::tuning.profile.weight, weights, sizeof weights);
        logtext(log, text);
    }
    if (engine::profilechosen()) engine::saveprofile();
}

void settuneoption(std::string_view, std::FILE*) {}

} // namespace tuning

// ---- Selection settings and the least tuning runs --------------------------------------


namespace tuning {

SELECTSTATE selectstate;
TUNECOUNTS tunecounts;

char settarget(char letter) {
    if (letter < 'A' || letter > 'J') letter = 'A';
    selectstate.targetletter = letter;
    selectstate.target = TARGET(letter - 'A');
    return letter;
}

int32_t parsedistance(std::string_view word) {
    // The class words first, longest first, as the DIST command reads them.
    const struct {
        const char* word;
        int32_t value;
    } classes[] = {{"S_SPRINT", 2}, {"L_SPRINT", 3}, {"SPRINT", 4}, {"ROUTE", 5}};
    for (const auto& c : classes)
        if (word.find(c.word) != std::string_view::npos) return c.value;
    const std::string text(word);
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return 0;
    if (*end == 'Y') return int32_t(n);       // yards as written
    return int32_t(std::lround(n * 220.0));   // furlongs
}

int initprofilefiles(const std::string& folder, std::string_view name) {
    std::string image;
    if (!platform::readWholeFile(folder + std::string(name), image) ||
        image.size() != sizeof(engine::TRACKPROFILE))
        return 0;
    std::vector<platform::FileInfo> files;
    if (!platform::listFolder(folder + "*.DAT", files)) return 0;
    int written = 0;
    for (const platform::FileInfo& f : files)
        if (platform::writeWholeFile(folder + f.name, image)) written++;
    return written;
}

namespace {

// Notes the surface code, distance setting and grade text one list-form run uses.
void noterun(const char* routine) {
    const char surface = selectstate.surface ? selectstate.surface : ' ';
    char grade[kGradeTextBytes + 1] = {};
    std::memcpy(grade, selectstate.grade, kGradeTextBytes);
    char line[96];
    std::snprintf(line, sizeof line, "%s surface '%c' distance %d grade \"%s\"", routine, surface,
                  int(selectstate.distance), grade);
    tunecounts.runs.emplace_back(line);
}

} // namespace


int scriptsupertune(std::FILE*) { return noterun("scriptsupertune"), ++tunecounts.scriptsupertune, 1; }
int scriptbacktest(std::FILE*) { return noterun("scriptbacktest"), ++tunecounts.scriptbacktest, 1; }
int superhandicap(int) { return ++tunecounts.superhandicap, 0; }

} // namespace tuning
