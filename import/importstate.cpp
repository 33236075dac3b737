#include "import/importstate.h"

#include "engine/charterrors.h"
#include "engine/longjob.h"
#include "platform/files.h"
#include "platform/runmode.h"

namespace importer {

IMPORTSTATE importstate;

void resetimportstate() {
    closetroublefile();
    platform::closeFile(importstate.abbrevlongfile);
    platform::closeFile(importstate.abbrevshortfile);
    if (importstate.longcomments) std::fclose(importstate.longcomments);
    importstate = IMPORTSTATE{};
}

bool opentroublefile() {
    if (importstate.troublefile < 0)
        importstate.troublefile = platform::openFile(kTroubleFile, platform::kOpenRead);
    return importstate.troublefile >= 0;
}

void closetroublefile() {
    platform::closeFile(importstate.troublefile);
    importstate.troublefile = -1;
}

void importmessage(const char* text, bool error) {
    if (engine::longjob.status) engine::longjob.status(text, error);
    if (platform::waitsreturnatonce()) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
}

void importpump() {
    if (engine::longjob.cancelled) engine::longjob.cancelled();
}

bool openimportlog() { return engine::chartlogopen() || engine::newchartlog(); }

} // namespace importer
