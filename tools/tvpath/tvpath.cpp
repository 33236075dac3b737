// tvpath: prints the real path of each logical path given ("\torvroot\dbraces",
// "C:\TORVROOT\INPFILES"), as the programs resolve it.
#include "platform/paths.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tvpath LOGICAL-PATH...\n");
        return 2;
    }
    for (int i = 1; i < argc; i++) std::printf("%s\n", platform::realPath(argv[i]).c_str());
    return 0;
}
