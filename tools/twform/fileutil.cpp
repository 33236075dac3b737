/*
 * Reads a whole file into a byte vector, and writes bytes to a ".tmp" file beside the target that
 * is then renamed over it. The temporary is removed on any failure.
 */
#include "tools/twform/fileutil.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace twform {

bool readbytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file is not a failure; only a stream error fails.
    return !in.bad();
}

bool writebytes(const std::string& path, const void* data, size_t size) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), std::streamsize(size));
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    // Only the rename makes the new content visible under path.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace twform
