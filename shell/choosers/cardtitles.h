// Titles and dates of the card choice: the title of a history line and of a
// monthly history file, and the date of a day counted from today.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The title of a history line ("TRK YYYYMMDD..."): the track's name (which
// ends in a blank) and the date MM-DD-YYYY, "ALBUQUERQUE 05-18-2002"; a code
// not in the track table gives "TRACK NAME UNKNOWN, PLEASE TELL US ABOUT THIS".
std::string racekeytitle(std::string_view line);

// The title of a monthly history file named "TTTYYYYMM...": "%s RACES RUN AT
// %s" of the month text ("MONTH, YYYY" cut or padded to 20 characters) and the
// track's name. `row` receives the track's row, 100 when the code is not in
// the track table (the title then names an unknown track).
std::string monthtracktitle(std::string_view name, int& row);

// The local date of today plus `days` (negative allowed), "YYYYMMDD",
// counted in calendar days from the clock in use.
std::string datestamp(int days);

} // namespace shell
