// The start-up wiring: after it, no hook of another library is left at its
// do-nothing default, except those of parts not built yet.
#include "shell/wiring.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Wiring, StartUpLeavesNoHookEmpty) {
    shell::installhooks();
    EXPECT_EQ(shell::emptyhooks(), shell::kNotBuiltYet);
    // Every member of every hook table is a listed slot, so the check above
    // sees it.
    EXPECT_EQ(shell::unlistedhooks(), std::vector<std::string>{});
}

// The rated page's redraws after a resize and the import menu's rerun reach
// the rating dispatch.
TEST(Wiring, RatingDispatchFillsTheRedrawHooks) {
    shell::installhooks();
    const std::vector<std::string> empty = shell::emptyhooks();
    for (const char* hook : {"screen::services.runstandard", "screen::services.runmethod",
                             "screen::services.runcolumn", "importer::dbmenuhooks.rerunmethod"})
        EXPECT_EQ(std::find(empty.begin(), empty.end(), hook), empty.end()) << hook;
}
