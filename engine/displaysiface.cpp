// The print state and the program-number lookup.
#include "engine/displaysiface.h"

#include "engine/raceimage.h"
#include "platform/paths.h"

#include <cstring>

namespace engine {

DISPLAYSTATE displays;

PICKDATA emptypickdata() {
    PICKDATA p;
    std::memset(&p, 0, sizeof p);
    for (int i = 0; i < kPickValues; i++) p.value[i] = kNoPickScores;  // packed: no reference to a value
    return p;
}

namespace {

// A program number without leading zeros and blanks or trailing blanks.
std::string_view trimprogram(std::string_view t) {
    while (!t.empty() && (t.front() == '0' || t.front() == ' ')) t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

} // namespace

bool openprintfile(std::string_view path) {
    closeprintfile();
    displays.printpath = std::string(path);
    displays.printfile = std::fopen(platform::realPath(path).c_str(), "wb");
    return displays.printfile != nullptr;
}

void closeprintfile() {
    if (displays.printfile) std::fclose(displays.printfile);
    displays.printfile = nullptr;
}

void printtext(std::string_view text) {
    if (displays.printfile) std::fwrite(text.data(), 1, text.size(), displays.printfile);
}

bool printonerace(int race) {
    if (!openprintfile(kPrintFile)) return false;
    displays.printrace = uint8_t(race);
    displays.printsingle = 1;
    return true;
}

int findprogramnumber(std::string_view text, int& slot) {
    if (text.size() > 2) text = text.substr(0, 2);
    if (auto z = text.find('\0'); z != text.npos) text = text.substr(0, z);
    std::string_view want = trimprogram(text);
    slot = 0;
    if (want.empty()) return 0;
    for (int i = 0; i < store::kSlots; i++) {
        const store::ANIMAL& a = racestate.image.horse[i].animal;
        if (a.name[0] == 0) continue;
        if (trimprogram(store::fieldtext(a.program)) == want) {
            slot = i + 1;
            return 1;
        }
    }
    return 0;
}

} // namespace engine
