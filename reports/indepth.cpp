#include "reports/indepth.h"

#include "screen/fields.h"

#include <string>
#include <cstring>

namespace reports {

INDEPTHCELLS indepthcells;

const char* setfieldsmall(int index, const char* text, char fill) {
    if (text == nullptr) text = "";
    const bool first = indepthcells.secondofpair == 0;
    indepthcells.secondofpair = first ? 1 : 0;
    const uint8_t* pt = index >= 0 ? screen::pointat(index) : nullptr;
    if (pt == nullptr || pt[0] != screen::kPtText) return text;
    const size_t width = pt[2];
    const size_t len = std::strlen(text);
    size_t n = std::min(width, len);
    if (first) {
        // Stop after the first blank at or past half the text.
        for (size_t i = len / 2; i < n; i++)
            if (text[i] == ' ') {
                n = i + 1;
                break;
            }
    }
    screen::setfieldtext(index, std::string(text, n).c_str(), fill);
    return text + n;
}

} // namespace reports
