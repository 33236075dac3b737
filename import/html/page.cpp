#include "import/html/page.h"

#include "engine/charterrors.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "platform/records.h"

#include <cstring>
#include <string>
#include <string_view>

namespace importer {

namespace {

constexpr unsigned char kShift = 16;

int64_t readcount = 0;

char lower(unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Whether the n bytes hold the (lower-case) marker in any case, each byte
// first lowered by `shift`.
bool holdsmarker(const char* bytes, int32_t n, const char* marker, unsigned char shift) {
    const int32_t m = int32_t(std::strlen(marker));
    for (int32_t i = 0; i + m <= n; i++) {
        int32_t k = 0;
        while (k < m && lower(static_cast<unsigned char>(bytes[i + k] - shift)) == marker[k]) k++;
        if (k == m) return true;
    }
    return false;
}

// A name that stands for one file of its folder.
bool onecomponent(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return platform::listableName(name);
}

} // namespace

int64_t pagereads() { return readcount; }

std::string pagepath(const char* folder, const char* name) {
    return folder && *folder ? std::string(folder) + "\\" + name : std::string(name);
}

void shifttext(char* text) {
    if (!text) return;
    for (; *text; text++) *text = char(static_cast<unsigned char>(*text) + kShift);
}

void unshifttext(char* text) {
    if (!text) return;
    for (; *text; text++) *text = char(static_cast<unsigned char>(*text) - kShift);
}

int32_t readpage(char* page, const char* folder, const char* name, const char* marker) {
    // The name may stand in the page buffer itself (the importers get it
    // there): the path is made before the buffer is cleared.
    const bool usable = onecomponent(name);
    const std::string path = usable ? pagepath(folder, name) : std::string();
    std::memset(page, 0, size_t(kPageBytes));
    if (!usable) return -1;

    readcount++;
    int32_t n = platform::readrecord(path, page, 1, kPageBytes);
    if (n < 0) return -1;
    const bool cut = n >= kPageBytes;
    if (cut) {
        n = kPageBytes - 1;
        page[n] = '\0';
        if (openimportlog())
            engine::chartlog("\nPage %s holds %d bytes or more: only the first %d are read\n",
                             path.c_str(), kPageBytes, n);
    }

    // A page stored shifted is turned back into plain text, in the buffer
    // and (unless it was cut) on disk. Every byte read is unshifted, so a
    // plain byte 0xF0, which the shift stored as 0, comes back too.
    if (holdsmarker(page, n, marker, 0) || !holdsmarker(page, n, marker, kShift)) return n;
    for (int32_t i = 0; i < n; i++) page[i] = char(static_cast<unsigned char>(page[i]) - kShift);
    if (cut) return n;

    if (!platform::writeWholeFile(path, std::string_view(page, size_t(n)), path + kPlainPageSuffix)) {
        const std::string why = platform::lastErrorText();
        if (openimportlog())
            engine::chartlog("\nPage %s stays shifted on disk: %s\n", path.c_str(), why.c_str());
    }
    return n;
}

} // namespace importer
