// Helpers shared by the store tests.
#pragma once

#include "platform/files.h"
#include "store/keycheck.h"
#include "store/racedb.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace storetest {

// Every key file of the home folder a test left behind must pass the
// integrity checker, and (with `verifyset`) the race set must hold no damage
// the database check names: every key names a record that holds that key,
// and no record is named by no key or superseded by a later one.
inline void checkKeyFiles(bool verifyset = true) {
    for (const char* path : {"\\torvroot\\dbraceskey", "\\torvroot\\dboutingskey",
                             "\\torvroot\\dbworkoutskey", "\\torvroot\\dbjocktrainer",
                             "\\torvroot\\dbprogs"}) {
        if (!platform::fileExists(path)) continue;
        store::KeyCheckReport report;
        EXPECT_TRUE(store::keycheck(path, report)) << path << "\n" << store::keycheckText(report);
    }
    // The whole rule the database check and the repair read.
    if (!verifyset || !platform::fileExists(store::kRacesFile) || store::racedb.races >= 0) return;
    ASSERT_EQ(store::opendatabases(1), 1) << store::racedb.lasterror;
    std::vector<std::string> problems;
    const int64_t checked = store::verifydatabases(problems, true);
    store::closedatabases();
    EXPECT_GE(checked, 0) << "a key file of the set could not be walked";
    for (const auto& p : problems) ADD_FAILURE() << p;
}

} // namespace storetest
