// The rows of the calculated-data exports (`exportalltracks`,
// `exportefficiency`, `exportraceratings`, reports/exports.h), for tests
// and tools. Data set n is 1, 2 or 3.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/calcdata.h"

namespace reports {

constexpr const char* kAllTracksCsv = "\\torvroot\\ALLTRACKSDATA%d.CSV";
constexpr const char* kEfficiencyCsv = "\\torvroot\\efficiency%d.CSV";
constexpr const char* kRaceRatingsCsv = "\\torvroot\\alltracksraceratingdata%d.CSV";
constexpr const char* kRaceRatingErrorsCsv = "\\torvroot\\errortracksraceratingdata%d.CSV";

// The column names, in order (144, 74 and 6).
std::vector<std::string> alltracksheader();
std::vector<std::string> efficiencyheader();
std::vector<std::string> raceratingsheader();

// TRACK SPEED from a row's data-set-1 call figures (calls 1-6, stretch,
// final, then the rest of the block): the final figure less the stretch
// figure, each moved back to a positive one as the rule says. False for an
// empty cell.
bool trackspeed(const float (&calls)[24], float& speed);

// One line of each file, with its line end.
void alltracksrow(std::string_view track, const engine::PARROW& row, int n, std::string& out);
void efficiencyrow(std::string_view track, const engine::EFFROW& row, int n, std::string& out);
// The 20 bucket lines of a distribution row (data set 3).
void distributionlines(const engine::DISTROW& row, std::string& out);
// The line of race-rating level 1..3 of data set n.
void raceratingline(std::string_view track, const engine::PARROW& row, int n, int level, std::string& out);

} // namespace reports
