// Line-chart files: cutting result-chart pages into one file a race (see
// linechart.h).
#include "import/cards/linechart.h"

#include "import/trackname.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

namespace {

// Each stored byte of a shifted page is its plain byte plus this amount, wrapping in unsigned char
// arithmetic: readchartpage subtracts it and cutrace adds it back, so every race file is written
// in the shifted form.
constexpr unsigned char kShift = 16;
constexpr std::string_view kPlainMark = "<html>";
constexpr std::string_view kEndHeader = "<!--ENDHEADER-->";
constexpr std::string_view kWageringType = ">Wagering Type<";
// The second occurrence of a script address is searched from this far past
// the first.
constexpr size_t kSecondAddressFrom = 5;
// A flat source is named so.
constexpr std::string_view kFlatSource = "charts";

// Formats into a 48-byte buffer; output longer than that is cut by snprintf. The race-anchor
// patterns here with a race number fit well within it.
std::string format(const char* pattern, int n) {
    char text[48];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

} // namespace

bool readchartpage(const char* path, std::string& text) {
    text.clear();
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    text.resize(size_t(kChartPageBytes));
    const int64_t got = platform::readAt(fd, text.data(), text.size(), 0);
    platform::closeFile(fd);
    if (got <= 0) return false;
    text.resize(size_t(got));
    // strlen cuts the text at its first zero byte, so nothing after an embedded zero is kept.
    text.resize(std::strlen(text.c_str()));
    // The check is for the exact text "<html>"; a page without it is taken as shifted and every
    // byte lowered by 16.
    if (text.find(kPlainMark) == std::string::npos) {
        for (char& c : text) c = char(static_cast<unsigned char>(c) - kShift);
        // A stored byte of 16 unshifts to zero, so the text is cut again at the first zero this
        // produced.
        text.resize(std::strlen(text.c_str()));
    }
    return !text.empty();
}

namespace {

// Where the anchor of a script page starts race n: after its closing ">".
size_t scriptstart(const std::string& page, const char* address, const char* anchor, int n) {
    // The anchor is searched only after the address's second occurrence; with n = 3 and
    // "name=\"R%d\">", the mark is "name=\"R3\">" and the result is the position just past its 10
    // characters. The closing quote keeps R3 from matching R30.
    const size_t first = page.find(address);
    if (first == std::string::npos) return std::string::npos;
    const size_t second = page.find(address, first + kSecondAddressFrom);
    if (second == std::string::npos) return std::string::npos;
    const std::string mark = format(anchor, n);
    const size_t at = page.find(mark, second);
    return at == std::string::npos ? at : at + mark.size();
}

} // namespace

bool chartsection(const std::string& page, int n, size_t& begin, size_t& end) {
    begin = page.find(format("<A NAME=\"RACE%d\">", n));
    // An anchored page's section begins at its "<A NAME" tag itself, while the script forms begin
    // after the anchor's ">".
    if (begin == std::string::npos) begin = scriptstart(page, kChartScriptVendor, "name=\"R%d\">", n);
    if (begin == std::string::npos) begin = scriptstart(page, kChartScriptSecond, "name=\"#R%d\">", n);
    if (begin == std::string::npos) return false;

    if (size_t at = page.find(format("<A NAME=\"RACE%d\">", n + 1), begin); at != std::string::npos) {
        end = at;
        return true;
    }
    size_t at = page.find(format("name=\"#R%d\">", n + 1), begin);
    if (at == std::string::npos) at = page.find(format("name=\"R%d\">", n + 1), begin);
    if (at != std::string::npos) {
        // Back to the "<" of the anchor's tag, and one character more.
        while (at > begin && page[at] != '<') at--;
        end = at > begin ? at - 1 : begin;
        return true;
    }
    for (std::string_view marker : {kEndHeader, kWageringType})
        if (size_t m = page.find(marker, begin); m != std::string::npos) {
            end = m;
            return true;
        }
    // Reached only when begin was found, so the page is non-empty and size() - 1 cannot wrap.
    end = page.size() - 1;
    return true;
}

namespace {

int cutrace(const std::string& page, int n, const std::string& racefile, int keep) {
    size_t begin = 0, end = 0;
    if (!chartsection(page, n, begin, end)) return 0;
    // With keep, an existing race file counts as cut without being rewritten, which resets
    // cutpage's miss count like a fresh cut.
    if (keep && platform::fileExists(racefile)) return 1;
    platform::deleteFile(racefile);
    // When end is not past begin the section is empty and an empty file is written.
    std::string section = page.substr(begin, end > begin ? end - begin : 0);
    for (char& c : section) c = char(static_cast<unsigned char>(c) + kShift);
    platform::writeWholeFile(racefile, section);
    return 1;
}

// Cuts every race of a page into `target`, a track folder that exists.
void cutpage(const std::string& path, const std::string& name, const std::string& target, int keep) {
    std::string page;
    if (!readchartpage(path.c_str(), page)) return;
    // The page name loses its "C.HTM" ending: "AQU20240105C.HTM" gives the stem "AQU20240105", and
    // race 3 becomes "AQU20240105-03.PV".
    const std::string stem = target + "\\" + name.substr(0, name.size() - std::strlen(kChartPageEnding));
    // misses counts race numbers not found in a row and is reset by each one found; with races 1
    // to 9 present, numbers 10 through 20 miss and the loop stops after 20.
    for (int n = 1, misses = 0; misses < kChartMissesMax; n++) {
        if (cutrace(page, n, stem + format("-%02d.PV", n), keep)) misses = 0;
        else misses++;
    }
}

std::vector<platform::FileInfo> listing(const std::string& pattern) {
    std::vector<platform::FileInfo> list;
    platform::listFolder(pattern, list);
    return list;
}

} // namespace

// The page is read and unshifted again on every call, once per race number.
int cutchartrace(const char* page, int n, const char* racefile, int keep) {
    std::string text;
    if (!readchartpage(page, text)) return 0;
    return cutrace(text, n, racefile, keep);
}

void cutchartpages(const char* source, const char* destination, int keep) {
    const int year = platform::localNow().year;
    std::string years[kChartTreeYears];
    // For a clock year Y, the texts are Y, Y-1 and Y-2.
    for (int i = 0; i < kChartTreeYears; i++) years[i] = std::to_string(year - i);
    const std::string from = source, to = destination;
    const std::string pattern = std::string("*") + kChartPageEnding;

    // The match on the source path is case-sensitive, and a flat source takes only this year's
    // text, matched anywhere in the page's full path.
    if (from.find(kFlatSource) != std::string::npos) {
        for (const platform::FileInfo& f : listing(from + "\\" + pattern)) {
            const std::string path = from + "\\" + f.name;
            PAGETRACK t;
            if (f.isFolder || path.find(years[0]) == std::string::npos || !pagetrack(f.name.c_str(), t))
                continue;
            const std::string target = to + "\\" + t.letters;
            if (platform::folderExists(target)) cutpage(path, f.name, target, keep);
        }
        return;
    }
    // One folder per track; the listing is read again after each folder.
    for (size_t i = 0;; i++) {
        // Each pass takes entry i of a fresh listing, so the loop ends once i reaches that
        // listing's current size.
        const std::vector<platform::FileInfo> folders = listing(from + "\\*");
        if (i >= folders.size()) break;
        const platform::FileInfo& sub = folders[i];
        if (!sub.isFolder || sub.name[0] == '.') continue;
        const std::string folder = from + "\\" + sub.name, target = to + "\\" + sub.name;
        if (!platform::folderExists(target)) continue;
        for (const platform::FileInfo& f : listing(folder + "\\" + pattern)) {
            const std::string path = folder + "\\" + f.name;
            bool recent = false;
            // A page counts as recent when any of the year texts appears anywhere in its path,
            // folder names included.
            for (const std::string& y : years) recent = recent || path.find(y) != std::string::npos;
            if (!f.isFolder && recent) cutpage(path, f.name, target, keep);
        }
    }
}

} // namespace importer
