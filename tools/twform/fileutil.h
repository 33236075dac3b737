// Whole-file reads and writes for the form tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twform {

bool readbytes(const std::string& path, std::vector<uint8_t>& out);
// Writes through a temporary file renamed into place, so a failed run never
// leaves a half-written output behind.
bool writebytes(const std::string& path, const void* data, size_t size);

} // namespace twform
