#include "import/html/texthelp.h"

#include "import/html/page.h"
#include "import/html/scan.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/reftables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// ---- Abbreviation lists -----------------------------------------------------

namespace {

// The lines of one list file as last read; read again only when the file's
// bytes differ from those it was split from.
struct LISTLINES {
    std::string raw;
    std::vector<std::string> lines;
};
LISTLINES longlines, shortlines;

// Brings `list` up to date with the file behind the handle. False when the
// file cannot be read (no lines).
bool readlist(int handle, LISTLINES& list) {
    std::string raw;
    const int64_t size = handle >= 0 ? platform::fileSize(handle) : -1;
    if (size < 0) return false;
    raw.resize(size_t(size));
    if (size > 0 && platform::readAt(handle, raw.data(), raw.size(), 0) != size) return false;
    if (raw == list.raw) return true;  // the lines stand as split

    // A line ends at LF, with a CR before it; a last line without LF is kept
    // whole.
    list.lines.clear();
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t lf = raw.find('\n', pos);
        if (lf == std::string::npos) {
            list.lines.push_back(raw.substr(pos));
            break;
        }
        size_t end = lf;
        if (end > pos && raw[end - 1] == '\r') end--;
        list.lines.push_back(raw.substr(pos, end - pos));
        pos = lf + 1;
    }
    list.raw = std::move(raw);
    return true;
}

// Keeps the handles of the list pair open for these names.
void uselists(std::string_view longfile, std::string_view shortfile) {
    RUNSTATE& s = importrun;
    if (s.abbrevlong != longfile || s.abbrevshort != shortfile) {
        platform::closeFile(s.abbrevlongfile);
        platform::closeFile(s.abbrevshortfile);
        s.abbrevlongfile = s.abbrevshortfile = -1;
        s.abbrevlong = longfile;
        s.abbrevshort = shortfile;
    }
    if (s.abbrevlong.empty()) return;
    if (s.abbrevlongfile < 0) s.abbrevlongfile = platform::openFile(s.abbrevlong, platform::kOpenRead);
    if (s.abbrevshortfile < 0)
        s.abbrevshortfile = platform::openFile(s.abbrevshort, platform::kOpenRead);
}

void closegaps(std::string& text) { std::erase(text, kGapByte); }

// Each occurrence of lng: the short form over its start, gap bytes after.
// The next search starts one byte before the occurrence's end, and always
// past its start.
void abbreviate(std::string& text, const std::string& lng, const std::string& shrt) {
    size_t pos = text.find(lng);
    while (pos != std::string::npos) {
        std::copy(shrt.begin(), shrt.end(), text.begin() + std::ptrdiff_t(pos));
        std::fill(text.begin() + std::ptrdiff_t(pos + shrt.size()),
                  text.begin() + std::ptrdiff_t(pos + lng.size()), kGapByte);
        pos = text.find(lng, std::max(pos + lng.size() - 1, pos + 1));
    }
}

// Each occurrence of lng, and everything after it up to and including the
// next `upto`, becomes gap bytes. The next search starts past the gap.
void deleteupto(std::string& text, const std::string& lng, char upto) {
    size_t pos = text.find(lng);
    while (pos != std::string::npos) {
        size_t p = pos;
        text[p++] = kGapByte;
        while (p < text.size() && text[p] != upto) text[p++] = kGapByte;
        if (p < text.size()) text[p++] = kGapByte;
        pos = text.find(lng, p);
    }
}

} // namespace

int abbreviatetext(char* text, int length, const char* longfile, const char* shortfile) {
    if (!text) return 0;
    if (length < 0) length = 0;
    text[length] = '\0';
    std::string work(text, std::strlen(text));

    uselists(longfile ? longfile : "", shortfile ? shortfile : "");
    const RUNSTATE& s = importrun;
    if (!s.abbrevlong.empty() && readlist(s.abbrevlongfile, longlines) &&
        readlist(s.abbrevshortfile, shortlines)) {
        const size_t pairs = std::min(longlines.lines.size(), shortlines.lines.size());
        for (size_t i = 0; i < pairs; i++) {
            const std::string& lng = longlines.lines[i];
            const std::string& shrt = shortlines.lines[i];
            if (lng.empty()) break;
            if (shrt.size() == 2 && shrt[0] == kDeleteRule)
                deleteupto(work, lng, shrt[1]);
            else if (shrt.size() <= lng.size())
                abbreviate(work, lng, shrt);
            closegaps(work);
        }
    }
    closegaps(work);

    std::memcpy(text, work.data(), work.size());
    text[work.size()] = '\0';
    return int(work.size());
}

// ---- Names --------------------------------------------------------------------

namespace {

constexpr const char* kNamePrefixes[] = {"DE", "VAN", "LA", "LE", "VON", "DA", "DOS", "DELA", "DALA", "VANDER"};
constexpr const char* kNameSuffixes[] = {"SR.", "JR.", "III", "II", "JR", "IV", "SR"};

template <size_t N> bool oneof(const std::string& word, const char* const (&list)[N]) {
    for (const char* w : list)
        if (word == w) return true;
    return false;
}

} // namespace

void abbrevname(char* output, const char* name, int size, int order) {
    if (!output || !name || size < 0) return;
    std::vector<std::string> words;
    for (const char* p = name; *p;) {
        while (*p == ' ' || *p == '-') p++;
        const char* start = p;
        while (*p && *p != ' ' && *p != '-') p++;
        if (p > start && int(words.size()) < kNameWordsMax)
            words.emplace_back(start, size_t(std::min<std::ptrdiff_t>(p - start, kNameWordMax)));
    }

    if (words.size() > 2) {
        // A joined word is tried again: "DE LA ROSA" -> "DELA ROSA" -> "DELAROSA".
        for (size_t i = 0; i + 1 < words.size();)
            if (oneof(words[i], kNamePrefixes)) {
                words[i] += words[i + 1];
                words.erase(words.begin() + std::ptrdiff_t(i + 1));
            } else {
                i++;
            }
        for (size_t i = 1; i < words.size();)
            if (oneof(words[i], kNameSuffixes)) {
                words[i - 1] += " " + words[i];
                words.erase(words.begin() + std::ptrdiff_t(i));
            } else {
                i++;
            }
    }

    const int n = int(words.size());
    if (n < 1 || n > kNameWordsAbbreviated) return;
    auto initial = [&](int k) { return std::string(1, words[size_t(k)][0]) + "."; };
    const bool last = order == kNameOrderSurnameLast;
    std::string out;
    if (n == 1) {
        out = words[0];
    } else if (!last && n == 3 && words[0].size() <= 3) {
        out = words[0] + words[1] + " " + initial(2);
    } else {
        const int surname = last ? n - 1 : 0;
        out = words[size_t(surname)];
        for (int k = 0; k < n; k++)
            if (k != surname) out += " " + initial(k);
    }
    const size_t keep = std::min(out.size(), size_t(size));
    std::memcpy(output, out.data(), keep);
    output[keep] = '\0';
}

std::string pagehorsename(const char* text, size_t keep) {
    std::string name;
    for (const char* p = text; *p && *p != '('; p++) {
        const char c = *p >= 'a' && *p <= 'z' ? char(*p - 32) : *p;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') name += c;
    }
    while (name.size() > keep && name.back() == ' ') name.pop_back();
    return name;
}

// ---- Margins --------------------------------------------------------------------

namespace {

struct MARGINWORD {
    const char* word;
    float lengths;
};
constexpr MARGINWORD kMarginWords[] = {
    {"hd", kHeadLengths},   {"HD", kHeadLengths},   {"no", kNoseLengths},   {"NO", kNoseLengths},
    {"nk", kNeckLengths},   {"NK", kNeckLengths},   {"head", kHeadLengths}, {"HEAD", kHeadLengths},
    {"nose", kNoseLengths}, {"NOSE", kNoseLengths}, {"neck", kNeckLengths}, {"NECK", kNeckLengths},
    {"dnf", kNoLengths},    {"DNF", kNoLengths},
};

bool isdigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

void parsemargin(const char* text, uint8_t& position, float& lengths) {
    position = 0;
    lengths = 0;
    if (!text) return;
    if (isdigit(text[0])) {
        unsigned value = 0;  // the low byte of the number, as a byte keeps it
        for (const char* p = text; isdigit(*p); p++) value = (value * 10 + unsigned(*p - '0')) & 0xFF;
        position = uint8_t(value);
    } else if (text[0] == '-') {
        position = kNoPosition;
        lengths = kNoLengths;
        return;
    } else {
        position = static_cast<unsigned char>(text[0]);
    }

    const char* rest = nullptr;
    for (int i = 0; i < kMarginSeparatorSpan && text[i]; i++)
        if (text[i] == '-' || text[i] == kSupMark) {
            rest = text + i + 1;
            break;
        }
    if (!rest) return;

    if (std::strchr(rest, '/')) {
        float whole = 0, num = 0, den = 0;
        if (rest[0] && rest[1] == '/') {
            if (std::sscanf(rest, "%f/%f", &num, &den) == 2 && den != 0) lengths = num / den;
        } else if (std::sscanf(rest, "%f %f/%f", &whole, &num, &den) == 3 && den != 0) {
            lengths = whole + num / den;
        }
        return;
    }
    for (const MARGINWORD& w : kMarginWords)
        if (std::strncmp(rest, w.word, std::strlen(w.word)) == 0) {
            lengths = w.lengths;
            return;
        }
    float value = 0;
    if (std::sscanf(rest, "%f", &value) == 1) lengths = value;
}

// ---- Trip comments ----------------------------------------------------------------

namespace {

char* skipto(char* p, char c) {
    while (*p && *p != c) p++;
    return p;
}

// Appends a long comment to "longcomments.txt", made anew at the first one
// of the run.
void loglongcomment(const char* comment, const char* pagename) {
    RUNSTATE& s = importrun;
    if (!s.longcomments)
        s.longcomments = std::fopen(platform::realPath(kLongCommentsFile).c_str(), "w");
    if (!s.longcomments) return;
    const double share = s.commentsseen > 0 ? 100.0 * s.longcommentsseen / s.commentsseen : 0.0;
    std::fprintf(s.longcomments, "%s%s %3.1f\n", comment, pagename ? pagename : "", share);
    std::fflush(s.longcomments);
}

} // namespace

char* tripcomment(char* output, char* source, int size, const char* pagename) {
    if (!output || !source || size < 1) return source;
    std::memset(output, 0, size_t(size));
    importrun.commentsseen++;

    char* p = source;
    int n = 0;
    bool ended = false;  // by its '.' or the end of the text
    while (n < size) {
        const char c = *p;
        if (c == '\0') {
            ended = true;
            break;
        }
        if (c == '(' || c == '<') {
            p = skipto(p, c == '(' ? ')' : '>');
            if (*p) p++;
            continue;
        }
        output[n++] = c == '\n' ? ' ' : c;
        p++;
        if (c == '.') {
            ended = true;
            break;
        }
    }
    if (n < size) return p;

    // A long comment: its last, cut word becomes dots, and it is logged.
    importrun.longcommentsseen++;
    for (int i = size - 1; i >= 0 && output[i] != ' '; i--) output[i] = '.';
    output[size - 1] = '\0';
    loglongcomment(output, pagename);
    if (!ended) {
        p = skipto(p, '.');
        if (*p) p++;
    }
    return p;
}

// ---- Surface and grade words ------------------------------------------------------

namespace {

struct SURFACEWORD {
    const char* word;
    char surface;
};
// Tried in this order; the first found decides.
constexpr SURFACEWORD kSurfaceWords[] = {
    {"INR TRACK", 'd'},  {"INR DIRT", 'd'}, {"INNER TRACK", 'd'},     {"INNER DIRT", 'd'},
    {"INNER TURF", 't'}, {"DIRT", 'D'},     {"INNER SYNTHETIC", 's'}, {"SYNTHETIC", 'S'},
    {"TURF", 'T'},       {"STEE", 's'},
};

// Grades of a stakes race, three before two before one.
struct GRADEWORDS {
    const char* digits;
    const char* numerals;
    const char* code;
};
constexpr GRADEWORDS kGrades[] = {
    {"GRADE 3", "GRADE III", "G3"},
    {"GRADE 2", "GRADE II", "G2"},
    {"GRADE 1", "GRADE I", "G1"},
};

} // namespace

char surfaceword(std::string_view text) {
    for (const SURFACEWORD& s : kSurfaceWords)
        if (text.find(s.word) != std::string_view::npos) return s.surface;
    return 0;
}

const char* gradeword(std::string_view text) {
    for (const GRADEWORDS& g : kGrades)
        if (text.find(g.digits) != std::string_view::npos || text.find(g.numerals) != std::string_view::npos)
            return g.code;
    return nullptr;
}

// ---- Distances ---------------------------------------------------------------------

float phraseyards(const char* text, int window) {
    const std::string head(text, strnlen(text, size_t(std::max(window, 0))));
    float best = 0;
    for (const store::DISTPHRASE* row = store::DISTPHRASES; row->yards > 0; row++)
        if (row->yards > best && head.find(row->phrase) != std::string::npos) best = row->yards;
    return best;
}

int16_t yardsfield(float yards) {
    if (!(yards >= 0.0f && yards <= float(INT16_MAX))) return 0;
    return int16_t(yards);
}

// ---- OUTING check -------------------------------------------------------------------

int checkouting(const store::OUTING& o) {
    if (!isdigit(o.date[7])) return 1;
    if (o.packeddate == 0) return 2;
    if (o.racenumber == 0) return 3;
    if (store::fieldtext(o.track).size() < 2) return 4;
    if (o.distance == 0 || o.distance > kMaxYards) return 5;
    if (o.post == 0) return 6;
    const uint8_t start = o.position[store::kCallStart];
    if (o.distance < kStartCallYards && (start == 0 || start > o.fieldsize)) return 7;
    if (o.racetype[0] == '\0') return 9;
    if (o.surface == '\0') return 18;
    if (o.fieldsize == 0) return 19;
    if (o.key[0] == '\0') return 20;
    return 0;
}

// ---- Filing -------------------------------------------------------------------------

bool movetorebuild(const PAGE& page, const char* folder) {
    // A page whose stores failed (a write refused, damage met in the set)
    // stays where it was, so that the same import works once the set is
    // mended: filed away, it would be out of reach with its data unstored.
    if (!(folder && *folder) &&
        (store::keyrec.failedwrites != importrun.pagefailedwrites || !store::setdamage().empty()))
        return false;
    const std::string& name = page.name;
    PAGETRACK track;
    if (!platform::listableName(name) || !pagetrack(name.c_str(), track))
        return false;
    const std::string rebuild = std::string(kRebuildFolder) + "\\";
    platform::makeFolder(rebuild + track.letters);
    // The folder the page goes into (its track's, or the one named).
    const std::string into = rebuild + (folder && *folder ? folder : track.letters);
    platform::makeFolder(into);

    const std::string source = pagepath(page.folder.c_str(), name.c_str());
    std::string target = into + "\\" + name;
    if (platform::realPath(source) == platform::realPath(target)) return false;
    // A page set aside keeps the one of its name set aside before (from
    // another folder, say): it takes the next free "NAME-n" name.
    if (folder && *folder) {
        const size_t dot = name.rfind('.');
        for (int n = 2; platform::fileExists(target); n++)
            target = into + "\\" + name.substr(0, dot) + "-" + std::to_string(n) +
                     (dot == std::string::npos ? "" : name.substr(dot));
    }
    return platform::replaceFile(source, target);
}

} // namespace importer
