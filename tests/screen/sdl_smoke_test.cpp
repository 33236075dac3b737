// The SDL backend under SDL's dummy video driver (no display needed): the
// window is made, a frame is presented, and a click on the menus arrives as
// the command of the item chosen.
#include "tests/screen/shellfixture.h"

#include <algorithm>
#include <cstdlib>

using namespace screen;

namespace {

// The program's window on SDL's dummy video driver (no display needed),
// 640x480 at the smallest size.
class SdlShellTest : public ShellTest {
protected:
    // False when SDL cannot start here (the test is skipped).
    static bool sdlstarts() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::selectBackend(platform::Backend::Sdl);
        return platform::backend() == platform::Backend::Sdl;
    }
    // The start-up through winmain; its result (0 when the window is up).
    int startwindow() {
        writesettings("640 480");
        testsupport::writeFile(home / "screenres.fil", "\x01");
        services.appmain = [](int16_t argc, char** argv) { tambroinit(argc, argv); };
        char prog[] = "torvane";
        char* argv[] = {prog, nullptr};
        return winmain(1, argv);
    }
};

} // namespace

TEST_F(SdlShellTest, SdlBackendSmoke) {
    if (!sdlstarts()) GTEST_SKIP() << "SDL cannot start here";
    ASSERT_EQ(startwindow(), 0);
    ASSERT_TRUE(platform::windowOpen());
    int dw = 0, dh = 0;
    platform::desktopSize(dw, dh);
    EXPECT_GT(dw, 0);
    EXPECT_EQ(winshell.desktopwidth, dw);

    backbuffer.fill(0x00FF00);
    backbuffer.put(0, 0, 0x123456);
    showbackbuffer();
    uint32_t p = 0;
    ASSERT_TRUE(platform::sdltesting::windowPixel(0, kMenuHeight, p));
    EXPECT_EQ(p, 0x123456u);
    ASSERT_TRUE(platform::sdltesting::windowPixel(300, kMenuHeight + 200, p));
    EXPECT_EQ(p, 0x00FF00u);
    ASSERT_TRUE(platform::sdltesting::windowPixel(600, 2, p));
    EXPECT_NE(p, 0x00FF00u);   // the menu strip

    // Open "File" and take its first item, as a user would.
    ASSERT_TRUE(platform::sdltesting::pushButton(5, 9, 1, true));
    ASSERT_TRUE(platform::sdltesting::pushButton(5, 9, 1, false));
    for (int i = 0; i < 20 && !menuopen(); i++) grmouse(kGrDrain);
    ASSERT_TRUE(menuopen());
    ASSERT_TRUE(platform::sdltesting::pushButton(30, kMenuHeight + 12, 1, true));
    ASSERT_TRUE(platform::sdltesting::pushButton(30, kMenuHeight + 12, 1, false));
    for (int i = 0; i < 20 && !winshell.pendingflag; i++) grmouse(kGrDrain);
    EXPECT_EQ(winshell.pendingflag, 1);
    EXPECT_EQ(winshell.pendingid, 40010u);

    // A click in the client area is a pick at client coordinates.
    ASSERT_TRUE(platform::sdltesting::pushButton(100, kMenuHeight + 50, 1, true));
    for (int i = 0; i < 20 && winshell.mousecode != 1; i++) grmouse(kGrDrain);
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(winshell.mousex, 100);
    EXPECT_EQ(winshell.mousey, 50);

    // The window made half the size by hand: the whole picture, scaled to
    // half, its far corner still shown; a click maps back to the picture.
    backbuffer.fill(0x00FF00);
    for (int y = 470; y < 480; y++)
        for (int x = 630; x < 640; x++) backbuffer.put(x, y, 0xFF0000);
    platform::setClientSize(320, 250 - kMenuHeight);   // as a drag of the frame does
    for (int i = 0; i < 5; i++) grmouse(kGrDrain);
    showbackbuffer();
    ASSERT_TRUE(platform::sdltesting::windowPixel(317, 247, p));
    EXPECT_EQ(p, 0xFF0000u);
    ASSERT_TRUE(platform::sdltesting::windowPixel(150, 150, p));
    EXPECT_EQ(p, 0x00FF00u);
    ASSERT_TRUE(platform::sdltesting::pushButton(50, 35, 1, true));
    for (int i = 0; i < 20 && winshell.mousecode != 1; i++) grmouse(kGrDrain);
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(winshell.mousex, 100);
    EXPECT_EQ(winshell.mousey, 70 - kMenuHeight);

    // The window made only wider: the picture at its own size, centred
    // with black beside it, where the pointer's clicks are mapped from.
    platform::setClientSize(740, 480);
    for (int i = 0; i < 5; i++) grmouse(kGrDrain);
    showbackbuffer();
    ASSERT_TRUE(platform::sdltesting::windowPixel(50 + 635, kMenuHeight + 475, p));
    EXPECT_EQ(p, 0xFF0000u);
    ASSERT_TRUE(platform::sdltesting::windowPixel(20, kMenuHeight + 200, p));
    EXPECT_EQ(p, 0u);
    ASSERT_TRUE(platform::sdltesting::windowPixel(50 + 300, kMenuHeight + 200, p));
    EXPECT_EQ(p, 0x00FF00u);
    winshell.mousecode = 0;
    ASSERT_TRUE(platform::sdltesting::pushButton(50 + 100, kMenuHeight + 50, 1, true));
    for (int i = 0; i < 20 && winshell.mousecode != 1; i++) grmouse(kGrDrain);
    EXPECT_EQ(winshell.mousecode, 1);
    EXPECT_EQ(winshell.mousex, 100);
    EXPECT_EQ(winshell.mousey, 50);

    platform::closeWindow();
    platform::selectBackend(platform::Backend::Null);
}

// The window made larger by hand where it stands would reach past the
// screen's edges, cutting off the picture fitted to it: it is moved back
// onto the screen (and made no larger than it), so the whole picture shows,
// its far corner included, and a click on the window's middle lands on the
// picture's middle.
TEST_F(SdlShellTest, SdlWindowMadeLargerKeepsWholePictureOnScreen) {
    if (!sdlstarts()) GTEST_SKIP() << "SDL cannot start here";
    ASSERT_EQ(startwindow(), 0);
    int dw = 0, dh = 0;
    platform::desktopSize(dw, dh);
    backbuffer.fill(0x00FF00);
    for (int y = 470; y < 480; y++)
        for (int x = 630; x < 640; x++) backbuffer.put(x, y, 0xFF0000);
    const int picW = 640, picH = 480 + kMenuHeight;

    const struct {
        int x, y, w, h;   // where the user put the window, and its size
    } cases[] = {
        {dw - 700, dh - 550, 800, 600},   // larger past the right and lower edges
        {50, 40, dw - 100, dh - 80},      // larger, and it fits where it is
        {20, 10, dw + 400, dh + 300},     // larger than the screen
        {dw / 2, dh / 2, 400, 300},       // smaller, partly off the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) +
                     "," + std::to_string(c.y));
        ASSERT_TRUE(platform::sdltesting::placeWindow(c.x, c.y, c.w, c.h));
        for (int i = 0; i < 5; i++) grmouse(kGrDrain);
        showbackbuffer();
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(platform::sdltesting::windowBox(x, y, w, h));
        EXPECT_EQ(w, std::min(c.w, dw));
        EXPECT_EQ(h, std::min(c.h, dh));
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, dw);
        EXPECT_LE(y + h, dh);
        if (c.x >= 0 && c.y >= 0 && c.x + c.w <= dw && c.y + c.h <= dh) {
            EXPECT_EQ(x, c.x);   // a window that fits stays where it was put
            EXPECT_EQ(y, c.y);
        }
        const platform::FITBOX box = platform::fitPicture(picW, picH, w, h);
        uint32_t p = 0;
        ASSERT_TRUE(platform::sdltesting::windowPixel(box.x + box.w - 1, box.y + box.h - 1, p));
        EXPECT_EQ(p, 0xFF0000u);
        winshell.mousecode = 0;
        ASSERT_TRUE(platform::sdltesting::pushButton(box.x + box.w / 2, box.y + box.h / 2, 1, true));
        for (int i = 0; i < 20 && winshell.mousecode != 1; i++) grmouse(kGrDrain);
        EXPECT_EQ(winshell.mousecode, 1);
        EXPECT_NEAR(winshell.mousex, picW / 2, 2);
        EXPECT_NEAR(winshell.mousey, picH / 2 - kMenuHeight, 2);
    }
    platform::closeWindow();
    platform::selectBackend(platform::Backend::Null);
}

// A run without a window and without a sound device: the beeps stay
// silent and the sound libraries' complaints never reach standard error.
// The device asked for is one no machine has, so nothing ever sounds.
TEST(SdlBackend, BeepsWithoutASoundDeviceAreSilent) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("AUDIODEV", "torvane-no-such-device", 1);
    platform::selectBackend(platform::Backend::Sdl);
    if (platform::backend() != platform::Backend::Sdl) GTEST_SKIP() << "SDL cannot start here";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) platform::beep();
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("AUDIODEV");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::selectBackend(platform::Backend::Null);
    EXPECT_EQ(err, "");
}
