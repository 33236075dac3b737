// The current custom method: its 129-byte header (the method buffer), the
// kind of method that rates the races, the method-language catalogues and
// the custom-method report's highlight threshold.
//
// A method file "M_%s.MET" (and "cmselected", "cmdefault") is one METHOD
// header, little-endian, no padding:
//
//   offset  size  field
//        0    21  name, NUL-terminated (empty: no method chosen)
//       21    44  description, NUL-terminated
//       65     8  nested flags, one per column
//       73     8  spare
//       81    48  eight column names of 6 bytes ("C_%s.COL" without the
//                 prefix and extension), NUL-padded
//
// A column file "C_%s.COL" is one COLUMN, little-endian, no padding:
//
//   offset  size  field
//        0     6  name, up to 5 characters, NUL-terminated
//        6    44  description, up to 43 characters, NUL-terminated
//       50 10000  100 step texts of 100 bytes (up to 99 characters each);
//                 the first empty text ends the column
//    10050   100  step filter flags: 1 = the step's own filter applies
//    10150 20600  100 past-performance filters (206 bytes), one per step
//    30750     1  spare
//
// Both files are read and written whole as record 1. A file shorter than its
// record is read as far as it goes: the bytes missing keep what the buffer
// held.
//
// The catalogues of the method language (builder/catalog.h) are loaded at
// start-up and freed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ppfilter.h"

namespace builder {

// The missing value of the method language, and the value of an excluded
// horse; both are tested by exact equality.
constexpr float MISSING = -999.0f;
constexpr float EXCLUDED = -998.0f;

constexpr int kMethodColumns = 8;
constexpr int kMethodNameBytes = 21;
constexpr int kMethodDescriptionBytes = 44;
constexpr int kColumnNameBytes = 6;

#pragma pack(push, 1)
struct METHOD {
    char name[kMethodNameBytes];
    char description[kMethodDescriptionBytes];
    uint8_t nested[kMethodColumns];
    uint8_t spare[8];
    char column[kMethodColumns][kColumnNameBytes];
};
#pragma pack(pop)
static_assert(sizeof(METHOD) == 129);
static_assert(offsetof(METHOD, description) == 21 && offsetof(METHOD, nested) == 65);
static_assert(offsetof(METHOD, spare) == 73 && offsetof(METHOD, column) == 81);

constexpr int kColumnSteps = 100;
constexpr int kStepBytes = 100;          // a step text: up to 99 characters and a NUL
constexpr int kColumnDescriptionBytes = 44;

#pragma pack(push, 1)
struct COLUMN {
    char name[kColumnNameBytes];
    char description[kColumnDescriptionBytes];
    char step[kColumnSteps][kStepBytes];
    uint8_t stepfilter[kColumnSteps];       // 1 = apply filter[k] before step k
    engine::PPFILTER filter[kColumnSteps];
    uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(COLUMN) == 30751);
static_assert(offsetof(COLUMN, description) == 6 && offsetof(COLUMN, step) == 50);
static_assert(offsetof(COLUMN, stepfilter) == 10050 && offsetof(COLUMN, filter) == 10150);
static_assert(offsetof(COLUMN, spare) == 30750);

// Values of METHODTYPE.
constexpr int16_t kMethodNone = 0;      // none chosen yet
constexpr int16_t kMethodStandard = 1;  // the standard method of the engine
constexpr int16_t kMethodFile = 2;      // the method in the method buffer
constexpr int16_t kMethodColumn = 3;    // the column in the builder image

// The method language's catalogues of names, as loaded (builder/catalog.h):
// the file image with one zeroed entry behind it, the number of whole entries
// read, and an index from the upper-cased name to the first entry carrying
// it (open addressing; -1 empty).
struct CATALOGUE {
    std::vector<uint8_t> data;
    int32_t entries = 0;
    std::vector<int32_t> index;
    bool loaded = false;
};
constexpr int kTableCatalogues = 10;   // "dbtable1" .. "dbtable9", "dbtableA"

// The builder's process-wide state. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct METHODSTATE {
    int16_t METHODTYPE = kMethodNone;  // the kind of method that rates the races
    METHOD method{};                   // the method buffer
    float ivren = 0;                   // "ivren.txt": report highlight threshold, 0 off
    uint8_t ifstate = 0;               // "ifstate.plt": IF conditions enabled
    int16_t reportsort = 0;            // the report's sort: 10 by score rank, 0 post position
    uint8_t printworkouts = 0;         // "printworkouts.txt": workouts printed per starter (0 none)
    // The images of columns: the one the column builder edits and the
    // single-column run evaluates, and one per slot of the current method
    // (a slot naming a method holds a zeroed image).
    COLUMN builderimage{};
    COLUMN evaluation[kMethodColumns]{};
    // The count argument of the last field text read (the number after the
    // field name and a blank); set by resolvevariable.
    int16_t countargument = 0;
    // The catalogues in memory (builder/catalog.h): the field catalogue
    // "dbmethod", the function templates "dbcomponent" and the ten table
    // catalogues; `catalogues` and `tables` say whether their loads ran.
    CATALOGUE METHODDATATABLE;
    CATALOGUE COMPONENTDATATABLE;
    CATALOGUE TABLEDATA[kTableCatalogues];
    bool catalogues = false;
    bool tables = false;
    // The notices of the method rated said while no user watched (a
    // back-test, a tune, a run without a window; builder/evaluate.h's
    // methodnotice): each is said once, not once per race, until a race is
    // next rated with a user watching.
    std::vector<std::string> toldunwatched;
    // The fields the method rated named that no catalogue resolves, said
    // once a rating (loadcolumns starts it anew).
    std::vector<std::string> toldfields;
    // The method builder's screen form while it builds ("methodx1" its
    // menu, "methodx2" the header page; the ".tmp" name), drawn over the
    // custom-method report; empty otherwise.
    std::string builderscreen;
    // The builder's notice that the method file could not be written: the
    // user's work is lost, so the notice is put back over any later one
    // (the race rated under the builder saves the track profile, whose own
    // notice would replace it) until a save succeeds or the builder is left.
    std::string notsaved;
};
extern METHODSTATE methodstate;

// ---- Column and method files ----------------------------------------------------

// The files named after a column or method.
enum class NAMEFILE {
    Column,       // "\torvroot\columns\C_%s.COL"
    Method,       // "\torvroot\methods\M_%s.MET"
    Description,  // "\torvroot\columns\c_%s.txt", the column's notes for the user
};
// The file name for a column or method name; empty when the name is refused:
// an empty name, or one holding anything but letters, digits, "_" and "-".
std::string namefile(NAMEFILE kind, std::string_view name);

// Reads the file of a column or method whole into the buffer: the bytes read
// (fewer for a short file, whose missing bytes keep the buffer's contents;
// one more than the record for a longer file, its first record read), or
// -1 when the name is refused or the file cannot be read.
int readcolumn(std::string_view name, COLUMN& column);
int readmethod(std::string_view name, METHOD& method);
// Writes the whole record under the name it carries (its name field) as
// the whole file, through a temporary renamed over it, so a failed write
// leaves the old file as it was. The bytes written, or -1 when the name is
// refused or the file cannot be written.
int writecolumn(const COLUMN& column);
int writemethod(const METHOD& method);
// Said when a method file could not be written, followed by its name and
// ".MET".
constexpr const char* kMethodNotWritten = "THE METHOD FILE COULD NOT BE WRITTEN: M_";

// ---- The rating dispatch -------------------------------------------------------------

// Rates the current race by METHODTYPE: 1 the standard method, 2 the method
// in the method buffer (runmethod), 3 the column in the builder image
// (runcolumn); `form` is the caller's screen form, shown over the rated page
// when not empty. While a batch of stored races is rated
// (engine::tuning.batchrating) the race is already loaded and the quiet forms
// run: the standard card's batch path, the method report or the column
// report, which only score, rank and tally. Returns 0, or -1 when the race
// could not be loaded (or, in the comma-separated export, lies past the
// card). No method kind chosen rates by the standard method.
int raterace(std::string_view form = {});

// The method list ("methodx3"): the methods folder's files a page of 15 at a
// time, each row the method's name and description, upper-cased, sorted on
// the first six characters. A row picked clears the method buffer and reads
// the method named by the row's first word (at most 5 characters) into it.
// Codes: 1-15 the rows, 101 previous page, 102 next page (both wrap), 104 and
// 105 leave, 106 opens the help file the item names in the editor. Returns 1
// when a row was picked (an empty row of the last page leaves the buffer
// cleared); 0 left (right button, 104, 105, the input ended). A row whose
// method file cannot be read whole (deleted while the list was up, or named
// otherwise inside) is said on the status line; the list is read again and
// stays up, and the buffer keeps what it held. With no method file at all the header page of a
// new method comes up instead (newmethod 0), the status line saying why
// (kNoMethodFiles), and its result is returned.
int pickmethod();
constexpr const char* kNoMethodFiles = "NO SAVED METHODS YET...NAME A NEW METHOD BELOW AND SAVE IT";

// ---- The method builder ----------------------------------------------------------------

constexpr const char* kMethodMenuScreen = "\\torvroot\\methodx1.tmp";
constexpr const char* kMethodHeaderScreen = "\\torvroot\\methodx2.tmp";
// A method name is kept to what a slot and the method list take.
constexpr size_t kMethodNameChars = kColumnNameBytes - 1;

// The method builder's menu ("methodx1" over the custom-method report of the
// current race, builder mode on): 1 a new method header (newmethod 0), 2 a
// column or a nested method into the first empty slot, 3 the method shown
// on its own page (its header page first when it has a name, else the
// method list), 106 the help file the item names, in the editor. The
// right button (or the end of input) leaves. Builder mode is off again
// whenever it returns. Returns 1, or 0 when the user switched to the
// standard method while the method was shown.
int methodmenu();

// The method header page ("methodx2"): mode 0 clears the method buffer for a
// new method, mode 1 edits the current one. Typing edits the name or the
// description, Enter stores the field into the buffer and moves to the
// other; a name is up to 5 letters, digits, "_" or "-" (anything else is
// refused with a status message). SAVE (1) stores what the two fields show
// and writes "M_<name>.MET": 1 when written; an empty name writes nothing
// and gives 0. BACK (2), the end of input: 0. The right button is ignored.
int newmethod(int mode);

// The column list of the column builder: a column accepted (non-zero) is in
// the builder image, whose name field names it; 0 when none was.
int pickcolumn();

// The lines of a list of method headers: "%s %s" (name, description) per file
// matching the pattern, at most 1000 of at most 99 characters, letters
// upper-cased, sorted ascending on their first `sortwidth` characters.
constexpr size_t kMethodListSort = 6;
std::vector<std::string> methodlines(std::string_view pattern, size_t sortwidth);
// The rows of a list of saved files (methods, columns) matching `pattern`:
// `row` gives a file's "NAME DESCRIPTION", or false to leave the file out; at
// most 1000 rows, each cut to `width` characters with its letters
// upper-cased, sorted ascending on their first `sortwidth` characters (rows
// alike keep the folder's order).
std::vector<std::string> filelistrows(std::string_view pattern, size_t width, size_t sortwidth,
                                      const std::function<bool(const std::string& file, std::string& row)>& row);

// Free the method data table and the component data table (and the table
// catalogues with them); false when a table could not be freed.
bool freemethoddatatable();
bool freecomponentdatatable();

} // namespace builder
