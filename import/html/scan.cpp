#include "import/html/scan.h"

#include <cstring>

namespace importer {

namespace {

// Whether the page at p begins with the literal (never reads past a NUL of
// the page: the comparison stops at the first byte that differs).
template <size_t N> bool at(const char* p, const char (&lit)[N]) {
    return std::strncmp(p, lit, N - 1) == 0;
}
template <size_t N> constexpr int len(const char (&)[N]) { return int(N - 1); }

// Steps up to n bytes, never past the NUL.
char* skip(char* p, int n) {
    while (n-- > 0 && *p) p++;
    return p;
}

// Steps to the next byte that is c or the NUL.
char* to(char* p, char c) {
    while (*p && *p != c) p++;
    return p;
}
// Steps to the next byte that is a or b, or the NUL.
char* to(char* p, char a, char b) {
    while (*p && *p != a && *p != b) p++;
    return p;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

void clear(char* output, int16_t size) {
    if (output && size > 0) std::memset(output, 0, size_t(size));
}

// Turns the trailing blanks of the output into NULs, stopping at its start.
void cuttrailing(char* output, int n) {
    while (n > 0 && output[n - 1] == ' ') output[--n] = '\0';
}

// Writes into a cleared output of `size` bytes, keeping its last byte NUL.
struct CellOut {
    char* out;
    int limit;
    int n = 0;
    CellOut(char* output, int16_t size) : out(output), limit(size > 0 ? size - 1 : 0) {}
    bool full() const { return n >= limit; }
    void put(char c) { out[n++] = c; }
    void finish() { cuttrailing(out, n); }
};

// The superscript tags htmltextnobr and htmltextsup both take: "<sup>" gives
// the mark, "</sup>" a blank. True when the cursor stood on one.
bool suptag(char*& p, CellOut& o) {
    if (at(p, "</sup>")) {
        o.put(' ');
        p += len("</sup>");
    } else if (at(p, "<sup>")) {
        o.put(kSupMark);
        p += len("<sup>");
    } else {
        return false;
    }
    return true;
}

// The copy step that htmltextnobr and htmltextsup share once their own tags
// were tested: false when the byte stops the copy (a tag or the NUL).
bool copytextbyte(char*& p, CellOut& o) {
    if (at(p, "&nbsp;")) {
        o.put(' ');
        p += len("&nbsp;");
    } else if (*p == '<' || *p == '\0') {
        return false;
    } else if (*p == '\n') {
        p++;
    } else if (*p == ',') {
        o.put(' ');
        p++;
    } else {
        o.put(upper(*p));
        p++;
    }
    return true;
}

} // namespace

char* htmlfindnth(char* cursor, int16_t count, const char* text) {
    if (!cursor || !text) return nullptr;
    char* p = cursor;
    for (int i = 0; i < count; i++) {
        if (i > 0) p++;  // one byte past the last occurrence (never past the NUL: text is non-empty)
        p = std::strstr(p, text);
        if (!p) return nullptr;
        if (!*text) break;  // an empty text stands everywhere: no further search moves
    }
    return p;
}

char* htmlskiptags(char* cursor, int16_t count) {
    if (!cursor) return nullptr;
    if (count < 1) return cursor;
    char* p = cursor;
    int counted = 0;
    while (*p) {
        if (*p != '<') {
            p++;
            continue;
        }
        p = to(p, '>');
        if (!*p) return p;
        p++;
        while (*p == ' ') p++;
        if (*p && *p != '\r' && *p != '<') {
            if (++counted == count) return p;
            p++;
        }
    }
    return p;
}

char* htmltexttotag(char* output, char* cursor, int16_t size) {
    clear(output, size);
    if (!cursor) return nullptr;
    char* p = cursor;
    while (*p == ' ') p++;
    CellOut o(output, output ? size : 0);
    for (; *p && *p != '<'; p++)
        if (!o.full()) {
            const unsigned char c = static_cast<unsigned char>(*p);
            o.put(char(c >= 'a' ? c - 32 : c));
        }
    return p;
}

char* htmlnexttext(char* cursor, int16_t count) {
    if (!cursor) return nullptr;
    char* p = cursor;
    for (int i = 0; i < count; i++) {
        for (;;) {
            p = to(p, '<', '\n');
            if (!*p) return nullptr;
            p = to(p, '>', '\n');
            if (!*p) return nullptr;
            p++;
            if (*p != '<' && *p != '\n' && *p != '\r' && *p != '\t') break;
        }
    }
    return p;
}

char* htmlnextline(char* cursor, int16_t count) {
    if (!cursor) return nullptr;
    char* p = to(cursor, '\n');
    if (!*p) return nullptr;
    p++;
    for (int i = 0; i < count; i++) {
        for (;;) {
            p = to(p, '<', '\n');
            if (*p != '<') return nullptr;  // the line (or the page) ended first
            p = to(p, '>', '\n');
            if (*p != '>' || p[1] == '\0') return nullptr;
            p++;
            if (*p != '<' && *p != '\n' && *p != '\r') break;
        }
    }
    return p;
}

char* htmlskiplines(char* cursor, int16_t count) {
    if (!cursor) return nullptr;
    char* p = to(cursor, '\n');
    if (!*p) return p;
    p++;
    if (count == 0) return p;
    return to(p, '\n');
}

int16_t htmlcountitems(char* cursor) {
    if (!cursor) return 0;
    char* p = cursor;
    int16_t items = 0;
    for (;;) {
        if (at(p, "</sup>")) {
            p += len("</sup>");
        } else if (at(p, "<sup>")) {
            p += len("<sup>");
        } else {
            // The bytes up to the next tag mark or line end; a control byte
            // among them blanks the item out up to the next '<'.
            char* q = p;
            bool control = false;
            for (; *q && *q != '>' && *q != '<' && *q != '\n'; q++)
                if (static_cast<unsigned char>(*q) < 10) control = true;
            if (control)
                for (char* r = p; *r && *r != '<'; r++) *r = ' ';
            p = q;
            if (at(p, "</sup>")) {
                p += len("</sup>");
            } else if (at(p, "<sup>")) {
                p += len("<sup>");
            } else {
                if (*p == '\n' || *p == '\0') return items;
                p = to(p, '>', '\n');
                if (*p != '>') return items;
                p++;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) return items;
        if (c != '<' && c > 10 && c != '\r' && items < INT16_MAX) items++;
    }
}

int16_t htmlrowcells(char* cursor) {
    if (!cursor) return 0;
    if (char* vr = std::strstr(cursor, "</vr>")) vr[2] = 't';
    const char* end = std::strstr(cursor, "</tr>");
    if (!end) return 0;
    int16_t cells = 0;
    for (const char* p = std::strstr(cursor, "</td"); p && p < end; p = std::strstr(p + 1, "</td"))
        if (cells < INT16_MAX) cells++;
    return cells;
}

char* htmlcelltext(char* output, char* cursor, int16_t size, const char* end1, const char* end2) {
    clear(output, size);
    if (!cursor) return nullptr;
    char* p = to(cursor, '>');
    if (*p) p++;
    while (*p && static_cast<unsigned char>(*p) <= ' ') p++;

    const size_t len1 = end1 ? std::strlen(end1) : 0, len2 = end2 ? std::strlen(end2) : 0;
    CellOut o(output, output ? size : 0);
    while (!o.full() && *p) {
        if ((end1 && std::strncmp(p, end1, len1) == 0) || (end2 && std::strncmp(p, end2, len2) == 0))
            break;
        if (suptag(p, o)) {
            continue;
        } else if (at(p, "&nbsp;")) {
            o.put(' ');
            p += len("&nbsp;");
        } else if (*p == '<') {
            p = to(p, '>');
            if (*p) p++;
        } else if (*p == '\n' || *p == ',') {
            p++;
        } else {
            o.put(upper(*p));
            p++;
        }
    }
    o.finish();
    return p;
}

char* htmltextnobr(char* output, char* cursor, int16_t size) {
    clear(output, size);
    if (!cursor) return nullptr;
    char* p = cursor;
    CellOut o(output, output ? size : 0);
    while (!o.full()) {
        if (suptag(p, o)) {
            continue;
        } else if (at(p, "</b>")) {
            o.put(' ');
            p += len("</b>");
        } else if (at(p, "</nobr>")) {
            o.put(' ');
            p += len("</nobr>");
        } else if (at(p, "<nob")) {
            o.put(' ');
            p = skip(p, len("<nobr>"));
        } else if (at(p, "<b>")) {
            o.put(' ');
            p += len("<b>");
        } else if (!copytextbyte(p, o)) {
            break;
        }
    }
    o.finish();
    return p;
}

char* htmltextsup(char* output, char* cursor, int16_t size) {
    clear(output, size);
    if (!cursor) return nullptr;
    char* p = cursor;
    CellOut o(output, output ? size : 0);
    while (!o.full())
        if (!suptag(p, o) && !copytextbyte(p, o)) break;
    o.finish();
    return p;
}

} // namespace importer
