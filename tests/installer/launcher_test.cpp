// The launcher's text and where it goes, and the installer's manifest.
#include "installer/launcher.h"
#include "installer/manifest.h"

#include <gtest/gtest.h>

#include <string>

// Exec is a string value holding a command line: quoting first (a backslash
// before '"', '`', '$' and '\', "%%" for '%'), then the string escapes (a
// backslash doubled once more, control characters as "\n" and the like).
TEST(DesktopLauncher, ExecQuotingAndStringEscapes) {
    struct {
        const char* arg;
        const char* quoted;
    } args[] = {
        {"/home/ann/torvroot/torvane", "\"/home/ann/torvroot/torvane\""},
        {"/data/my torvroot/torvane", "\"/data/my torvroot/torvane\""},
        {"/a\"b`c$d\\e/100%", "\"/a\\\"b\\`c\\$d\\\\e/100%%\""},
    };
    for (const auto& a : args) EXPECT_EQ(installer::execArgument(a.arg), a.quoted) << a.arg;

    EXPECT_EQ(installer::entryString("a\\b"), "a\\\\b");
    EXPECT_EQ(installer::entryString(" x\ty\nz\r"), "\\sx\\ty\\nz\\r");
    // A literal backslash in a quoted argument ends up as four.
    EXPECT_EQ(installer::entryString(installer::execArgument("a\\b")), "\"a\\\\\\\\b\"");
}

TEST(DesktopLauncher, EntryNamesTheHomeOnlyWhenItIsNotTheDefault) {
    EXPECT_EQ(installer::desktopEntry("/data/my torvroot/torvane", "/data/my torvroot", true),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Torvane\n"
              "Exec=env \"TORVANE_HOME=/data/my torvroot\" \"/data/my torvroot/torvane\"\n"
              "Path=/data/my torvroot\n"
              "Terminal=false\n"
              "Categories=Utility;\n");
    const std::string plain = installer::desktopEntry("/home/ann/torvroot/torvane", "/home/ann/torvroot", false);
    EXPECT_NE(plain.find("\nExec=\"/home/ann/torvroot/torvane\"\n"), std::string::npos) << plain;
}

TEST(DesktopLauncher, DesktopFolderFromUserDirs) {
    struct {
        const char* text;
        const char* folder;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ann/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n", "/home/ann/Bureau"},
        {"  XDG_DESKTOP_DIR=\"/srv/desk top\"\n", "/srv/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\"\"\n", "/home/ann/with \"quote\""},
        {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/home/ann/b"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},      // the home itself: no desktop
        {"XDG_DESKTOP_DIR=\"relative\"\n", ""},    // not a folder from the root
        {"XDG_DESKTOP_DIR=\"$HOMEWORK\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(installer::userDirsDesktop(c.text, "/home/ann"), c.folder) << c.text;
}

TEST(Manifest, ReadsItsLinesAndWritesThemSorted) {
    const std::string a(64, 'a'), b(64, 'b');
    installer::MANIFEST m;
    installer::parsemanifest(b + "  columns/C_X.COL\r\n" + a + "  README.TXT\n" + "not a line\n" +
                                 std::string(64, 'G') + "  bad.txt\n" + a + " one-blank.txt\n" + b +
                                 "  name with blanks.txt",
                             m);
    ASSERT_EQ(m.digests.size(), 3u);
    EXPECT_EQ(m.digests["README.TXT"], a);
    EXPECT_EQ(m.digests["columns/C_X.COL"], b);
    EXPECT_EQ(installer::manifesttext(m),
              a + "  README.TXT\n" + b + "  columns/C_X.COL\n" + b + "  name with blanks.txt\n");
}
