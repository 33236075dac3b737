#include "platform/paths.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
        // "." and ".." are resolved before the mapping; a climb above the
        // home folder is refused: no path at all.
        {"\\torvroot\\inpfiles\\..\\DBRACES", h + "/dbraces"},
        {"inpfiles\\.\\..\\dbraces", "dbraces"},
        {"\\torvroot\\inpfiles\\..\\..\\x", ""},
        {"\\torvroot\\..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(realPath(c.logical), c.real) << c.logical;
}

// A path said to a user outside the window is absolute: a relative name is
// taken against the current folder; a refused one is said as given. In a
// message every "\torvroot" path (ending at a blank, comma, colon,
// semicolon or quote) is said so, and nothing else changes.
TEST(Paths, ShownPathsAreRealAndAbsolute) {
    TempHome home;
    const std::string h = home.path();
    writeFile(home / "STATUS.FIL", "1");
    const struct {
        const char* logical;
        std::string shown;
    } paths[] = {
        {"night.res", h + "/night.res"},
        {"\\torvroot\\status.fil", h + "/STATUS.FIL"},
        {"\\torvroot", h},
        {"/tmp/x.res", "/tmp/x.res"},
        {"\\torvroot\\..\\x", "\\torvroot\\..\\x"},
    };
    for (const auto& c : paths) EXPECT_EQ(platform::shownPath(c.logical), c.shown) << c.logical;
    const struct {
        const char* text;
        std::string shown;
    } messages[] = {
        {"Cannot write \\TORVROOT\\STATUS.FIL", "Cannot write " + h + "/STATUS.FIL"},
        {"Track Profile - \\torvroot\\AQUDI.DAT, NOT WRITTEN: No space left on device",
         "Track Profile - " + h + "/AQUDI.DAT, NOT WRITTEN: No space left on device"},
        {"C:\\torvroot\\alltracksdata.fil: cut \"\\torvroot\\a b\"", h + "/alltracksdata.fil: cut \"" + h + "/a b\""},
        {"\\torvroot", h},
        {"no path here; \\torvrootx\\y stays", "no path here; \\torvrootx\\y stays"},
    };
    for (const auto& c : messages) EXPECT_EQ(platform::realPathsIn(c.text), c.shown) << c.text;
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

TEST(Paths, DotsResolvedAndAClimbAboveTheHomeRefused) {
    struct Case {
        const char* logical;
        const char* normal; // nullptr: refused
    } cases[] = {
        {"\\torvroot\\inpfiles\\..\\dbraces", "\\torvroot\\dbraces"},
        {"C:\\TorvRoot\\.\\inpfiles\\\\x.drf", "C:\\TorvRoot\\inpfiles\\x.drf"},
        {"/torvroot/a/./b/..", "\\torvroot\\a"},
        {"\\x\\..\\torvroot\\y", "\\torvroot\\y"},
        {"\\torvroot\\..", nullptr},
        {"\\torvroot\\inpfiles\\..\\..\\x\\*.drf", nullptr},
        // Not clamped, even when the path would come back.
        {"\\TORVROOT\\a\\..\\..\\torvroot\\b", nullptr},
        {"\\x\\..\\torvroot\\..\\y", nullptr},
        // Above "/" stays at "/"; a relative path keeps its leading "..".
        {"\\tmp\\..\\..\\b", "\\b"},
        {"a\\..\\..\\b", "..\\b"},
        {"a\\..", "."},
    };
    for (const auto& c : cases) {
        std::string out = "left";
        EXPECT_EQ(platform::normalPath(c.logical, out), c.normal != nullptr) << c.logical;
        EXPECT_EQ(out, c.normal ? c.normal : "") << c.logical;
    }
}

TEST(Paths, UnderHomeByWhereLinksLead) {
    TempHome home;
    testsupport::TempDir outside;
    writeFile(outside / "victim.drf", "x");
    writeFile(home / "inpfiles/AQU0105.DRF", "x");
    ASSERT_EQ(::symlink(outside.path().c_str(), (home / "linked").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "victim.drf").c_str(), (home / "inpfiles/victim.drf").c_str()),
              0);
    ASSERT_EQ(::symlink((home / "inpfiles").c_str(), (home / "alias").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "nowhere").c_str(), (home / "dangling").c_str()), 0);
    struct Case {
        std::string path;
        bool under;
    } cases[] = {
        {"\\torvroot", true},
        {"\\torvroot\\x", true},
        {"\\torvroot\\new\\folder\\x", true},
        {"relative.txt", true},
        {home / "inpfiles", true},
        {"/etc/passwd", false},
        {outside / "victim.drf", false},
        {"\\torvroot\\..", false},
        {"\\torvroot\\inpfiles\\..\\..\\x", false},
        {"inpfiles\\..\\..\\x", false},
        {home / "../x", false},
        // Links count by where they lead.
        {"\\torvroot\\linked", false},
        {"\\torvroot\\LINKED\\victim.drf", false},
        {"\\torvroot\\linked\\new\\x", false},
        {"\\torvroot\\inpfiles\\victim.drf", false},
        {"\\torvroot\\dangling", false},
        {"\\torvroot\\dangling\\x", false},
        {"\\torvroot\\alias\\aqu0105.drf", true},
        // ".." is taken in the text: this is the home's own "x".
        {"\\torvroot\\linked\\..\\x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isUnderHome(c.path), c.under) << c.path;

    // A home folder that is itself a link is compared by its own resolved
    // path.
    testsupport::TempDir links;
    ASSERT_EQ(::symlink(home.path().c_str(), (links / "home").c_str()), 0);
    ::setenv("TORVANE_HOME", (links / "home").c_str(), 1);
    EXPECT_TRUE(platform::isUnderHome("\\torvroot\\inpfiles\\AQU0105.DRF"));
    EXPECT_TRUE(platform::isUnderHome(home / "inpfiles"));
    EXPECT_TRUE(platform::isUnderHome(links / "home/x"));
    EXPECT_FALSE(platform::isUnderHome("\\torvroot\\linked\\victim.drf"));
    EXPECT_FALSE(platform::isUnderHome(links.path()));
    ::setenv("TORVANE_HOME", home.path().c_str(), 1);
}

// A current folder deeper than PATH_MAX (reached one step at a time) is
// named whole: the installer prints it and installs from below it.
TEST(Paths, CurrentFolderOfAnyDepth) {
    testsupport::TempHome home;
    const std::string step(200, 'd');
    const int depth = 25;  // 5,000 characters and more
    std::string expected = platform::currentFolder();
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(::mkdir(step.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(step.c_str()), 0);
        expected += "/" + step;
    }
    EXPECT_EQ(platform::currentFolder(), expected);
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(step.c_str());
    }
}
