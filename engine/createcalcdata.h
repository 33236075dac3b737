// The calculated-data driver: the order in which the calculated data is
// built, the script commands that start each step, and createcalcdata, which
// recomputes the figures of every stored outing against the files the steps
// wrote.
//
//   1. createpars         "alltracksdata.fil", "alltrackstsidata.fil"
//   2. createratingpars   the rating pars in the rows of step 1, then the
//                         class, race and outing ratings
//   3. createefficiency   "efficiency.fil", "distribution.fil"
//   4. createcalcdata     the figures of every stored outing
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Reads "alltracksdata.fil", "efficiency.fil" and "distribution.fil" as they
// stand on disk (a missing one leaves its table zero), creates the chart-error
// log anew (it stays open), and refigures in place every outing whose chart
// flag is set, or every outing when the database-rebuilt flag
// (store::racedb.rebuilt) is 1; a record is written back only when its
// figures changed. Returns 1, or 0 when the databases could not
// be held or a record could not be written back (calcjob.lasterror).
int createcalcdata();

// The script commands of the calculated data. When the line is one of them
// (each is recognised by how the line starts), runs it, puts the line for the
// script's result file in `resultline` (with its line end) and returns 1;
// returns 0 for any other line. A job of the line that failed leaves its
// reason in calcjob.lasterror (the first one's, when the line runs several).
// Years that a USING YEARS line cannot take (a minus sign, more than four
// digits, one the list does not reach) return -1 with the reason in
// `resultline`: nothing is run and paryears is unchanged.
//
//   "CREATE PARS USING YEARS y, y, ..."   paryears read (up to five), createpars
//   "CREATE PARS"                        paryears cleared, createpars
//   "CREATE RACERATINGPARS [ONLY]"       paryears cleared, createratingpars;
//                                        without ONLY the class, race and
//                                        outing ratings follow
//   "CREATE EFFICIENCY USING YEARS y, ..." paryears read, createefficiency
//   "CREATE EFFICIENCY"                  paryears cleared, createefficiency
//   "CREATE CALCULATED DATA"             createcalcdata
int calcscriptline(std::string_view line, std::string& resultline);

// The marker of the one-time refiguring of every stored outing, in the home
// folder.
constexpr const char* kCalcMarkerFile = "\\torvroot\\f2014_1212.fil";

// The start-up step: when the marker cannot be read, refigures every stored
// outing (createcalcdata with the database-rebuilt flag set for the run) and
// then writes the one-byte marker. Returns 1 when it refigured, 0 when the
// marker was there, -1 when the refiguring failed (no marker is written, so
// the next start tries again).
int calcmarkerstartup();

} // namespace engine
