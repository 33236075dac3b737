// The page scanners and the import text helpers over arbitrary bytes: on any
// page they must stay inside it, stopping at its NUL, and leave every output
// NUL-terminated within its size.
//
// Input: one byte that picks the output size (1..64) and a cursor offset,
// then the page. The page is copied into a buffer that ends at its NUL, so a
// read past it is a heap overflow under AddressSanitizer.
#include "import/html/scan.h"
#include "import/html/texthelp.h"
#include "import/importstate.h"
#include "import/trackname.h"
#include "import/trouble.h"
#include "store/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kMaxOutput = 64;
constexpr int kMaxName = 200;
const char* const kEndTexts[] = {"</td", "<td", "</th", "<th"};

// A copy of the page in a buffer of exactly its length and the NUL.
struct PageCopy {
    std::unique_ptr<char[]> bytes;
    size_t length;
    PageCopy(const uint8_t* data, size_t n) : bytes(new char[n + 1]), length(n) {
        std::memcpy(bytes.get(), data, n);
        bytes[n] = '\0';
    }
    char* at(size_t offset) { return bytes.get() + (offset <= length ? offset : length); }
};

void checkoutput(const char* out, int size) {
    if (size > 0 && !std::memchr(out, 0, size_t(size))) std::abort();
}

// The scanners from one cursor; the two that change the page run on copies.
void scanfrom(const uint8_t* data, size_t n, size_t offset, int16_t size) {
    PageCopy page(data, n);
    char* cursor = page.at(offset);
    char out[kMaxOutput];

    importer::htmlfindnth(cursor, 2, "<td");
    importer::htmlfindnth(cursor, 1, "");
    importer::htmlskiptags(cursor, 3);
    importer::htmlnexttext(cursor, 2);
    importer::htmlnextline(cursor, 2);
    importer::htmlskiplines(cursor, 0);
    importer::htmlskiplines(cursor, 1);
    importer::htmltexttotag(out, cursor, size);
    checkoutput(out, size);
    for (int e = 0; e < 4; e += 2) {
        importer::htmlcelltext(out, cursor, size, kEndTexts[e], kEndTexts[e + 1]);
        checkoutput(out, size);
    }
    importer::htmltextnobr(out, cursor, size);
    checkoutput(out, size);
    importer::htmltextsup(out, cursor, size);
    checkoutput(out, size);

    PageCopy counted(data, n);
    importer::htmlcountitems(counted.at(offset));
    PageCopy rows(data, n);
    importer::htmlrowcells(rows.at(offset));
}

void helpers(const uint8_t* data, size_t n) {
    PageCopy page(data, n);
    const size_t textlen = std::strlen(page.at(0));

    char comment[importer::kCommentBytes];
    importer::tripcomment(comment, page.at(0), importer::kCommentBytes);
    checkoutput(comment, importer::kCommentBytes);

    uint8_t position = 0;
    float lengths = 0;
    importer::parsemargin(page.at(0), position, lengths);

    char name[kMaxName + 1];
    std::memcpy(name, page.at(0), std::min(textlen, size_t(kMaxName)));
    name[std::min(textlen, size_t(kMaxName))] = '\0';
    char stored[25] = {};
    importer::abbrevname(stored, name, 24, 0);
    importer::abbrevname(stored, name, 24, 1);
    checkoutput(stored, 25);

    importer::PAGETRACK track;
    importer::pagetrack(name, track);

    PageCopy text(data, n);
    importer::abbreviatetext(text.at(0), int(textlen), "", "");

    store::OUTING outing{};
    std::memcpy(outing.comment, page.at(0), std::min(textlen, sizeof outing.comment));
    std::memcpy(outing.position, data, std::min(n, sizeof outing.position));
    importer::troublecondition(outing, name);
    importer::istrouble(outing);
    importer::checkouting(outing);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TORVANE_HOME", "/nonexistent/torvane-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int16_t outsize = int16_t(1 + data[0] % kMaxOutput);
    const size_t offset = data[0] / 4;
    data++, size--;
    scanfrom(data, size, 0, outsize);
    scanfrom(data, size, offset, outsize);
    helpers(data, size);
    return 0;
}
