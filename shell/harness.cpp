/*
 * Stands in for the menu dispatcher and page-action handler. installharness puts two functions
 * into screen::services. The menu one ends the program on Exit and otherwise prints the command
 * id. The page-action one shows its code and text on the status line and standard output, and
 * returns 0.
 */
#include "shell/harness.h"

#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <cstdio>
#include <string_view>

namespace shell {

namespace {

void harnesscommand() {
    uint32_t id = screen::winshell.pendingid;
    if (id == screen::kCmdExit) {
        screen::exitprogram();
        return;
    }
    std::printf("menu command %u (not built yet)\n", unsigned(id));
    std::fflush(stdout);
}

uint8_t harnessaction(std::string_view text, uint8_t code, int) {
    char line[120];
    // %.*s prints the view without needing a NUL. The whole line is cut at 119 characters.
    std::snprintf(line, sizeof line, "PAGE ACTION %d: %.*s", int(code), int(text.size()), text.data());
    screen::printat(line, 0, 0, screen::kColourInfo);
    std::printf("%s\n", line);
    std::fflush(stdout);
    return 0;
}

} // namespace

void installharness() {
    screen::services.menucommand = harnesscommand;
    screen::services.pageaction = harnessaction;
}

} // namespace shell
