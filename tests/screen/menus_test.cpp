// The menu table's variants and choosing from the menus with the mouse.
#include "tests/screen/shellfixture.h"

#include <algorithm>
#include <set>

using namespace screen;

namespace {

bool has(int variant, uint32_t id) {
    auto e = menuentries(variant);
    return std::any_of(e.begin(), e.end(), [id](const MENUENTRY& m) { return m.id == id; });
}

bool hasTitle(int variant, const std::string& title) {
    auto e = menuentries(variant);
    return std::any_of(e.begin(), e.end(),
                       [&](const MENUENTRY& m) { return m.level == 0 && title == m.label; });
}

platform::WINMSG menu(uint32_t action, int x, int y) {
    platform::WINMSG m;
    m.message = platform::kMsgMenuMouse;
    m.wparam = action;
    m.lparam = platform::packPoint(x, y);
    return m;
}

void click(int x, int y) {
    wndproc(menu(1, x, y));
    wndproc(menu(3, x, y));
}

} // namespace

TEST(Menus, Variants) {
    struct Case {
        int variant;
        bool tabs, csv;
    } cases[] = {{101, true, false}, {113, false, false}, {114, true, true}, {115, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        EXPECT_EQ(hasTitle(c.variant, "Race_Tabs"), c.tabs);
        EXPECT_EQ(has(c.variant, 40170), c.tabs);
        EXPECT_EQ(has(c.variant, 40185), c.csv);
        EXPECT_EQ(has(c.variant, 40187), c.csv);
        for (uint32_t id : {40010u, 40154u, 40180u, 40192u, 40065u, 40073u, 40164u, 40101u, 40102u})
            EXPECT_TRUE(has(c.variant, id)) << id;
        // Every command appears once.
        std::set<uint32_t> ids;
        size_t items = 0;
        for (const auto& m : menuentries(c.variant))
            if (m.kind == kMenuItem) ids.insert(m.id), items++;
        EXPECT_EQ(ids.size(), items);
        // A separator never starts or ends a drop-down, nor follows another.
        auto e = menuentries(c.variant);
        for (size_t i = 1; i < e.size(); i++)
            if (e[i].kind == kMenuSeparator) {
                EXPECT_NE(e[i - 1].kind, kMenuSeparator);
                EXPECT_EQ(e[i - 1].level, e[i].level);
                ASSERT_LT(i + 1, e.size());
                EXPECT_EQ(e[i + 1].level, e[i].level);
            }
    }
    EXPECT_EQ(menuentries(113).size() + 7, menuentries(101).size());
    auto busy = menuentries(kMenuFormUp);
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].id, kCmdNotAvailable);
    EXPECT_EQ(menuentries(kMenuBuilder).size(), 1u);
    EXPECT_EQ(menuentries(999).size(), menuentries(113).size());
}

TEST_F(ShellTest, MouseChoicesBecomeCommands) {
    openwindow(1920, 1080, "\x01");
    // Open "File" (the first title) and take its first item.
    click(5, 9);
    EXPECT_TRUE(menuopen());
    const auto& img = menuimage();
    ASSERT_NE(img.drop[0].pixels, nullptr);
    EXPECT_EQ(img.dropY[0], kMenuHeight);
    click(30, kMenuHeight + 3 + 9);
    EXPECT_FALSE(menuopen());
    EXPECT_EQ(winshell.pendingflag, 1);
    EXPECT_EQ(winshell.pendingid, 40010u);

    // With a form up the bar shows 112; its one item is refused like any other.
    winshell.pendingflag = 0;
    winshell.formname = "x.tmp";
    setmenubar(kMenuFormUp);
    click(20, 9);
    EXPECT_EQ(winshell.pendingflag, 0);
    EXPECT_STREQ(DYNPTR->keybartext, kMenuRefused);

    // A click outside closes an open menu and chooses nothing; a press on
    // one title released on another chooses nothing either.
    winshell.formname.clear();
    setmenubar(kMenuStart);
    click(5, 9);
    wndproc(menu(1, 300, 300));
    EXPECT_FALSE(menuopen());
    EXPECT_EQ(winshell.pendingflag, 0);

    // The Window Size submenu opens on hover and its items choose.
    auto e = menuentries(kMenuStart);
    int edit = -1;
    for (size_t i = 0; i < e.size(); i++)
        if (e[i].level == 0 && std::string(e[i].label) == "Edit") edit = int(i);
    ASSERT_GE(edit, 0);
    // Find the Edit title by walking right along the bar until it opens.
    int x = 0;
    for (; x < 300 && menubar.open != edit; x += 3) {
        closemenus();
        wndproc(menu(1, x, 9));
    }
    ASSERT_EQ(menubar.open, edit);
    int y = kMenuHeight + 3;
    for (; y < 400 && menubar.sub < 0; y++) wndproc(menu(0, x + 10, y));
    ASSERT_GT(menubar.sub, 0);
    const auto& img2 = menuimage();
    ASSERT_NE(img2.drop[1].pixels, nullptr);
    // "Small" is the first row of the submenu.
    wndproc(menu(3, img2.dropX[1] + 20, img2.dropY[1] + 3 + 9));
    EXPECT_EQ(winshell.pendingid, 40154u);
}

// Esc closes an open menu, its key and character going no further; with no
// menu open its key reaches the program (the right button's step back) and
// its character is still dropped, while a character 27 of its own comes
// through.
TEST_F(ShellTest, EscClosesAnOpenMenu) {
    openwindow(1920, 1080, "\x01");
    auto key = [](uint32_t message) {
        platform::WINMSG m;
        m.message = message;
        m.wparam = platform::kVkEscape;
        wndproc(m);
    };
    click(5, 9);
    ASSERT_TRUE(menuopen());
    winshell.inputkind = 0;
    winshell.lastkey = 0;
    key(platform::kMsgKeyDown);
    key(platform::kMsgChar);
    EXPECT_FALSE(menuopen());
    EXPECT_EQ(menuimage().drop[0].pixels, nullptr);
    EXPECT_EQ(winshell.inputkind, 0);
    EXPECT_EQ(winshell.lastkey, 0);
    EXPECT_EQ(winshell.pendingflag, 0);

    key(platform::kMsgKeyDown);
    EXPECT_EQ(winshell.inputkind, 1);
    EXPECT_EQ(winshell.lastkey, platform::kVkEscape);
    winshell.inputkind = 0;
    key(platform::kMsgChar);
    EXPECT_EQ(winshell.inputkind, 0);
    key(platform::kMsgChar);
    EXPECT_EQ(winshell.inputkind, 2);
}

// The null window draws the strip only for its picture, and draws it as the
// bar stood at the last present, not as it stands when the picture is taken.
TEST_F(ShellTest, TheNullWindowsPictureShowsTheMenuBarOfTheLastPresent) {
    openwindow(1920, 1080, "\x01");
    setmenu(kMenuFull);
    showbackbuffer();
    int w = 0, h = 0;
    const std::vector<uint32_t> full = platform::nullwindow::lastWindow(w, h);
    ASSERT_FALSE(full.empty());
    setmenu(kMenuCsvNoTabs);
    EXPECT_EQ(platform::nullwindow::lastWindow(w, h), full);
    showbackbuffer();
    EXPECT_NE(platform::nullwindow::lastWindow(w, h), full);
}
