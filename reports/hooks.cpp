/*
 * Forwards each call to its slot of the hooks table; an empty slot puts kHookMissing on the status
 * line in the error colour and gives "", 0 or false, except statusreason, which quietly hands back
 * the reason unchanged.
 */
#include "reports/hooks.h"

#include "screen/fields.h"
#include "screen/winshell.h"

namespace reports {

REPORTSHOOKS reportshooks;

std::string makerpage(std::string_view path) {
    if (!reportshooks.makerpage) {
        screen::printat(kHookMissing, 0, 0, screen::kColourError);
        return {};
    }
    return reportshooks.makerpage(path);
}

namespace {

// Shows the missing-service message when the slot is empty and returns whether it is filled, so
// each caller's && or ?: reaches the slot only when it is filled.
bool filled(bool slot) {
    if (!slot) screen::printat(kHookMissing, 0, 0, screen::kColourError);
    return slot;
}

} // namespace

int fetchracechart(std::string_view path, int race, uint8_t chartmode) {
    return filled(bool(reportshooks.fetchracechart)) ? reportshooks.fetchracechart(path, race, chartmode) : 0;
}

int getserverfile(std::string_view name, bool show) {
    return filled(bool(reportshooks.getserverfile)) ? reportshooks.getserverfile(name, show) : 0;
}

bool startlinechart(std::string_view chartfile) {
    return filled(bool(reportshooks.startlinechart)) && reportshooks.startlinechart(chartfile);
}

int pickfile(std::string_view pattern, const char* form, std::string_view title, std::string_view mode,
             char*& result) {
    return filled(bool(reportshooks.pickfile)) ? reportshooks.pickfile(pattern, form, title, mode, result) : 0;
}

std::string statusreason(const std::string& why) {
    return reportshooks.statusreason ? reportshooks.statusreason(why) : why;
}

} // namespace reports
