/*
 * Builds the text of the three catalogue declaration sources from the X-macro field tables of the
 * records and from the engine's calculated-row parts. fieldsource starts a WRITER with the file
 * head, puts one struct per record between two marker comments, and sends each field through
 * recordfield (records) or calcrow (calculated rows). Every numeric element becomes one named
 * member, and every other field becomes one "!SKIP" char array of the same byte room, so no byte
 * is left out. Each member's upper-cased, record-prefixed name goes through namerule. Failing
 * names, and descriptions holding words the compiler reads, are appended to the caller's list.
 */
#include "builder/fieldsource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/calcfields.h"
#include "store/records.h"

namespace builder {

namespace {

// The longest catalogue name namerule accepts.
constexpr size_t kNameMax = 39;
constexpr size_t kTextMax = 60;   // a description; the catalogue keeps 61 characters
// fit appends this to the descriptions of charted outing members and keeps its five characters
// inside kTextMax.
constexpr const char* kChartMark = " (FC)";

// A field of a record as the X-macro tables of store/records.h declare it.
struct RECORDFIELD {
    const char* type;   // the C type as declared
    const char* name;
    const char* dims;   // "", "[8]", "[9][2]"
    const char* text;
};
// The macro stringizes the type, name and dims tokens and drops the offset, so each table entry
// holds the declaration text; a field without dimensions stringizes to "".
#define TORVANE_RECORDFIELD(type, name, dims, offset, text) {#type, #name, #dims, text},
constexpr RECORDFIELD kRaceHeader[] = {TORVANE_RACEHEADER_FIELDS(TORVANE_RECORDFIELD)};
constexpr RECORDFIELD kAnimal[] = {TORVANE_ANIMAL_FIELDS(TORVANE_RECORDFIELD)};
constexpr RECORDFIELD kOuting[] = {TORVANE_OUTING_FIELDS(TORVANE_RECORDFIELD)};
constexpr RECORDFIELD kWorkout[] = {TORVANE_WORKOUT_FIELDS(TORVANE_RECORDFIELD)};
#undef TORVANE_RECORDFIELD

// ---- Element labels ---------------------------------------------------------------

const char* const kCall8[] = {"call 1", "call 2", "call 3",      "call 4",
                              "call 5", "call 6", "the stretch", "the finish"};
// kCall8 with "the start" put in front, for the arrays whose first element is the start.
const char* const kCall9[] = {"the start", "call 1", "call 2",      "call 3",    "call 4",
                              "call 5",    "call 6", "the stretch", "the finish"};
const char* const kPace8[] = {"1Fr", "2Fr", "3Fr", "EP", "SP", "AP", "FX", "PctE"};
const char* const kStats4[] = {"starts", "wins", "places", "shows"};
const char* const kCallPct6[] = {"1320 ft", "1980 ft", "2640 ft", "3960 ft", "5280 ft", "6600 ft"};
const char* const kPaceCopy3[] = {"3Fr", "1Fr", "EP"};
const char* const kMeans5[] = {"byte 200", "byte 202", "byte 203", "byte 209", "byte 206"};
const char* const kBest4[] = {"all", "last year", "year before", "track"};
const char* const kGap2[] = {"lead over the next", "lengths behind the leader"};

// How the elements of an array are described: a format with one %s for the
// element's label (two dimensions: the first's label, then the second's).
struct ARRAYTEXT {
    // Matched by strcmp against a record field's name; when several entries match, the last one
    // wins.
    const char* field;
    const char* format;
    // In a two-dimensional array, labels is indexed by the second index and labels2 by the first.
    // An index past a table's count falls back to the generic "[i]" or "[i][j]" text.
    const char* const* labels;
    int nlabels;
    const char* const* labels2;
    int nlabels2;
};
// Expands to an array and its element count, filling one pointer/count pair of ARRAYTEXT.
#define LABELS(a) a, int(std::size(a))
const ARRAYTEXT kArrayTexts[] = {
    {"position", "running position at %s", LABELS(kCall9), nullptr, 0},
    {"gap", "%s at %s", LABELS(kGap2), LABELS(kCall9)},
    {"callpct", "time percentile at %s; 128 none", LABELS(kCallPct6), nullptr, 0},
    {"pacepctcopy", "copy of the percentile of TALLOWBY_%s", LABELS(kPaceCopy3), nullptr, 0},
    {"calldist", "feet to %s; -999 none", LABELS(kCall8), nullptr, 0},
    {"winnertime", "winner's time at %s; -999 none", LABELS(kCall8), nullptr, 0},
    {"segspeed", "FPS: own speed in feet per second to %s", LABELS(kCall8), nullptr, 0},
    {"pacefig", "TALLOWBY_%s pace figure", LABELS(kPace8), nullptr, 0},
    {"owntime", "own time at %s", LABELS(kCall8), nullptr, 0},
    {"pacepct", "percentile of TALLOWBY_%s; 128 none", LABELS(kPace8), nullptr, 0},
    {"diststats", "%s at today's distance", LABELS(kStats4), nullptr, 0},
    {"trackstats", "%s at today's track", LABELS(kStats4), nullptr, 0},
    {"allstats", "%s over the outings run", LABELS(kStats4), nullptr, 0},
    {"means", "mean of outing %s", LABELS(kMeans5), nullptr, 0},
    {"best", "best final-time percentile, %s", LABELS(kBest4), nullptr, 0},
    {"trainerrecent", "trainer %s, recent window", LABELS(kStats4), nullptr, 0},
    {"jockeyrecent", "jockey %s, recent window", LABELS(kStats4), nullptr, 0},
    {"trainerthisyear", "trainer %s this year", LABELS(kStats4), nullptr, 0},
    {"jockeythisyear", "jockey %s this year", LABELS(kStats4), nullptr, 0},
    {"trainerlastyear", "trainer %s last year", LABELS(kStats4), nullptr, 0},
    {"jockeylastyear", "jockey %s last year", LABELS(kStats4), nullptr, 0},
};
#undef LABELS

// The outing members the form chart offers: the speeds, pace figures, own
// times and percentile figures of an outing, and its race and class ratings.
const char* const kCharted[] = {"segspeed", "pacefig", "owntime", "callpct", "pacepct",
                                "finalpct", "meanpct", "racerating", "classrating"};

// A linear search of kCharted; recordfield asks this only for fields of the outing part, never for
// workout fields.
bool charted(std::string_view name) {
    for (const char* c : kCharted)
        if (name == c) return true;
    return false;
}

// ---- Which fields get entries ---------------------------------------------------------

bool unused(std::string_view name) { return name.size() > 1 && name[0] == 'x' && name[1] >= '0' && name[1] <= '9'; }

// The member type of a numeric field, or null for text.
const char* membertype(std::string_view type) {
    // Any type not listed here, text arrays included, gives null, so recordfield declares the
    // field as "!SKIP".
    if (type == "uint8_t") return "char";
    if (type == "int16_t" || type == "uint16_t") return "short";
    if (type == "int32_t") return "long";
    if (type == "float") return "float";
    return nullptr;
}
// Anything not char or short is counted as 4 bytes, which covers both long and float.
int typebytes(std::string_view member) {
    if (member == "char") return 1;
    if (member == "short") return 2;
    return 4;
}

// Reads up to two bracketed counts, and a dimension that is not given stays 1. "" gives 1x1, "[8]"
// gives 8x1 and "[9][2]" gives 9x2. atoi stops at the closing bracket.
void parsedims(std::string_view dims, int (&d)[2]) {
    d[0] = d[1] = 1;
    int k = 0;
    for (size_t i = 0; i < dims.size() && k < 2; i++)
        if (dims[i] == '[') d[k++] = std::atoi(std::string(dims.substr(i + 1)).c_str());
}

std::string cleantext(std::string text) {
    for (char& c : text)
        if (c == '*') c = 'x';   // a "*" would end the description
    return text;
}

// With the chart mark, room is 60 - 5 = 55. A 70-character text is cut to 55, trailing spaces are
// dropped, and " (FC)" is added, so the result never passes 60 characters.
std::string fit(std::string text, bool chart) {
    const size_t room = chart ? kTextMax - std::strlen(kChartMark) : kTextMax;
    if (text.size() > room) text.resize(room);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return chart ? text + kChartMark : text;
}

// ASCII only: bytes outside a-z are kept as they are.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

// Collects the source in out and adds problems to the caller's vector through a reference. open
// must set record before member runs, because the names member checks are built from it.
struct WRITER {
    std::string out;
    std::vector<std::string>& problems;
    FIELDSOURCE which;
    std::string record;

    void open(const char* name) {
        record = name;
        out += "struct ";
        out += name;
        out += " {\n";
    }
    void close() { out += "}\n"; }
    // The whole field becomes one char array of `bytes`, with its description cut to 120
    // characters. Skipped names are not passed to namerule.
    void skip(const char* type, std::string_view name, int bytes, std::string_view text) {
        if (text.find("struct") != std::string_view::npos)
            problems.push_back(std::string(name) + ": its description holds a word the compiler reads");
        char line[200];
        std::snprintf(line, sizeof line, "    %s %.*s[%d];  /* !SKIP %s */\n", type, int(name.size()), name.data(),
                      bytes, cleantext(std::string(text.substr(0, 120))).c_str());
        out += line;
    }
    // The checked name joins the record and the upper-cased member: record OUTING with member
    // wopacefig3 gives "OUTING_WOPACEFIG3", and workout decides which WO rule applies.
    void member(const char* type, const std::string& name, const std::string& text, bool workout) {
        const std::string why = namerule(record + "_" + upper(name), which, workout);
        if (!why.empty()) problems.push_back(why);
        if (text.find("struct") != std::string::npos || text.find("!SKIP") != std::string::npos)
            problems.push_back(record + "_" + upper(name) + ": its description holds a word the compiler reads");
        out += "    ";
        out += type;
        out += " ";
        out += name;
        out += ";  /* ";
        out += cleantext(text);
        out += " */\n";
    }
};

// The members of one record field: one per element, or one "!SKIP" line.
void recordfield(WRITER& w, const RECORDFIELD& f, const char* prefix, bool outingpart) {
    const std::string name = std::string(prefix) + f.name;
    const char* type = membertype(f.type);
    int d[2];
    parsedims(f.dims, d);
    // The filter's does-not-count byte is numeric but is skipped by name.
    const bool nocount = std::strcmp(f.name, "nocount") == 0;
    if (!type || unused(f.name) || nocount) {
        // A text field counts one byte per element, so a field with dims "[20]" gets a 20-byte
        // "!SKIP" array.
        const int bytes = (type ? typebytes(type) : 1) * d[0] * d[1];
        w.skip("char", name, bytes, f.text);
        return;
    }
    // Only members of the outing part can carry the chart mark; workout fields come in with
    // outingpart false.
    const bool chart = outingpart && charted(f.name);
    const ARRAYTEXT* at = nullptr;
    for (const ARRAYTEXT& a : kArrayTexts)
        if (std::strcmp(a.field, f.name) == 0) at = &a;
    // Only workout fields are recorded with a prefix ("wo").
    const bool workout = prefix[0] != 0;
    // A field declared "[1]" still takes the loop below and gets an indexed name ("x1"); only a
    // field without brackets keeps its bare name.
    if (d[0] * d[1] == 1 && std::strchr(f.dims, '[') == nullptr) {
        w.member(type, name, fit(f.text, chart), workout);
        return;
    }
    for (int i = 0; i < d[0]; i++)
        for (int j = 0; j < d[1]; j++) {
            // Indexes are 1-based. For gap, i = 8 and j = 1 give "gap9_2", and pacefig[8] gives
            // pacefig1..pacefig8.
            std::string ename = name + std::to_string(i + 1);
            if (d[1] > 1) ename += "_" + std::to_string(j + 1);
            char text[200];
            // For gap9_2, labels[1] is "lengths behind the leader" and labels2[8] is "the finish",
            // which gives "lengths behind the leader at the finish".
            if (at && d[1] > 1 && j < at->nlabels && i < at->nlabels2)
                std::snprintf(text, sizeof text, at->format, at->labels[j], at->labels2[i]);
            else if (at && d[1] == 1 && i < at->nlabels)
                std::snprintf(text, sizeof text, at->format, at->labels[i]);
            else if (d[1] > 1)
                std::snprintf(text, sizeof text, "%s [%d][%d]", f.text, i + 1, j + 1);
            else
                std::snprintf(text, sizeof text, "%s [%d]", f.text, i + 1);
            w.member(type, ename, fit(text, chart), workout);
        }
}

// The array size is taken as a template argument so the range loop can walk the table.
template <size_t N>
void record(WRITER& w, const RECORDFIELD (&fields)[N], const char* prefix = "", bool outingpart = false) {
    for (const RECORDFIELD& f : fields) recordfield(w, f, prefix, outingpart);
}

// ---- The calculated-data rows ----------------------------------------------------

const char* const kEffGroups[] = {"G1-G3", "N T TR A R", "S CO C M"};
// Indexed by the row group g of a PAR part.
const char* const kFinishGroupsText[] = {"winners", "first four", "all finishers"};

// The label of value k of a PARGROUP / PARDEV.
std::string parvalue(int k) {
    char t[48];
    if (k < engine::kParCall) std::snprintf(t, sizeof t, "time at half-furlong point %d", k + 1);
    else if (k < engine::kParFps) std::snprintf(t, sizeof t, "time at %s", kCall8[k - engine::kParCall]);
    else if (k < engine::kParPace) std::snprintf(t, sizeof t, "speed to %s", kCall8[k - engine::kParFps]);
    else std::snprintf(t, sizeof t, "TALLOWBY_%s", kPace8[k - engine::kParPace]);
    return t;
}
// The label of column k of an EFFGROUP.
std::string effcolumn(int k) {
    char t[48];
    if (k < 8) std::snprintf(t, sizeof t, "TALLOWBY_%s", kPace8[k]);
    else if (k < 16) std::snprintf(t, sizeof t, "own time at %s", kCall8[k - 8]);
    else std::snprintf(t, sizeof t, "figure byte column %d", k - 15);
    return t;
}

// Each part gives repeat groups × fields × count members. A named part prefixes its group number
// ("group" with g = 2 gives "group3_"), and an unnamed part gets neither the prefix nor the group
// text. g indexes three-entry label tables, so a part's repeat is at most 3.
template <size_t N> void calcrow(WRITER& w, const engine::CALCPART (&parts)[N], bool eff) {
    for (const engine::CALCPART& part : parts) {
        for (uint32_t g = 0; g < part.repeat; g++) {
            for (uint32_t fi = 0; fi < part.nfields; fi++) {
                const engine::CALCFIELD& f = part.fields[fi];
                std::string base = part.name[0] ? std::string(part.name) + std::to_string(g + 1) + "_" : "";
                const char* type = membertype(f.type);
                if (!type || unused(f.name)) {
                    // The skipped room is the element size times the count, written as one array.
                    w.skip("char", base + f.name, int(f.size * f.count), f.text);
                    continue;
                }
                for (uint32_t k = 0; k < f.count; k++) {
                    std::string name = base + f.name;
                    if (f.count > 1) name += std::to_string(k + 1);
                    std::string text = f.text;
                    if (part.name[0]) {
                        const std::string_view pn = part.name;
                        if (eff) {
                            text += ", " + std::string(kEffGroups[g]) + ", " + effcolumn(int(k));
                        } else if (pn == "group" || pn == "dev") {
                            text += ", " + std::string(kFinishGroupsText[g]) + ", " + parvalue(int(k));
                        } else {
                            // Parts other than the efficiency row, group and dev take a finish
                            // group and cycle through kEffGroups by k, so k = 4 gives "N T TR A
                            // R".
                            text += ", " + std::string(kFinishGroupsText[g]) + ", " + kEffGroups[k % 3];
                        }
                    }
                    w.member(type, name, fit(text, false), false);
                }
            }
        }
    }
}

// The WRITER starts with this text before the begin marker.
const char* const kHead =
    "// Generated at build time from the field tables of the records; do not\n"
    "// edit. The catalogue compiler reads the members between the marker\n"
    "// lines and lays them out in order from offset 0.\n";

} // namespace

// The rules are checked in order, and only the first failure is returned. An empty name is also
// reported as too long. The search is for substrings, so a name such as "OUTING_DIFF" fails
// because it holds "IF".
std::string namerule(std::string_view entry, FIELDSOURCE which, bool workout) {
    const std::string e(entry);
    if (entry.empty() || entry.size() > kNameMax) return e + ": longer than 39 characters";
    for (char c : entry)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return e + ": not A-Z, 0-9 and _";
    for (const char* bad : {"IF", "SELECT_", "PERCENTILE"})
        if (entry.find(bad) != std::string_view::npos) return e + ": holds " + bad;
    switch (which) {
    case FIELDSOURCE::Structures:
        // An entry shorter than seven characters fails the "OUTING_" test first, so substr(7, 2)
        // is only reached on a name of at least seven characters.
        if (entry.substr(0, 7) == "OUTING_" && entry.substr(7, 2) == "WO" && !workout)
            return e + ": an outing member beginning WO";
        if (entry.substr(0, 7) == "OUTING_" && workout && entry.substr(7, 2) != "WO")
            return e + ": a workout member without WO";
        break;
    case FIELDSOURCE::Table1:
        if (entry.substr(0, 4) != "EFF_") return e + ": not EFF_";
        break;
    case FIELDSOURCE::Table2:
        if (entry.substr(0, 4) != "PAR_") return e + ": not PAR_";
        break;
    }
    return {};
}

// problems is only appended to; the caller clears it between calls if needed. The OUTING struct
// holds the outing fields followed by the workout fields, so the workout members come after the
// outing members.
std::string fieldsource(FIELDSOURCE which, std::vector<std::string>& problems) {
    WRITER w{kHead, problems, which, {}};
    w.out += "/* Begin compilemethodbuilder */\n";
    switch (which) {
    case FIELDSOURCE::Structures:
        w.open("RACE");
        record(w, kRaceHeader);
        w.close();
        w.open("ANIMAL");
        record(w, kAnimal);
        w.close();
        w.open("OUTING");
        record(w, kOuting, "", true);
        record(w, kWorkout, "wo");
        w.close();
        break;
    case FIELDSOURCE::Table1:
        w.open("EFF");
        calcrow(w, engine::kEffRowParts, true);
        w.close();
        break;
    case FIELDSOURCE::Table2:
        w.open("PAR");
        calcrow(w, engine::kParRowParts, false);
        w.close();
        break;
    }
    w.out += "/* End compilemethodbuilder */\n";
    return w.out;
}

} // namespace builder
