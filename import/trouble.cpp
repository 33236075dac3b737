/*
 * Computes an outing's trouble flag from its comment and positions. The word tables are
 * upper-cased once, on the first call of istrouble. The rules file is read whole on every call,
 * but split into lines only when its bytes differ from the copy kept in troublerules.
 * troublecondition reads only the outing and the rule text.
 */
#include "import/trouble.h"

#include "import/importstate.h"
#include "platform/files.h"

#include <string>
#include <string_view>
#include <vector>

namespace importer {

// Words keep their own blanks, so "coll " matches only with the blank after it.
const char TRBLWORDS[kTroubleWordRows][kTroubleWordBytes] = {
    "Trbl", "sqezd", "Sqezd", "Blkd", "blkd",  "blckd", "Blckd", "rouble", "knocked", "Knocked", "bmpd",
    "Bmpd", "coll ", "Coll ", "bmpd", "Bmpd",  "bpd",   "Bpd",   "lcked",  "trbl",    " rough",
};
const char OVRCMWORDS[kOvercomeWordRows][kTroubleWordBytes] = {
    "Ovrcm",   "ovrcm",      "Dspt",       "dspt",    "espite",  "rv thru trbl", "avoided",    "Avoided",
    "no trouble", "No trouble", "no trbl", "No trbl", "No Trouble", "clear of", "Clear of", "               ",
};

namespace {

// Where a flag comes from a phrase of the rules rather than a condition.
constexpr int kPhraseMatched = 255;

// ASCII letters only; bytes above 127 are left as they are.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

// The rows of a word table up to its end row, upper-cased.
template <size_t N> std::vector<std::string> tablewords(const char (&table)[N][kTroubleWordBytes]) {
    std::vector<std::string> words;
    for (const char* row : table) {
        if (row[0] == ' ') break;
        // strnlen bounds the read to the row, so a row filling all 16 bytes without a NUL is still
        // read safely.
        words.push_back(upper(std::string_view(row, strnlen(row, kTroubleWordBytes))));
    }
    return words;
}

// The rules of "trouble.txt" as last read, kept while its bytes are the same.
struct TROUBLERULES {
    std::string raw;
    std::vector<std::string> lines;
};
// A file-scope cache shared by every call; it is only replaced when the file's bytes change.
TROUBLERULES troublerules;

void splitrules(const std::string& raw, std::vector<std::string>& lines) {
    lines.clear();
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t lf = raw.find('\n', pos);
        size_t end = lf == std::string::npos ? raw.size() : lf;
        if (lf != std::string::npos && end > pos && raw[end - 1] == '\r') end--;
        // For "AB\n\nCD" only "AB" is kept; a file that begins with a line end gives no rules.
        if (end == pos) break;  // an empty line ends the rules
        // The cut comes before trailing blanks are stripped, so a long line loses its tail first.
        std::string line = upper(std::string_view(raw).substr(pos, std::min(end - pos, kTroubleLineMax)));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        bool text = false;
        // Compared unsigned, so bytes of 128 and above count as text.
        for (char c : line) text = text || static_cast<unsigned char>(c) > ' ';
        if (text) lines.push_back(std::move(line));
        pos = lf == std::string::npos ? raw.size() : lf + 1;
    }
}

// The rules behind the shared handle; false when the file cannot be read.
bool readrules() {
    const int handle = importrun.troublefile;
    const int64_t size = platform::fileSize(handle);
    if (size < 0) return false;
    std::string raw(size_t(size), '\0');
    // On a failed or short read the cache is left alone, and istrouble skips the rules.
    if (size > 0 && platform::readAt(handle, raw.data(), raw.size(), 0) != size) return false;
    if (raw != troublerules.raw) {
        splitrules(raw, troublerules.lines);
        troublerules.raw = std::move(raw);
    }
    return true;
}

// The positions a condition letter names.
int namedpositions(char letter, const store::OUTING& o, uint8_t (&out)[2]) {
    switch (letter) {
    case '1': out[0] = o.position[1]; return 1;
    case '2': out[0] = o.position[2]; return 1;
    case 'B': case 'b': out[0] = o.position[store::kCallStart]; return 1;
    case 'F': case 'f': out[0] = o.position[store::kCallFinish]; return 1;
    case 'S': case 's':
        out[0] = o.position[store::kCallStretch];
        out[1] = o.position[store::kCallFinish];
        return 2;
    default: return 0;
    }
}

} // namespace

int troublecondition(const store::OUTING& outing, const char* rule) {
    // Each test stops at a NUL, so "S>" fails on its third character without reading further.
    if (!rule || !rule[0] || !rule[1] || rule[2] < '0' || rule[2] > '9') return kConditionNone;
    uint8_t positions[2] = {};
    const int count = namedpositions(rule[0], outing, positions);
    const int digit = rule[2] - '0';
    // The first named position that meets the test decides: for "S>5" with stretch 3 and finish 7,
    // the finish gives kConditionGreater.
    for (int i = 0; i < count; i++) {
        if (rule[1] == '>' && positions[i] > digit) return kConditionGreater;
        if (rule[1] == '<' && positions[i] < digit) return kConditionLess;
    }
    return kConditionNone;
}

int istrouble(const store::OUTING& outing) {
    static const std::vector<std::string> trouble = tablewords(TRBLWORDS);
    static const std::vector<std::string> overcome = tablewords(OVRCMWORDS);
    // The comment is searched as stored, so a lower-case comment matches no word.
    const std::string_view comment = store::fieldtext(outing.comment);
    auto holds = [&](const std::string& text) { return comment.find(text) != std::string_view::npos; };

    int result = 0;
    for (const std::string& word : trouble)
        if (holds(word)) result = 1;
    if (result == 1)
        for (const std::string& word : overcome)
            if (holds(word)) {
                result = 0;
                break;
            }

    if (opentroublefile() && readrules())
        for (const std::string& line : troublerules.lines) {
            if (line.find(kTroubleClear) != std::string::npos) {
                result = 0;
                continue;
            }
            // A line is tested both ways; a line that matches the comment and whose own '<'
            // condition holds ends with the flag cleared.
            if (holds(line)) result = kPhraseMatched;
            switch (troublecondition(outing, line.c_str())) {
            case kConditionGreater: result = 1; break;
            case kConditionLess: result = 0; break;
            default: break;
            }
        }
    // Any set value, kPhraseMatched among them, comes out as 1.
    return result != 0 ? 1 : 0;
}

} // namespace importer
