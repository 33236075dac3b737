// Torvane: the one-window handicapping program.
#include "screen/winshell.h"
#include "shell/harness.h"

int main(int argc, char** argv) {
    shell::installharness();
    return screen::winmain(argc, argv);
}
