// pagegen: result-chart pages of the vendor's first layout, entries pages
// and workout pages, made up from a small description, for tests, fixtures
// and demos. Every name in them is invented.
//
// The description is one directive a line; "#" starts a comment. Each
// directive is a word followed by settings name=value (a value with blanks
// in double quotes, which are dropped).
//
//   page     track date name shifted marker kind print anchors end
//            track and date (YYYYMMDD) name the page "<track><date>C.HTM"
//            (name= gives another name); shifted=1 stores it shifted (every
//            byte plus 16); marker=name (default) writes the layout's name,
//            host the vendor's web host instead, chart2 the second layout's
//            marker, none neither; a later page line adds to the settings;
//            kind=chart (default), entries or workouts chooses the page
//            ("...E.HTM", "...W.HTM"), chart2 a result chart of the second
//            layout ("...C.HTM"); print=1 makes an entries page the
//            print view; anchors=race puts "<A NAME="RACEn">" before each
//            race, anchors=vendor or second the vendor's or the second
//            publisher's chart-script address twice in the heading and
//            "name="Rn">" (vendor) or "name="#Rn">" before each race;
//            end=endheader or wagering closes the races with
//            "<!--ENDHEADER-->" or ">Wagering Type<"
//   race     number conditions purse wagertypes weather track fractions
//            final calls noconditions
//            conditions: the whole conditions text ("SIX FURLONGS ON THE
//            DIRT. CLAIMING. FOR ..."); noconditions=1 leaves out its
//            "Conditions:" line; fractions: the fraction times as printed
//            ("22.91, 46.77, 58.90"); final: the final time ("1:11.80");
//            calls: the point-of-call columns between Start and Fin
//            (default "1/4,1/2,Str"); racename, grade: the second layout's
//            "Race name:" and "Grade:" lines of the race
//   starter  program post name age sex med equip weight start calls finish
//            time jockey odds favorite trainer breeder state comment mark
//            (mark: "DH" or "DQ" before the name, second layout)
//            calls: one cell a call column, separated by commas; in every
//            position cell "^" starts the superscript margin ("1^1 1/2")
//   payoff   program win place show      (one line a finisher, in order)
//   wager    type combo payoff           ("$1 Exacta", "1-2", 25.40)
//   interrupted                          (the page ends there, as a download
//                                         cut off: "Transfer interrupted")
//   block    distance surface track      (workouts: "Four Furlongs", "Dirt",
//                                         "Fast"; a setting left out leaves
//                                         its line out)
//   workout  name time kind rank         ("Harbor Light (IRE)", "1:01.40", "B")
//
// Entries pages take race (number, conditions, wagertypes, notable=1 for a
// race without its table; a number that is not digits is written as given
// before "Race") and starter (program, name, age, sex, med, equip, weight,
// jockey, odds as printed, "5/2", trainer). The page: the layout's name in
// its title; per race the race mark with one heading text after it, the
// conditions in one paragraph, "Wager Types:" and its list, and the table
// from its "#" header cell to "Trainer", the header and each row a line of
// their own. Workouts pages: a table a block with the "Distance:",
// "Surface:" and "Track:" lines, a header row ending in "Rank", a row a
// workout, and a "&nbsp;" paragraph after the table.
//
// Second-layout charts (kind=chart2) take the same race, starter, payoff and
// wager directives; the page form is described at writechart2race.
//
// Starters, payoffs and wagers belong to the race above them. A description
// without a race gives a page without race marks.
//
// The page, per race (the markers the importers go by):
//   ">1st Race<" (the race mark), "Conditions:" with the conditions text in
//   one line, "Purse:", "Wager Types:" and the wager list (where the
//   conditions text ends); the result table from its ">#<" header cell to
//   "ODDS", one row a starter, then a row "Fractions: ( times )" and a row
//   "Final Time: time"; lines "Weather:" and "Track:"; the mutuel table (a
//   second ">#<" header; one line a finisher, payoffs right-aligned);
//   "Wager Type" and the wagers; "Race Summary:" with every comment after
//   its horse's name in upper case; "Trainers:", "Breeders:" and "Owners:".
//   Split-time lines: the importer collects every text item that begins with
//   "Fractions:", "Final Time:", "Track:" or "Weather:" together with the
//   items after it to the line end (import/html/chart.h); its split times
//   are the times between the parentheses of the "Fractions:" line and then
//   the "Final Time:" line's time. pagegen writes each label first in its
//   item and on a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace pagegen {

struct PAGEFILE {
    std::string name;   // file name, "AQU20240105C.HTM"
    std::string bytes;  // the page as stored (shifted when asked)
};

// Builds the page from a description. False, with the line and the reason
// in error, on an unknown directive or setting or a bad value.
bool generate(std::string_view description, PAGEFILE& out, std::string& error);

// The description of a fixed sample page by its name ("chart1": a card of
// three races at AQU on 2024-01-05, "AQU20240105C.HTM"; "chart2": three
// races of the second layout at BEL on 2024-01-06, "BEL20240106C.HTM"; "entries" and
// "workouts": the same card's entries and its horses' workouts,
// "AQU20240105E.HTM" and "AQU20240105W.HTM"); empty when unknown.
std::string_view sample(std::string_view which);

} // namespace pagegen
