// The rows of the database export (`exportoutings`, reports/exports.h):
// "OUTINGS.CSV", one line per outing of "dboutings", and "RESULTS.CSV", one
// line per race of "dbraces" that has a result.
//
// Missing values (-999 in floats, 128 in bytes) are written as one blank
// where the column says so; a call group whose margin is missing is six
// fields of two blanks. Text fields are read within their width, with
// commas (and control characters) made blanks, so a name never shifts the
// columns after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace reports {

constexpr const char* kOutingsCsv = "\\torvroot\\OUTINGS.CSV";
constexpr const char* kResultsCsv = "\\torvroot\\RESULTS.CSV";

// The column names, in order (73 and 186).
std::vector<std::string> outingsheader();
std::vector<std::string> resultsheader();

// Appends the row of an outing (no line end): `name` and `packed` are the
// parts of its key.
void outingrow(const store::OUTING& o, std::string_view name, int32_t packed, std::string& out);
// Appends the row of a race (no line end); `packed` is the date of its key.
void resultrow(const store::RACE& r, int32_t packed, std::string& out);

} // namespace reports
