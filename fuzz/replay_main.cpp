// A fuzz target as a plain program: runs LLVMFuzzerTestOneInput once on the
// empty input and once on each file of the folders (or files) named on the
// command line, in name order, as libFuzzer would replay a corpus. Any
// compiler builds it, so the kept inputs of every target run in every build.
//
// Every path is made absolute and every folder listed before the first input
// runs: a target may change the current folder. A folder that does not exist
// gives no inputs. Exit status: 0 when every input ran, 2 when a file could
// not be read; a fault in the target ends the program as it would the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined only by the targets that set something up before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        const fs::path arg = fs::absolute(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
            std::printf("%s: %zu inputs\n", arg.c_str(), files.size());
        } else if (fs::exists(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::printf("%s: no such folder, no inputs\n", arg.c_str());
        }
    }

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    // As under libFuzzer, even an empty input comes at a real address.
    static const uint8_t kEmpty[1] = {};
    LLVMFuzzerTestOneInput(kEmpty, 0);
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            return 2;
        }
        std::printf("%s\n", path.filename().c_str());
        std::fflush(stdout);  // the last name shown is the input that failed
        LLVMFuzzerTestOneInput(bytes.empty() ? kEmpty : reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size());
    }
    std::printf("replayed %zu inputs and the empty input\n", inputs.size());
    return 0;
}
