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

} // namespace reports
