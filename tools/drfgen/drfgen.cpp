/*
 * Turns a line-by-line description into the text of a program file and a results file. generate
 * splits the text into lines and drops blank and '#' lines. tokenize breaks each remaining line
 * into a word and its settings, and Builder::directive applies them. The Builder holds the current
 * race's fields and the open starter's fields. A starter's line is written only when a later race,
 * starter or emptyline, or the final finish, closes it. Result lines are written at once.
 */
#include "tools/drfgen/drfgen.h"

#include <map>
#include <vector>

namespace drfgen {

namespace {

struct NAMEDFIELD {
    const char* name;
    int field;
};

// Race fields also form the base of every starter line, and result lines copy fields 1 to 3 from
// them.
constexpr NAMEDFIELD kRaceFields[] = {
    {"track", 1}, {"date", 2}, {"number", 3}, {"distance", 6}, {"surface", 7},
    {"type", 9}, {"agesex", 10}, {"purse", 12}, {"value", 15},
};
constexpr NAMEDFIELD kStarterFields[] = {
    {"post", 4}, {"trainer", 28}, {"jockey", 33}, {"program", 43}, {"mlodds", 44},
    {"name", 45}, {"sex", 49}, {"weight", 51}, {"runstyle", 210}, {"power", 251},
    {"starts", 97}, {"wins", 98}, {"places", 99}, {"shows", 100}, {"daysoff", 224},
};
// Each number is the field of the first outing. Outing k (from 0) writes field + k, so the third
// outing's "date" goes to field 258. Workouts are shifted the same way.
constexpr NAMEDFIELD kOutingFields[] = {
    {"date", 256}, {"track", 286}, {"race", 296}, {"condition", 306}, {"distance", 316},
    {"surface", 326}, {"fieldsize", 346}, {"post", 356}, {"comment", 396}, {"weight", 506},
    {"odds", 516}, {"class", 536}, {"purse", 556}, {"start", 566}, {"call1", 576},
    {"call2", 586}, {"stretch", 606}, {"finish", 616}, {"startlead", 636},
    {"startbehind", 646}, {"call1lead", 656}, {"call1behind", 666}, {"call2lead", 676},
    {"call2behind", 686}, {"stretchlead", 716}, {"stretchbehind", 726}, {"finishlead", 736},
    {"finishbehind", 746}, {"time1", 986}, {"time2", 996}, {"time3", 1006}, {"final", 1036},
    {"trainer", 1056}, {"jockey", 1066}, {"type", 1086}, {"agesex", 1096},
    {"frac0", 876}, {"frac1", 886}, {"frac2", 896}, {"frac3", 906}, {"frac4", 916},
    {"frac5", 926}, {"frac6", 936}, {"frac7", 946}, {"frac8", 956}, {"frac9", 966},
    {"frac10", 976},
};
constexpr NAMEDFIELD kWorkoutFields[] = {
    {"date", 102}, {"time", 114}, {"track", 126}, {"distance", 138},
    {"condition", 150}, {"text", 162}, {"course", 174},
};
constexpr NAMEDFIELD kResultFields[] = {
    {"finaltime", 16}, {"text", 17}, {"name", 20}, {"odds", 37}, {"program", 50},
    {"win", 75}, {"place", 76}, {"show", 77},
    {"wager1", 78}, {"wager2", 79}, {"wager3", 80}, {"wager4", 81}, {"wager5", 82},
    {"wager6", 83}, {"wager7", 84}, {"wager8", 85}, {"wager9", 86},
    {"payoff1", 96}, {"payoff2", 97}, {"payoff3", 98}, {"payoff4", 99}, {"payoff5", 100},
    {"payoff6", 101}, {"payoff7", 102}, {"payoff8", 103}, {"payoff9", 104},
};

// An outing or workout past these counts for one starter is refused, not dropped.
constexpr int kMaxOutings = 10, kMaxWorkouts = 12;

using Fields = std::map<int, std::string>;  // field number -> text as written

struct Setting {
    std::string name, value;
};

// Splits "word a=1 b="x y"" into the word and its settings.
bool tokenize(std::string_view line, std::string& word, std::vector<Setting>& settings,
              std::string& error) {
    // The word is the first run of non-blanks after any leading blanks. A blank line gives an
    // empty word.
    size_t i = 0;
    auto blank = [&] { return i < line.size() && (line[i] == ' ' || line[i] == '\t'); };
    while (blank()) i++;
    while (i < line.size() && !blank()) word += line[i++];
    while (i < line.size()) {
        while (blank()) i++;
        if (i >= line.size()) break;
        Setting s;
        while (i < line.size() && line[i] != '=' && !blank()) s.name += line[i++];
        // A bare name such as "a" in "race a b=1" is an error, never a flag.
        if (i >= line.size() || line[i] != '=') {
            error = "setting without a value: " + s.name;
            return false;
        }
        i++;
        // A quoted value keeps both quote marks, so b="x y" stores "x y" with its quotes and
        // writes it as one field even when it holds commas. Text right after the closing quote
        // starts the next setting's name.
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "unclosed quote in " + s.name;
                return false;
            }
            s.value = std::string(line.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            while (i < line.size() && !blank()) s.value += line[i++];
        }
        // Repeated names are all kept in order. apply writes them one after another, so the last
        // one wins.
        settings.push_back(std::move(s));
    }
    return true;
}

// Named lookup comes first. Otherwise "f" followed only by digits picks field N directly, accepted
// from 1 to kDrfFields.
template <size_t N>
bool fieldof(const NAMEDFIELD (&table)[N], const std::string& name, int& field) {
    for (const NAMEDFIELD& f : table)
        if (name == f.name) {
            field = f.field;
            return true;
        }
    if (name.size() > 1 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
        field = std::stoi(name.substr(1));
        return field >= 1 && field <= kDrfFields;
    }
    return false;
}

// Writes fields 1..count joined by commas, leaving unset fields empty and ignoring fields past
// count. For example {1:"A", 3:"C"} with count 3 gives "A,,C\r\n".
std::string joinline(const Fields& fields, int count) {
    std::string line;
    for (int n = 1; n <= count; n++) {
        if (n > 1) line += ',';
        auto it = fields.find(n);
        if (it != fields.end()) line += it->second;
    }
    return line + "\r\n";
}

class Builder {
public:
    bool directive(const std::string& word, const std::vector<Setting>& settings, std::string& error);
    void finish(DRFFILES& out) {
        flushstarter();
        out.drf = drf_;
        out.xrd = xrd_;
    }

private:
    Fields race_, starter_;
    // inrace_ is set by the first race and never cleared. instarter_ marks a starter whose line is
    // not yet written.
    bool instarter_ = false, inrace_ = false;
    // Slots used by the open starter; each new starter resets them.
    int outings_ = 0, workouts_ = 0;
    std::string drf_, xrd_;

    void flushstarter() {
        if (!instarter_) return;
        // Starts from the race's fields, so a starter value with the same field number overrides
        // the race's.
        Fields line = race_;
        for (const auto& [n, v] : starter_) line[n] = v;
        drf_ += joinline(line, kDrfFields);
        instarter_ = false;
    }
};

bool Builder::directive(const std::string& word, const std::vector<Setting>& settings,
                        std::string& error) {
    // Settings are applied in order. On the first unknown name it returns false, and the earlier
    // settings of that line stay applied.
    auto apply = [&](auto& table, Fields& into, int shift) {
        for (const Setting& s : settings) {
            int field = 0;
            if (!fieldof(table, s.name, field)) {
                error = "unknown setting " + s.name + " of " + word;
                return false;
            }
            into[field + shift] = s.value;
        }
        return true;
    };
    if (word == "race") {
        // The previous starter must be written before race_ is cleared, because its line takes the
        // race's fields.
        flushstarter();
        race_.clear();
        inrace_ = true;
        return apply(kRaceFields, race_, 0);
    }
    // Allowed before any race, and it writes any open starter first so the empty line follows it.
    if (word == "emptyline") {
        flushstarter();
        drf_ += "\r\n";
        return true;
    }
    if (!inrace_) {
        error = word + " before the first race";
        return false;
    }
    if (word == "starter") {
        flushstarter();
        starter_.clear();
        instarter_ = true;
        outings_ = workouts_ = 0;
        return apply(kStarterFields, starter_, 0);
    }
    if (word == "outing" || word == "workout") {
        if (!instarter_) {
            error = word + " without a starter";
            return false;
        }
        const bool outing = word == "outing";
        int& count = outing ? outings_ : workouts_;
        if (count >= (outing ? kMaxOutings : kMaxWorkouts)) {
            error = "too many " + word + "s for one starter";
            return false;
        }
        // The slot index before the increment: the first outing shifts by 0, the second by 1.
        const int shift = count++;
        return outing ? apply(kOutingFields, starter_, shift) : apply(kWorkoutFields, starter_, shift);
    }
    if (word == "result") {
        Fields line;
        // Only the race fields actually set are copied. Result settings can overwrite them
        // afterwards.
        for (int n : {1, 2, 3})
            if (race_.count(n)) line[n] = race_[n];
        if (!apply(kResultFields, line, 0)) return false;
        xrd_ += joinline(line, kXrdFields);
        return true;
    }
    error = "unknown directive " + word;
    return false;
}

} // namespace

bool generate(std::string_view description, DRFFILES& out, std::string& error) {
    // Cleared first, and finish runs only on success, so any failure leaves both texts empty.
    out = DRFFILES{};
    Builder b;
    size_t pos = 0;
    // lineno counts every line, blank and comment ones included, so reported numbers match the
    // description.
    for (int lineno = 1; pos < description.size(); lineno++) {
        size_t end = description.find('\n', pos);
        std::string_view line = description.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? description.size() : end + 1;
        // Strips the CR of a CR LF ending so it cannot end up in the last value.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        // Only a '#' as the first non-blank makes a comment. A '#' later in the line belongs to a
        // value.
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string word;
        std::vector<Setting> settings;
        if (!tokenize(line, word, settings, error) || !b.directive(word, settings, error)) {
            error = "line " + std::to_string(lineno) + ": " + error;
            return false;
        }
    }
    b.finish(out);
    return true;
}

} // namespace drfgen
