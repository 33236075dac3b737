// methodc: compiles the source of the shipped custom methods
// (data/methods/methods.txt) into the column and method files of a home
// folder.
//
//   methodc SOURCE HOME [STAMP]
//
// HOME must already hold the field catalogues ("dbmethod", "dbcomponent",
// "dbtable1", "dbtable2"): every step is checked against them. Writes
// HOME/columns/C_NAME.COL with the column's notes in HOME/columns/c_NAME.txt,
// and HOME/methods/M_NAME.MET; then touches STAMP when given. The source's
// format is described at the top of data/methods/methods.txt.
//
// Errors name the source line ("SOURCE:LINE: reason"); on any error nothing
// is written and the status is 1 (2 for a usage error). The columns stand
// before the methods in the source: a "column" line after a "method" line
// names one of the method's columns.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "builder/catalog.h"
#include "builder/evalcontext.h"
#include "builder/method.h"
#include "platform/files.h"

namespace {

// The width of the method description on the custom-method card; the file
// holds more, but a shipped method's description is seen whole.
constexpr size_t kCardDescriptionChars = 24;

struct COLUMNSRC {
    int line = 0;
    std::string name, description, notes;
    std::vector<std::pair<int, std::string>> steps;  // (source line, text)
};

struct METHODSRC {
    int line = 0;
    std::string name, description;
    std::vector<std::pair<int, std::string>> columns;  // (source line, name)
};

struct SOURCE {
    std::string file;
    std::vector<COLUMNSRC> columns;
    std::vector<METHODSRC> methods;
    std::vector<std::string> errors;

    void error(int line, const std::string& why) {
        errors.push_back(file + ":" + std::to_string(line) + ": " + why);
    }
};

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return std::string(s.substr(b, e - b));
}

// A name as the files take it, kept to what a slot and the method list show.
std::string checkname(std::string_view name) {
    if (name.empty() || name.size() > builder::kMethodNameChars)
        return "a name is 1 to " + std::to_string(builder::kMethodNameChars) + " characters";
    if (builder::namefile(builder::NAMEFILE::Column, name).empty())
        return "a name holds only letters, digits, \"_\" and \"-\"";
    return {};
}

void parse(std::istream& in, SOURCE& src) {
    enum class IN { Nothing, Column, Method } within = IN::Nothing;
    std::string raw;
    for (int n = 1; std::getline(in, raw); n++) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : trim(line.substr(blank));
        if (word == "column" && within != IN::Method) {
            src.columns.push_back(COLUMNSRC{n, rest, {}, {}, {}});
            within = IN::Column;
        } else if (word == "method") {
            src.methods.push_back(METHODSRC{n, rest, {}, {}});
            within = IN::Method;
        } else if (word == "description" && within == IN::Column) {
            src.columns.back().description = rest;
        } else if (word == "description" && within == IN::Method) {
            src.methods.back().description = rest;
        } else if (word == "note" && within == IN::Column) {
            src.columns.back().notes += rest + "\n";
        } else if (word == "step" && within == IN::Column) {
            src.columns.back().steps.emplace_back(n, rest);
        } else if (word == "column" && within == IN::Method) {
            src.methods.back().columns.emplace_back(n, rest);
        } else {
            src.error(n, "\"" + word + "\" is not taken here");
        }
    }
}

bool isnumber(std::string_view w) {
    if (w.empty()) return false;
    char* end = nullptr;
    const std::string s(w);
    std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// Why a step is not one the language runs as written, or empty.
std::string checkstep(const std::string& step) {
    if (step.empty() || step.size() >= size_t(builder::kStepBytes))
        return "a step is 1 to " + std::to_string(builder::kStepBytes - 1) + " characters";
    const size_t open = step.find('('), close = step.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "a step is FUNCTION(FIELD[ count])[ operations]";
    static const char* const kFunctions[] = {"AVERAGE", "MAX", "MIN", "SUM", "VALUE_OF", "MEDIAN", "USED_PPS"};
    const std::string function = step.substr(0, open);
    bool known = false;
    for (const char* f : kFunctions) known = known || function == f;
    if (!known) return "\"" + function + "\" is no function of the language these methods use";

    // The field: a number (VALUE_OF only) or a catalogue name, then a count.
    std::string argument = step.substr(open + 1, close - open - 1);
    const size_t blank = argument.find(' ');
    std::string field = argument.substr(0, blank);
    if (blank != std::string::npos) {
        const std::string count = argument.substr(blank + 1);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
            return "the count after the field is a whole number";
    }
    if (isnumber(field)) {
        if (function != "VALUE_OF") return "only VALUE_OF takes a number";
    } else {
        if (const size_t colon = field.find(':'); colon != std::string::npos) field.erase(0, colon + 1);
        const builder::METHODSTATE& m = builder::methodstate;
        bool found = builder::findentry(m.METHODDATATABLE, field) >= 0;
        for (int t = 0; !found && t < builder::kTableCatalogues && m.TABLEDATA[t].loaded; t++)
            found = builder::findentry(m.TABLEDATA[t], field) >= 0;
        if (!found) return "the field catalogues have no field " + field;
    }

    // The operations: three letters each, one blank apart; ENT ends a step.
    std::string ops = step.substr(close + 1);
    for (size_t at = 0; at < ops.size();) {
        if (ops[at] != ' ') return "the operations stand one blank apart after \")\"";
        const std::string op = ops.substr(at + 1, 3);
        bool isop = op.size() == 3;
        bool one = false;
        for (int k = 0; isop && k < builder::kOperations; k++) one = one || op == builder::kOperationNames[k];
        if (!one) return "\"" + op + "\" is no operation (ADD SUB MUL DIV SQT ENT NHI NLO SWT RHI RLO ABS MEM RCL)";
        at += 4;
        if (op == "ENT" && at < ops.size()) return "ENT ends a step: the operations after it are not run";
    }
    return {};
}

void check(SOURCE& src) {
    std::map<std::string, const COLUMNSRC*> columns;
    std::map<std::string, int> methods;
    for (const COLUMNSRC& c : src.columns) {
        if (const std::string why = checkname(c.name); !why.empty()) src.error(c.line, why);
        if (!columns.emplace(c.name, &c).second) src.error(c.line, "column " + c.name + " again");
        if (c.description.size() >= size_t(builder::kColumnDescriptionBytes))
            src.error(c.line, "a description is at most " + std::to_string(builder::kColumnDescriptionBytes - 1) + " characters");
        if (c.steps.empty() || c.steps.size() > size_t(builder::kColumnSteps))
            src.error(c.line, "a column has 1 to " + std::to_string(builder::kColumnSteps) + " steps");
        for (const auto& [line, step] : c.steps)
            if (const std::string why = checkstep(step); !why.empty()) src.error(line, step + ": " + why);
    }
    for (const METHODSRC& m : src.methods) {
        if (const std::string why = checkname(m.name); !why.empty()) src.error(m.line, why);
        if (!methods.emplace(m.name, m.line).second) src.error(m.line, "method " + m.name + " again");
        if (m.description.empty() || m.description.size() > kCardDescriptionChars)
            src.error(m.line, "a method's description is 1 to " + std::to_string(kCardDescriptionChars) +
                                  " characters (what the card's page shows of it)");
        if (m.columns.empty() || m.columns.size() > size_t(builder::kMethodColumns))
            src.error(m.line, "a method has 1 to " + std::to_string(builder::kMethodColumns) + " columns");
        for (const auto& [line, name] : m.columns)
            if (!columns.count(name)) src.error(line, "no column " + name + " in this file");
    }
}

bool writeall(const SOURCE& src) {
    for (const COLUMNSRC& c : src.columns) {
        builder::COLUMN col{};
        std::snprintf(col.name, sizeof col.name, "%s", c.name.c_str());
        std::snprintf(col.description, sizeof col.description, "%s", c.description.c_str());
        for (size_t k = 0; k < c.steps.size(); k++)
            std::snprintf(col.step[k], sizeof col.step[k], "%s", c.steps[k].second.c_str());
        if (builder::writecolumn(col) != int(sizeof col)) return false;
        // The notes as the column builder's DESCRIPTION opens them.
        const std::string notes = "COL: " + c.name + "   DESC: " + c.description + "\n\nDescription:\n\n" + c.notes;
        if (!platform::writeWholeFile(builder::namefile(builder::NAMEFILE::Description, c.name), notes))
            return false;
    }
    for (const METHODSRC& m : src.methods) {
        builder::METHOD met{};
        std::snprintf(met.name, sizeof met.name, "%s", m.name.c_str());
        std::snprintf(met.description, sizeof met.description, "%s", m.description.c_str());
        for (size_t k = 0; k < m.columns.size(); k++)
            std::snprintf(met.column[k], sizeof met.column[k], "%s", m.columns[k].second.c_str());
        if (builder::writemethod(met) != int(sizeof met)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: methodc SOURCE HOME [STAMP]\n");
        return 2;
    }
    SOURCE src;
    src.file = argv[1];
    std::ifstream in(src.file);
    if (!in) {
        std::fprintf(stderr, "methodc: cannot read %s\n", src.file.c_str());
        return 1;
    }
    if (setenv("TORVANE_HOME", argv[2], 1) != 0) return 1;
    float unused = 0;
    builder::resolvevariable({}, 1, 1, unused);
    builder::tablevariable(-1, 0, unused);
    if (!builder::methodstate.METHODDATATABLE.loaded) {
        std::fprintf(stderr, "methodc: %s holds no field catalogue \"dbmethod\"\n", argv[2]);
        return 1;
    }
    parse(in, src);
    check(src);
    for (const std::string& e : src.errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!src.errors.empty()) return 1;
    if (!writeall(src)) {
        std::fprintf(stderr, "methodc: cannot write the columns and methods into %s\n", argv[2]);
        return 1;
    }
    if (argc == 4 && !std::ofstream(argv[3], std::ios::trunc)) {
        std::fprintf(stderr, "methodc: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
