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
// The catalogues (the method data table and the component data table) are
// loaded at start-up and freed at exit. Until the method language is built
// both load empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace builder {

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

// Values of METHODTYPE.
constexpr int16_t kMethodNone = 0;      // none chosen yet
constexpr int16_t kMethodStandard = 1;  // the standard method of the engine
constexpr int16_t kMethodFile = 2;      // the method in the method buffer

// The builder's process-wide state. Lives for the whole run; tests reset it
// by assigning a fresh instance.
struct METHODSTATE {
    int16_t METHODTYPE = kMethodNone;  // the kind of method that rates the races
    METHOD method{};                   // the method buffer
    float ivren = 0;                   // "ivren.txt": report highlight threshold, 0 off
    uint8_t ifstate = 0;               // "ifstate.plt": IF conditions enabled
    int16_t reportsort = 0;            // the report's sort: 10 by score rank, 0 post position
    // The catalogues in memory, and whether start-up loaded the field and
    // component catalogues (`catalogues`) and the table catalogues (`tables`).
    std::vector<uint8_t> METHODDATATABLE;
    std::vector<uint8_t> COMPONENTDATATABLE;
    bool catalogues = false;
    bool tables = false;
};
extern METHODSTATE methodstate;

// Resolves a variable of the method language. Called with an empty name, 0,
// 0 and a blank, it loads the field and component catalogues (empty for
// now). Returns 0.
int resolvevariable(std::string_view name, int a, int b, char blank);

// Called with -1, loads the table catalogues (empty for now). Returns 0.
int tablevariable(int n);

// Lets the user pick a method file, whose header then fills the method
// buffer; non-zero when one was picked. The chooser is not built yet:
// nothing is picked. Returns 0.
int pickmethod();

// Free the method data table and the component data table; false when a
// table could not be freed.
bool freemethoddatatable();
bool freecomponentdatatable();

} // namespace builder
