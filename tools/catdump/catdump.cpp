// catdump FILE
//
// Prints a catalogue of the method language one entry a line. A field
// catalogue ("dbmethod", "dbtable1" ...): name, type, size, offset and
// description, separated by tabs. The template catalogue (a file whose name
// holds "dbcomponent"): name, the race-wide flag and description. The list
// ends at the first entry without a name, as the program reads it; bytes
// after the last whole entry are reported on standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/catalog.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: catdump FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const int fd = platform::openRealFile(path, platform::kOpenRead);
    if (fd < 0) {
        std::fprintf(stderr, "catdump: cannot open %s\n", path.c_str());
        return 1;
    }
    const int64_t size = platform::fileSize(fd);
    std::string data(size_t(size > 0 ? size : 0), '\0');
    const bool read = platform::readAt(fd, data.data(), data.size(), 0) == int64_t(data.size());
    platform::closeFile(fd);
    if (!read) {
        std::fprintf(stderr, "catdump: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const bool components = base.find("dbcomponent") != std::string::npos;
    const size_t record = components ? sizeof(builder::COMPONENT) : sizeof(builder::DICTENTRY);
    const size_t n = data.size() / record;
    for (size_t i = 0; i < n; i++) {
        const char* p = data.data() + i * record;
        if (p[0] == 0) break;
        if (components) {
            builder::COMPONENT c;
            std::memcpy(&c, p, sizeof c);
            std::printf("%.*s\t%d\t%.*s\n", int(strnlen(c.name, sizeof c.name)), c.name, c.all,
                        int(strnlen(c.description, sizeof c.description)), c.description);
        } else {
            builder::DICTENTRY e;
            std::memcpy(&e, p, sizeof e);
            std::printf("%.*s\t%d\t%d\t%d\t%.*s\n", int(strnlen(e.name, sizeof e.name)), e.name, e.type, e.size,
                        e.offset, int(strnlen(e.description, sizeof e.description)), e.description);
        }
    }
    if (data.size() % record)
        std::fprintf(stderr, "catdump: %zu bytes after the last whole entry\n", data.size() % record);
    return 0;
}
