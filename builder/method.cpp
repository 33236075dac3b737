#include "builder/method.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/records.h"

namespace builder {

METHODSTATE methodstate;

namespace {

bool namechar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void freecatalogue(CATALOGUE& c) {
    std::vector<uint8_t>().swap(c.data);
    std::vector<int32_t>().swap(c.index);
    c.entries = 0;
    c.loaded = false;
}

template <size_t N> std::string_view fieldname(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Writes a record as the whole file, making its folder when the home lacks
// it: the old file stays as it was until the new one is complete.
int writewhole(const std::string& file, const void* record, int32_t size) {
    if (file.empty()) return -1;
    std::string folder, name;
    platform::splitPath(file, folder, name);
    if (!folder.empty() && !platform::folderExists(folder)) platform::makeFolder(folder);
    return platform::writeWholeFile(file, std::string_view(static_cast<const char*>(record), size_t(size))) ? size
                                                                                                             : -1;
}

// Reads one record of `size` bytes from the file: the bytes read, one more
// than the record for a file longer than it (a file with more behind the
// record is no whole record either), -1 when it cannot be read.
int readone(const std::string& file, void* record, int32_t size) {
    if (file.empty()) return -1;
    const int fd = platform::openFile(file, platform::kOpenRead);
    if (fd < 0) return -1;
    const int64_t bytes = platform::fileSize(fd);
    const size_t wanted = size_t(std::clamp<int64_t>(bytes, 0, size));
    const int64_t got = platform::readAt(fd, record, wanted, 0);
    platform::closeFile(fd);
    if (got < 0) return -1;
    return bytes > size ? size + 1 : int(got);
}

} // namespace

std::string namefile(NAMEFILE kind, std::string_view name) {
    if (name.empty()) return {};
    for (char c : name)
        if (!namechar(c)) return {};
    switch (kind) {
    case NAMEFILE::Column: return "\\torvroot\\columns\\C_" + std::string(name) + ".COL";
    case NAMEFILE::Method: return "\\torvroot\\methods\\M_" + std::string(name) + ".MET";
    case NAMEFILE::Description: return "\\torvroot\\columns\\c_" + std::string(name) + ".txt";
    }
    return {};
}

int readcolumn(std::string_view name, COLUMN& column) {
    return readone(namefile(NAMEFILE::Column, name), &column, sizeof(COLUMN));
}

int readmethod(std::string_view name, METHOD& method) {
    return readone(namefile(NAMEFILE::Method, name), &method, sizeof(METHOD));
}

int writecolumn(const COLUMN& column) {
    return writewhole(namefile(NAMEFILE::Column, fieldname(column.name)), &column, sizeof(COLUMN));
}

int writemethod(const METHOD& method) {
    return writewhole(namefile(NAMEFILE::Method, fieldname(method.name)), &method, sizeof(METHOD));
}

bool freemethoddatatable() {
    freecatalogue(methodstate.METHODDATATABLE);
    for (CATALOGUE& t : methodstate.TABLEDATA) freecatalogue(t);
    methodstate.catalogues = false;
    methodstate.tables = false;
    return true;
}

bool freecomponentdatatable() {
    freecatalogue(methodstate.COMPONENTDATATABLE);
    methodstate.catalogues = false;
    return true;
}

} // namespace builder
