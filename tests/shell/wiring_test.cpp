// The start-up wiring: after it, no hook of another library is left at its
// do-nothing default, except those of parts not built yet.
#include "shell/wiring.h"

#include <gtest/gtest.h>

TEST(Wiring, StartUpLeavesNoHookEmpty) {
    shell::installhooks();
    EXPECT_EQ(shell::emptyhooks(), shell::kNotBuiltYet);
    // Every member of every hook table is a listed slot, so the check above
    // sees it.
    EXPECT_EQ(shell::unlistedhooks(), std::vector<std::string>{});
}
