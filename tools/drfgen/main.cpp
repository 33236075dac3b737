// drfgen DESCRIPTION OUTBASE: writes OUTBASE.DRF, and OUTBASE.XRD when the
// description holds results (see drfgen.h for the description).
#include "tools/drfgen/drfgen.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Exits with 2 on wrong usage and 1 on any read, description or write failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: drfgen DESCRIPTION OUTBASE\n");
        return 2;
    }
    // Binary mode hands CR bytes through unchanged; generate strips them itself.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "drfgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    drfgen::DRFFILES files;
    std::string error;
    if (!drfgen::generate(text.str(), files, error)) {
        std::fprintf(stderr, "drfgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string base = argv[2];
    // Truncates any existing file and reports whether the stream survived the write.
    auto write = [](const std::string& path, const std::string& data) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
        return bool(out);
    };
    // The .DRF file is always written, even when empty. The .XRD file is written only when there
    // are results, so an older OUTBASE.XRD stays untouched otherwise.
    if (!write(base + ".DRF", files.drf) || (!files.xrd.empty() && !write(base + ".XRD", files.xrd))) {
        std::fprintf(stderr, "drfgen: cannot write %s\n", base.c_str());
        return 1;
    }
    return 0;
}
