// A small in-memory race for the rating tests: horses named H<slot> with
// program numbers, and resets of every state the rating reads.
#pragma once

#include <string>

#include "engine/culling.h"
#include "engine/displaysiface.h"
#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"

namespace ratingfixture {

inline void resetrating() {
    engine::resetracestate();
    engine::rated = engine::RATEDSTATE{};
    engine::tuning = engine::TUNINGSTATE{};
    engine::culling = engine::CULLINGSTATE{};
    engine::ppstate = engine::PPSTATE{};
    engine::cardstate = engine::CARDSTATE{};
    engine::cardscreen = engine::CARDSCREEN{};
    engine::closeprintfile();
    engine::displays = engine::DISPLAYSTATE{};
}

// n horses in slots 0..n-1 with program numbers 1..n.
inline void horses(int n) {
    for (int i = 0; i < n; i++) {
        store::ANIMAL& a = engine::racestate.image.horse[i].animal;
        store::setfield(a.name, "H" + std::to_string(i));
        store::setfield(a.program, std::to_string(i + 1));
        a.post = uint8_t(i + 1);
    }
    engine::racestate.imageblocks = n;
}

} // namespace ratingfixture
