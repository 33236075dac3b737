// Screen files as the disassembler and the pre-pass model read them: any
// bytes are refused cleanly or walked, and whatever disassembles and
// compiles again gives back the same bytes.
#include "tools/twform/twform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    for (int n = 1; n <= twform::pagecount(file) && n <= 4; n++) {
        twform::PageFields f;
        std::string err;
        twform::fieldsof(file, n, f, err);
    }
    std::string source, err;
    if (!twform::disassemble(file, source, err)) return 0;
    twform::Compiled out;
    twform::Error cerr;
    if (twform::compile(source, out, cerr) && out.bytes != file) std::abort();
    return 0;
}
