// The key-file integrity checker (see keycheck.h).
#include "store/keycheck.h"

#include "platform/paths.h"
#include "store/keyfile_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace store {

using namespace kf;

namespace {

// A limit on the entries of a subtree: a key with its record number, since entries order by key
// and then by record number; when `set` is false there is no limit on that side.
struct Bound {
    const uint8_t* key = nullptr;
    int len = 0;
    uint32_t recno = 0;
    bool set = false;
};

// Walks the tree from its root, marking each page it reaches in `seen` and listing each level's
// pages left to right. It then checks the sibling chains against those lists and walks the free
// list. Every page from 1 to the highest must end up either in the tree or free, each once.
struct Checker {
    const uint8_t* file;
    size_t size;
    int P = 0;
    KeyCompare cmp;
    KeyCheckReport& r;
    std::vector<uint8_t> seen;  // 0 unseen, 1 tree, 2 free
    std::vector<std::vector<uint32_t>> levels;  // pages of each level, left to right
    // The last leaf entry visited. `walk` descends the leftmost child first, so leaves come in key
    // order and each entry must lie above this one, across leaf boundaries as well.
    Bound lastEntry;

    // Recording stops at kKeyCheckMaxProblems, and each message is cut to what fits in 255
    // characters.
    void problem(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (r.problems.size() >= kKeyCheckMaxProblems) return;
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        r.problems.push_back(buf);
    }
    // Page n starts at byte n*P; page 0 is the header page.
    const uint8_t* page(uint32_t n) const { return file + size_t(n) * size_t(P); }

    // The key comparison is brought to -1, 0 or 1, and equal keys are ordered by record number, so
    // two entries count as equal only when both match.
    int compare(const uint8_t* a, int alen, uint32_t arec, const Bound& b) const {
        int c = cmp(a, alen, b.key, b.len);
        if (c) return c < 0 ? -1 : 1;
        return arec < b.recno ? -1 : arec > b.recno ? 1 : 0;
    }

    // Walks the subtree at page n (depth d) whose entries must lie in [lo, hi).
    void walk(uint32_t n, int d, const Bound& lo, const Bound& hi) {
        // Page 0 is the header, so a child pointer of 0 is as wrong as one past the highest page.
        if (n == 0 || n > r.highestPage) {
            problem("page %u (level %d) is outside the file", n, d);
            return;
        }
        // Testing `seen` before marking the page keeps a shared child or a cycle from being walked
        // again or recursing without end.
        if (seen[n]) {
            problem("page %u is reached twice", n);
            return;
        }
        seen[n] = 1;
        r.nodePages++;
        levels[size_t(d)].push_back(n);
        const uint8_t* pg = page(n);
        // Only pages at depth levels-1 may be leaves, so every path from the root must have the
        // same length.
        bool wantLeaf = d == r.levels - 1;
        if (nodeIsLeaf(pg) != wantLeaf) {
            problem("page %u is %s at level %d", n, nodeIsLeaf(pg) ? "a leaf" : "internal", d);
            return;
        }
        // checkNode returns the number of the check that failed, or 0.
        if (int line = checkNode(pg, P)) {
            problem("page %u has a damaged slot layout (check %d)", n, line);
            return;
        }
        int count = nodeCount(pg);
        // The gap between the end of the slot array and the start of the key area must hold only
        // zero bytes.
        int gapFrom = kNodeHeader + count * slotSize(wantLeaf);
        for (int i = gapFrom; i < nodeKeyStart(pg); i++)
            if (pg[i]) {
                problem("page %u has bytes between its slots and its keys", n);
                break;
            }
        if (wantLeaf && count == 0) problem("leaf %u is empty", n);
        // An internal root with no slots has only its leftmost child, which means one level more
        // than needed.
        if (!wantLeaf && d == 0 && count == 0) problem("root %u has a single child", n);
        for (int i = 0; i < count; i++) {
            const uint8_t* k = slotKey(pg, i);
            int len = slotKeyLen(pg, i);
            uint32_t rec = slotRecno(pg, i);
            // The lower bound is inclusive and the upper bound exclusive.
            if (lo.set && compare(k, len, rec, lo) < 0)
                problem("page %u slot %d lies below its subtree's lower bound", n, i);
            if (hi.set && compare(k, len, rec, hi) >= 0)
                problem("page %u slot %d lies at or above its subtree's upper bound", n, i);
            if (i > 0 && compareEntry(cmp, k, len, rec, pg, i - 1) <= 0)
                problem("page %u slot %d is out of order", n, i);
            if (wantLeaf) {
                if (lastEntry.set && compare(k, len, rec, lastEntry) <= 0)
                    problem("leaf %u slot %d is not above the entry before it", n, i);
                lastEntry = {k, len, rec, true};
                r.entries++;
            }
        }
        if (wantLeaf) return;
        // i = -1 stands for the leftmost child, which keeps the parent's lower bound. For slots A
        // and B, the leftmost child gets [lo, A), child 0 gets [A, B) and child 1 gets [B, hi).
        for (int i = -1; i < count; i++) {
            Bound clo = i < 0 ? lo : Bound{slotKey(pg, i), slotKeyLen(pg, i), slotRecno(pg, i), true};
            Bound chi = i + 1 < count ? Bound{slotKey(pg, i + 1), slotKeyLen(pg, i + 1), slotRecno(pg, i + 1), true}
                                      : hi;
            walk(i < 0 ? nodeLeftmost(pg) : slotChild(pg, i), d + 1, clo, chi);
        }
    }

    // Each page's back and forward links must name its neighbours on its own level in the order
    // `walk` listed them, and the pages at the two ends must link to 0.
    void checkChains() {
        for (size_t d = 0; d < levels.size(); d++) {
            const auto& lv = levels[d];
            for (size_t i = 0; i < lv.size(); i++) {
                const uint8_t* pg = page(lv[i]);
                uint32_t wantPrev = i > 0 ? lv[i - 1] : 0;
                uint32_t wantNext = i + 1 < lv.size() ? lv[i + 1] : 0;
                if (nodePrev(pg) != wantPrev)
                    problem("page %u (level %zu) links back to %u, not %u", lv[i], d, nodePrev(pg), wantPrev);
                if (nodeNext(pg) != wantNext)
                    problem("page %u (level %zu) links on to %u, not %u", lv[i], d, nodeNext(pg), wantNext);
            }
        }
    }

    // A free page holds 0 in its first word and the next free page at offset 4. This must run
    // after `walk`: `seen` 1 marks a tree page that wrongly sits on the list, and 2 marks a page
    // already passed, which means a loop.
    void checkFreeList(uint32_t head) {
        for (uint32_t n = head; n;) {
            if (n > r.highestPage) {
                problem("free list reaches page %u outside the file", n);
                return;
            }
            if (seen[n] == 1) {
                problem("free list holds page %u of the tree", n);
                return;
            }
            if (seen[n] == 2) {
                problem("free list runs in a circle at page %u", n);
                return;
            }
            seen[n] = 2;
            r.freePages++;
            const uint8_t* pg = page(n);
            if (rd32(pg) != 0) problem("free page %u does not start with zero", n);
            n = rd32(pg + 4);
        }
    }

    bool run() {
        // Each early return stops checks that would read past the buffer or act on a size or count
        // that cannot be trusted.
        if (size < 2) {
            problem("the file is shorter than its page-size word");
            return false;
        }
        P = rd16(file);
        r.pageSize = P;
        if (P < kMinPageSize) {
            problem("page size %d is below %d", P, kMinPageSize);
            return false;
        }
        if (size < size_t(P)) {
            problem("the header page is missing (file of %zu bytes)", size);
            return false;
        }
        // The header's check word is stored at byte 24.
        if (headerCheck(file) != rd16(file + 24)) problem("header check word is wrong");
        for (int i = kHeaderBytes; i < P; i++)
            if (file[i]) {
                problem("header page has bytes after the header");
                break;
            }
        Header h;
        decodeHeader(file, h);
        r.levels = h.levels;
        r.highestPage = h.highest;
        if (size % size_t(P)) problem("file length %zu is not a whole number of pages", size);
        // The sum is done in 64 bits so that a large highest page cannot wrap around. This bound
        // is what keeps page() inside the image for every page up to the highest.
        if ((uint64_t(h.highest) + 1) * uint64_t(P) > size) {
            problem("highest page %u lies beyond the end of the file", h.highest);
            return false;
        }
        seen.assign(size_t(h.highest) + 1, 0);
        // Rejecting too many levels here keeps `levels.resize` and the recursion depth bounded.
        if (h.levels > kMaxLevels) {
            problem("%u levels is more than any tree can have", h.levels);
            return false;
        }
        if (h.root == 0) {
            if (h.levels || h.firstLeaf || h.lastLeaf)
                problem("empty tree with levels %u, first leaf %u, last leaf %u", h.levels, h.firstLeaf,
                        h.lastLeaf);
        } else if (h.levels == 0) {
            problem("root %u with zero levels", h.root);
        } else {
            levels.resize(h.levels);
            walk(h.root, 0, Bound{}, Bound{});
            checkChains();
            const auto& leaves = levels.back();
            if (!leaves.empty() && (leaves.front() != h.firstLeaf || leaves.back() != h.lastLeaf))
                problem("header names leaves %u..%u, the tree has %u..%u", h.firstLeaf, h.lastLeaf,
                        leaves.front(), leaves.back());
        }
        // The free list is checked even when the tree is empty.
        checkFreeList(h.freeHead);
        // The loop starts at 1 because the header page is neither in the tree nor free.
        for (uint32_t n = 1; n <= h.highest; n++)
            if (!seen[n]) problem("page %u is neither in the tree nor free", n);
        return r.problems.empty();
    }
};

} // namespace

// With a null comparer the check uses indexcompare. The result is ok only when no problem at all
// was recorded.
bool keycheckImage(const uint8_t* data, size_t size, KeyCheckReport& report, KeyCompare compare) {
    report = KeyCheckReport{};
    Checker c{data, size, 0, compare ? compare : indexcompare, report, {}, {}, {}};
    report.ok = c.run();
    return report.ok;
}

namespace {

// Applies a pending journal beside the file to its image, as the next open
// will roll it back. The number of pages put back, or -1 when there is no
// journal that applies (none, unsound, or stale).
int applyJournal(std::string_view path, std::string& image) {
    // The journal is the file's real path with the journal suffix added.
    const std::string journal = platform::realPath(path) + kKeyJournalSuffix;
    if (!platform::realFileExists(journal)) return -1;
    std::string text;
    int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return -1;
    platform::FileId id;
    // The file's identity and the counter file let journalBelongs reject a journal written for
    // some other file, or a stale one.
    bool known = platform::fileId(fd, id);
    platform::closeFile(fd);
    JOURNALIMAGE j;
    if (!known || !platform::readWholeFile(journal, text) || !parseJournal(text, j) ||
        !journalBelongs(j, id, platform::realPath(path) + kKeyCounterSuffix))
        return -1;
    for (const auto& [pgno, bytes] : j.pages) {
        size_t at = size_t(pgno) * j.pageSize;
        // A journaled page that lies past the end of the image grows the image, zero-filled, to
        // hold it.
        if (image.size() < at + j.pageSize) image.resize(at + j.pageSize, '\0');
        std::memcpy(image.data() + at, bytes, j.pageSize);
    }
    // A non-negative old length sets the image back to its length before the journaled change.
    if (j.oldLength >= 0) image.resize(size_t(j.oldLength), '\0');
    return int(j.pages.size());
}

} // namespace

bool keycheck(std::string_view path, KeyCheckReport& report, KeyCompare compare) {
    std::string image;
    if (!platform::readWholeFile(path, image)) {
        report = KeyCheckReport{};
        report.problems.push_back("the file cannot be read");
        return false;
    }
    // keycheckImage resets the report, so the journal count has to be stored after it; it is -1
    // when no journal was applied.
    int pending = applyJournal(path, image);
    bool ok = keycheckImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), report, compare);
    report.journalPages = pending;
    return ok;
}

// Writes one summary line, then a line about the journal when one was applied, then each problem
// on its own indented line.
std::string keycheckText(const KeyCheckReport& r) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s: page size %d, %d levels, %llu entries, %llu node pages, %llu free pages, highest page %llu\n",
                  r.ok ? "ok" : "DAMAGED", r.pageSize, r.levels, (unsigned long long)r.entries,
                  (unsigned long long)r.nodePages, (unsigned long long)r.freePages,
                  (unsigned long long)r.highestPage);
    std::string out = buf;
    if (r.journalPages >= 0) {
        std::snprintf(buf, sizeof buf,
                      "  checked as the next open will see it: a pending journal rolls back %d pages\n",
                      r.journalPages);
        out += buf;
    }
    for (const auto& p : r.problems) out += "  " + p + "\n";
    return out;
}

} // namespace store
