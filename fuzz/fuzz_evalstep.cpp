// One step of the method language over arbitrary step texts: whatever a
// column file holds, evaluating a step must neither crash nor read outside
// its text, the race image or the stack.
//
// Input: an options byte (bit 0 the IF option; bits 1-5 the stack top, held
// to its levels by the evaluator; bits 6-7 the column), a byte of max races,
// a byte of window start, then the step text: at most 99 bytes, placed in a
// buffer of exactly its length, without a NUL behind it.
#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/language.h"
#include "builder/method.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "fuzz/fuzzhome.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kHorses = 5;

// A field catalogue over the fixture image: outing, workout, horse and race
// members of each type, and one whose offset leaves the image.
void writecatalogue(const std::string& home) {
    struct FIELD {
        const char* name;
        int16_t type, size, offset;
    } fields[] = {
        {"OUTING_FIG", builder::kTypeFloat, 4, 354 + 213},
        {"OUTING_PCT", builder::kTypeByte, 1, 354 + 209},
        {"OUTING_DISTANCE", builder::kTypeShort, 2, 354 + 112},
        {"OUTING_PACKED", builder::kTypeLong, 4, 354 + 9},
        {"OUTING_WOTIME", builder::kTypeFloat, 4, 354 + 545 + 24},
        {"ANIMAL_POWER", builder::kTypeFloat, 4, 129 + 135},
        {"RACE_PURSE", builder::kTypeFloat, 4, 121},
        {"OUTING_FAR", builder::kTypeFloat, 4, 32000},
    };
    std::string data;
    for (const FIELD& f : fields) {
        builder::DICTENTRY e{};
        std::strncpy(e.name, f.name, sizeof e.name - 1);
        e.type = f.type;
        e.size = f.size;
        e.offset = f.offset;
        data.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    std::ofstream(home + "/dbmethod", std::ios::binary) << data;
    std::ofstream(home + "/dbcomponent", std::ios::binary);
}

// Five horses: three in with outings in every slot (some MISSING, some
// flagged), one scratched, one that did not run; the race has a result.
void buildrace() {
    engine::resetracestate();
    store::RACEIMAGE& image = engine::racestate.image;
    image.header.purse = 1000;
    image.trailer.finaltime = 71.2f;
    const char* names[kHorses] = {"ONE", "TWO", "THREE", "FOUR", "FIVE"};
    for (int h = 0; h < kHorses; h++) {
        store::HORSEBLOCK& b = image.horse[h];
        std::memcpy(b.animal.name, names[h], std::strlen(names[h]));
        b.animal.program[0] = h == 4 ? 0 : char('1' + h);
        b.animal.state = h == 3 ? engine::kHorseScratched : engine::kHorseIn;
        b.animal.power = h == 2 ? builder::MISSING : float(10 * h);
        for (int i = 0; i < store::kOutingSlots; i++) {
            store::OUTINGSLOT& s = b.slot[i];
            s.racerating = (i + h) % 7 == 3 ? builder::MISSING : float((i * 37 + h * 11) % 100);
            s.finalpct = uint8_t((i * 13 + h) % 130);
            s.distance = int16_t(1100 + (i % 9) * 110);
            s.wotime = float(45 + i % 5);
            s.nocount = (i + h) % 5 == 4;
            s.wonocount = (i + h) % 3 == 1;
            s.position[store::kCallFinish] = uint8_t(i % 12);
            s.fieldsize = uint8_t(6 + i % 7);
            s.gap[store::kCallFinish][store::kGapLead] = float(i % 6);
            s.gap[store::kCallFinish][store::kGapBehind] = float((i * 3) % 9);
        }
    }
    engine::racestate.imageblocks = kHorses;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writecatalogue(fuzzhome::make("torvane-fuzz-evalstep-XXXXXX"));
    buildrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 3;
    if (size < kHead) return 0;
    const uint8_t options = data[0];
    builder::methodstate.ifstate = options & 1;
    engine::ppstate.historyslots = store::kOutingSlots;
    engine::ppstate.maxraces = data[1];
    builder::EVALCONTEXT& ec = builder::evalcontext;
    ec.stacktop = int16_t((options >> 1) & 31);
    ec.windowstart = int16_t(data[2]);
    const int column = options >> 6;
    data += kHead, size -= kHead;

    const size_t n = std::min(size, size_t(builder::kStepTextBytes - 1));
    std::unique_ptr<char[]> text(new char[n ? n : 1]);
    std::memcpy(text.get(), data, n);
    const int top = std::clamp<int>(ec.stacktop, 0, builder::kTopLevel);
    builder::evalstep(std::string_view(text.get(), n), column,
                      builder::stacklevel(top > 0 ? top - 1 : 0, column),
                      builder::stacklevel(top, column));
    return 0;
}
