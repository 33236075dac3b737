// Fuzzes what the engine takes from files of the home folder: the user's
// track ratings text, and horse figures over outing slots of arbitrary bytes
// (histories come from the databases as they are).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/calcdata.h"
#include "engine/horsefig.h"
#include "engine/raceimage.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    applyusertrackratingstext(std::string_view(reinterpret_cast<const char*>(data), size));

    store::RACEIMAGE& image = racestate.image;
    std::memset(&image.header, 0, sizeof image.header);
    std::memset(&image.horse[0], 0, 2 * sizeof(store::HORSEBLOCK));
    // The header and as many slot bytes of horses 0 and 1 as the input holds.
    size_t n = size < sizeof image.header ? size : sizeof image.header;
    std::memcpy(&image.header, data, n);
    for (int k = 0; k < 2; k++) {
        store::HORSEBLOCK& h = image.horse[k];
        std::memcpy(h.animal.name, "FUZZ", 4);
        h.animal.rated = 1;
        size_t bytes = size < sizeof(store::OUTINGSLOT) * 4 ? size : sizeof(store::OUTINGSLOT) * 4;
        std::memcpy(h.slot, data, bytes);
    }
    racestate.imageblocks = 2;
    horsefigures(1, kFiguresHorseOnly);
    horsefigures(0, kFiguresWithField);
    return 0;
}
