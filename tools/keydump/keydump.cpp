// keydump: shows what a key file holds.
//
//   keydump FILE        the header, then every page: its kind, links, and
//                       entries (key, record number, child)
//   keydump -k FILE     the entries in key order along the leaf chain, one a
//                       line: key, a tab, the record number
//
// Keys are printed with bytes outside printable ASCII as \xHH. Damaged pages
// are reported and skipped, never followed. Exit status 0, or 2 when the file
// cannot be read or is not a key file.
#include "platform/files.h"
#include "store/keyfile_internal.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace store::kf;

namespace {

std::string printable(const uint8_t* k, int len) {
    std::string out;
    char hex[8];
    for (int i = 0; i < len; i++) {
        if (k[i] >= 32 && k[i] < 127 && k[i] != '\\') {
            out.push_back(char(k[i]));
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", k[i]);
            out += hex;
        }
    }
    return out;
}

struct Image {
    std::string bytes;
    int P = 0;
    Header h;
    uint64_t pages = 0;
    const uint8_t* page(uint32_t n) const {
        return reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(n) * size_t(P);
    }
    bool sound(uint32_t n) const { return n >= 1 && n < pages && checkNode(page(n), P) == 0; }
};

void dumpPages(const Image& im) {
    std::printf("page size %d, root %u, highest %u, first leaf %u, last leaf %u, free head %u, levels %u\n",
                im.P, im.h.root, im.h.highest, im.h.firstLeaf, im.h.lastLeaf, im.h.freeHead, im.h.levels);
    for (uint32_t n = 1; n < im.pages; n++) {
        const uint8_t* d = im.page(n);
        if (rd32(d) == 0) {
            std::printf("page %u: free, next free %u\n", n, rd32(d + 4));
            continue;
        }
        if (int line = checkNode(d, im.P)) {
            std::printf("page %u: damaged (check %d)\n", n, line);
            continue;
        }
        bool leaf = nodeIsLeaf(d);
        std::printf("page %u: %s, prev %u, next %u, %d slots, key area at %d, %d bytes used", n,
                    leaf ? "leaf" : "internal", nodePrev(d), nodeNext(d), nodeCount(d), nodeKeyStart(d),
                    nodeUsed(d, im.P));
        if (!leaf) std::printf(", leftmost child %u", nodeLeftmost(d));
        std::printf("\n");
        for (int i = 0; i < nodeCount(d); i++) {
            std::printf("  %3d  %s  rec %u", i, printable(slotKey(d, i), slotKeyLen(d, i)).c_str(),
                        slotRecno(d, i));
            if (!leaf) std::printf("  child %u", slotChild(d, i));
            std::printf("\n");
        }
    }
}

int dumpKeys(const Image& im) {
    uint64_t steps = 0;
    for (uint32_t n = im.h.firstLeaf; n; n = nodeNext(im.page(n))) {
        if (!im.sound(n) || !nodeIsLeaf(im.page(n)) || ++steps > im.pages) {
            std::fprintf(stderr, "keydump: leaf chain broken at page %u\n", n);
            return 2;
        }
        const uint8_t* d = im.page(n);
        for (int i = 0; i < nodeCount(d); i++)
            std::printf("%s\t%u\n", printable(slotKey(d, i), slotKeyLen(d, i)).c_str(), slotRecno(d, i));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool keysOnly = argc == 3 && std::string(argv[1]) == "-k";
    if (argc != 2 && !keysOnly) {
        std::fprintf(stderr, "usage: keydump [-k] FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    Image im;
    if (!platform::readWholeFile(path, im.bytes) || im.bytes.size() < size_t(kHeaderBytes)) {
        std::fprintf(stderr, "keydump: %s cannot be read as a key file\n", path);
        return 2;
    }
    decodeHeader(reinterpret_cast<const uint8_t*>(im.bytes.data()), im.h);
    im.P = im.h.pageSize;
    if (im.P < kMinPageSize) {
        std::fprintf(stderr, "keydump: %s has page size %d\n", path, im.P);
        return 2;
    }
    im.pages = im.bytes.size() / size_t(im.P);
    if (headerCheck(reinterpret_cast<const uint8_t*>(im.bytes.data())) != rd16(
            reinterpret_cast<const uint8_t*>(im.bytes.data()) + 24))
        std::fprintf(stderr, "keydump: warning: header check word is wrong\n");
    if (keysOnly) return dumpKeys(im);
    dumpPages(im);
    return 0;
}
