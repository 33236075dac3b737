#include "builder/method.h"

namespace builder {

METHODSTATE methodstate;

int resolvevariable(std::string_view name, int, int, char) {
    if (name.empty()) {
        methodstate.METHODDATATABLE.clear();
        methodstate.COMPONENTDATATABLE.clear();
        methodstate.catalogues = true;
    }
    return 0;
}

int tablevariable(int n) {
    if (n == -1) methodstate.tables = true;
    return 0;
}

bool freemethoddatatable() {
    std::vector<uint8_t>().swap(methodstate.METHODDATATABLE);
    methodstate.catalogues = false;
    return true;
}

bool freecomponentdatatable() {
    std::vector<uint8_t>().swap(methodstate.COMPONENTDATATABLE);
    methodstate.catalogues = false;
    return true;
}

int pickmethod() { return 0; }

} // namespace builder
