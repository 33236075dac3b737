// Segment speeds and pace figures of an outing.
//
// From the call structure that calltimes() left in an outing (call distances,
// the winner's fraction times, this horse's lengths behind at each call),
// pacefps() works out the horse's own speed in feet per second over each
// segment between calls, and from those speeds the eight TALLOWBY pace
// figures. What does not add up is written to the chart-error log and marks
// the outing's data status with 3 (suspect); the outing is kept all the same.
//
//   segspeed[0..5]  FPS_Call_1 .. FPS_Call_6   speed over the segment ending at the call
//   segspeed[6]     FPS_Stretch
//   segspeed[7]     FPS_Final
//   pacefig[0..7]   TALLOWBY_1Fr, _2Fr, _3Fr, _EP, _SP, _AP, _FX (feet per second),
//                   TALLOWBY_PctE (percent)
// Every figure is -999 when it cannot be made.
#pragma once

#include "store/records.h"

#include <string>

namespace engine {

// Indexes of the speeds and pace figures.
enum : int {
    FPS_Call_1 = 0, FPS_Call_6 = 5, FPS_Stretch = 6, FPS_Final = 7,
};
enum : int {
    TALLOWBY_1Fr = 0, TALLOWBY_2Fr, TALLOWBY_3Fr, TALLOWBY_EP,
    TALLOWBY_SP, TALLOWBY_AP, TALLOWBY_FX, TALLOWBY_PctE,
};

// Races of this many yards or more are routes; shorter ones sprints.
constexpr int kRouteYards = 1760;
// Pace figures below or above this range are impossible and removed.
constexpr float kPaceFigMin = 20.0f;
constexpr float kPaceFigMax = 70.0f;

// Speeds and pace figures of count consecutive outings of a race of `yards`
// yards (positive). Opens the chart-error log when it is not open yet.
void pacefps(store::OUTING* outings, int count, int yards);
// pacefps of one outing with the chart-error log left as it is (not opened
// when it is closed): for outings figured on several threads at once.
void outingpacefps(store::OUTING& o, int yards);

// The chart page an outing's log lines name: its track code without trailing
// blanks, its date YYYYMMDD and "C.HTM".
std::string chartpagename(const store::OUTING& o);

} // namespace engine
