// The picking pages of the month list (online/histories.h) and the
// tip-sheet list (online/tipsheets.h): one list of row titles, 15 to a
// page, each row ticked or not, on a list form whose fields and codes
// online/histories.h names.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace online {

// How a run of the pages ended.
enum class PICKEND {
    Done,       // DONE (104), or the picks ran out (no user): the ticks stand
    Fifth,      // the fifth choice (105) when it ends the pages (cancel)
    Other,      // a pick that is no field choice (the right button)
    NoForm,     // the form could not be shown
};

struct PICKLIST {
    const char* form = nullptr;
    std::string title, heading;
    std::vector<std::string> rows;  // the row titles; an empty one ends its page
    std::vector<uint8_t> ticked;    // one flag a row
    bool fifthticksall = false;     // 105 ticks every row (or none) rather than ending
    bool otherends = false;         // a pick that is no field choice ends the pages
};

// Shows the pages until they end; `list.ticked` holds the ticks.
PICKEND runpicklist(PICKLIST& list);

} // namespace online
