// keycheck: verifies key files and reports what is wrong with them.
//
//   keycheck FILE...
//
// Prints one report per file (a summary line, then one line per finding).
// Exit status: 0 every file sound, 1 a file damaged, 2 a file unreadable or
// a usage error. Paths may be logical ("\torvroot\dbraceskey").
#include "platform/files.h"
#include "store/keycheck.h"

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: keycheck FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        if (!platform::fileExists(argv[i])) {
            std::printf("%s: cannot be read\n", argv[i]);
            status = 2;
            continue;
        }
        store::KeyCheckReport report;
        bool ok = store::keycheck(argv[i], report);
        std::printf("%s: %s", argv[i], store::keycheckText(report).c_str());
        if (!ok) status = std::max(status, 1);
    }
    return status;
}
