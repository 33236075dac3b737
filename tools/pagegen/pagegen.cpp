/*
 * Turns a line-based description into one generated HTML page, and also supplies fixed sample
 * descriptions. generate walks the description one line at a time and tokenizes each line into a
 * directive word and name=value settings. It checks both against kDirectives and builds a Page:
 * page settings merge, race and block lines open new entries, and starter, payoff, wager and
 * workout lines attach to the most recent race or block. It then validates the date and kind,
 * picks the file name, and hands the Page to write, which dispatches on kind to the chart,
 * second-layout chart, entries or workouts writer. Those writers share get, cell, positioncell,
 * resultcells and splitlist and all append to one output string, and a shifted page has every byte
 * raised afterwards.
 */
#include "tools/pagegen/pagegen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace pagegen {

namespace {

// The markers the page holds (import/html/chart.h names the same texts).
constexpr const char* kLayoutName = "Corvix Charts";
// Shown in the chart title and heading after "Result charts of " when the page sets marker=host.
constexpr const char* kVendorHost = "www.corvixcharts.example";
constexpr const char* kSecondLayout = "Equibase Company";
// Written in place of the closing body and html tags when the description has an interrupted line,
// so the page ends there.
constexpr const char* kInterrupted = "Transfer interrupted";
// The entries layout's name and the print view's address text
// (import/html/entries.h).
constexpr const char* kEntriesName = "Corvix Programs";
// Query text of the Print link that an entries page gets when it sets print=1.
constexpr const char* kPrintView = "print=on&print=on";
// Call column headings used when a race has no calls setting: three columns between Start and Fin
// in both chart layouts.
constexpr const char* kDefaultCalls = "1/4,1/2,Str";
// The two chart-script addresses that mark a page cut for the line charts
// (import/cards/linechart.h names the same texts).
constexpr const char* kScriptVendor = "http://www.corvixcharts.example/cgi-bin/corvix.cgi?type=";
// Used in place of kScriptVendor when the page sets anchors=second; write tells the two apart by
// comparing pointers, which works because script is only ever set to one of these two constants or
// null.
constexpr const char* kScriptSecond = "http://www.trackpress.example/cgi-bin/corvix.cgi?type=";
// Added to every output byte, wrapping modulo 256 through unsigned char, only when the page sets
// shifted=1.
constexpr unsigned char kShift = 16;

using Settings = std::map<std::string, std::string>;

// One race line's settings plus the starter, payoff and wager lines that follow it, in file order,
// until the next race line.
struct Race {
    Settings settings;
    std::vector<Settings> starters, payoffs, wagers;
};

// One block line's settings and the workout lines after it; only the workouts writer reads blocks.
struct Block {
    Settings settings;
    std::vector<Settings> workouts;
};

// Everything generate collects before writing: merged page settings, races and blocks in file
// order, and whether an interrupted line appeared anywhere, whatever its position.
struct Page {
    Settings settings;
    std::vector<Race> races;
    std::vector<Block> blocks;
    bool interrupted = false;
};

// The directive words generate accepts, each with the setting names allowed on its line; any other
// word or setting fails the whole description with its line number, and interrupted allows no
// settings at all.
const std::map<std::string, std::set<std::string>> kDirectives = {
    {"page", {"track", "date", "name", "shifted", "marker", "kind", "print", "anchors", "end"}},
    {"race", {"number", "conditions", "purse", "wagertypes", "weather", "track", "fractions", "final",
              "calls", "noconditions", "notable", "racename", "grade"}},
    {"starter", {"program", "post", "name", "age", "sex", "med", "equip", "weight", "start", "calls",
                 "finish", "time", "jockey", "odds", "favorite", "trainer", "breeder", "state", "comment",
                 "mark"}},
    {"payoff", {"program", "win", "place", "show"}},
    {"wager", {"type", "combo", "payoff"}},
    {"interrupted", {}},
    {"block", {"distance", "surface", "track"}},
    {"workout", {"name", "time", "kind", "rank"}},
};

// Splits "word a=1 b="x y"" into the word and its settings.
bool tokenize(std::string_view line, std::string& word, Settings& settings, std::string& error) {
    // Scans once with one index: the word is the first run of non-blank characters, then each
    // setting is a name, an '=', and either a quoted value running to the next double quote (no
    // escapes, so a value cannot hold a quote) or an unquoted value running to the next blank.
    // Carriage returns count as blanks, so CRLF descriptions parse like LF ones.
    size_t i = 0;
    // Returns false at the end of the line, which is what stops every scanning loop below.
    auto blank = [&] { return i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'); };
    while (blank()) i++;
    while (i < line.size() && !blank()) word += line[i++];
    while (i < line.size()) {
        while (blank()) i++;
        // Trailing blanks end the scan without an error.
        if (i >= line.size()) break;
        std::string name, value;
        while (i < line.size() && line[i] != '=' && !blank()) name += line[i++];
        // A bare name without '=' (for example "race foo") fails here; "name=" with nothing after
        // it is accepted and gives an empty value.
        if (i >= line.size() || line[i] != '=') {
            error = "setting without a value: " + name;
            return false;
        }
        i++;
        if (i < line.size() && line[i] == '"') {
            // A quoted value may contain blanks: x="a b" gives a b.
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "unclosed quote in " + name;
                return false;
            }
            value = std::string(line.substr(i + 1, close - i - 1));
            // Resumes right after the closing quote, so text glued to it, as in x="a"b, is read as
            // the start of the next setting name and then fails for lacking '='.
            i = close + 1;
        } else {
            while (i < line.size() && !blank()) value += line[i++];
        }
        // A repeated name keeps the last value.
        settings[name] = value;
    }
    return true;
}

// The fallback applies only when the setting is absent; name="" returns the empty string, not the
// fallback.
std::string get(const Settings& s, const char* name, const char* fallback = "") {
    auto it = s.find(name);
    return it == s.end() ? fallback : it->second;
}

// Splits on every comma and trims spaces (not tabs) at both ends of each part: "22.91, 46.77"
// gives 22.91 and 46.77.
std::vector<std::string> splitlist(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    // The <= keeps a final empty part: "a," gives {"a", ""}, and an empty text gives one empty
    // part, so calls="" still makes one blank call column.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string part = text.substr(at, comma - at);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        parts.push_back(part);
        // Past the last part this leaves at at size()+1, which ends the loop.
        at = comma + 1;
    }
    return parts;
}

// ASCII-only: characters outside a-z pass through unchanged; used for starter names in the race
// summary.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return text;
}

// The 11-13 check comes first, so 11, 12, 13 and 111 end in th while 21 gives 21st and 22 gives
// 22nd.
std::string ordinal(int n) {
    const int tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1               ? "st"
                         : ones == 2               ? "nd"
                         : ones == 3               ? "rd"
                                                   : "th";
    return std::to_string(n) + suffix;
}

// "25000" as the page prints it: "$25,000".
std::string dollars(const std::string& amount) {
    // Drops any cents, so "62000.50" is printed from 62000; an empty amount gives "$".
    std::string digits = amount.substr(0, amount.find('.'));
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes before each digit that has a multiple of three digits left: for "25000",
        // size 5, index 2 leaves 3, giving "25,000"; for "150000" only index 3 qualifies, giving
        // "150,000".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return "$" + out;
}

// A position cell: "1^1 1/2" becomes "1<sup>1 1/2</sup>"; empty is "&nbsp;".
std::string positioncell(const std::string& text) {
    if (text.empty()) return "&nbsp;";
    // Only the first '^' splits; everything after it, further carets included, goes into the
    // superscript.
    const size_t mark = text.find('^');
    if (mark == std::string::npos) return text;
    return text.substr(0, mark) + "<sup>" + text.substr(mark + 1) + "</sup>";
}

// Empty text becomes &nbsp; so every cell made here has content.
std::string cell(const std::string& text) { return "<td>" + (text.empty() ? "&nbsp;" : text) + "</td>"; }

// A starter's result row from its opening to its time cell: program, the
// name as shown, age and sex, medication and equipment, weight, post, start,
// the call columns, finish, time.
std::string resultcells(const Settings& s, const std::vector<std::string>& calls, const std::string& shown) {
    // Age is printed with two digits and the sex text appended: age=4 sex=G gives "04G", and a
    // starter with neither gives "03C"; the buffer drops anything past 15 characters.
    char agesex[16];
    std::snprintf(agesex, sizeof agesex, "%02d%s", std::atoi(get(s, "age", "3").c_str()), get(s, "sex", "C").c_str());
    // The starter's own call cells; the race's calls list decides how many columns are written.
    const std::vector<std::string> cells = splitlist(get(s, "calls"));
    std::string out = "<tr>" + cell(get(s, "program")) + cell(shown) + cell(agesex) +
                      cell(get(s, "med", "-") + " " + get(s, "equip")) + cell(get(s, "weight")) +
                      cell(get(s, "post")) + "<td>" + positioncell(get(s, "start")) + "</td>";
    // One cell per race call column: missing starter cells become &nbsp; and extras beyond the
    // column count are dropped, so a starter with two call cells under the default three calls
    // gets a blank third.
    for (size_t i = 0; i < calls.size(); i++) out += "<td>" + positioncell(i < cells.size() ? cells[i] : "") + "</td>";
    // Leaves the row open; each caller appends its own trailing cells (jockey and odds, or odds
    // alone) and the closing </tr>.
    return out + "<td>" + positioncell(get(s, "finish")) + "</td>" + cell(get(s, "time"));
}

void writerace(std::string& out, const Race& race, const std::string& trackname, const std::string& day) {
    const Settings& r = race.settings;
    // A non-numeric number parses as 0 and is printed as "0th".
    const int number = std::atoi(get(r, "number", "1").c_str());
    // The same list drives the header and every starter's call cells, so each row has as many call
    // cells as the header has call columns.
    const std::vector<std::string> calls = splitlist(get(r, "calls", kDefaultCalls));

    out += "<table class=\"racehead\"><tr><td><b>" + ordinal(number) + " Race</b></td><td>" + trackname +
           "</td><td>" + day + "</td></tr></table>\n";
    // Only noconditions=1 suppresses this line; any other value, or none, prints it even when
    // conditions is empty.
    if (get(r, "noconditions") != "1")
        out += "<p><b>Conditions:</b> " + get(r, "conditions") + "</p>\n";
    if (!get(r, "purse").empty()) out += "<p><b>Purse:</b> " + dollars(get(r, "purse")) + "</p>\n";
    if (!get(r, "wagertypes").empty()) out += "<p><b>Wager Types:</b> " + get(r, "wagertypes") + "</p>\n";

    // The result table.
    const int columns = 11 + int(calls.size());
    // Seven fixed headings come before the calls and four after, which is the 11 plus the call
    // count the colspan rows use: the default three calls give 14.
    out += "<table class=\"result\">\n<tr><th>#</th><th>Horse</th><th>A/S</th><th>M/E</th><th>Wg</th>"
           "<th>PP</th><th>Start</th>";
    for (const std::string& c : calls) out += "<th>" + c + "</th>";
    out += "<th>Fin</th><th>Ind. Time</th><th>Jockey</th><th>Odds</th></tr>\n";
    // Odds get a leading * only for favorite=1.
    for (const Settings& s : race.starters)
        out += resultcells(s, calls, get(s, "name")) + cell(get(s, "jockey")) +
               cell((get(s, "favorite") == "1" ? "*" : "") + get(s, "odds")) + "</tr>\n";
    // The fractions and final time rows each span the whole table and are left out when their
    // setting is empty.
    if (!get(r, "fractions").empty())
        out += "<tr><td colspan=\"" + std::to_string(columns) + "\">Fractions: ( " + get(r, "fractions") +
               " )</td></tr>\n";
    if (!get(r, "final").empty())
        out += "<tr><td colspan=\"" + std::to_string(columns) + "\">Final Time: " + get(r, "final") +
               "</td></tr>\n";
    out += "</table>\n";
    if (!get(r, "weather").empty()) out += "<p>Weather: " + get(r, "weather") + "</p>\n";
    if (!get(r, "track").empty()) out += "<p>Track: " + get(r, "track") + "</p>\n";

    // The mutuel table: one line a finisher, the payoffs right-aligned.
    out += "<table class=\"mutuel\">\n<tr><th>#</th><th>Horse</th><th>Win</th><th>Place</th>"
           "<th>Show</th></tr>\n";
    // One row per payoff line in description order; the horse name comes from the starter with the
    // same program text, the last match winning, and the cell shows &nbsp; when none matches.
    for (const Settings& p : race.payoffs) {
        std::string name;
        for (const Settings& s : race.starters)
            if (get(s, "program") == get(p, "program")) name = get(s, "name");
        // Win, place and show cells are always all three and right-aligned; a missing amount
        // leaves a plain empty cell rather than &nbsp;, since these cells bypass cell().
        out += "<tr>" + cell(get(p, "program")) + cell(name);
        for (const char* place : {"win", "place", "show"})
            out += "<td align=\"right\">" + get(p, place) + "</td>";
        out += "</tr>\n";
    }
    out += "</table>\n";
    // The wager table is written only when the race has wager lines.
    if (!race.wagers.empty()) {
        out += "<table class=\"wagers\">\n<tr><th>Wager Type</th><th>Winning Numbers</th>"
               "<th>Payoff</th></tr>\n";
        for (const Settings& w : race.wagers)
            out += "<tr>" + cell(get(w, "type")) + cell(get(w, "combo")) + cell(get(w, "payoff")) +
                   "</tr>\n";
        out += "</table>\n";
    }

    // Summary, trainer and breeder texts are built in one pass over the starters, in starter
    // order.
    std::string summary, trainers, breeders;
    for (const Settings& s : race.starters) {
        // Each starter with a comment adds " NAME comment" with the name upper-cased, so the
        // summary reads as one run of text after "Race Summary:".
        if (!get(s, "comment").empty()) summary += " " + upper(get(s, "name")) + " " + get(s, "comment");
        // Entries are joined with "; ", and only starters with a trainer appear, as "program -
        // trainer".
        if (!get(s, "trainer").empty())
            trainers += (trainers.empty() ? "" : "; ") + get(s, "program") + " - " + get(s, "trainer");
        // The state is added in parentheses when set, giving text such as "1 - Farm (KY)".
        if (!get(s, "breeder").empty())
            breeders += (breeders.empty() ? "" : "; ") + get(s, "program") + " - " + get(s, "breeder") +
                        (get(s, "state").empty() ? "" : " (" + get(s, "state") + ")");
    }
    // All four paragraphs are always written, even when a list is empty; the owners text is fixed.
    out += "<p>Race Summary:" + summary + "</p>\n";
    out += "<p><b>Trainers:</b> <span>" + trainers + "</span></p>\n";
    out += "<p><b>Breeders:</b> <span>" + breeders + "</span></p>\n";
    out += "<p><b>Owners:</b> <span>Invented Stables</span></p>\n";
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Takes the year from characters 0-3, the month from 4-5 and the day from 6-7 of an eight-digit
// date; the day goes through atoi, so a day field of 05 prints as 5. A month outside 1-12 prints
// "Month"; generate has already required eight digits, so the substr offsets are in range.
std::string dayof(const std::string& date) {
    const int month = std::atoi(date.substr(4, 2).c_str());
    return (month >= 1 && month <= 12 ? kMonths[month - 1] : "Month") + std::string(" ") +
           std::to_string(std::atoi(date.substr(6, 2).c_str())) + ", " + date.substr(0, 4);
}

// An entries race: the race mark with one heading text after it, the
// conditions, the wager types, the table from "#" to "Trainer", a row a line.
void writeentriesrace(std::string& out, const Race& race, const std::string& heading) {
    const Settings& r = race.settings;
    const std::string number = get(r, "number", "1");
    // Digits-only numbers get ordinals ("3" gives "3rd Race"); any other text, an empty number
    // included, is printed as given directly before "Race".
    const bool digits = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    out += "<table class=\"racehead\"><tr><td><b>" + (digits ? ordinal(std::atoi(number.c_str())) + " " : number) +
           "Race</b></td><td>" + heading + "</td></tr></table>\n";
    out += "<p>" + get(r, "conditions") + "</p>\n";
    if (!get(r, "wagertypes").empty()) out += "<p><b>Wager Types:</b> " + get(r, "wagertypes") + "</p>\n";
    // notable=1 stops after the wager types, so the race gets no entries table.
    if (get(r, "notable") == "1") return;
    out += "<table class=\"entries\">\n<tr><th>#</th><th>Horse</th><th>A/S</th><th>M/E</th><th>Wgt</th>"
           "<th>Jockey</th><th>Odds</th><th>Trainer</th></tr>\n";
    for (const Settings& s : race.starters) {
        // Same age and sex text as resultcells: age=5 sex=M gives "05M".
        char agesex[16];
        std::snprintf(agesex, sizeof agesex, "%02d%s", std::atoi(get(s, "age", "3").c_str()),
                      get(s, "sex", "C").c_str());
        out += "<tr>" + cell(get(s, "program")) + cell(get(s, "name")) + cell(agesex) +
               cell(get(s, "med", "-") + " " + get(s, "equip")) + cell(get(s, "weight")) + cell(get(s, "jockey")) +
               cell(get(s, "odds")) + cell(get(s, "trainer")) + "</tr>\n";
    }
    out += "</table>\n";
}

std::string writeentries(const Page& page, const std::string& track, const std::string& day) {
    const Settings& p = page.settings;
    // Only marker=none drops the layout name, titling the page plain "Entries"; an absent marker
    // counts as "name".
    const bool marked = get(p, "marker", "name") != "none";
    std::string out = "<html>\n<head><title>" + std::string(marked ? kEntriesName : "Entries") + " - " + track +
                      " - " + day + "</title></head>\n<body>\n";
    // print=1 adds a Print link before the races.
    if (get(p, "print") == "1") out += std::string("<p><a href=\"entries?") + kPrintView + "\">Print</a></p>\n";
    // Every race heading carries the same "track - day" text.
    for (const Race& race : page.races) writeentriesrace(out, race, track + " - " + day);
    // An interrupted page ends right after the marker, without closing body or html tags.
    if (page.interrupted) return out + "<p>" + kInterrupted + "</p>\n";
    return out + "</body>\n</html>\n";
}

// A workouts page: a table a block, its labels on lines of their own, a row
// a workout, and a blank paragraph after each table.
std::string writeworkouts(const Page& page, const std::string& track, const std::string& day) {
    // The title and opening paragraph are always written, even with no blocks.
    std::string out = "<html>\n<head><title>Workouts - " + track + " - " + day + "</title></head>\n<body>\n";
    out += "<p>Workouts at " + track + " on " + day + "</p>\n";
    for (const Block& b : page.blocks) {
        out += "<table class=\"workouts\">\n";
        // Each label the block sets gets its own full-width row, in distance, surface, track
        // order; missing or empty labels are skipped.
        for (const char* label : {"distance", "surface", "track"}) {
            if (get(b.settings, label).empty()) continue;
            std::string shown = label;
            // Capitalizes by subtracting 32 from the first letter, which holds because the labels
            // are the lowercase literals above: distance becomes Distance.
            shown[0] = char(shown[0] - 32);
            out += "<tr><td colspan=\"4\">" + shown + ": " + get(b.settings, label) + "</td></tr>\n";
        }
        out += "<tr><th>Horse</th><th>Time</th><th>Kind</th><th>Rank</th></tr>\n";
        // An absent kind shows B and an absent rank shows 1.
        for (const Settings& w : b.workouts)
            out += "<tr>" + cell(get(w, "name")) + cell(get(w, "time")) + cell(get(w, "kind", "B")) +
                   cell(get(w, "rank", "1")) + "</tr>\n";
        // The blank paragraph follows every table, the last one included.
        out += "</table>\n<p>&nbsp;</p>\n";
    }
    if (page.interrupted) return out + "<p>" + kInterrupted + "</p>\n";
    return out + "</body>\n</html>\n";
}

// A race of the second layout: the heading "<track> - <day> - Race n", the
// race's own "Race name:" and "Grade:" lines when it has them, the
// conditions and purse, weather and track, the wager types; the horse table
// from its "Pgm" header cell to "Odds" with the jockey in parentheses after
// the name and the "Fractional Times" row closing it; the win, place and show
// table (row n from the n-th finisher's own column on); the wager table (name,
// payoff, numbers); the comment table ("Name - comment"), then "Owners:" and
// "Trainers:".
void writechart2race(std::string& out, const Race& race, const std::string& heading) {
    const Settings& r = race.settings;
    const std::vector<std::string> calls = splitlist(get(r, "calls", kDefaultCalls));
    // The number is shown as given, not as an ordinal as in the first layout.
    out += "<h3>" + heading + " - Race " + get(r, "number", "1") + "</h3>\n";
    if (!get(r, "racename").empty()) out += "<p>Race name: " + get(r, "racename") + "</p>\n";
    if (!get(r, "grade").empty()) out += "<p><b>Grade:</b> " + get(r, "grade") + "</p>\n";
    out += "<p>" + get(r, "conditions") + "</p>\n";
    if (!get(r, "purse").empty()) out += "<p>Purse: " + dollars(get(r, "purse")) + "</p>\n";
    if (!get(r, "weather").empty()) out += "<p>Weather: " + get(r, "weather") + "</p>\n";
    if (!get(r, "track").empty()) out += "<p>Track: " + get(r, "track") + "</p>\n";
    if (!get(r, "wagertypes").empty()) out += "<p>Wager Types: " + get(r, "wagertypes") + "</p>\n";
    // notable=1 returns before all four tables, leaving only the heading and text lines.
    if (get(r, "notable") == "1") return;

    // Nine plus the call count; with the default three calls the fractional row below spans 3 plus
    // 9 cells.
    const int columns = 9 + int(calls.size());
    out += "<table>\n<tr><th>Pgm</th><th>Horse Name (Jockey)</th><th>A/S</th><th>M/E</th><th>Wgt</th>"
           "<th>PP</th><th>Start</th>";
    for (const std::string& c : calls) out += "<th>" + c + "</th>";
    out += "<th>Fin</th><th>Ind. Time</th><th>Odds</th></tr>\n";
    for (const Settings& s : race.starters) {
        // The mark gets a hyphen after it and the jockey goes in parentheses: mark=DH, name X,
        // jockey Y gives "DH-X (Y)".
        const std::string mark = get(s, "mark").empty() ? "" : get(s, "mark") + "-";
        const std::string jockey = get(s, "jockey").empty() ? "" : " (" + get(s, "jockey") + ")";
        // Unlike the first layout, no jockey cell follows the time; the row closes with the odds.
        out += resultcells(s, calls, mark + get(s, "name") + jockey) +
               cell((get(s, "favorite") == "1" ? "*" : "") + get(s, "odds")) + "</tr>\n";
    }
    // Fractions and final time share one row, joined with ", "; either alone still gives the row,
    // and neither omits it.
    std::string times = get(r, "fractions");
    if (!get(r, "final").empty()) times += (times.empty() ? "" : ", ") + get(r, "final");
    if (!times.empty())
        out += "<tr><td colspan=\"3\">Fractional Times</td><td colspan=\"" + std::to_string(columns - 3) +
               "\">: " + times + "</td></tr>\n";
    out += "</table>\n";

    out += "<table>\n<tr><th>Pgm</th><th>Horse</th><th>Win</th><th>Place</th><th>Show</th></tr>\n";
    // row counts payoff lines so that the n-th one starts at its own place: the first writes win,
    // place and show, the second place and show, and the third and later only show.
    int row = 0;
    for (const Settings& p : race.payoffs) {
        std::string name;
        for (const Settings& s : race.starters)
            if (get(s, "program") == get(p, "program")) name = get(s, "name");
        out += "<tr>" + cell(get(p, "program")) + cell(name);
        const char* places[] = {"win", "place", "show"};
        // With payoff lines win=5.60 place=3.00 show=2.20, then place=3.60 show=2.60, then
        // show=2.40, the rows get three, two and one cells, each amount read from its own
        // position.
        for (int i = std::min(row, 2); i < 3; i++) out += cell(get(p, places[i]));
        out += "</tr>\n";
        row++;
    }
    out += "</table>\n";
    // Payoff comes before the winning numbers here, the reverse of the first layout, and this
    // table is written even when the race has no wagers.
    out += "<table>\n<tr><th>Wager Type</th><th>Payoff</th><th>Winning Numbers</th></tr>\n";
    for (const Settings& w : race.wagers)
        out += "<tr>" + cell(get(w, "type")) + cell(get(w, "payoff")) + cell(get(w, "combo")) + "</tr>\n";
    out += "</table>\n";

    std::string trainers;
    out += "<table>\n<tr><th>Pgm</th><th>Comments</th></tr>\n";
    // Every starter gets a comment row; without a comment it reads "name - ".
    for (const Settings& s : race.starters) {
        out += "<tr>" + cell(get(s, "program")) + cell(get(s, "name") + " - " + get(s, "comment")) + "</tr>\n";
        if (!get(s, "trainer").empty())
            trainers += (trainers.empty() ? "" : "; ") + get(s, "program") + " - " + get(s, "trainer");
    }
    out += "</table>\n";
    // The owners text is fixed.
    out += "<p>Owners: 1 - Invented Stables</p>\n";
    out += "<p><b>Trainers:</b> <span>" + trainers + "</span></p>\n";
}

std::string writechart2(const Page& page, const std::string& track, const std::string& day) {
    std::string out = std::string("<html>\n<head><title>Charts - ") + track + " - " + day +
                      "</title></head>\n<body>\n<p>Copyright " + kSecondLayout + "</p>\n";
    for (const Race& race : page.races) writechart2race(out, race, track + " - " + day);
    if (page.interrupted) return out + "<p>" + kInterrupted + "</p>\n";
    return out + "</body>\n</html>\n";
}

std::string write(const Page& page) {
    const Settings& p = page.settings;
    // The fallbacks match generate's, so a page without track or date is written with the same
    // values that validation and naming used.
    const std::string track = get(p, "track", "AQU"), date = get(p, "date", "20240105");
    const std::string day = dayof(date);
    // An absent kind, or chart, falls through all three checks to the first layout below.
    if (get(p, "kind") == "entries") return writeentries(page, track, day);
    if (get(p, "kind") == "workouts") return writeworkouts(page, track, day);
    if (get(p, "kind") == "chart2") return writechart2(page, track, day);
    // marker picks the title and heading text: host, chart2 and none choose their own wording, and
    // any other value, absent included, shows the layout name.
    const std::string marker = get(p, "marker", "name");
    const std::string shown = marker == "host"     ? std::string("Result charts of ") + kVendorHost
                              : marker == "chart2" ? std::string("Copyright ") + kSecondLayout
                              : marker == "none"   ? std::string("Result charts")
                                                   : std::string(kLayoutName);

    std::string out = "<html>\n<head><title>" + shown + " - " + track + " - " + day + "</title></head>\n<body>\n";
    out += "<p>" + shown + "</p>\n";
    const std::string anchors = get(p, "anchors");
    // anchors=vendor or second selects a script address that yields a Charts and Print link pair
    // plus a lowercase anchor per race; anchors=race writes an uppercase RACEn anchor and no
    // links; any other value writes neither.
    const char* script = anchors == "vendor" ? kScriptVendor : anchors == "second" ? kScriptSecond : nullptr;
    if (script)
        out += std::string("<p><a href=\"") + script + "chart\">Charts</a> <a href=\"" + script +
               "print\">Print</a></p>\n";
    for (const Race& race : page.races) {
        const std::string n = get(race.settings, "number", "1");
        if (anchors == "race") out += "<A NAME=\"RACE" + n + "\"></A>\n";
        else if (script) out += std::string("<a name=\"") + (script == kScriptSecond ? "#" : "") + "R" + n + "\"></a>\n";
        writerace(out, race, track, day);
    }
    // An interrupted page stops here, so the end marker and closing tags are never written for it.
    if (page.interrupted) return out + "<p>" + kInterrupted + "</p>\n";
    // end chooses one trailing marker before the closing tags; other values add nothing.
    if (get(p, "end") == "endheader") out += "<!--ENDHEADER-->\n";
    if (get(p, "end") == "wagering") out += "<p><b>Wagering Type</b></p>\n";
    return out + "</body>\n</html>\n";
}

} // namespace

// Splits on '\n' and counts lines from 1 for error messages; a last line without a newline is
// still read. The first bad line fails the call with error set, and out is only filled once every
// check has passed.
bool generate(std::string_view description, PAGEFILE& out, std::string& error) {
    Page page;
    size_t at = 0;
    int lineno = 0;
    while (at < description.size()) {
        size_t end = description.find('\n', at);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(at, end - at);
        at = end + 1;
        lineno++;
        // The line is cut at its first '#' unless a double quote comes earlier, in which case
        // nothing is cut; find('"') returns npos on quote-free lines, which compares greater, so
        // those are always cut.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos && line.find('"') > hash)
            line = line.substr(0, hash);
        std::string word;
        Settings settings;
        std::string why;
        if (!tokenize(line, word, settings, why)) {
            error = "line " + std::to_string(lineno) + ": " + why;
            return false;
        }
        // Blank and comment-only lines yield an empty word and are skipped.
        if (word.empty()) continue;
        auto known = kDirectives.find(word);
        if (known == kDirectives.end()) {
            error = "line " + std::to_string(lineno) + ": unknown directive " + word;
            return false;
        }
        // Every setting name is checked against the word's allowed set before anything is stored.
        for (const auto& [name, value] : settings)
            if (!known->second.count(name)) {
                error = "line " + std::to_string(lineno) + ": unknown setting " + name + " of " + word;
                return false;
            }
        if (word == "page") {
            // Several page lines merge, a later value replacing an earlier one.
            for (const auto& [name, value] : settings) page.settings[name] = value;
        } else if (word == "race") {
            // Each race line opens a new race that the following starter, payoff and wager lines
            // attach to.
            page.races.push_back(Race{settings, {}, {}, {}});
        } else if (word == "interrupted") {
            // The flag is set wherever the line appears; the writers add the marker only at the
            // end of the page.
            page.interrupted = true;
        } else if (word == "block") {
            page.blocks.push_back(Block{settings, {}});
        } else if (word == "workout") {
            // A workout needs a block before it, or the description fails.
            if (page.blocks.empty()) {
                error = "line " + std::to_string(lineno) + ": workout before any block";
                return false;
            }
            page.blocks.back().workouts.push_back(settings);
        } else if (page.races.empty()) {
            error = "line " + std::to_string(lineno) + ": " + word + " before any race";
            return false;
        } else {
            Race& race = page.races.back();
            (word == "starter" ? race.starters : word == "payoff" ? race.payoffs : race.wagers).push_back(settings);
        }
    }
    // Checked after all lines are read, with the same fallback write uses; the date must be
    // exactly eight digits so that dayof's fixed offsets are in range.
    const std::string date = get(page.settings, "date", "20240105");
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
        error = "page: the date must be 8 digits";
        return false;
    }
    // An absent kind counts as chart.
    const std::string kind = get(page.settings, "kind", "chart");
    if (kind != "chart" && kind != "chart2" && kind != "entries" && kind != "workouts") {
        error = "page: kind must be chart, chart2, entries or workouts";
        return false;
    }
    // An explicit name is used as given; otherwise the name is the track, then the date, then E
    // for entries, W for workouts or C for either chart kind, then .HTM.
    out.name = get(page.settings, "name");
    if (out.name.empty())
        out.name = get(page.settings, "track", "AQU") + date + (kind == "entries" ? "E" : kind == "workouts" ? "W" : "C") + ".HTM";
    out.bytes = write(page);
    // Applied to the finished bytes only, so the file name stays unshifted.
    if (get(page.settings, "shifted") == "1")
        for (char& c : out.bytes) c = char(static_cast<unsigned char>(c) + kShift);
    return true;
}

namespace {

// A first-layout description (no kind, so chart) returned for main's --sample chart1; its first
// line is a comment, and of its three races only the first uses the default call columns.
constexpr std::string_view kChart1 = R"(# A card of three races at AQU, 2024-01-05 (invented names).
page track=AQU date=20240105
race number=1 conditions="SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS AND UPWARD. CLAIMING PRICE $25,000." purse=25000 wagertypes="$1 Exacta, $.50 Trifecta" fractions="22.91, 46.77, 58.90" final="1:11.80" weather="Clear" track="Fast"
starter program=1 post=1 name="Harbor Light" age=4 sex=G med=L equip=B weight=120 start=1 calls="1^1 1/2,1^1,1^2" finish="1^2 1/4" time=71.80 jockey="Vance Mara" odds=2.10 favorite=1 trainer="Holt Dorian" breeder="Stone Acre Farm" state=KY comment="set the pace and drew off."
starter program=2 post=2 name="Quiet Meadow" age=5 sex=M med=L weight=118 start=4 calls="3^2,2^1,2^2" finish="2^1" time=72.20 jockey="Keller Ines" odds=3.20 trainer="Abbot Rufus" breeder="Hollis Reed" state=FL comment="rallied four wide."
starter program=3 post=3 name="Copper Trail" age=4 sex=G med=L equip=BF weight=122 start=2 calls="2^1,3^3,3^hd" finish="3^nk" time=72.40 jockey="Lund Oskar" odds=5.40 trainer="Marsh Tilda" breeder="Pine Hollow" state=NY comment="chased and bumped late."
payoff program=1 win=6.20 place=3.40 show=2.60
payoff program=2 place=4.00 show=2.80
payoff program=3 show=3.20
wager type="$1 Exacta" combo="1-2" payoff=9.20
wager type="$.50 Trifecta" combo="1-2-3" payoff=22.15
race number=2 conditions="ONE MILE AND SEVENTY YARDS ON THE TURF. ALLOWANCE. FOR FILLIES AND MARES THREE YEARS OLD AND UPWARD WHICH HAVE NEVER WON TWO RACES." purse=62000 wagertypes="$1 Exacta" fractions="23.80, 48.10, 1:12.50, 1:37.20" final="1:41.90" weather="Cloudy" track="Firm" calls="1/4,1/2,3/4,Str"
starter program=1 post=1 name="Northern Verse" age=4 sex=F med=L weight=121 start=2 calls="2^1,2^1/2,1^1,1^1" finish="1^1" time=101.90 jockey="Okafor Ben" odds=1.80 favorite=1 trainer="Reyes Clara" breeder="Ash Meadow" state=KY comment="stalked and led late."
starter program=2 post=2 name="Silver Lantern" age=3 sex=F med=L weight=119 start=1 calls="1^1,1^1/2,2^1,2^1" finish="2^1 1/4" time=102.10 jockey="Dunne Petra" odds=2.40 trainer="Sato Hiro" breeder="Lark Hill" state=VA comment="set the pace and held well."
payoff program=1 win=5.60 place=3.00 show=2.20
payoff program=2 place=3.60 show=2.60
wager type="$1 Exacta" combo="1-2" payoff=7.40
race number=3 conditions="ONE MILE AND ONE SIXTEENTH ON THE DIRT. STAKES. GRADE III. FOR THREE YEAR OLDS." purse=150000 wagertypes="$1 Exacta, $.10 Superfecta" fractions="23.40, 47.30, 1:11.60, 1:36.90" final="1:43.50" weather="Clear" track="Muddy" calls="1/4,1/2,3/4,Str"
starter program=1 post=1 name="Granite Pass" age=3 sex=C med=L weight=122 start=3 calls="3^1,3^1,2^1/2,1^1" finish="1^3" time=103.50 jockey="Brandt Lena" odds=3.10 trainer="Quill Amos" breeder="Fernwood" state=KY comment="rated and drew clear."
starter program=2 post=2 name="River Ballad" age=3 sex=C med=L weight=120 start=1 calls="1^1,1^1,1^1/2,2^3" finish="2^2" time=104.00 jockey="Vance Mara" odds=1.50 favorite=1 trainer="Holt Dorian" breeder="Stone Acre Farm" state=KY comment="set the pace and weakened."
payoff program=1 win=8.20 place=3.60 show=2.40
payoff program=2 place=2.80 show=2.10
wager type="$1 Exacta" combo="1-2" payoff=12.30
)";

// A card of the second layout: three races at BEL, 2024-01-06 (invented
// names), a dead heat for second in race 2, race labels in races 2 and 3.
constexpr std::string_view kChart2 = R"(# Second layout: BEL, 2024-01-06 (invented names).
page kind=chart2 track=BEL date=20240106
race number=1 conditions="SIX FURLONGS ON THE DIRT. CLAIMING. FOR THREE YEAR OLDS AND UPWARD. CLAIMING PRICE $25,000." purse=25000 wagertypes="$1 Exacta, $.50 Trifecta" fractions="22.91, 46.77, 58.90" final="1:11.80" weather="Clear" track="Fast"
starter program=1 post=1 name="Bright Ember" age=4 sex=G med=L equip=B weight=120 start=1 calls="1^1 1/2,1^1,1^2" finish="1^2 1/4" time=71.80 jockey="Vance Mara" odds=2.10 favorite=1 trainer="Holt Dorian" comment="set the pace and drew off."
starter program=2 post=2 name="Tidewater Song" age=5 sex=M med=L weight=118 start=4 calls="3^2,2^1,2^2" finish="2^1" time=72.20 jockey="Keller Ines" odds=3.20 trainer="Abbot Rufus" comment="rallied four wide."
starter program=3 post=3 name="Flint Harbor" age=4 sex=G med=L equip=BF weight=122 start=2 calls="2^1,3^3,3^hd" finish="3^nk" time=72.40 jockey="Lund Oskar" odds=5.40 trainer="Marsh Tilda" comment="chased and bmpd late."
payoff program=1 win=6.20 place=3.40 show=2.60
payoff program=2 place=4.00 show=2.80
payoff program=3 show=3.20
wager type="$1 Exacta" combo="1-2" payoff=9.20
wager type="$.50 Trifecta" combo="1-2-3" payoff=22.15
race number=2 racename="Orchard Handicap" conditions="ONE MILE ON THE TURF. ALLOWANCE. FOR FILLIES AND MARES THREE YEARS OLD AND UPWARD WHICH HAVE NEVER WON TWO RACES." purse=62000 wagertypes="$1 Exacta" fractions="23.80, 48.10, 1:12.50" final="1:36.90" weather="Cloudy" track="Firm" calls="1/4,1/2,3/4,Str"
starter program=1 post=1 name="Velvet Compass" age=4 sex=F med=L weight=121 start=2 calls="2^1,2^1/2,1^1,1^1" finish="1^1" time=96.90 jockey="Okafor Ben" odds=1.80 favorite=1 trainer="Reyes Clara" comment="stalked and led late."
starter program=2 post=2 name="Morning Ledger" mark=DH age=3 sex=F med=L weight=119 start=1 calls="1^1,1^1/2,2^1,2^1" finish="2^1" time=97.10 jockey="Dunne Petra" odds=2.40 trainer="Sato Hiro" comment="set the pace and held well."
starter program=3 post=3 name="Saffron Gate" mark=DH age=4 sex=M med=L weight=119 start=3 calls="3^2,3^1,3^1,3^hd" finish="2^1" time=97.10 jockey="Brandt Lena" odds=6.00 trainer="Quill Amos" comment="steadied early, closed."
payoff program=1 win=5.60 place=3.00 show=2.20
payoff program=3 place=3.60 show=2.60
payoff program=2 show=2.40
wager type="$1 Exacta" combo="1-3" payoff=7.40
race number=3 racename="Lantern Stakes" grade=2 conditions="ONE MILE AND ONE SIXTEENTH ON THE DIRT. STAKES. FOR THREE YEAR OLDS." purse=150000 wagertypes="$1 Exacta, $.10 Superfecta" fractions="23.40, 47.30, 1:11.60, 1:36.90" final="1:43.50" weather="Clear" track="Muddy" calls="1/4,1/2,3/4,Str"
starter program=1 post=1 name="Iron Quarry" age=3 sex=C med=L weight=122 start=3 calls="3^1,3^1,2^1/2,1^1" finish="1^3" time=103.50 jockey="Brandt Lena" odds=3.10 trainer="Quill Amos" comment="rated and drew clear."
starter program=2 post=2 name="Cedar Refrain" age=3 sex=C med=L weight=120 start=1 calls="1^1,1^1,1^1/2,2^3" finish="2^2" time=104.00 jockey="Vance Mara" odds=1.50 favorite=1 trainer="Holt Dorian" comment="set the pace and weakened."
payoff program=1 win=8.20 place=3.60 show=2.40
payoff program=2 place=2.80 show=2.10
wager type="$1 Exacta" combo="1-2" payoff=12.30
)";

// The entries and workouts of the same card.
constexpr std::string_view kEntries = R"PAGE(# The entries of the chart1 card: AQU, 2024-01-05 (invented names).
page kind=entries track=AQU date=20240105
race number=1 conditions="CLAIMING. SIX FURLONGS. FOR THREE YEAR OLDS AND UPWARD. (DIRT). PURSE $25,000. CLAIMING PRICE $25,000." wagertypes="$1 Exacta, $.50 Trifecta"
starter program=1 name="Harbor Light" age=4 sex=G med=L equip=B weight=120 jockey="Vance Mara" odds=2/1 trainer="Holt Dorian"
starter program=2 name="Quiet Meadow" age=5 sex=M med=L weight=118 jockey="Keller Ines" odds=3-1 trainer="Abbot Rufus"
starter program=3 name="Copper Trail (IRE)" age=4 sex=G med=L equip=B weight=122 jockey="Lund Oskar" odds=9/2 trainer="Marsh Tilda"
race number=2 conditions="ALLOWANCE. ONE MILE AND SEVENTY YARDS. FOR FILLIES AND MARES THREE YEARS OLD AND UPWARD. (TURF). PURSE $62,000." wagertypes="$1 Exacta"
starter program=1 name="Northern Verse" age=4 sex=F med=L weight=121 jockey="Okafor Ben" odds=8/5 trainer="Reyes Clara"
starter program=2 name="Silver Lantern" age=3 sex=F med=L weight=119 jockey="Dunne Petra" odds=5/2 trainer="Sato Hiro"
race number=3 conditions="STAKES. ONE MILE AND ONE SIXTEENTH. GRADE III. FOR THREE YEAR OLDS. (DIRT). PURSE $150,000." wagertypes="$1 Exacta, $.10 Superfecta"
starter program=1 name="Granite Pass" age=3 sex=C med=L weight=122 jockey="Brandt Lena" odds=3/1 trainer="Quill Amos"
starter program=2 name="River Ballad" age=3 sex=C med=L weight=120 jockey="Vance Mara" odds=6/5 trainer="Holt Dorian"
)PAGE";

// Three blocks; the last sets only distance, so its surface and track rows are left out.
constexpr std::string_view kWorkouts = R"PAGE(# Morning workouts at AQU, 2024-01-05 (the chart1 card's horses).
page kind=workouts track=AQU date=20240105
block distance="Four Furlongs" surface="Dirt" track="Fast"
workout name="Harbor Light" time=48.20 kind=B rank=2/14
workout name="Quiet Meadow" time=49.10 kind=H rank=9/14
workout name="Copper Trail (IRE)" time=47.80 kind=Bg rank=1/14
block distance="Five Furlongs" surface="Inner Turf" track="Firm"
workout name="Northern Verse" time=1:01.40 kind=B rank=3/8
workout name="Silver Lantern" time=1:00.20 kind=H rank=1/8
block distance="Six Furlongs"
workout name="Granite Pass" time=1:13.60 kind=B rank=1/2
workout name="River Ballad" time=1:14.00 kind=Hg rank=2/2
)PAGE";

} // namespace

// Returns an empty view for any other name, which main reports as no such sample.
std::string_view sample(std::string_view which) {
    if (which == "chart1") return kChart1;
    if (which == "chart2") return kChart2;
    if (which == "entries") return kEntries;
    if (which == "workouts") return kWorkouts;
    return {};
}

} // namespace pagegen
