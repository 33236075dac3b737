// Torvane: the one-window handicapping program.
#include "screen/winshell.h"
#include "shell/wiring.h"

int main(int argc, char** argv) {
    shell::installhooks();
    return screen::winmain(argc, argv);
}
