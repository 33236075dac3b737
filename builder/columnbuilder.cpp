// The column builder's menu, header page, column list, step list, field
// page and function page, and the help sections of the templates. The
// operations page and the IF builder are in builder/ifbuilder.cpp.
#include "builder/columnbuilder.h"

#include "builder/catalog.h"
#include "builder/columnpage.h"
#include "builder/evalcontext.h"
#include "builder/report.h"
#include "engine/standardcard.h"
#include "engine/tuningiface.h"
#include "platform/files.h"
#include "platform/records.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace builder {

// The one builder state for the run; every page below reads and writes its page numbers, field
// group, last count and current form through it, so they survive leaving and re-entering a page.
COLUMNBUILDER columnbuilder;

namespace {

using namespace columnpage;

// Forms and files of the builder's pages, named by path; the `showpage` and `showover` helpers
// report a form that cannot be shown as missing instead of failing.
constexpr const char* kMenuForm = "\\torvroot\\columnx1.tmp";
constexpr const char* kHeaderForm = "\\torvroot\\columnx2.tmp";
constexpr const char* kListForm = "\\torvroot\\columnx3.tmp";
constexpr const char* kChartListForm = "\\torvroot\\columnx3a.tmp";
constexpr const char* kStepForm = "\\torvroot\\columnx4.tmp";
constexpr const char* kFieldForm = "\\torvroot\\columnx5.tmp";
constexpr const char* kFunctionForm = "\\torvroot\\columnx6.tmp";
constexpr const char* kHelpChoiceForm = "\\torvroot\\colhelp.tmp";
constexpr const char* kNoDescriptionForm = "\\torvroot\\nodesc.tmp";
constexpr const char* kCountForm = "\\torvroot\\entrx.tmp";
constexpr const char* kColumnPattern = "\\torvroot\\columns\\C_*.COL";
constexpr const char* kTemplateHelp = "\\torvroot\\COLBUILDER.TXT";
constexpr const char* kDescriptionFile = "\\torvroot\\Description.txt";

constexpr const char* kListTitle = "PREVIOUSLY CREATED COLUMNS - CALCULATIONS";
constexpr const char* kNextStep = "(Next Step - Click Here)";
constexpr const char* kNameRefused = "COLUMN NAME: UP TO 5 LETTERS, DIGITS, _ OR - ... NOT SAVED";
constexpr const char* kNotSaved = "THE COLUMN FILE COULD NOT BE WRITTEN";

constexpr int kListRows = 15;
constexpr size_t kListLineChars = 59;
constexpr int kPageRows = 10;          // rows of the step list, the field and function pages
// Steps are shown ten to a page, so with the 100 steps a column holds this gives 10 step-list
// pages, which the step list's previous and next picks wrap around.
constexpr int kStepPages = kColumnSteps / kPageRows;
constexpr int kHelpLineChars = 299;

// Codes shared by the pages.
constexpr int kPrevious = 101, kNext = 102, kSave = 104, kLeave = 105, kHelp = 106;
constexpr int kGroup = 90, kToggleTable = 107, kCompare = 20;

// Reads a fixed char field that may fill its whole array without a terminator; `strnlen` stops at
// N, so a full field still gives N characters and no overrun.
template <size_t N> std::string textof(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// Zero-fills first, then copies at most N-1 characters, so the field always ends in a zero; longer
// text is cut silently (`setstep` refuses long step texts before this).
template <size_t N> void puttext(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string rtrim(std::string s) {
    // An all-space string gives npos here, and npos+1 wraps to 0, so everything is erased and the
    // result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string number(const char* format, int n) {
    // The formatted text is cut to 95 characters by `snprintf`; every format used here is far
    // shorter.
    char buf[96];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

COLUMN& image() { return methodstate.builderimage; }

// Writes the builder image; false, with the status message, when it could not
// be written (a column with no name is not written and says nothing).
bool savecolumn() {
    if (image().name[0] == 0) return false;
    // Success is judged by the byte count `writecolumn` returns, so a short or failed write (any
    // other count) gives the status message and false.
    if (writecolumn(image()) == int(sizeof(COLUMN))) return true;
    tell(kNotSaved);
    return false;
}

void clearimage() { methodstate.builderimage = COLUMN{}; }

// The field and template catalogues, loaded when start-up has not.
void loadcatalogues() {
    float unused = 0;
    // Both calls are made only for the loading they do when the catalogue flags are unset; the
    // value they give is put in `unused` and dropped.
    if (!methodstate.catalogues) resolvevariable({}, 0, 0, unused);
    if (!methodstate.tables) tablevariable(-1, 0, unused);
}

// The group as the field page reads it: empty is OUTING.
std::string currentgroup() { return columnbuilder.fieldgroup.empty() ? "OUTING" : columnbuilder.fieldgroup; }

bool tablegroup(std::string_view group) { return group.find("TABLE") != std::string_view::npos; }

int16_t& grouppage() {
    // Recomputes the index from the current group before indexing the page array; for A:OUTING
    // `groupindex` keeps the previous index, so that group shares the page number of the group
    // used before it.
    columnbuilder.groupindex = int16_t(groupindex(currentgroup(), columnbuilder.groupindex));
    return columnbuilder.grouppage[columnbuilder.groupindex];
}

// The entry lines of the function page's page (from 1).
std::vector<std::string> templatelines(int page) {
    std::vector<std::string> lines;
    const CATALOGUE& c = methodstate.COMPONENTDATATABLE;
    const COMPONENT* e = componententries(c);
    // Page 1 gives entries 0-9, page 2 entries 10-19; the loop also stops at the catalogue's entry
    // count and at the first entry with an empty name.
    for (int i = (page - 1) * kPageRows; i < page * kPageRows && i < c.entries; i++) {
        // A page below 1 makes i negative, and this ends the list with no lines.
        if (i < 0 || e[i].name[0] == 0) break;
        lines.push_back(textof(e[i].name) + " - " + textof(e[i].description));
    }
    return lines;
}

// The name part of a "%s - %s" line.
std::string linename(const std::string& line) { return line.substr(0, line.find(" - ")); }

// "C_NAME.COL" -> "NAME"; empty for anything else.
std::string columnfilename(std::string_view file) {
    // Needs at least 7 characters, an upper- or lower-case C and an underscore; "C_NAME.COL" has
    // its dot at 6, so this gives substr(2, 4), "NAME".
    if (file.size() < 7 || (file[0] != 'C' && file[0] != 'c') || file[1] != '_') return {};
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot < 2) return {};
    return std::string(file.substr(2, dot - 2));
}

// The column description file: made with its opening text when it cannot be
// read, then opened in the editor.
void describecolumn() {
    const std::string name = textof(image().name);
    const std::string file = namefile(NAMEFILE::Description, name);
    // An empty path means `namefile` refused the name, so nothing is created or opened.
    if (file.empty()) {
        tell(kNameRefused);
        return;
    }
    std::string held;
    // An existing description is left as it stands; only a file that cannot be read is written
    // with the opening text, after making its folder when that is missing.
    if (!platform::readWholeFile(file, held)) {
        std::string folder, leaf;
        platform::splitPath(file, folder, leaf);
        if (!folder.empty() && !platform::folderExists(folder)) platform::makeFolder(folder);
        if (!platform::writeWholeFile(file, "COL: " + name + "   DESC: " + textof(image().description) +
                                                "\n\nDescription:\n\n<Type in a description here>\n")) {
            tell("THE COLUMN DESCRIPTION FILE COULD NOT BE WRITTEN: " + platform::lastErrorText());
            return;
        }
    }
    // The file is opened in the editor whether it was just made or already there.
    screen::runprogram(true, true, "notepad.exe", file);
}

// The count of a template with "_X_" from the value panel, or -1 when the
// template takes none.
int askcount(std::string_view name) {
    if (name.find("_X_") == std::string_view::npos) return -1;
    // The panel starts at the last count given and is bounded by 1 and the template's limit; the
    // raw value is stored back into `columnbuilder.count` before it is checked.
    const float v = engine::valuepanel(columnbuilder.count, 1, countlimit(name), 3, kCountForm);
    columnbuilder.count = v;
    // A value that is not finite or is below 1 gives 1; otherwise it is cut to the limit and
    // truncated, e.g. 150 on a non-percentile gives 40, and 2.7 gives 2.
    if (!std::isfinite(v) || v < 1) return 1;
    return int(std::min(v, float(countlimit(name))));
}

// Help on a template: its section of the help file in the editor, or the
// notice that there is none.
void templatehelp(const std::string& name) {
    // `copyhelpsection` deletes the description file first and writes it only when a section
    // matched, so its existence here tells whether the template has help.
    copyhelpsection(name, kTemplateHelp);
    if (platform::fileExists(kDescriptionFile)) screen::runprogram(true, true, "notepad.exe", kDescriptionFile);
    else screen::showchoice(kNoDescriptionForm, nullptr);
}

} // namespace

// ---- The pieces ---------------------------------------------------------------------

std::string steptext(const COLUMN& column, int s) {
    // Steps are numbered from 1 on the pages and stored from 0; a number outside 1..100 gives
    // empty text.
    if (s < 1 || s > kColumnSteps) return {};
    return textof(column.step[s - 1]);
}

bool setstep(COLUMN& column, int s, std::string_view text) {
    if (s < 1 || s > kColumnSteps) return false;
    // The check is made on the full text before anything is written, so a refused step keeps its
    // old text.
    if (text.size() > size_t(kStepChars)) {
        tell(number("STEP %d IS FULL: A STEP TAKES AT MOST 99 CHARACTERS", s));
        return false;
    }
    puttext(column.step[s - 1], text);
    return true;
}

void deletestep(COLUMN& column, int s) {
    if (s < 1 || s > kColumnSteps) return;
    // Each later step moves up one place, so step s+1 becomes s; the last slot is then zeroed,
    // keeping the texts packed with no gap.
    for (int k = s - 1; k < kColumnSteps - 1; k++) std::memcpy(column.step[k], column.step[k + 1], kStepBytes);
    std::memset(column.step[kColumnSteps - 1], 0, kStepBytes);
}

int groupindex(std::string_view group, int current) {
    // Plain OUTING is page index 0, but "A:OUTING" is excluded by its colon and matches none of
    // the checks below, so it keeps `current`.
    if (group.find("OUTING") != std::string_view::npos && (group.size() < 2 || group[1] != ':')) return 0;
    if (group.find("ANIMAL") != std::string_view::npos) return 1;
    if (group.find("RACE") != std::string_view::npos) return 2;
    if (group.find("TABLE0") != std::string_view::npos) return 3;
    if (group.find("TABLE1") != std::string_view::npos) return 4;
    return current;
}

std::vector<std::string> fieldlines(std::string_view group, int page) {
    std::vector<std::string> lines;
    if (page < 1) return lines;
    const int from = (page - 1) * kPageRows;
    if (tablegroup(group)) {
        const size_t at = group.find("TABLE");
        // The digits after "TABLE" choose the table catalogue, so "TABLE1" gives 1; a number
        // outside the catalogues gives no lines.
        const int n = std::atoi(std::string(group.substr(at + 5)).c_str());
        if (n < 0 || n + 1 > kTableCatalogues) return lines;
        const CATALOGUE& c = methodstate.TABLEDATA[n];
        const DICTENTRY* e = dictentries(c);
        for (int i = from; i < from + kPageRows && i < c.entries; i++) {
            if (e[i].name[0] == 0) break;
            lines.push_back(textof(e[i].name) + " - " + textof(e[i].description));
        }
        return lines;
    }
    std::string_view prefix = group;
    // A group such as "A:OUTING" loses its "A:" and is matched by the name prefix "OUTING".
    if (prefix.size() >= 2 && prefix[1] == ':') prefix.remove_prefix(2);
    const CATALOGUE& c = methodstate.METHODDATATABLE;
    const DICTENTRY* e = dictentries(c);
    int matched = 0;
    // Paging counts only the matching entries: for page 2, from is 10, the matches numbered 10-19
    // are kept, and the loop ends when the count reaches 20.
    for (int i = 0; i < c.entries && e[i].name[0] != 0; i++) {
        const std::string name = textof(e[i].name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (matched >= from && matched < from + kPageRows) lines.push_back(name + " - " + textof(e[i].description));
        if (++matched >= from + kPageRows) break;
    }
    return lines;
}

int countlimit(std::string_view name) { return name.find("PERCENTILE") != std::string_view::npos ? 100 : 40; }

std::string counttemplate(std::string_view name, int n) {
    const size_t x = name.find("_X_");
    if (x == std::string_view::npos) return std::string(name);
    static const char* const kSuffix[] = {"TH", "ST", "ND", "RD", "TH", "TH", "TH", "TH"};
    // Counts 0-7 take their suffix from the table, so 1 gives "ST" and 3 "RD"; any count of 8 or
    // more, and any negative one, takes "TH".
    const char* suffix = n >= 0 && n < 8 ? kSuffix[n] : "TH";
    // For "SELECT_X_HIGHEST" and 3, x is 6: "SELECT" + "_" + "3" + "RD" + the text from the second
    // underscore, "_HIGHEST", giving "SELECT_3RD_HIGHEST".
    return std::string(name.substr(0, x)) + "_" + std::to_string(n) + suffix + std::string(name.substr(x + 2));
}

std::vector<std::string> columnlines(std::string_view pattern, size_t sortwidth) {
    COLUMN scratch;
    return filelistrows(pattern, kListLineChars, sortwidth, [&](const std::string& file, std::string& row) {
        const std::string name = columnfilename(file);
        // The scratch column is reset for each file so that nothing from a previous file's read
        // shows in the next row.
        scratch = COLUMN{};
        // Files that are not "C_name" column files, or that cannot be read, give no row.
        if (name.empty() || readcolumn(name, scratch) < 0) return false;
        // The row starts with the name and a space; `pickcolumn` takes the text before the first
        // space as the column name.
        row = textof(scratch.name) + " " + textof(scratch.description);
        return true;
    });
}

void copyhelpsection(std::string_view name, std::string_view file) {
    // Deleted before anything else, so that when no section matches, or the help file cannot be
    // read, the old description file is not shown for this template.
    platform::deleteFile(kDescriptionFile);
    std::string text;
    if (!platform::readWholeFile(file, text)) return;
    std::string out;
    int empties = 0;      // consecutive empty lines just read
    bool copying = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Carriage returns are stripped, so files with CR-LF line ends compare and copy like LF
        // ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > size_t(kHelpLineChars)) line.resize(kHelpLineChars);
        if (copying) {
            // Once copying, an empty line right after another empty line ends the section; the
            // first of the two empty lines has already been written.
            if (line.empty() && empties == 1) break;   // the second of two: not written
            out += line + "\n";
        } else if (empties >= 2 && !line.empty() && line.compare(0, name.size(), name) == 0) {
            out = line + "\n";
            copying = true;
        }
        empties = line.empty() ? empties + 1 : 0;
    }
    if (copying) platform::writeWholeFile(kDescriptionFile, out);
}

int toggletable() {
    // Only TABLE0 becomes TABLE1; every other group, TABLE1 and the method groups included,
    // becomes TABLE0.
    columnbuilder.fieldgroup = columnbuilder.fieldgroup == "TABLE0" ? "TABLE1" : "TABLE0";
    return 1;
}

// ---- The pages ----------------------------------------------------------------------

int columnmenu() {
    // The caller's method kind and screen kind are kept on entry and put back when the menu is
    // left.
    const int16_t kind = methodstate.METHODTYPE;
    const int16_t screenkind = screen::winshell.screenkind;
    columnbuilder.screen = kMenuForm;
    clearimage();
    for (;;) {
        // Set again on every pass so the report under the menu always rates the single column,
        // whatever a page returned from.
        methodstate.METHODTYPE = kMethodColumn;
        PAGE page;
        showover(columnbuilder.screen.empty() ? kMenuForm : columnbuilder.screen.c_str(), page);
        std::string text;
        const int code = waitpick(page, 0, &text);
        if (code == kBack) {
            columnbuilder.screen.clear();
            methodstate.METHODTYPE = kind;
            screen::winshell.screenkind = screenkind;
            return 1;
        }
        switch (code) {
        case 1:
            clearimage();
            // A new column goes on to the step list only when its header page was accepted;
            // cancelling the header has already cleared the image.
            if (newcolumn() != 0) editcolumn();
            break;
        case 2:
            if (pickcolumn() == 0) clearimage();
            else if (editcolumn() == 0) clearimage();
            break;
        case 3:
            // With no column loaded, `editcolumn` opens the column list first.
            if (editcolumn() == 0) clearimage();
            break;
        case kHelp: openhelp(text); break;
        default: break;
        }
    }
}

int newcolumn() {
    COLUMN& c = image();
    // The report under the page rates the single column; whoever called
    // (the column menu, or the method builder through the column list) gets
    // its own method kind back.
    struct KEEP {
        // The destructor restores both values on every return from the header page.
        int16_t kind = methodstate.METHODTYPE;
        int16_t screenkind = screen::winshell.screenkind;
        ~KEEP() {
            methodstate.METHODTYPE = kind;
            screen::winshell.screenkind = screenkind;
        }
    } keep;
    columnbuilder.screen = kHeaderForm;
    PAGE page;
    auto show = [&] {
        showover(kHeaderForm, page);
        setfield(page, 1, textof(c.name));
        setfield(page, 2, textof(c.description));
    };
    show();
    int editing = 1;   // 1 the name, 2 the description
    for (;;) {
        std::string text;
        const int code = waitpick(page, editing, &text);
        // What stands in the field typed into is kept, whether Enter or a
        // click ended the typing.
        const std::string typed = fieldtext(page, editing);
        // Stored on every pick, so typing into a field and then clicking elsewhere keeps the text;
        // the copy is cut to the field's size.
        if (editing == 1) puttext(c.name, typed.substr(0, kColumnNameBytes - 1));
        else puttext(c.description, typed.substr(0, kColumnDescriptionBytes - 1));
        if (code == kEntered) {
            // Enter moves between the name and the description.
            editing = editing == 1 ? 2 : 1;
            continue;
        }
        if (code == 1) {
            if (c.name[0] != 0) {
                // A name that `namefile` cannot make a file of keeps the page open on the name
                // field; an unnamed header is accepted without writing.
                if (namefile(NAMEFILE::Column, textof(c.name)).empty()) {
                    tell(kNameRefused);
                    editing = 1;
                    continue;
                }
                // A failed write shows its status message, but the header page still returns 1.
                savecolumn();
            }
            columnbuilder.screen = kMenuForm;
            return 1;
        }
        // Cancel leaves at once; a back pick leaves only when the input has run out, and otherwise
        // the page stays open on the name field.
        if (code == 2 || (code == kBack && screen::forms.inputended)) {
            columnbuilder.screen = kMenuForm;
            clearimage();
            // The evaluation stack is zeroed along with the cleared image.
            std::memset(evalcontext.stack, 0, sizeof evalcontext.stack);
            evalcontext.stacktop = 0;
            return 0;
        }
        if (code == 3) {
            describecolumn();
            // The form is shown again with the current name and description once the editor
            // returns.
            show();
        }
        editing = 1;
    }
}

int pickcolumn() {
    const std::vector<std::string> lines = columnlines(kColumnPattern, kColumnListSort);
    // With no column files, the header page is shown to make one, and 0 is returned whatever it
    // gave.
    if (lines.empty()) {
        newcolumn();
        return 0;
    }
    // The form chart's list is chosen when `evalcontext.windowstart` is 1; a pick there returns 99
    // without the header page.
    const bool formchart = evalcontext.windowstart == 1;
    // Whole division plus one: 14 lines give 1 page, 15 give 2, the second with empty rows.
    const int pages = int(lines.size()) / kListRows + 1;
    int16_t& pg = columnbuilder.listpage;
    for (;;) {
        // The list page is kept between calls and put back to 1 when it is out of range for the
        // current list.
        if (pg < 1 || pg > pages) pg = 1;
        PAGE page;
        if (!showpage(formchart ? kChartListForm : kListForm, page)) return 0;
        setfield(page, 1, kListTitle);
        setfield(page, 2, number("%-2d", pg));
        setfield(page, 3, number("%-2d", pages));
        for (int r = 0; r < kListRows; r++) {
            const size_t n = size_t((pg - 1) * kListRows + r);
            setfield(page, 4 + r, n < lines.size() ? lines[n] : std::string());
        }
        std::string text;
        const int code = waitpick(page, 0, &text);
        if (code == kBack || code == kSave || code == kLeave) return 0;
        // Previous and next wrap: before page 1 comes the last page, after the last comes page 1.
        if (code == kPrevious) pg = int16_t(pg <= 1 ? pages : pg - 1);
        else if (code == kNext) pg = int16_t(pg >= pages ? 1 : pg + 1);
        else if (code == kHelp) openhelp(text);
        else if (code >= 1 && code <= kListRows) {
            const size_t n = size_t((pg - 1) * kListRows + code - 1);
            if (n >= lines.size()) continue;   // an empty row
            std::string name = lines[n].substr(0, lines[n].find(' '));
            // The name is cut to the name field's size before the column is read into the cleared
            // image.
            if (name.size() > size_t(kColumnNameBytes - 1)) name.resize(kColumnNameBytes - 1);
            clearimage();
            readcolumn(name, image());
            if (formchart) return 99;
            return newcolumn();
        }
    }
}

int editcolumn() {
    COLUMN& c = image();
    // With an empty name the column list is shown first; a nonzero result means a column was
    // picked and its header accepted.
    if (c.name[0] == 0 && pickcolumn() == 0) return 0;
    for (;;) {
        int16_t& pg = columnbuilder.steppage;
        if (pg < 1 || pg > kStepPages) pg = 1;
        PAGE page;
        if (!showpage(kStepForm, page)) return 0;
        int shown = 0;
        for (int s = (pg - 1) * kPageRows + 1; s <= pg * kPageRows; s++) {
            // Listing stops at the first empty step, since steps are kept packed from 1.
            if (c.step[s - 1][0] == 0) break;
            // A step with no "(" was left by a field pick whose function page was left without a
            // choice.
            if (!std::memchr(c.step[s - 1], '(', kStepBytes)) {
                // A field picked without its function: not a step.
                std::memset(c.step[s - 1], 0, kStepBytes);
                break;
            }
            setfield(page, 5 + 2 * shown, number("STEP %d", s));
            setfield(page, 6 + 2 * shown, steptext(c, s));
            shown++;
        }
        // A page with room shows a "*" row for the next step after the shown steps.
        if (shown < kPageRows) {
            setfield(page, 5 + 2 * shown, "*");
            setfield(page, 6 + 2 * shown, kNextStep);
        }
        setfield(page, 1, "1");
        setfield(page, 2, shown == kPageRows ? "2" : "1");
        setfield(page, 3, textof(c.name));
        setfield(page, 4, textof(c.description));
        std::string text;
        const int code = waitpick(page, 0, &text);
        if (code == kBack) return 0;
        if (code >= 1 && code <= kPageRows) {
            // Rows below the next step's would leave a gap that ends the column.
            if (code > shown + 1) continue;
            // The row is turned into a step number by the page: page 3, row 4 is step 24.
            const int s = (pg - 1) * kPageRows + code;
            // An existing step goes straight to its operations; an empty one first needs a field,
            // and goes on only when `choosefield` returns nonzero.
            if (c.step[s - 1][0] != 0) stepoperations(s);
            else if (choosefield(s) != 0) stepoperations(s);
        } else if (code == kPrevious) {
            pg = int16_t(pg <= 1 ? kStepPages : pg - 1);
        } else if (code == kNext) {
            pg = int16_t(pg >= kStepPages ? 1 : pg + 1);
        } else if (code == kSave) {
            // The column is written and the step list left, even when the write failed.
            savecolumn();
            columnbuilder.screen = kMenuForm;
            return 1;
        } else if (code == kHelp) {
            openhelp(text);
        }
    }
}

int choosefield(int s) {
    if (s < 1 || s > kColumnSteps) return 0;
    COLUMN& c = image();
    loadcatalogues();
    constexpr int kLabelOuting = 14, kLabelAnimal = 15, kLabelRace = 16, kConstant = 17;
    constexpr int kLabelAll = 18, kLabelAll2 = 19, kLabelTable = 20;
    for (;;) {
        const std::string group = currentgroup();
        int16_t& gp = grouppage();
        if (gp < 1) gp = 1;
        // The lines depend on the group and its own page number, so each group keeps its place.
        const std::vector<std::string> lines = fieldlines(group, gp);
        PAGE page;
        if (!showpage(kFieldForm, page)) return 0;
        setfield(page, 1, number("%d", s));
        setfield(page, 2, textof(c.name));
        setfield(page, 3, textof(c.description));
        for (int r = 0; r < kPageRows; r++) setfield(page, 4 + r, r < int(lines.size()) ? lines[size_t(r)] : "");
        const bool all = group.size() >= 2 && group[1] == ':';
        // The highlighted label: 3 for either table, 4 for A:OUTING, otherwise the group's index
        // from 0 to 2.
        const int current = tablegroup(group) ? 3 : all ? 4 : groupindex(group, 0);
        auto label = [&](int field, const char* text, bool on) {
            setfield(page, field, text, on ? kAttrCurrent : kAttrOther);
        };
        label(kLabelOuting, "OUTING", current == 0);
        label(kLabelAnimal, "ANIMAL", current == 1);
        label(kLabelRace, "RACE", current == 2);
        label(kLabelAll, "A:OUTING", current == 4);
        label(kLabelAll2, "ALL STARTERS", current == 4);
        label(kLabelTable, group == "TABLE1" ? "TABLE1" : "TABLE0", current == 3);
        setfield(page, kConstant, "");

        std::string text;
        const int code = waitpick(page, kConstant, &text);
        if (code == kBack) return 0;
        if (code == kEntered) {
            // Enter in the constant field makes a VALUE_OF step of the typed text; an empty field
            // just shows the page again.
            const std::string typed = fieldtext(page, kConstant);
            if (typed.empty()) continue;
            // The step goes to its operations page, but 0 is returned either way.
            if (setstep(c, s, "VALUE_OF(" + typed + ")")) stepoperations(s);
            return 0;
        }
        if (code >= 1 && code <= kPageRows) {
            if (code > int(lines.size())) continue;
            const std::string name = linename(lines[size_t(code - 1)]);
            // A table field is a complete step by itself: it is saved and 1 returned without the
            // function page.
            if (tablegroup(group)) {
                if (!setstep(c, s, "VALUE_OF(" + name + ")")) continue;
                savecolumn();
                return 1;
            }
            // A method field is stored bare, with "A:" in front for the A:OUTING group, and the
            // function page completes it; when that page returns 0 the bare step stays and the
            // field page is shown again.
            if (!setstep(c, s, all ? "A:" + name : name)) continue;
            savecolumn();
            const int rc = choosefunction(s);
            if (rc != 0) return rc;
        } else if (code == kCompare) {
            // Comparing with the last result needs an earlier step, so the pick does nothing on
            // step 1.
            if (s > 1) {
                setstep(c, s, "COMPARE(LAST_RESULT)");
                stepoperations(s);
                return 0;
            }
        } else if (code == kGroup) {
            if (!text.empty()) columnbuilder.fieldgroup = text;
        } else if (code == kPrevious) {
            if (gp > 1) gp--;
        } else if (code == kNext) {
            // A page with fewer than ten lines goes back to page 1 on next; a full last page leads
            // to one empty page before that.
            gp = int16_t(lines.size() < size_t(kPageRows) ? 1 : gp + 1);
        } else if (code == kSave) {
            savecolumn();
            columnbuilder.screen = kMenuForm;
            return 1;
        } else if (code == kHelp) {
            openhelp(text);
        } else if (code == kToggleTable) {
            toggletable();
        }
    }
}

int choosefunction(int s) {
    if (s < 1 || s > kColumnSteps) return 0;
    COLUMN& c = image();
    loadcatalogues();
    for (;;) {
        int16_t& fp = columnbuilder.functionpage;
        if (fp < 1) fp = 1;
        const std::vector<std::string> lines = templatelines(fp);
        PAGE page;
        if (!showpage(kFunctionForm, page)) return 0;
        setfield(page, 1, number("%d", s));
        setfield(page, 2, textof(c.name));
        setfield(page, 3, textof(c.description));
        setfield(page, 4, steptext(c, s));
        for (int r = 0; r < kPageRows; r++) setfield(page, 5 + r, r < int(lines.size()) ? lines[size_t(r)] : "");
        std::string text;
        const int code = waitpick(page, 0, &text);
        if (code == kBack) return 0;
        if (code >= 1 && code <= kPageRows) {
            if (code > int(lines.size())) continue;
            const std::string name = linename(lines[size_t(code - 1)]);
            // Any choice other than 2 on the help choice shows the template's help and keeps the
            // function page open.
            if (screen::showchoice(kHelpChoiceForm, nullptr) != 2) {
                templatehelp(name);
                continue;
            }
            const std::string field = steptext(c, s);
            const int n = askcount(name);
            // For example, the field "SPEED" with "SELECT_X_HIGHEST" and count 3 gives
            // "SELECT_3RD_HIGHEST(SPEED)"; a template without "_X_" just wraps the field.
            const std::string step = (n < 0 ? name : counttemplate(name, n)) + "(" + field + ")";
            // A step that would pass 99 characters is refused with the status message and the page
            // stays open.
            if (!setstep(c, s, step)) continue;
            savecolumn();
            columnbuilder.screen = kMenuForm;
            return 1;
        }
        switch (code) {
        case kGroup:
            if (!text.empty()) columnbuilder.fieldgroup = text;
            // The group is stored and the template list goes back to page 1.
            fp = 1;
            break;
        case kPrevious:
            if (fp > 1) fp--;
            break;
        case kNext: fp = int16_t(lines.size() < size_t(kPageRows) ? 1 : fp + 1); break;
        case kSave:
            savecolumn();
            columnbuilder.screen = kMenuForm;
            return 1;
        case kHelp: openhelp(text); break;
        default: break;
        }
    }
}

// ---- The page helpers -------------------------------------------------------------

namespace columnpage {

namespace {

int countfields() {
    int n = 0;
    while (screen::findfield(screen::kPtText, n + 1) >= 0) n++;
    return n;
}

} // namespace

bool showpage(const char* form, PAGE& page) {
    // The page is reset to its default, so fields of a form shown alone are addressed from the
    // start.
    page = PAGE{};
    if (screen::showform(form, 1, screen::kFormShow) != 0) {
        tell(std::string("SCREEN ") + form + " IS MISSING");
        return false;
    }
    return true;
}

bool showover(const char* form, PAGE& page) {
    // When `runcolumn` gives nonzero, the empty column page of the card book is shown in place of
    // a rated report.
    if (runcolumn("") != 0) {
        // No race to rate: the column page stands empty under the form.
        uint8_t p = kColumnPage;
        screen::showbookpage(engine::kCardBook, &p, 1);
    }
    // The first point and field count are taken before the form is shown, so the form's field n is
    // found as field base+n after the report's fields.
    page.first = screen::fields.pointcount;
    page.base = countfields();
    if (screen::showform(form, 1, screen::kFormShow) != 0) {
        tell(std::string("SCREEN ") + form + " IS MISSING");
        return false;
    }
    return true;
}

void setfield(const PAGE& page, int n, std::string_view text, uint8_t attr) {
    const int index = screen::findfield(screen::kPtText, page.base + n);
    if (index < 0) return;
    // An attribute of 0 leaves the field's attribute as it was.
    if (attr != 0) screen::setfieldattr(index, attr);
    screen::setfieldtext(index, std::string(text).c_str(), ' ');
}

std::string fieldtext(const PAGE& page, int n) {
    const int index = screen::findfield(screen::kPtText, page.base + n);
    if (index < 0) return {};
    char buf[256] = {};
    // Reads at most 255 characters into a zeroed buffer; trailing spaces are then trimmed.
    screen::getfieldtext(index, buf, sizeof buf, 0);
    return rtrim(buf);
}

int waitpick(const PAGE& page, int edit, std::string* text) {
    screen::drawfields();
    screen::gotofield(page.first);
    screen::winshell.mousecode = 0;   // a pick of the screen before is not one of this
    int16_t index = int16_t(page.first);
    // A positive `edit` names the page's field to type into; 0 means pick only.
    const int rc = screen::pickfield(index, 255, edit > 0 ? page.base + edit : 0);
    // Cancel, or input that has run out, maps to back.
    if (rc == screen::kPickCancel || screen::forms.inputended) return kBack;
    // A pick of nothing while typing is Enter; without a field to type in it means nothing.
    if (rc == screen::kPickNothing) return edit > 0 ? kEntered : kNothing;
    if (rc != screen::kPickPicked) return kNothing;
    const uint8_t* p = screen::pointat(index);
    if (!p) return kNothing;
    if (text) text->assign(screen::pointtext(p));
    // The result is the code of the picked point, and its text is passed back when asked for.
    return screen::pointcode(p);
}

void openhelp(std::string_view file) {
    // An empty text opens nothing.
    if (!file.empty()) screen::runprogram(true, true, "notepad.exe", file);
}

void tell(const std::string& text) { screen::keepnotice(text, kErrorColour); }

} // namespace columnpage

} // namespace builder
