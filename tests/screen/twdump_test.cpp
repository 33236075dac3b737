// twdump against its golden images: the drawing test page in modes 1-3.
//
// To regenerate the images after a deliberate change of the drawing, run
//   TORVANE_REGEN_GOLDEN=1 build/bin/test_screen_twdump
// and look at tests/golden/twdump_mode*.png before committing them.
#include "platform/process.h"
#include "tests/screen/drawpage.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the twdump program as a child process on a two-page screen file built from the drawing test
// pages, and compares its PNG output pixel for pixel with checked-in golden images in modes 1 to
// 3. The fixture writes the file into a temporary folder before each test. twdump is given the
// file, a page number, a mode and an output path. When TORVANE_REGEN_GOLDEN is set, each fresh
// output is copied over its golden before reading, so that run compares the output with itself. A
// second test checks the exit codes for bad arguments and that no image is written.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Uses libpng's simplified API to convert the file to packed 8-bit RGB, three bytes per pixel, so
// images with the same pixels compare equal whatever colour format the file was stored in. Returns
// false if the header or the pixel data cannot be read.
bool readPng(const std::string& path, Image& img) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
    // Set after begin_read, which fills in the file's own format, and before PNG_IMAGE_SIZE, which
    // sizes the buffer from this format.
    im.format = PNG_FORMAT_RGB;
    img.width = int(im.width);
    img.height = int(im.height);
    img.rgb.assign(PNG_IMAGE_SIZE(im), 0);
    return png_image_finish_read(&im, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

int twdump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/bin/twdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = platform::spawnProcess(argv);
    int rc = -1;
    // A failed spawn, or a child still running after 60 seconds, gives -1, which matches none of
    // the expected exit codes.
    if (pid < 0 || !platform::waitProcess(pid, 60000, rc)) return -1;
    return rc;
}

class Twdump : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string file;
    void SetUp() override {
        std::vector<uint8_t> p1 = twtest::drawingPage1().page(), p2 = twtest::drawingPage2().page();
        std::string data(p1.begin(), p1.end());
        data.append(p2.begin(), p2.end());
        file = dir / "DRAWING.PLT";
        testsupport::writeFile(file, data);
    }
};

TEST_F(Twdump, DrawingPageMatchesItsGoldenImageInEachMode) {
    const bool regen = std::getenv("TORVANE_REGEN_GOLDEN") != nullptr;
    // Indexed by mode - 1, so mode 2 expects 960 x 720.
    const int sizes[][2] = {{640, 480}, {960, 720}, {1280, 960}};
    for (int mode = 1; mode <= 3; mode++) {
        const std::string name = "twdump_mode" + std::to_string(mode) + ".png";
        const std::string out = dir / name;
        ASSERT_EQ(twdump({file, "1", std::to_string(mode), out}), 0) << "mode " << mode;
        const std::string golden = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/" + name;
        if (regen) std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
        Image got, want;
        ASSERT_TRUE(readPng(out, got));
        ASSERT_TRUE(readPng(golden, want)) << golden;
        EXPECT_EQ(got.width, sizes[mode - 1][0]);
        EXPECT_EQ(got.height, sizes[mode - 1][1]);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_TRUE(got.rgb == want.rgb) << name << " differs from its golden image";
    }
}

TEST_F(Twdump, RefusesBadArguments) {
    const std::string out = dir / "x.png";
    // Page 0, mode 4 and a missing output path each give exit code 2. A page past the file's two
    // pages, or a file that does not exist, gives 1.
    EXPECT_EQ(twdump({file, "0", "1", out}), 2);
    EXPECT_EQ(twdump({file, "1", "4", out}), 2);
    EXPECT_EQ(twdump({file, "1"}), 2);
    EXPECT_EQ(twdump({file, "9", "1", out}), 1);  // no such page
    EXPECT_EQ(twdump({dir / "none.plt", "1", "1", out}), 1);
    EXPECT_FALSE(testsupport::exists(out));
}

} // namespace
