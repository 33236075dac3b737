// The console program `install`: see installer/install.h.
#include "installer/install.h"

#include <string>
#include <vector>

// Passes the arguments after argv[0] to installmain, naming the program "install" when argc is
// zero or argv[0] is null.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return installer::installmain(argc > 0 && argv[0] ? argv[0] : "install", args);
}
