#include "tuning/profile.h"

#include <cstring>

#include "engine/ppfilter.h"
#include "engine/tuningiface.h"
#include "platform/paths.h"
#include "platform/records.h"

namespace tuning {

TUNESTATE tunestate;

int loadprofile() {
    const std::string path = engine::profilepath();
    if (path.empty() || platform::sameName(path, tunestate.loadedpath)) return 0;
    engine::TRACKPROFILE image;
    if (platform::readrecord(path, &image, 1, int32_t(sizeof image)) != int(sizeof image)) return 0;
    engine::tuning.profile = image;
    std::memcpy(engine::ppstate.current.option, image.filter, engine::kProfileFilterBytes);
    tunestate.loadedpath = path;
    return 1;
}

} // namespace tuning
