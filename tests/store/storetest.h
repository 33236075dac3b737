// Helpers shared by the store tests.
#pragma once

#include "platform/files.h"
#include "store/keycheck.h"

#include <gtest/gtest.h>

namespace storetest {

// Every key file of the home folder a test left behind must pass the
// integrity checker.
inline void checkKeyFiles() {
    for (const char* path : {"\\torvroot\\dbraceskey", "\\torvroot\\dboutingskey",
                             "\\torvroot\\dbworkoutskey", "\\torvroot\\dbjocktrainer",
                             "\\torvroot\\dbprogs"}) {
        if (!platform::fileExists(path)) continue;
        store::KeyCheckReport report;
        EXPECT_TRUE(store::keycheck(path, report)) << path << "\n" << store::keycheckText(report);
    }
}

} // namespace storetest
