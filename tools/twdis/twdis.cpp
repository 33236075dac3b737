// twdis: turns a compiled form or book back into source.
//
//   twdis FILE [-o SOURCE]
//
// Compiling what it writes gives the same bytes again.
#include "tools/twform/fileutil.h"
#include "tools/twform/twform.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; i++) {
        // Only "-o" takes the next argument. A second input, any other dash argument, or a
        // trailing "-o" clears input and ends the loop, so the usage check fails with status 2.
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) output = argv[++i];
        else if (input.empty() && argv[i][0] != '-') input = argv[i];
        else input.clear(), i = argc;
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: twdis FILE [-o SOURCE]\n");
        return 2;
    }
    std::vector<uint8_t> file;
    if (!twform::readbytes(input, file)) {
        std::fprintf(stderr, "twdis: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string source, err;
    // On failure, disassemble leaves a reason in err, which is printed after the file name.
    if (!twform::disassemble(file, source, err)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), err.c_str());
        return 1;
    }
    // Without "-o" the source goes to stdout, and the exit status is 1 if the stream has recorded
    // an error.
    if (output.empty()) {
        std::fwrite(source.data(), 1, source.size(), stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    if (!twform::writebytes(output, source.data(), source.size())) {
        std::fprintf(stderr, "twdis: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
