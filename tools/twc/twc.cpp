// twc: compiles a form or book source (data/forms/*.tws) into its screen file.
//
//   twc SOURCE -o OUTPUT [-m MANIFEST]
//
// Errors name the source line ("SOURCE:LINE: reason") and leave no output.
#include "tools/twform/fileutil.h"
#include "tools/twform/twform.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string source, output, manifest;
    for (int i = 1; i < argc; i++) {
        // Only "-o" and "-m" take the next argument. A second source, any other dash argument, or
        // an "-o" or "-m" with nothing after it clears source and ends the loop, so the usage
        // check below rejects the command. For example, "twc a.tws b.tws -o x" exits with status
        // 2.
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) output = argv[++i];
        else if (!std::strcmp(argv[i], "-m") && i + 1 < argc) manifest = argv[++i];
        else if (source.empty() && argv[i][0] != '-') source = argv[i];
        else source.clear(), i = argc;
    }
    if (source.empty() || output.empty()) {
        std::fprintf(stderr, "usage: twc SOURCE -o OUTPUT [-m MANIFEST]\n");
        return 2;
    }
    std::vector<uint8_t> text;
    if (!twform::readbytes(source, text)) {
        std::fprintf(stderr, "twc: cannot read %s\n", source.c_str());
        return 1;
    }
    twform::Compiled out;
    twform::Error err;
    // The read bytes are passed as a string_view over the buffer, without a copy. Since the output
    // is written only after compile succeeds, a failing source leaves no file behind.
    if (!twform::compile(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                         out, err)) {
        std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), err.line, err.message.c_str());
        return 1;
    }
    if (!twform::writebytes(output, out.bytes.data(), out.bytes.size())) {
        std::fprintf(stderr, "twc: cannot write %s\n", output.c_str());
        return 1;
    }
    // The manifest is made only once the screen file has been written.
    if (!manifest.empty()) {
        // This keeps only the last path component of the output. With no '/', find_last_of gives
        // npos, and npos + 1 wraps to 0, so "out.tw" stays whole while "build/x.tw" becomes
        // "x.tw".
        std::string base = output.substr(output.find_last_of('/') + 1);
        std::string m = twform::manifest(out.bytes, base);
        if (!twform::writebytes(manifest, m.data(), m.size())) {
            std::fprintf(stderr, "twc: cannot write %s\n", manifest.c_str());
            return 1;
        }
    }
    return 0;
}
