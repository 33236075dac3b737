// The custom-method report and the single-column run: the current race
// rated by the method in the method buffer or by the builder's column image,
// shown on its book page, written to the print file, or, while stored races
// are rated, only scored, ranked and tallied.
#pragma once

#include <string_view>

namespace builder {

// Loads the current race and runs methodreport; 0 done, -1 the race could
// not be loaded.
int runmethod(std::string_view form);

// Loads the current race and runs columnreport; 0 done, -1 the race could
// not be loaded.
int runcolumn(std::string_view form);

// The column in the builder image rated quietly on the race loaded (the
// single column's form for stored races): the column's steps run as column 0
// under the global filter (as in a method), each horse's score is the
// first column weight's share of its factor value / 10 (MISSING for a horse
// absent or not running, or with the weight at 0), the ranks follow the
// scores with ties broken in entry order, and the column rank and the score
// rank are tallied against the finish. The race counts as the standard
// card's batch path counts it: when it meets the culling requirements, or
// always while every race is counted (engine::tuning.counteveryrace). Returns the culling result (1 the race meets
// the culling requirements).
int columnquiet();

// Scores of the method just evaluated (evalmethod), by the column weights of
// the profile in force: a horse absent or marked excluded gets 10 and
// EXCLUDED in all its level-0 values; any other gets the weighted mean of
// its factor values / 10 over the named slots with a weight above 0 and a
// value in 0..100, or 10 with none. Score ranks: excluded horses 24, the
// others 1 + the horses with a lower score, ties broken in entry order.
void scoremethod();

} // namespace builder
