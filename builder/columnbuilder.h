// The column builder: the screens on which the user writes a column (a
// COLUMN of builder/method.h) without typing the method language. A step is
// put together from picks: a field of the catalogues, a function template
// that aggregates it, stack operations, an IF clause and a filter of the
// step's own. The column in the builder image is rated on the current race
// by the single-column report while the user works, under the column menu
// and the header page.
//
//   form        screen              text fields (from 1)
//   columnx1    column menu         over the report; codes 1 new, 2 open,
//                                   3 edit, 106 help
//   columnx2    header page         over the report: 1 name (5), 2 description
//                                   (43); codes 1 accept, 2 cancel, 3 notes
//   columnx3    column list         1 title, 2 page, 3 pages, 4-18 the rows;
//   columnx3a   (the form chart's)  codes 1-15, 101, 102, 104, 105, 106
//   columnx4    step list           1, 2 the two numbers, 3 name, 4
//                                   description, 5+2k "STEP n", 6+2k its
//                                   text; codes 1-10, 101, 102, 104, 106
//   columnx5    field page          1 step, 2 name, 3 description, 4-13 the
//                                   lines, 14 OUTING, 15 ANIMAL, 16 RACE, 17
//                                   the constant typed, 18, 19 A:OUTING, 20
//                                   TABLE; codes 1-10, 20, 90, 101, 102,
//                                   104, 106, 107
//   columnx6    function page       1 step, 2 name, 3 description, 4 the step,
//                                   5-14 the templates; codes 1-10, 90, 101,
//                                   102, 104, 106
//   columnx7,   operations page     1 name, 2 description, 3 "STEP n", 4 the
//   columny7                        step, 5-16 six operand rows; codes 1-6,
//                                   91 (the operations), 92 delete, 93
//                                   filter, 106
//   ifstate     IF builder          as the operations page; codes 91-94 (the
//                                   clause items), 99 remove, 106
//   colhelp, bldfilt1, bldfilter, nodesc   choices and a notice
//
// The right mouse button (Esc) means back on every page; on the null window
// a page ends when its input runs out, as with the right button. A step text
// never passes 99 characters: what would not fit is refused with a status
// message.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/method.h"

namespace builder {

// The field groups of the field page and the index of each one's page number.
constexpr int kFieldGroups = 5;   // OUTING, ANIMAL, RACE, TABLE0, TABLE1

// The column builder's state. Lives for the whole run; tests reset it by
// assigning a fresh instance.
struct COLUMNBUILDER {
    std::string fieldgroup;                   // "" (OUTING), "ANIMAL", "RACE", "A:OUTING", "TABLE0", "TABLE1"
    int16_t grouppage[kFieldGroups] = {1, 1, 1, 1, 1};
    int16_t groupindex = 0;                   // the group whose page is in use
    int16_t functionpage = 1;
    int16_t steppage = 1;                     // 1..10
    int16_t listpage = 1;
    float count = 10;                         // the last count given to a template
    std::string screen;                       // the form shown over the column report
};
extern COLUMNBUILDER columnbuilder;

// The column menu ("columnx1") of the Build_Column menu command. Returns 1.
int columnmenu();
// The header page on the builder image: 1 accepted (written when named), 0
// cancelled (the image cleared).
int newcolumn();
// The column list: 0 nothing picked (none exists: the header page, then 0);
// otherwise the picked column is in the builder image and the result is 99
// while the form chart chooses (evalcontext.windowstart 1), else that of
// newcolumn.
int pickcolumn();
// The step list: 1 saved, 0 left without saving.
int editcolumn();
// The field page for step s (1..100): 1 when the step was completed and the
// column saved, 0 otherwise.
int choosefield(int s);
// The function page for step s: 1 when the step text was built and saved.
int choosefunction(int s);
// The operations page for step s. Returns 0.
int stepoperations(int s);
// The IF builder for step s. Returns 0.
int buildifstep(int s);
// The step whose result the next two-operand operation of step s combines
// with, plus one (so s when step s has no operations yet).
int buildcompare(int s);
// Writes the section of the help file whose heading begins with `name` to
// "\torvroot\Description.txt" (deleted first; not written without a match).
// A heading is the line after two empty lines; the section ends before the
// second of the next two empty lines, or at the end of the file.
void copyhelpsection(std::string_view name, std::string_view file);
// TABLE0 becomes TABLE1, any other group TABLE0. Returns 1.
int toggletable();

// ---- The pieces, for the pages and their tests -----------------------------------

constexpr int kStepChars = 99;   // the longest step text

// The index of the page number for a field group (see COLUMNBUILDER); the
// A:OUTING group keeps the index in use.
int groupindex(std::string_view group, int current);
// The lines of the field page for a group and page (from 1): "%s - %s".
std::vector<std::string> fieldlines(std::string_view group, int page);
// The template with its count filled in: "SELECT_X_HIGHEST" and 3 give
// "SELECT_3RD_HIGHEST"; a template without "_X_" is returned as it is.
std::string counttemplate(std::string_view name, int n);
// The highest count a template takes: 100 for a percentile, else 40.
int countlimit(std::string_view name);
// The column list's lines: "%s %s" (name, description) of every column file
// matching the pattern, at most 1000 of at most 59 characters, upper-cased,
// sorted on their first `sortwidth` characters.
constexpr size_t kColumnListSort = 7;
std::vector<std::string> columnlines(std::string_view pattern, size_t sortwidth);
// Whether an IF clause is open in a step text: the last of " IF", " AND",
// " OR" in it is " IF".
bool ifopen(std::string_view step);
// The step text with its last clause item taken off (a connector, ELSE or
// BELSE, or a condition with its number); nothing before the function's
// ")" is taken.
std::string removelastitem(std::string_view step);
// The number of the value panel as the step takes it: " %f" without its
// trailing zeros and point (" 5", " 2.5").
std::string stepnumber(float value);
// Deletes step s (1..100): the later texts move up, the last becomes empty;
// the filter flags and blocks stay at their positions.
void deletestep(COLUMN& column, int s);
// Sets step s's text when it fits (at most 99 characters); false, with the
// status message, when it does not.
bool setstep(COLUMN& column, int s, std::string_view text);
// The text of step s (1..100), "" outside.
std::string steptext(const COLUMN& column, int s);

} // namespace builder
