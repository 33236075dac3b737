#include "tuning/tunepanel.h"

#include <cstdio>

#include "screen/fields.h"

namespace tuning {

void setpanelfield(int field, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, field);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string tunefloatfield(float value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, double(value));
    std::string s(text);
    if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
    return s;
}

} // namespace tuning
