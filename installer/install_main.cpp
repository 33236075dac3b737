// The console program `install`: see installer/install.h.
#include "installer/install.h"

int main(int argc, char** argv) {
    return installer::installmain(argc > 0 && argv[0] ? argv[0] : "install");
}
