/*
 * Builds the method-language catalogues from annotated declaration sources. compilemethodbuilder
 * runs the sections in turn; each one opens a single catalogue and its key file through
 * opensection, reads its source line by line with SOURCE, and writes records through addentry. The
 * open catalogue lives in the file-scope `section`, so the add functions only write between
 * opensection and closesection. Anything a source should not hold is appended to compilernotes and
 * the run goes on; only a source that cannot be opened, or a catalogue that cannot be created,
 * stops it.
 */
#include "builder/compiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "store/keyfile.h"

namespace builder {

// Cleared at the start of each run, so it holds the notes of the last run only.
std::vector<std::string> compilernotes;

namespace {

// Characters past this are dropped, so a member comment that starts later on a long line is not
// found.
constexpr size_t kLineMax = 199;
constexpr int kNestMax = 16;
// Matches the 20-byte slots of `records`; snprintf cuts longer names and leaves room for the NUL.
constexpr int kRecordNameMax = 19;   // one 20-character slot per level

// The catalogue being built: its file, its key file, its record size.
struct SECTIONFILES {
    // -1 and kNoCursor mark a closed section; addentry refuses to write (-1) while either is set.
    int fd = -1;
    store::KeyCursor key = store::kNoCursor;
    size_t recordsize = 0;
};
SECTIONFILES section;

void closesection() {
    if (section.fd >= 0) platform::closeFile(section.fd);
    if (section.key != store::kNoCursor) store::indexclose(section.key);
    // Also resets recordsize to 0, so a stale size never carries into the next section.
    section = SECTIONFILES{};
}

// Removes the key file and its journal and counter companions, so indexcreate starts from an empty
// index.
void deletekeyfile(const std::string& key) {
    platform::deleteFile(key);
    platform::deleteFile(key + store::kKeyJournalSuffix);
    platform::deleteFile(key + store::kKeyCounterSuffix);
}

// Recreates the catalogue empty and its key file. False when either cannot
// be created.
bool opensection(const std::string& catalogue, size_t recordsize) {
    // Only one catalogue is open at a time; any earlier one is closed first.
    closesection();
    store::indexinit(0, 0);  // a pool made earlier serves as well
    section.fd = platform::openFile(catalogue, platform::kOpenCreate);
    if (section.fd < 0) return false;
    // For example, catalogue "dbmethod" gets the key file "dbmethodkey".
    const std::string key = catalogue + "key";
    deletekeyfile(key);
    section.key = store::indexcreate(key, nullptr, 512);
    // Closes the catalogue file as well, so a failed open leaves nothing open.
    if (section.key == store::kNoCursor) {
        closesection();
        return false;
    }
    section.recordsize = recordsize;
    return true;
}

// Record numbers are 1-based and fixed-size. A name already in the key file overwrites its slot
// and returns 1 rather than the record number. A new name is appended at the slot after the last
// whole record: with recordsize 100 and a 300-byte file it gets recno 4 at offset 300.
int addentry(const void* record, const char* name) {
    if (section.fd < 0 || section.key == store::kNoCursor) return -1;
    const int len = int(strnlen(name, kComponentNameBytes));
    uint32_t recno = 0;
    if (len > 0 && store::indexfind(section.key, name, len, recno) == store::kKeyFound && recno > 0) {
        const int64_t at = int64_t(recno - 1) * int64_t(section.recordsize);
        return platform::writeAt(section.fd, record, section.recordsize, at) == int64_t(section.recordsize) ? 1
                                                                                                          : -1;
    }
    const int64_t size = platform::fileSize(section.fd);
    if (size < 0) return -1;
    recno = uint32_t(size / int64_t(section.recordsize)) + 1;
    const int64_t at = int64_t(recno - 1) * int64_t(section.recordsize);
    if (platform::writeAt(section.fd, record, section.recordsize, at) != int64_t(section.recordsize)) return -1;
    // An empty name still has its record written, but no key is inserted and -1 is returned.
    if (len == 0 || store::indexinsert(section.key, name, len, recno, 0) != 1) return -1;
    return int(recno);
}

// A source read whole, handed out line by line.
struct SOURCE {
    std::string text;
    size_t at = 0;
    // The whole source is held in `text`; `at` indexes the start of the next line.
    bool open(const char* name) { return platform::readWholeFile(name, text); }
    // The next line without its end (a CR before the LF dropped), cut to
    // 199 characters; false at the end.
    bool readline(std::string& line) {
        if (at >= text.size()) return false;
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        size_t n = e - at;
        // Drops the CR of a CRLF ending before the length cap is applied.
        if (n > 0 && text[at + n - 1] == '\r') n--;
        line.assign(text, at, std::min(n, kLineMax));
        // Past a final line without LF, `at` becomes size + 1, so the next call returns false.
        // Text after the last LF that is empty produces no line.
        at = e + 1;
        return true;
    }
};

bool contains(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

size_t skipblanks(std::string_view s, size_t at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) at++;
    return at;
}

void note(const char* source, int lineno, const std::string& what) {
    // Each note reads "source:line: what".
    compilernotes.push_back(std::string(source) + ":" + std::to_string(lineno) + ": " + what);
}

struct MEMBERTYPE {
    const char* word;
    int16_t type;
    int16_t elementsize;
};
// By the first letters of the line, in this order.
constexpr MEMBERTYPE kMemberTypes[] = {
    {"time_", kTypeFloat, 4}, {"char", kTypeByte, 1}, {"short", kTypeShort, 2},
    {"long", kTypeLong, 4},   {"float", kTypeFloat, 4},
};

// One field section. Returns 0 when the source cannot be opened or the
// catalogue not created, else 1.
int fieldsection(const char* source, const std::string& catalogue, int table) {
    SOURCE f;
    if (!f.open(source) || !opensection(catalogue, sizeof(DICTENTRY))) return 0;
    // The names of the open records by nesting level; level -1 means outside any record, and
    // entries there get only the "_" prefix.
    char records[kNestMax][kRecordNameMax + 1] = {};
    int level = -1;
    // One offset runs through the whole section regardless of nesting, with no padding between
    // members.
    long running = 0;
    bool begun = false;
    std::string line;
    for (int lineno = 1; f.readline(line); lineno++) {
        if (!begun) {
            // The marker line itself is skipped as well.
            begun = contains(line, "Begin compilemethodbuilder");
            continue;
        }
        if (contains(line, "End compilemethodbuilder")) break;
        // Any line holding "struct" anywhere opens a record; its name is the word after it, ended
        // by a blank or "{": "struct HORSE {" gives "HORSE".
        if (const size_t at = line.find("struct"); at != std::string::npos) {
            size_t p = skipblanks(line, at + 6);
            size_t e = p;
            while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '{') e++;
            if (level + 1 >= kNestMax) {
                note(source, lineno, "records nest too deep");
                continue;
            }
            level++;
            std::snprintf(records[level], sizeof records[level], "%.*s", int(e - p), line.data() + p);
            if (e - p > size_t(kRecordNameMax)) note(source, lineno, "record name cut to 19 characters");
            continue;
        }
        const size_t first = skipblanks(line, 0);
        if (first >= line.size() || line[first] == '/') continue;
        if (line[first] == '}') {
            // Never goes below -1, so a stray "}" is ignored.
            if (level >= 0) level--;
            continue;
        }
        const std::string_view member(line.data() + first, line.size() - first);
        const MEMBERTYPE* mt = nullptr;
        for (const MEMBERTYPE& t : kMemberTypes)
            if (member.substr(0, std::strlen(t.word)) == t.word) {
                mt = &t;
                break;
            }
        if (!mt) {
            note(source, lineno, "not a member of a known type: " + std::string(member));
            continue;
        }
        // The member name: the word after the type word.
        size_t p = 0;
        while (p < member.size() && member[p] != ' ' && member[p] != '\t') p++;
        p = skipblanks(member, p);
        size_t e = p;
        while (e < member.size() && member[e] != '[' && member[e] != ';' && member[e] != ' ' && member[e] != '\t') e++;
        const int dims = arraydims(member.substr(e));
        if (dims < 0 || e == p) {
            note(source, lineno, "member without a name or with a bad dimension");
            continue;
        }
        // The offset is taken before the size is added, so members follow each other: char a[3]
        // lies at 0 and the next member at 3.
        const long size = long(mt->elementsize) * dims;
        const long offset = running;
        running += size;
        // The running offset has already moved, so skipped, uncommented and out-of-range members
        // still take their room and do not shift later offsets.
        if (contains(line, "!SKIP")) continue;
        const size_t c = line.find("/*");
        if (c == std::string::npos) {
            note(source, lineno, "member without a comment");
            continue;
        }
        // Size and offset are stored as int16_t, so 32767 is the most they can hold.
        if (size > 32767 || offset > 32767) {
            note(source, lineno, "size or offset beyond 32767");
            continue;
        }
        DICTENTRY entry{};
        // The record name keeps its case; only the member name is upper-cased. Record "horse" with
        // member "wins" gives "horse_WINS".
        std::snprintf(entry.name, sizeof entry.name, "%s_", level >= 0 ? records[level] : "");
        if (!catalogname(entry.name, member.substr(p, e - p))) note(source, lineno, "name cut to 39 characters");
        const size_t d = skipblanks(line, c + 2);
        size_t n = 0;
        while (d + n < line.size() && n < size_t(kEntryDescriptionBytes) && line[d + n] != '*') n++;
        while (n > 0 && (line[d + n - 1] == ' ' || line[d + n - 1] == '\t')) n--;
        std::memcpy(entry.description, line.data() + d, n);
        entry.type = mt->type;
        entry.size = int16_t(size);
        entry.offset = int16_t(offset);
        // A negative table selects the method catalogue.
        if ((table < 0 ? addmethodentry(entry) : addtableentry(entry, table)) < 0)
            note(source, lineno, std::string("the key of ") + entry.name + " could not be inserted");
    }
    closesection();
    return 1;
}

int templatesection(const char* source) {
    SOURCE f;
    if (!f.open(source) || !opensection(kComponentCatalogue, sizeof(COMPONENT))) return 0;
    bool begun = false;
    std::string line;
    for (int lineno = 1; f.readline(line); lineno++) {
        if (!begun) {
            begun = contains(line, "Start of Components");
            continue;
        }
        if (contains(line, "End of Components")) break;
        const size_t at = line.find("short");
        if (at == std::string::npos) continue;
        const size_t p = skipblanks(line, std::min(line.size(), at + 6));
        // Only a "short" that is followed (after blanks) by "C_" declares a template.
        if (line.compare(p, 2, "C_") != 0) continue;
        COMPONENT entry{};
        // The name runs from after "C_" to "(" or the line end, and is kept to kComponentNameBytes
        // - 1 characters.
        const size_t e = line.find('(', p + 2);
        const size_t n = (e == std::string::npos ? line.size() : e) - (p + 2);
        if (n >= size_t(kComponentNameBytes)) note(source, lineno, "template name cut to 79 characters");
        std::memcpy(entry.name, line.data() + p + 2, std::min(n, size_t(kComponentNameBytes - 1)));
        std::string comment;
        // The next line is always taken as the comment and not scanned as a declaration. When the
        // source ends here, the entry is added with no description and no note.
        if (f.readline(comment)) {
            lineno++;
            entry.all = contains(comment, "@ALL or SINGLE") ? 1 : 0;
            const size_t c = comment.find("/*");
            if (c != std::string::npos) {
                const size_t d = skipblanks(comment, c + 2);
                size_t k = 0;
                while (d + k < comment.size() && k < size_t(kComponentDescriptionBytes) && comment[d + k] != '@' &&
                       comment.compare(d + k, 2, "*/") != 0)
                    k++;
                while (k > 0 && comment[d + k - 1] == ' ') k--;
                std::memcpy(entry.description, comment.data() + d, std::min(k, size_t(kComponentDescriptionBytes - 1)));
            } else {
                note(source, lineno, "template without a comment line");
            }
        }
        if (addcomponent(entry) < 0) note(source, lineno, std::string("the key of ") + entry.name + " could not be inserted");
    }
    closesection();
    return 1;
}

} // namespace

bool catalogname(char (&entry)[kEntryNameBytes], std::string_view member) {
    // Appends after whatever prefix the entry already holds, such as "HORSE_".
    size_t n = strnlen(entry, kEntryNameBytes - 1);
    bool whole = true;
    for (char c : member) {
        // Stops one short of the array so the NUL fits; false only when member characters were
        // left over.
        if (n >= size_t(kEntryNameBytes - 1)) {
            whole = false;
            break;
        }
        // Upper-cases ASCII letters only; other characters are copied unchanged.
        entry[n++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    entry[n] = 0;
    return whole;
}

int arraydims(std::string_view line) {
    int count = 1;
    size_t at = 0;
    // Reads at most two dimensions: "[3][2][4]" gives 6. The digits must follow "[" directly, so
    // "[ 3]" gives -1.
    for (int d = 0; d < 2; d++) {
        const size_t b = line.find('[', at);
        if (b == std::string_view::npos) break;
        int v = 0;
        size_t k = b + 1;
        if (k >= line.size() || line[k] < '0' || line[k] > '9') return -1;
        for (; k < line.size() && line[k] >= '0' && line[k] <= '9'; k++) {
            v = v * 10 + (line[k] - '0');
            // Each dimension and the running product must stay within 1..32767, so "[0]" and
            // "[200][200]" both give -1.
            if (v > 32767) return -1;
        }
        if (v < 1) return -1;
        count *= v;
        if (count > 32767) return -1;
        at = k;
    }
    return count;
}

int addmethodentry(const DICTENTRY& entry) { return addentry(&entry, entry.name); }
int addcomponent(const COMPONENT& entry) { return addentry(&entry, entry.name); }
int addtableentry(const DICTENTRY& entry, int table) {
    // Any other table is refused without writing. The record goes to whichever catalogue is open.
    if (table != kTable0 && table != kTable1) return -1;
    return addentry(&entry, entry.name);
}

// The sections run in the order of this table. A 0 leaves the earlier catalogues finished and the
// later ones not built.
int compilemethodbuilder() {
    compilernotes.clear();
    if (!fieldsection("\\torvroot\\source\\structures.h", kMethodCatalogue, -1)) return 0;
    if (!templatesection("\\torvroot\\source\\components.c")) return 0;
    if (!fieldsection("\\torvroot\\source\\table1structure.h", tablecataloguefile(kTable0), kTable0)) return 0;
    if (!fieldsection("\\torvroot\\source\\table2structure.h", tablecataloguefile(kTable1), kTable1)) return 0;
    return 1;
}

} // namespace builder
