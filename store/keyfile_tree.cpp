// Key files: search, insert and delete on the B+tree.
//
// A plain insert or delete changes one leaf in place. An insert after the
// last entry (an ascending load) reaches the last leaf down the last
// children, one comparison a level, where a descent searches each node.
// When a node overflows its entries are taken into a list and placed again:
// first by shifting into the right sibling under the same parent, then into
// the left one, and failing both by a balanced split (or, for an entry
// appended at the very end of the tree, by a new page holding it alone, so
// ascending loads fill their pages). The parent's separators change with it and may overflow in
// turn, up to a split of the root. A node left under-filled by a delete
// merges with a sibling when the two together stay under-filled; an emptied
// leaf is freed, and a root left with one child collapses.
//
// Lists of an internal node begin with a pseudo entry for the leftmost child,
// carrying the node's lower bound (the parent's separator) as its key, so
// that entries move between neighbouring internal nodes like leaf entries.
#include "store/keyfile_internal.h"

#include <algorithm>

namespace store::kf {

namespace {

struct Step {
    uint32_t pgno;
    int pos;  // index in the parent's child list (0 = leftmost child); -1 for the root
};

struct Ent {
    uint32_t koff;  // key bytes in the work arena
    uint16_t len;
    uint32_t recno;
    uint32_t child;
};

using List = std::vector<Ent>;

struct Work {
    KFile& f;
    KeyCompare cmp;
    int P;
    Step path[kMaxLevels];
    std::vector<uint8_t> arena;
    // Whether a page this change took entries from was yet to be found in
    // order (a neighbour read for a shift or a merge): the pages it writes
    // are then checked again at the next descent. Pages written from pages
    // found in order are in order by how they are written.
    bool unchecked = false;

    Work(KFile& file, KeyCompare c) : f(file), cmp(c), P(file.hdr.pageSize) {}

    uint32_t addKey(const uint8_t* k, int len) {
        uint32_t at = uint32_t(arena.size());
        arena.insert(arena.end(), k, k + len);
        return at;
    }
    const uint8_t* key(const Ent& e) const { return arena.data() + e.koff; }
    bool same(const Ent& a, const Ent& b) const {
        return a.len == b.len && equalBytes(key(a), key(b), a.len);
    }
};

bool sameBytes(const uint8_t* a, int alen, const uint8_t* d, int i) {
    return alen == slotKeyLen(d, i) && equalBytes(a, slotKey(d, i), size_t(alen));
}

// The key order of a file's cursors: the default one compared in line,
// anything else through its function.
struct DefaultOrder {
    int operator()(const uint8_t* a, int alen, const uint8_t* b, int blen) const {
        return bytesOrder(a, alen, b, blen);
    }
};
struct CallerOrder {
    KeyCompare cmp;
    int operator()(const uint8_t* a, int alen, const uint8_t* b, int blen) const {
        int c = cmp(a, alen, b, blen);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
};

// Binary search inside a node: the insertion slot of the entry, with `exact`
// set when the entry is at it. Entries are ordered by key, then record number.
template <typename Order>
int searchIn(Order order, const uint8_t* d, const uint8_t* key, int len, uint32_t recno,
             bool& exact) {
    const int ss = slotSize(nodeIsLeaf(d));
    const uint8_t* slots = d + kNodeHeader;
    int lo = 0, hi = nodeCount(d) - 1;
    exact = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* s = slots + mid * ss;
        int c = order(key, len, d + rd16(s), rd16(s + 2));
        if (c == 0) {
            uint32_t r = rd32(s + 4);
            c = recno < r ? -1 : recno > r ? 1 : 0;
        }
        if (c == 0) {
            exact = true;
            return mid;
        }
        // Chosen without a branch: the side is as good as random.
        lo = c > 0 ? mid + 1 : lo;
        hi = c > 0 ? hi : mid - 1;
    }
    return lo;
}

int searchNode(KeyCompare cmp, const uint8_t* d, const uint8_t* key, int len, uint32_t recno,
               bool& exact) {
    if (cmp == indexcompare) return searchIn(DefaultOrder{}, d, key, len, recno, exact);
    return searchIn(CallerOrder{cmp}, d, key, len, recno, exact);
}

// Whether the key equals that of slot i of a node in the file's order.
bool sameInOrder(KeyCompare cmp, const uint8_t* key, int len, const uint8_t* d, int i) {
    if (cmp == indexcompare) return bytesOrder(key, len, slotKey(d, i), slotKeyLen(d, i)) == 0;
    return cmp(key, len, slotKey(d, i), slotKeyLen(d, i)) == 0;
}

// One end of the range of entries a descent reached a page for: a
// separator of a page above it (the lower bound is the least entry the page
// may hold, the upper bound above every one), or none.
struct Bound {
    const uint8_t* d = nullptr;  // the page whose slot it is; null for none
    int slot = 0;
};

// Whether entry i of page d lies at or above the bound.
bool atOrAbove(KeyCompare cmp, const uint8_t* d, int i, const Bound& b) {
    return !b.d || compareEntry(cmp, slotKey(d, i), slotKeyLen(d, i), slotRecno(d, i), b.d, b.slot) >= 0;
}

// The lower or upper bound of the page at depth `depth` of w.path: the
// separator before or after the child the descent took in the nearest page
// above it that has one. The pages above were read by the same descent.
int boundOf(Work& w, int depth, bool upper, uint16_t cls, Bound& out) {
    out = Bound{};
    for (int d = depth; d > 0; d--) {
        const Page* above = getNode(w.f, w.path[d - 1].pgno, 0, cls);
        if (!above) return -1;
        const int pos = w.path[d].pos;
        if (!upper && pos > 0) {
            out = {above->data, pos - 1};
            break;
        }
        if (upper && pos < nodeCount(above->data)) {
            out = {above->data, pos};
            break;
        }
    }
    return 1;
}

// The order a descent relies on, checked once for each page read from the
// file, where a descent first meets it (the open reads only the header and
// the root): each entry of the page at `depth` of w.path above the one
// before it, and all of them within the bounds the pages above give. A page
// out of order would send finds and inserts down the wrong child, so it
// fails the call as damage. The page is marked so, and keeps the mark
// through changes made from pages so marked (Work::unchecked); a page so
// marked costs a descent nothing.
int checkOrder(Work& w, int depth, Page* p, uint16_t cls) {
    const uint8_t* d = p->data;
    const int count = nodeCount(d);
    for (int i = 1; i < count; i++)
        if (compareEntry(w.cmp, slotKey(d, i), slotKeyLen(d, i), slotRecno(d, i), d, i - 1) <= 0)
            return fail(cls, kErrRead, __LINE__);
    Bound lo, hi;
    if (boundOf(w, depth, false, cls, lo) != 1 || boundOf(w, depth, true, cls, hi) != 1) return -1;
    if (count > 0 && (!atOrAbove(w.cmp, d, 0, lo) || (hi.d && atOrAbove(w.cmp, d, count - 1, hi))))
        return fail(cls, kErrRead, __LINE__);
    p->checked = kPageInOrder;
    return 1;
}

// Fills w.path from the root to the leaf for (key, recno). Each page's bytes
// are asked for whole as soon as its number is known, so the search through
// it waits for memory once rather than at every probe.
int descendPath(Work& w, const uint8_t* key, int len, uint32_t recno, uint16_t cls) {
    KFile& f = w.f;
    int levels = f.hdr.levels;
    if (levels < 1 || levels > kMaxLevels) return fail(cls, kErrRead, __LINE__);
    uint32_t pg = f.hdr.root;
    int pos = -1;
    for (int d = 0; d < levels; d++) {
        prefetchPage(f, pg);
        bool leaf = d == levels - 1;
        Page* p = getNode(f, pg, leaf ? 1 : 0, cls);
        if (!p) return -1;
        w.path[d] = {pg, pos};
        if (p->checked != kPageInOrder && checkOrder(w, d, p, cls) != 1) return -1;
        if (leaf) break;
        bool exact;
        const uint8_t* data = p->data;
        int i = searchNode(w.cmp, data, key, len, recno, exact);
        pos = exact ? i + 1 : i;
        pg = pos == 0 ? nodeLeftmost(data) : slotChild(data, pos - 1);
    }
    return 1;
}

// Fills w.path down the last child of each node when the entry goes after
// every entry of the tree, as an ascending load's do: it is then above each
// node's last entry on the way, and the descent would take the same path.
// 1 when it does (the entry belongs at the end of the last leaf), 0 when it
// does not (w.path is then to be filled by descendPath), -1 on error.
int appendPath(Work& w, const uint8_t* key, int len, uint32_t recno, uint16_t cls) {
    KFile& f = w.f;
    int levels = f.hdr.levels;
    if (levels < 1 || levels > kMaxLevels) return fail(cls, kErrRead, __LINE__);
    uint32_t pg = f.hdr.root;
    int pos = -1;
    for (int d = 0; d < levels; d++) {
        bool leaf = d == levels - 1;
        Page* p = getNode(f, pg, leaf ? 1 : 0, cls);
        if (!p) return -1;
        w.path[d] = {pg, pos};
        if (p->checked != kPageInOrder && checkOrder(w, d, p, cls) != 1) return -1;
        const uint8_t* data = p->data;
        int n = nodeCount(data);
        if (n > 0 && compareEntry(w.cmp, key, len, recno, data, n - 1) <= 0) return 0;
        if (leaf) break;
        pos = n;
        pg = n == 0 ? nodeLeftmost(data) : slotChild(data, n - 1);
    }
    return 1;
}

// ---- Lists ---------------------------------------------------------------------

// The entries of a node; an internal node's list starts with its pseudo entry
// (key of `bound`, when given, and the leftmost child).
void decodeList(Work& w, const Page* p, const Ent* bound, List& out) {
    if (p->checked != kPageInOrder) w.unchecked = true;
    const uint8_t* d = p->data;
    out.clear();
    bool leaf = nodeIsLeaf(d);
    int count = nodeCount(d);
    // Room for every entry, and for every key byte a page holds, at once.
    out.reserve(size_t(count) + 2);
    w.arena.reserve(w.arena.size() + size_t(w.P));
    if (!leaf) {
        Ent e = bound ? *bound : Ent{0, 0, 0, 0};
        e.child = nodeLeftmost(d);
        out.push_back(e);
    }
    for (int i = 0; i < count; i++) {
        Ent e;
        e.len = uint16_t(slotKeyLen(d, i));
        e.koff = (i > 0 && slotKeyOff(d, i) == slotKeyOff(d, i - 1) && e.len == out.back().len)
                     ? out.back().koff
                     : w.addKey(slotKey(d, i), e.len);
        e.recno = slotRecno(d, i);
        e.child = leaf ? 0 : slotChild(d, i);
        out.push_back(e);
    }
}

// Bytes a node holding list[a, b) uses.
int used(const Work& w, const List& l, int a, int b, bool leaf) {
    int u = kNodeHeader;
    int first = leaf ? a : a + 1;
    int ss = slotSize(leaf);
    for (int i = first; i < b; i++) {
        u += ss;
        if (!(i > first && w.same(l[i], l[i - 1]))) u += l[i].len;
    }
    return u;
}

// used() of any range of one list in constant time, for the searches for a
// place to split or shift a list: the key bytes of the entries before each
// index, an entry whose key its predecessor shares counting none.
struct ListBytes {
    const List& l;
    bool leaf;
    std::vector<int> before;

    ListBytes(const Work& w, const List& list, bool isLeaf)
        : l(list), leaf(isLeaf), before(list.size() + 1, 0) {
        for (size_t i = 0; i < l.size(); i++)
            before[i + 1] = before[i] + (i > 0 && w.same(l[i], l[i - 1]) ? 0 : l[i].len);
    }
    // Bytes a node holding list[a, b) uses: its first entry's key is always
    // stored, the others' as they count above.
    int used(int a, int b) const {
        int first = leaf ? a : a + 1;
        if (first >= b) return kNodeHeader;
        int keys = l[size_t(first)].len + before[size_t(b)] - before[size_t(first) + 1];
        return kNodeHeader + (b - first) * slotSize(leaf) + keys;
    }
};

// Writes list[a, b) into a node page, with the given level links.
void encode(Work& w, Page* p, const List& l, int a, int b, bool leaf, uint32_t prev, uint32_t next) {
    touch(w.f, p);
    p->checked = w.unchecked ? 1 : kPageInOrder;
    uint8_t* d = p->data;
    std::memset(d, 0, size_t(w.P));
    wr32(d, leaf ? kLeafMark : l[a].child);
    wr32(d + 4, prev);
    wr32(d + 8, next);
    int first = leaf ? a : a + 1;
    int keyBytes = used(w, l, a, b, leaf) - kNodeHeader - (b - first) * slotSize(leaf);
    int pos = w.P - keyBytes;
    wr16(d + 12, uint16_t(b - first));
    wr16(d + 14, uint16_t(pos));
    int prevOff = pos;
    for (int i = first; i < b; i++) {
        uint8_t* s = d + kNodeHeader + (i - first) * slotSize(leaf);
        int off = prevOff;
        if (!(i > first && w.same(l[i], l[i - 1]))) {
            off = pos;
            copyBytes(d + pos, w.key(l[i]), l[i].len);
            pos += l[i].len;
        }
        wr16(s, uint16_t(off));
        wr16(s + 2, l[i].len);
        wr32(s + 4, l[i].recno);
        if (!leaf) wr32(s + 8, l[i].child);
        prevOff = off;
    }
}

// Whether leaf d has room for one more entry after its own, e, as used()
// counts the bytes of a list of them: a shift of a node's first entries
// into its left sibling needs room for at least its first.
bool leafTakes(const Work& w, const uint8_t* d, const Ent& e) {
    const int count = nodeCount(d);
    int u = kNodeHeader + (count + 1) * kLeafSlot;
    for (int i = 0; i < count; i++)
        if (!(i > 0 && sameBytes(slotKey(d, i), slotKeyLen(d, i), d, i - 1)))
            u += slotKeyLen(d, i);
    if (!(count > 0 && sameBytes(w.key(e), e.len, d, count - 1))) u += e.len;
    return u <= w.P;
}

// Rewrites page p with list[a, b), keeping its level links.
void rewrite(Work& w, Page* p, const List& l, int a, int b, bool leaf) {
    uint32_t prev = nodePrev(p->data), next = nodeNext(p->data);
    encode(w, p, l, a, b, leaf, prev, next);
}

void copyKey(Ent& to, const Ent& from) {
    to.koff = from.koff;
    to.len = from.len;
    to.recno = from.recno;
}

// ---- In-place leaf changes ---------------------------------------------------------

// Room for the entry: its slot, and its key bytes unless a neighbour shares them.
int leafNeed(const uint8_t* d, int i, const uint8_t* key, int len, bool& share) {
    int count = nodeCount(d);
    share = (i > 0 && sameBytes(key, len, d, i - 1)) || (i < count && sameBytes(key, len, d, i));
    return kLeafSlot + (share ? 0 : len);
}

void leafInsert(uint8_t* d, int P, int i, const uint8_t* key, int len, uint32_t recno, bool share) {
    int count = nodeCount(d), ks = nodeKeyStart(d);
    int off;
    if (share) {
        off = (i > 0 && sameBytes(key, len, d, i - 1)) ? slotKeyOff(d, i - 1) : slotKeyOff(d, i);
    } else {
        int pos = i < count ? slotKeyOff(d, i) : P;
        std::memmove(d + ks - len, d + ks, size_t(pos - ks));
        for (int j = 0; j < i; j++) wr16(d + kNodeHeader + j * kLeafSlot, uint16_t(slotKeyOff(d, j) - len));
        off = pos - len;
        copyBytes(d + off, key, size_t(len));
        wr16(d + 14, uint16_t(ks - len));
    }
    uint8_t* s = d + kNodeHeader + i * kLeafSlot;
    std::memmove(s + kLeafSlot, s, size_t(count - i) * kLeafSlot);
    wr16(s, uint16_t(off));
    wr16(s + 2, uint16_t(len));
    wr32(s + 4, recno);
    wr16(d + 12, uint16_t(count + 1));
}

void leafRemove(uint8_t* d, int i) {
    int count = nodeCount(d), ks = nodeKeyStart(d);
    int off = slotKeyOff(d, i), len = slotKeyLen(d, i);
    bool shared = (i > 0 && slotKeyOff(d, i - 1) == off && slotKeyLen(d, i - 1) == len) ||
                  (i + 1 < count && slotKeyOff(d, i + 1) == off && slotKeyLen(d, i + 1) == len);
    if (!shared && len > 0) {
        std::memmove(d + ks + len, d + ks, size_t(off - ks));
        std::memset(d + ks, 0, size_t(len));
        for (int j = 0; j < i; j++) wr16(d + kNodeHeader + j * kLeafSlot, uint16_t(slotKeyOff(d, j) + len));
        wr16(d + 14, uint16_t(ks + len));
    }
    uint8_t* s = d + kNodeHeader + i * kLeafSlot;
    std::memmove(s, s + kLeafSlot, size_t(count - i - 1) * kLeafSlot);
    std::memset(d + kNodeHeader + (count - 1) * kLeafSlot, 0, kLeafSlot);
    wr16(d + 12, uint16_t(count - 1));
}

// ---- Insert ---------------------------------------------------------------------

// Groups of a list that overflowed one page: a balanced pair when one
// exists, else as many full pages as it takes. `append` puts the last entry
// alone into the new page.
std::vector<std::pair<int, int>> partition(const Work& w, const List& l, bool leaf, bool append) {
    int n = int(l.size());
    const ListBytes bytes(w, l, leaf);
    if (append && bytes.used(0, n - 1) <= w.P) return {{0, n - 1}, {n - 1, n}};
    int best = -1, bestDiff = 0;
    for (int s = 1; s < n; s++) {
        int a = bytes.used(0, s), b = bytes.used(s, n);
        if (a <= w.P && b <= w.P && (best < 0 || std::abs(a - b) < bestDiff)) {
            best = s;
            bestDiff = std::abs(a - b);
        }
    }
    if (best > 0) return {{0, best}, {best, n}};
    std::vector<std::pair<int, int>> groups;
    for (int a = 0; a < n;) {
        int b = a + 1;
        while (b < n && bytes.used(a, b + 1) <= w.P) b++;
        groups.push_back({a, b});
        a = b;
    }
    return groups;
}

int putNode(Work& w, int depth, List& list, bool leaf, bool appended);

// Splits page X (at `depth`) holding `list` into new right neighbours and
// gives the parent their separators (a new root when X was the root).
int split(Work& w, int depth, List& list, bool leaf, bool appended, List* plist) {
    KFile& f = w.f;
    Page* xp = getNode(f, w.path[depth].pgno, leaf ? 1 : 0, kClassInsert);
    if (!xp) return -1;
    uint32_t oldNext = nodeNext(xp->data);
    auto groups = partition(w, list, leaf, leaf && appended && oldNext == 0);
    std::vector<Page*> pages{xp};
    for (size_t j = 1; j < groups.size(); j++) {
        Page* np = allocPage(f, kClassAllocate);
        if (!np) return -1;
        pages.push_back(np);
    }
    for (size_t j = 0; j < groups.size(); j++) {
        uint32_t prev = j == 0 ? nodePrev(xp->data) : pages[j - 1]->pgno;
        uint32_t next = j + 1 < groups.size() ? pages[j + 1]->pgno : oldNext;
        encode(w, pages[j], list, groups[j].first, groups[j].second, leaf, prev, next);
    }
    Header h = f.hdr;
    if (oldNext) {
        Page* np = getNode(f, oldNext, leaf ? 1 : 0, kClassNextLink);
        if (!np) return -1;
        touch(f, np);
        wr32(np->data + 4, pages.back()->pgno);
    } else if (leaf) {
        h.lastLeaf = pages.back()->pgno;
    }
    List seps;
    for (size_t j = 1; j < groups.size(); j++) {
        Ent e = list[size_t(groups[j].first)];
        e.child = pages[j]->pgno;
        seps.push_back(e);
    }
    if (depth == 0) {
        Page* root = allocPage(f, kClassRootSplit);
        if (!root) return -1;
        h = f.hdr;
        if (!oldNext && leaf) h.lastLeaf = pages.back()->pgno;
        h.root = root->pgno;
        h.levels++;
        if (h.levels > kMaxLevels) return fail(kClassRootSplit, kErrAllocate, __LINE__);
        setHeader(f, h);
        wr32(root->data, xp->pgno);
        wr16(root->data + 14, uint16_t(w.P));
        List rl{Ent{0, 0, 0, xp->pgno}};
        rl.insert(rl.end(), seps.begin(), seps.end());
        w.path[0] = {root->pgno, -1};
        return putNode(w, 0, rl, false, false);
    }
    setHeader(f, h);
    int idx = w.path[depth].pos;
    plist->insert(plist->begin() + idx + 1, seps.begin(), seps.end());
    return putNode(w, depth - 1, *plist, false, false);
}

// Places `list` as the whole content of page X at `depth`: in place when it
// fits, else by shifting into a sibling or by a split.
int putNode(Work& w, int depth, List& list, bool leaf, bool appended) {
    KFile& f = w.f;
    Page* xp = getNode(f, w.path[depth].pgno, leaf ? 1 : 0, kClassInsert);
    if (!xp) return -1;
    int n = int(list.size());
    if (used(w, list, 0, n, leaf) <= w.P) {
        rewrite(w, xp, list, 0, n, leaf);
        return 1;
    }
    if (depth == 0) return split(w, depth, list, leaf, appended, nullptr);

    Page* pp = getNode(f, w.path[depth - 1].pgno, 0, kClassSeparator);
    if (!pp) return -1;
    List plist;
    decodeList(w, pp, nullptr, plist);
    int idx = w.path[depth].pos;
    if (idx < 0 || idx >= int(plist.size()) || plist[size_t(idx)].child != xp->pgno)
        return fail(kClassSeparator, kErrRead, __LINE__);
    if (!leaf && idx >= 1) copyKey(list[0], plist[size_t(idx)]);

    // Shift the last entries into the right sibling.
    if (idx + 1 < int(plist.size())) {
        Ent& sep = plist[size_t(idx) + 1];
        Page* rp = getNode(f, sep.child, leaf ? 1 : 0, kClassShiftRight);
        if (!rp) return -1;
        List all = list, right;
        decodeList(w, rp, &sep, right);
        all.insert(all.end(), right.begin(), right.end());
        int total = int(all.size());
        const ListBytes bytes(w, all, leaf);
        int s = 0;
        while (s + 1 < total && bytes.used(0, s + 1) <= w.P) s++;
        if (s >= 1 && s < total && bytes.used(s, total) <= w.P) {
            rewrite(w, xp, all, 0, s, leaf);
            rewrite(w, rp, all, s, total, leaf);
            copyKey(sep, all[size_t(s)]);
            return putNode(w, depth - 1, plist, false, false);
        }
    }
    // Shift the first entries into the left sibling.
    if (idx >= 1) {
        Ent& lsep = plist[size_t(idx) - 1];
        Page* lp = getNode(f, lsep.child, leaf ? 1 : 0, kClassShiftLeft);
        if (!lp) return -1;
        // A full left leaf, as an ascending load leaves them, takes nothing.
        if (leaf && !leafTakes(w, lp->data, list[0]))
            return split(w, depth, list, leaf, appended, &plist);
        List all;
        decodeList(w, lp, &lsep, all);
        int keep = int(all.size());
        all.insert(all.end(), list.begin(), list.end());
        int total = int(all.size());
        const ListBytes bytes(w, all, leaf);
        int s = keep + 1;
        while (s < total && bytes.used(s, total) > w.P) s++;
        if (s < total && bytes.used(0, s) <= w.P) {
            rewrite(w, lp, all, 0, s, leaf);
            rewrite(w, xp, all, s, total, leaf);
            copyKey(plist[size_t(idx)], all[size_t(s)]);
            return putNode(w, depth - 1, plist, false, false);
        }
    }
    return split(w, depth, list, leaf, appended, &plist);
}

// ---- Delete ---------------------------------------------------------------------

// Takes page p off its level and pushes it on the free list.
int unlinkAndFree(Work& w, Page* p, bool leaf) {
    KFile& f = w.f;
    uint32_t prev = nodePrev(p->data), next = nodeNext(p->data);
    Header h = f.hdr;
    if (prev) {
        Page* pp = getNode(f, prev, leaf ? 1 : 0, kClassPrevLink);
        if (!pp) return -1;
        touch(f, pp);
        wr32(pp->data + 8, next);
    } else if (leaf) {
        h.firstLeaf = next;
    }
    if (next) {
        Page* np = getNode(f, next, leaf ? 1 : 0, kClassNextLink);
        if (!np) return -1;
        touch(f, np);
        wr32(np->data + 4, prev);
    } else if (leaf) {
        h.lastLeaf = prev;
    }
    setHeader(f, h);
    freePage(f, p);
    return 1;
}

int shrink(Work& w, int depth);

// The parent (at depth) has lost the child at `idx` of its list.
int dropChild(Work& w, int depth, List& plist, int idx) {
    KFile& f = w.f;
    plist.erase(plist.begin() + idx);
    Page* pp = getNode(f, w.path[depth].pgno, 0, kClassMergeParent);
    if (!pp) return -1;
    if (!plist.empty()) {
        rewrite(w, pp, plist, 0, int(plist.size()), false);
        return shrink(w, depth);
    }
    if (depth == 0) {
        freePage(f, pp);
        Header h = f.hdr;
        h.root = h.levels = h.firstLeaf = h.lastLeaf = 0;
        setHeader(f, h);
        return 1;
    }
    if (unlinkAndFree(w, pp, false) != 1) return -1;
    Page* gp = getNode(f, w.path[depth - 1].pgno, 0, kClassMergeParent);
    if (!gp) return -1;
    List glist;
    decodeList(w, gp, nullptr, glist);
    return dropChild(w, depth - 1, glist, w.path[depth].pos);
}

// Page X at `depth` has lost an entry or a child: free it when empty, merge
// it with a sibling when under-filled, collapse the root.
int shrink(Work& w, int depth) {
    KFile& f = w.f;
    Page* xp = getNode(f, w.path[depth].pgno, -1, kClassMerge);
    if (!xp) return -1;
    const uint8_t* d = xp->data;
    bool leaf = nodeIsLeaf(d);
    int count = nodeCount(d);
    if (depth == 0) {
        Header h = f.hdr;
        if (leaf && count == 0) {
            freePage(f, xp);
            h = f.hdr;
            h.root = h.levels = h.firstLeaf = h.lastLeaf = 0;
            setHeader(f, h);
        }
        while (!leaf && count == 0) {
            uint32_t child = nodeLeftmost(d);
            freePage(f, xp);
            h = f.hdr;
            h.root = child;
            h.levels--;
            setHeader(f, h);
            if (h.levels <= 1) break;
            xp = getNode(f, child, 0, kClassCollapse);
            if (!xp) return -1;
            d = xp->data;
            count = nodeCount(d);
        }
        return 1;
    }
    bool empty = leaf && count == 0;
    int threshold = (3 * w.P - 48) / 4;
    if (!empty && nodeUsed(d, w.P) >= threshold) return 1;

    Page* pp = getNode(f, w.path[depth - 1].pgno, 0, kClassMergeParent);
    if (!pp) return -1;
    List plist;
    decodeList(w, pp, nullptr, plist);
    int idx = w.path[depth].pos;
    if (idx < 0 || idx >= int(plist.size()) || plist[size_t(idx)].child != xp->pgno)
        return fail(kClassMergeParent, kErrRead, __LINE__);
    if (empty) {
        if (unlinkAndFree(w, xp, leaf) != 1) return -1;
        return dropChild(w, depth - 1, plist, idx);
    }
    List list;
    decodeList(w, xp, idx >= 1 ? &plist[size_t(idx)] : nullptr, list);
    if (idx >= 1) {
        Page* lp = getNode(f, plist[size_t(idx) - 1].child, leaf ? 1 : 0, kClassMerge);
        if (!lp) return -1;
        List all;
        decodeList(w, lp, &plist[size_t(idx) - 1], all);
        all.insert(all.end(), list.begin(), list.end());
        if (used(w, all, 0, int(all.size()), leaf) < threshold) {
            rewrite(w, lp, all, 0, int(all.size()), leaf);
            if (unlinkAndFree(w, xp, leaf) != 1) return -1;
            return dropChild(w, depth - 1, plist, idx);
        }
    }
    if (idx + 1 < int(plist.size())) {
        Page* rp = getNode(f, plist[size_t(idx) + 1].child, leaf ? 1 : 0, kClassMerge);
        if (!rp) return -1;
        List right;
        decodeList(w, rp, &plist[size_t(idx) + 1], right);
        List all = list;
        all.insert(all.end(), right.begin(), right.end());
        if (used(w, all, 0, int(all.size()), leaf) < threshold) {
            rewrite(w, xp, all, 0, int(all.size()), leaf);
            if (unlinkAndFree(w, rp, leaf) != 1) return -1;
            return dropChild(w, depth - 1, plist, idx + 1);
        }
    }
    return 1;
}

} // namespace

int compareEntry(KeyCompare cmp, const uint8_t* a, int alen, uint32_t arec, const uint8_t* d, int i) {
    int c = cmp == indexcompare ? bytesOrder(a, alen, slotKey(d, i), slotKeyLen(d, i))
                                : cmp(a, alen, slotKey(d, i), slotKeyLen(d, i));
    if (c) return c < 0 ? -1 : 1;
    uint32_t r = slotRecno(d, i);
    return arec < r ? -1 : arec > r ? 1 : 0;
}

int descend(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno, uint16_t cls,
            uint32_t& leaf, int& slot) {
    Work w(f, cmp);
    if (descendPath(w, key, len, recno, cls) != 1) return -1;
    leaf = w.path[f.hdr.levels - 1].pgno;
    Page* p = getNode(f, leaf, 1, cls);
    if (!p) return -1;
    bool exact;
    slot = searchNode(cmp, p->data, key, len, recno, exact);
    return 1;
}

int treeInsert(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno, bool allowdup) {
    if (f.hdr.root == 0) {
        Page* p = allocPage(f, kClassFirstInsert);
        if (!p) return -1;
        uint8_t* d = p->data;
        wr32(d, kLeafMark);
        wr16(d + 14, f.hdr.pageSize);
        Header h = f.hdr;
        h.root = h.firstLeaf = h.lastLeaf = p->pgno;
        h.levels = 1;
        setHeader(f, h);
    }
    Work w(f, cmp);
    const int atEnd = appendPath(w, key, len, recno, kClassInsertDescent);
    if (atEnd < 0 || (atEnd == 0 && descendPath(w, key, len, recno, kClassInsertDescent) != 1))
        return -1;
    int depth = f.hdr.levels - 1;
    Page* lp = getNode(f, w.path[depth].pgno, 1, kClassInsert);
    if (!lp) return -1;
    uint8_t* d = lp->data;
    int count = nodeCount(d);
    bool exact = false;
    int i = atEnd ? count : searchNode(cmp, d, key, len, recno, exact);
    if (exact) return fail(kClassInsert, kErrDuplicate);
    if (!allowdup) {
        // The neighbours of the new entry, in this leaf or across its links.
        if ((i < count && sameInOrder(cmp, key, len, d, i)) ||
            (i > 0 && sameInOrder(cmp, key, len, d, i - 1)))
            return fail(kClassInsert, kErrDuplicate);
        if (i == count && nodeNext(d)) {
            Page* np = getNode(f, nodeNext(d), 1, kClassReadNext);
            if (!np) return -1;
            const uint8_t* nd = np->data;
            if (nodeCount(nd) && sameInOrder(cmp, key, len, nd, 0))
                return fail(kClassInsert, kErrDuplicate);
        }
        if (i == 0 && nodePrev(d)) {
            Page* pp = getNode(f, nodePrev(d), 1, kClassPrevLink);
            if (!pp) return -1;
            const uint8_t* pd = pp->data;
            int pc = nodeCount(pd);
            if (pc && sameInOrder(cmp, key, len, pd, pc - 1))
                return fail(kClassInsert, kErrDuplicate);
        }
    }
    bool share;
    int need = leafNeed(d, i, key, len, share);
    int P = f.hdr.pageSize;
    if (P - nodeUsed(d, P) >= need) {
        touch(f, lp);
        leafInsert(d, P, i, key, len, recno, share);
        return 1;
    }
    List list;
    decodeList(w, lp, nullptr, list);
    list.insert(list.begin() + i, Ent{w.addKey(key, len), uint16_t(len), recno, 0});
    return putNode(w, depth, list, true, i == count);
}

int treeDelete(KFile& f, KeyCompare cmp, const uint8_t* key, int len, uint32_t recno) {
    if (f.hdr.root == 0) return fail(kClassDeleteEmpty, kErrEmptyTree);
    Work w(f, cmp);
    if (descendPath(w, key, len, recno, kClassDeleteDescent) != 1) return -1;
    int depth = f.hdr.levels - 1;
    Page* lp = getNode(f, w.path[depth].pgno, 1, kClassDeleteLeaf);
    if (!lp) return -1;
    bool exact;
    int i = searchNode(cmp, lp->data, key, len, recno, exact);
    if (!exact) return fail(kClassDeleteLeaf, kErrNotFound);
    touch(f, lp);
    leafRemove(lp->data, i);
    return shrink(w, depth);
}

int checkReach(KFile& f, uint16_t cls, bool whole) {
    const uint32_t highest = f.hdr.highest;
    auto within = [highest](uint32_t pg) { return pg >= 1 && pg <= highest; };
    auto link = [&within](uint32_t pg) { return pg == 0 || within(pg); };
    if (f.hdr.levels == 0) return 1;
    for (uint32_t end : {f.hdr.root, f.hdr.firstLeaf, f.hdr.lastLeaf})
        if (!within(end)) return fail(cls, kErrKeyCut, __LINE__);
    // Level by level from the root: the root alone, or with `whole` every
    // level. Pages are read one at a time past the cache, which they would
    // fill with their neighbours (and the leaves, with all of them).
    std::vector<uint8_t> page(f.hdr.pageSize);
    auto readNode = [&f, &page](uint32_t pg, bool leaf) -> const uint8_t* {
        const size_t P = f.hdr.pageSize;
        if (platform::readAt(f.fd, page.data(), P, int64_t(pg) * int64_t(P)) != int64_t(P)) return nullptr;
        return nodeIsLeaf(page.data()) == leaf && checkNode(page.data(), int(P)) == 0 ? page.data() : nullptr;
    };
    std::vector<uint32_t> level{f.hdr.root}, below;
    for (int depth = f.hdr.levels; depth >= 1 && !level.empty(); depth--) {
        below.clear();
        for (uint32_t pg : level) {
            const uint8_t* d = readNode(pg, depth == 1);
            if (!d) return fail(cls, kErrRead, __LINE__);
            if (!link(nodePrev(d)) || !link(nodeNext(d))) return fail(cls, kErrKeyCut, __LINE__);
            if (depth == 1) continue;
            if (!within(nodeLeftmost(d))) return fail(cls, kErrKeyCut, __LINE__);
            below.push_back(nodeLeftmost(d));
            for (int i = 0, n = nodeCount(d); i < n; i++) {
                if (!within(slotChild(d, i))) return fail(cls, kErrKeyCut, __LINE__);
                below.push_back(slotChild(d, i));
            }
        }
        if (!whole) break;
        level.swap(below);
    }
    return 1;
}

} // namespace store::kf
