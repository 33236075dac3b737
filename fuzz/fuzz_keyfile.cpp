// Key files from anywhere: any bytes given as a key file are checked by the
// integrity checker, opened, stepped through both ways, searched and
// changed; each either works or fails with an error, never crashes, hangs or
// reads outside the file's pages.
#include "store/keycheck.h"
#include "store/keyfile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A key file in a folder of this process's own, gone at exit.
const std::string& scratchPath() {
    static std::string dir = (std::filesystem::temp_directory_path() / "torvane-fuzz-keys-XXXXXX").string();
    static std::string path = [] {
        if (!mkdtemp(dir.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return dir + "/keys";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    store::KeyCheckReport report;
    store::keycheckImage(data, size, report);

    const std::string& path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::remove((path + "-journal").c_str());

    store::indexinit(0, 0);
    store::KeyCursor c = store::indexopen(path, nullptr);
    if (c) {
        // Every step moves to another entry, so a file of n bytes cannot
        // give more than n / 8 of them; a longer walk is a loop.
        uint32_t r;
        size_t limit = size / 8 + 2, n = 0;
        char key[600];
        for (int rc = store::indexfirst(c, r); rc == 1 && n < limit; rc = store::indexnext(c, r), n++)
            store::indexgetkey(c, key, sizeof key);
        for (int rc = store::indexprev(c, r); rc == 1 && n < 2 * limit; rc = store::indexprev(c, r), n++) {
        }
        const char* probes[] = {"", "A", "M", "zzzz", "TRK 20260101-01"};
        for (const char* p : probes) {
            int len = int(std::char_traits<char>::length(p));
            store::indexfind(c, p, len, r);
            std::snprintf(key, sizeof key, "%s", p);
            store::indexfindprefix(c, key, sizeof key, len, r);
            store::indexinsert(c, p, len, 7, 0);
            store::indexdelete(c, p, len, 7);
        }
    }
    store::indexcloseall();
    return 0;
}
