// The SDL backend under SDL's dummy video driver (no display needed): the
// window is made, a frame is presented, and a click on the menus arrives as
// the command of the item chosen.
#include "tests/screen/shellfixture.h"

#include <cstdlib>

using namespace screen;

TEST_F(ShellTest, SdlBackendSmoke) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::selectBackend(platform::Backend::Sdl);
    if (platform::backend() != platform::Backend::Sdl) GTEST_SKIP() << "SDL cannot start here";

    writesettings("640 480");
    testsupport::writeFile(home / "screenres.fil", "\x01");
    services.appmain = [](int16_t argc, char** argv) { tambroinit(argc, argv); };
    char prog[] = "torvane";
    char* argv[] = {prog, nullptr};
    ASSERT_EQ(winmain(1, argv), 0);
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
