/*
 * Moves each .HTM page found directly in the rebuild folder into a subfolder named by the track
 * letters its name yields, making that subfolder when missing.
 */
#include "import/filing.h"

#include "import/cards/history.h"
#include "import/importstate.h"
#include "import/html/texthelp.h"
#include "import/trackname.h"
#include "platform/files.h"

#include <string>
#include <vector>

namespace importer {

void filechartpages() {
    const std::string rebuild = kRebuildFolder;
    std::vector<platform::FileInfo> list;
    if (!listimportfolder(rebuild + "\\*.HTM", list)) return;
    for (const platform::FileInfo& f : list) {
        PAGETRACK t;
        // Folders, and pages whose name yields no track, are left in place.
        if (f.isFolder || !pagetrack(f.name.c_str(), t)) continue;
        const std::string folder = rebuild + "\\" + t.letters;
        if (!platform::folderExists(folder)) platform::makeFolder(folder);
        platform::replaceFile(rebuild + "\\" + f.name, folder + "\\" + f.name);
    }
}

} // namespace importer
