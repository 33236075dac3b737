// reportstool: the race displays' operations on a home folder
// ($TORVANE_HOME), for developers and tests, on the null window.
//
//   reportstool journal add KEY     pencils the outing KEY out in the journal
//   reportstool journal remove KEY  takes KEY out of the journal
//   reportstool reapply             sets the pencil-out of every outing in
//                                   the journal again: "result=N"
//
// Exit status 0 when the step succeeded, 1 when it failed, 2 on a usage
// error.
#include "platform/window.h"
#include "reports/penciljournal.h"
#include "store/keyfile.h"

#include <cstdio>
#include <cstring>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: reportstool journal add|remove KEY\n"
                 "       reportstool reapply\n");
    return 2;
}

int journal(int argc, char** argv) {
    if (argc != 4) return usage();
    int flag = -1;
    if (std::strcmp(argv[2], "add") == 0) flag = 1;
    if (std::strcmp(argv[2], "remove") == 0) flag = 0;
    const size_t len = std::strlen(argv[3]);
    if (flag < 0 || len == 0) return usage();
    if (len >= size_t(store::kKeyWorkArea)) {
        std::fprintf(stderr, "reportstool: the key is longer than %d characters\n",
                     store::kKeyWorkArea - 1);
        return 2;
    }
    reports::penciljournalset(argv[3], flag);
    return 0;
}

int reapply() {
    const int rc = reports::reapplypencilouts();
    std::printf("result=%d\n", rc);
    return rc == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    platform::selectBackend(platform::Backend::Null);
    if (argc < 2) return usage();
    int rc = 2;
    if (std::strcmp(argv[1], "journal") == 0)
        rc = journal(argc, argv);
    else if (std::strcmp(argv[1], "reapply") == 0 && argc == 2)
        rc = reapply();
    else
        return usage();
    store::indexcloseall();
    return rc;
}
