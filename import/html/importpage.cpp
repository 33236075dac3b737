/*
 * Sends a named page file to its importer. kindof picks a PAGEKIND by the ending of the name, and
 * its `before` hook logs the intake and may refuse the page with a fixed result. The page is then
 * read into a zeroed buffer and the `after` hook runs. The first kPageImporters row with the same
 * ending whose marker is in the text, or that has no marker, imports the page. describepage builds
 * the PAGE these steps use, including the card path of an entries page when card building is on.
 */
#include "import/html/importpage.h"

#include "engine/charterrors.h"
#include "import/cards/cardfile.h"
#include "import/html/chart.h"
#include "import/html/chart2.h"
#include "import/html/entries.h"
#include "import/html/workouts.h"
#include "import/importstate.h"
#include "platform/paths.h"
#include "store/keyrec.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace importer {

// Rows are tried in order and the first match wins, so the print view row must come before the
// plain entries row. A null marker takes any page with that ending.
const PAGEIMPORTER kPageImporters[] = {
    {"C.HTM", kChartMarker, importchart},
    {"C.HTM", kChartVendorHost, importchart},
    {"C.HTM", kChart2Marker, importchart2},
    {"E.HTM", kPrintViewMarker, importentries2},
    {"E.HTM", kEntriesMarker, importentries},
    {"W.HTM", nullptr, importworkouts},
};
const int kPageImporterCount = int(std::size(kPageImporters));

namespace {

// The value a `before` hook returns to let the read go on. Any other value becomes the page's
// result without a read.
constexpr int kReadOn = -1;

int chartsbefore(const PAGE&) { return kReadOn; }
void chartsafter(const PAGE& page) {
    if (openimportlog()) engine::chartlog("Processing %s\n", page.path.c_str());
}

int entriesbefore(const PAGE& page) {
    if (openimportlog()) engine::chartlog("Processing Entry File %s\n", page.name.c_str());
    engine::chartlogflush();
    // An entries page whose name gives no track and date is refused with 0. The intake line is
    // already logged and flushed by then.
    if (page.named) return kReadOn;
    engine::chartlog("\nEntries page %s: no track letters and date in its name\n", page.name.c_str());
    return 0;
}

int workoutsbefore(const PAGE& page) {
    if (openimportlog()) engine::chartlog("Processing Workout %s\n", page.name.c_str());
    int32_t packed = 0;
    // A workouts page also needs a date that packs; without one it is refused with 1.
    if (page.named && store::packdatetext(page.track.date, packed)) return kReadOn;
    engine::chartlog("\nWorkout page %s: no track letters and date in its name\n", page.name.c_str());
    return 1;
}
void nothingafter(const PAGE&) {}

// The intake of each kind of page, by the ending of its name.
struct PAGEKIND {
    const char* ending;
    const char* readmarker;        // kPageMarker or kWorkoutPageMarker
    int (*before)(const PAGE&);    // kReadOn, or the result without a read
    void (*after)(const PAGE&);    // once the text is read
    int leftalone;                 // the result when no importer takes the page
};
constexpr PAGEKIND kPageKinds[] = {
    {"C.HTM", kPageMarker, chartsbefore, chartsafter, 1},
    {"E.HTM", kPageMarker, entriesbefore, nothingafter, 0},
    {"W.HTM", kWorkoutPageMarker, workoutsbefore, nothingafter, 1},
};

bool endswith(const std::string& name, const char* ending) {
    const size_t n = std::strlen(ending);
    // A name shorter than the ending never matches. Only the tail is compared, through
    // platform::sameName.
    return name.size() >= n && platform::sameName(std::string_view(name).substr(name.size() - n), ending);
}

const PAGEKIND* kindof(const std::string& name) {
    for (const PAGEKIND& k : kPageKinds)
        if (endswith(name, k.ending)) return &k;
    return nullptr;
}

} // namespace

PAGE describepage(const std::string& folder, const std::string& name) {
    PAGE page;
    page.folder = folder;
    page.name = name;
    page.path = pagepath(folder.c_str(), name.c_str());
    page.named = pagetrack(name.c_str(), page.track);
    // The card path is set only for entries pages whose name gave a track and date.
    if (importstate.buildprograms && page.named && endswith(name, "E.HTM"))
        page.cardpath = std::string(kEntriesCardFolder) + "\\" + page.track.letters + page.track.date +
                        kEntriesCardEnding;
    return page;
}

bool haspageimporter(const std::string& name) { return kindof(name) != nullptr; }

int importpage(const PAGE& page) {
    const PAGEKIND* kind = kindof(page.name);
    if (!kind) return kNoPageImporter;
    if (const int refused = kind->before(page); refused != kReadOn) return refused;
    // The page buffer comes zeroed from the system (calloc), so only the
    // pages the page's text fills are ever made, not all 600 KB.
    const std::unique_ptr<char, decltype(&std::free)> text(
        static_cast<char*>(std::calloc(size_t(kPageBytes), 1)), &std::free);
    if (!text) throw std::bad_alloc();
    // A page that cannot be read gets its kind's leftalone result, like a page that no importer
    // takes.
    if (readpage(text.get(), page.folder.c_str(), page.name.c_str(), kind->readmarker) < 0)
        return kind->leftalone;
    kind->after(page);
    // Records the store's failed-write count as it stands before the importer runs.
    importrun.pagefailedwrites = store::keyrec.failedwrites;
    for (const PAGEIMPORTER& row : kPageImporters)
        if (std::strcmp(row.ending, kind->ending) == 0 && (!row.marker || std::strstr(text.get(), row.marker)))
            return row.import(page, text.get());
    return kind->leftalone;
}

} // namespace importer
