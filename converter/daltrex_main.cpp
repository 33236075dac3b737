// daltrex: the converter program. The main program starts it with the
// pattern and the number as two arguments (never through a shell); the
// words are joined into the one command line the converter reads.
#include "converter/convmain.h"

#include <string>

int main(int argc, char** argv) {
    std::string cmdline;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmdline += ' ';
        cmdline += argv[i];
    }
    return converter::convmain(cmdline);
}
