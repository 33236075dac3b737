// The result line of a run and the multi-wager report.
//
// After a back-test, a tuning run or a script's BACKTEST, TUNE or SUPERTUNE
// one line sums up the run for the current method kind: it goes into the
// track profile's result-line slot of that kind (engine::resultslot), 80
// bytes, and is shown with the method's card. Its form follows the target
// letter; the wager text of a line is "BQ:" (kind 7) or "WQ:" (kind 8), the
// ticket from its first character above a blank, and " $%d" (the ticket
// cost truncated) when the cost is above 0. The clock's date "MM-DD-YYYY"
// follows after a blank when it fits. A line never passes its slot: it is
// cut at 79 characters.
//
// UI thread only.
#pragma once

#include <string>
#include <string_view>

namespace tuning {

// Builds the result line of the current method kind into the profile's
// slot (the slot is cleared first; lines E..J stay empty when their wager
// has no ticket). Lines A..D count wager 1's bets, or the races rated
// when wager 1 has no ticket.
void pickstatsreport();

// The wager text of back-test wager 0 or 1 as a result line shows it.
std::string resultwagertext(int wager);

// A return on investment as the screens show it ("%-f"), from the float's
// own digits: 51.75 computed in floats as 51.750004 shows "51.750000".
std::string roitext(float roi);

// The clock's text form of now: three-letter weekday, three-letter month,
// day, time of day, year, separated by blanks ("Sun Dec 13 11:20:38 2026").
std::string clocktext();
// "%02d-%02d-%04d" (month, day, year) of such a text; a month name not in
// "Jan".."Dec" gives month 13.
std::string reportdate(std::string_view text);

// The output file of the multi-wager report: the wager file's path with
// ".WAG" or ".wag" and what follows replaced by ".txt" (".txt" added when
// the path holds neither, so the wager file itself is never written).
std::string multiwagerpath(std::string_view wagerpath);

// The period line of the back-test settings: with neither the oldest date
// (selectstate.expdates[0]) nor the most recent date ([1]) set, the direction
// ("OLDEST TO MOST RECENT PROGRAM FILE" forward, "MOST RECENT TO OLDEST
// PROGRAM FILE" backward); otherwise the range text of the dates set and
// the direction. A date is set when it is 10 characters without a blank.
std::string periodline();

// The report's surface and condition text: " ALL", or the code of the
// condition choice (engine::culling.trackcondition 1..8) on the surface of
// the runs (selectstate.surface) in parentheses.
std::string reportcondition();
// Its distance text: "S_SPRINTS", "L_SPRINTS", "SPRINT" or "ROUTE" for the
// script distance classes 2..5, else the race distance ("%1.1ff" furlongs).
std::string reportdistance();
// Its class text by the class choice: 2 the tier of the race's class
// rating (classtier), 3 the level (its tens), else the grade code of the
// race. The class rating is classrating's.
std::string reportclass();

// Writes the multi-wager report of the definitions in
// engine::culling.wagerdefs beside the wager file (multiwagerpath): the
// title line when a title is given, the period, surface and condition,
// distance, class, number of races, method and sort column lines, then one
// line per definition with a ticket in wagerorder's order for `column`;
// then opens it in the editor. Returns 1 written, 0 when the file cannot be
// written (nothing is opened).
int multiwagerreport(std::string_view wagerpath, std::string_view title, int column);

} // namespace tuning
