// The least behaviour of the tuning interface: default profile, no bets.
#include "engine/tuningiface.h"

#include <cstring>

#include "engine/ppfilter.h"
#include "engine/raceimage.h"
#include "platform/files.h"

namespace engine {

TUNINGSTATE tuning;

TUNINGSTATE::TUNINGSTATE() {
    std::memset(raceflags, 1, sizeof raceflags);
    std::memset(weekday, 1, sizeof weekday);
}

void raceprofile(const store::RACEHEADER&) {
    if (profilechosen()) saveprofile();
}

bool profilechosen() {
    const std::string& n = tuning.profilename;
    return n.find(".DAT") != std::string::npos || n.find(".dat") != std::string::npos;
}

int saveprofile() {
    if (!profilechosen()) return 0;
    // The name is a file inside the profile folder, never a path of its own.
    const std::string& name = tuning.profilename;
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
        return 0;
    PPFILTER& f = ppstate.current;
    if (f.option[kPpMaxRaces] == 0) f.option[kPpMaxRaces] = 5;
    if (f.option[kPpMinRaces] == 0) f.option[kPpMinRaces] = 1;
    TRACKPROFILE& p = tuning.profile;
    p.racenumber = racestate.racenumber;
    std::memcpy(p.filter, f.option, kProfileFilterBytes);
    std::string path = tuning.profilefolder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += tuning.profilename;
    std::string_view bytes(reinterpret_cast<const char*>(&p), sizeof p);
    return platform::writeWholeFile(path, bytes) ? 1 : 0;
}

int evaluateticket(std::string_view, float, int, float*, float*, int32_t*, float) { return 0; }

void supertunemode(int) {}

} // namespace engine
