#include "platform/paths.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::realPath;
using testsupport::TempHome;
using testsupport::writeFile;

TEST(Paths, HomeFolderFromEnvironmentOrDefault) {
    const char* saved = std::getenv("TORVANE_HOME");
    std::string keep = saved ? saved : "";
    ::setenv("TORVANE_HOME", "/data/tv/", 1);
    EXPECT_EQ(platform::homeFolder(), "/data/tv");
    ::unsetenv("TORVANE_HOME");
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(platform::homeFolder(), "/home/player/torvroot");
    if (saved) ::setenv("TORVANE_HOME", keep.c_str(), 1);
}

TEST(Paths, LogicalPathsMapUnderHome) {
    TempHome home;
    const std::string h = home.path();
    writeFile(home / "dbraces", "x");
    writeFile(home / "inpfiles/AQU0105.DRF", "x");
    struct Case {
        const char* logical;
        std::string real;
    } cases[] = {
        {"\\torvroot\\dbraces", h + "/dbraces"},
        {"\\TORVROOT\\DBRACES", h + "/dbraces"},
        {"C:\\torvroot\\dbraces", h + "/dbraces"},
        {"c:\\TorvRoot\\InpFiles\\aqu0105.drf", h + "/inpfiles/AQU0105.DRF"},
        {"\\torvroot", h},
        {"\\torvroot\\", h},
        // A new name keeps the case the code gives, under resolved folders.
        {"\\torvroot\\INPFILES\\NewFile.Txt", h + "/inpfiles/NewFile.Txt"},
        {"\\torvroot\\NewDir\\Sub\\x.dat", h + "/NewDir/Sub/x.dat"},
        // "\torvrootx" is not the home folder.
        {"\\torvrootx\\a", "/torvrootx/a"},
        // Relative names are taken against the current folder (the home here).
        {"DBRACES", "dbraces"},
        {"inpfiles\\Aqu0105.drf", "inpfiles/AQU0105.DRF"},
        {"", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(realPath(c.logical), c.real) << c.logical;
}

TEST(Paths, SameFileUnderTwoSpellings) {
    TempHome home;
    writeFile(home / "TrOuble.txt", "rules");
    EXPECT_EQ(realPath("\\torvroot\\trouble.txt"), realPath("\\TORVROOT\\TROUBLE.TXT"));
    EXPECT_EQ(testsupport::readFile(realPath("trouble.TXT")), "rules");
}

TEST(Paths, RealAbsolutePathsStayAsTheyAre) {
    testsupport::TempDir dir;
    writeFile(dir / "Mixed.DAT", "x");
    EXPECT_EQ(realPath(dir / "mixed.dat"), dir / "Mixed.DAT");
    EXPECT_EQ(realPath(dir / "other.dat"), dir / "other.dat");
}

TEST(Paths, NameComparisonIgnoresAsciiCase) {
    EXPECT_TRUE(platform::sameName("AQU0105.DRF", "aqu0105.drf"));
    EXPECT_FALSE(platform::sameName("a", "ab"));
    EXPECT_LT(platform::compareNames("abc", "ABD"), 0);
    EXPECT_EQ(platform::compareNames("Zeta", "zETA"), 0);
    EXPECT_GT(platform::compareNames("b", "A"), 0);
}

TEST(Paths, UnderHome) {
    TempHome home;
    EXPECT_TRUE(platform::isUnderHome("\\torvroot\\x"));
    EXPECT_TRUE(platform::isUnderHome("relative.txt"));
    EXPECT_FALSE(platform::isUnderHome("/etc/passwd"));
}
