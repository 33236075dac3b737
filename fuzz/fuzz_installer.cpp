// Fuzzes what the installer reads from the user's files: the desktop folder
// line of "user-dirs.dirs" and its own manifest, and the launcher text made
// from whatever path results.
#include "installer/launcher.h"
#include "installer/manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string desktop = installer::userDirsDesktop(text, "/home/ann");
    installer::desktopEntry(desktop + "/torvane", desktop, !desktop.empty());
    installer::MANIFEST m;
    installer::parsemanifest(text, m);
    installer::MANIFEST again;
    installer::parsemanifest(installer::manifesttext(m), again);
    if (again.digests != m.digests) __builtin_trap();  // what is written reads back the same
    return 0;
}
