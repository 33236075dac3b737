// Name normalisation of downloaded files: the card's year joins the name.
#include "converter/filenames.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct NameCase {
    const char* name;
    const char* firstline;  // nullptr: an unreadable file (a dangling link)
    int result;
    const char* after;      // the name afterwards
};

const NameCase kCases[] = {
    {"AQU0105.DRF", "\"AQU\",\"20080105\", 1, 1,,1760\r\n", converter::kNameRenamed, "AQU01052008.DRF"},
    {"AQU0105.xrd", "\"AQU\",\"20080105\", 1,\"HARBOR\"\n", converter::kNameRenamed, "AQU01052008.xrd"},
    // A two-letter code padded with a blank ends at the blank.
    {"GPX1224.DRF", "\"GP \",\"20251224\", 1, 1\n", converter::kNameRenamed, "GP12242025.DRF"},
    {"AQU01052008.DRF", "\"AQU\",\"20090105\"\n", converter::kNameKept, "AQU01052008.DRF"},
    {"AQU010520.DRF", "junk", converter::kNameKept, "AQU010520.DRF"},
    // No program line: left where it is, for the run to set aside.
    {"AQU0105.DRF", "\"AQUA\",\"20080105\"\n", converter::kNameNoCard, "AQU0105.DRF"},
    {"AQUAB010.DRF", "\"AQU\",\"20080105\"\n", converter::kNameKept, "AQUAB010.DRF"},
    {"AQU0105.DRF", "no comma at all\n", converter::kNameNoCard, "AQU0105.DRF"},
    {"AQU0105.DRF", "", converter::kNameNoCard, "AQU0105.DRF"},
    {"BAD0101.DRF", "garbage\x01\n\n", converter::kNameNoCard, "BAD0101.DRF"},
    // Mended: no digit, an unreadable file, a year or code that would reach
    // the path with other than letters and digits.
    {"README.DRF", "\"AQU\",\"20080105\"\n", converter::kNameKept, "README.DRF"},
    {"AQU0105.DRF", nullptr, converter::kNameKept, "AQU0105.DRF"},
    {"AQU0105.DRF", "\"..\\\",\"20080105\"\n", converter::kNameKept, "AQU0105.DRF"},
    {"AQU0105.DRF", "\"AQU\",\"/../x\"\n", converter::kNameKept, "AQU0105.DRF"},
};

TEST(NormalizeName, RenamesOrKeepsByTheFirstLine) {
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.firstline ? c.firstline : "(unreadable)"));
        testsupport::TempHome home;
        const std::string real = home / (std::string("inpfiles/") + c.name);
        if (c.firstline) {
            testsupport::writeFile(real, c.firstline);
        } else {
            std::filesystem::create_directories(home / "inpfiles");
            std::filesystem::create_symlink(home / "nowhere", real);
        }
        std::string path = std::string("\\torvroot\\inpfiles\\") + c.name;
        EXPECT_EQ(converter::normalizename(path), c.result);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(home / "inpfiles")) {
            (void)e;
            files++;
        }
        if (*c.after) {
            EXPECT_EQ(files, 1u);
            EXPECT_TRUE(std::filesystem::is_symlink(home / (std::string("inpfiles/") + c.after)) ||
                        testsupport::exists(home / (std::string("inpfiles/") + c.after)));
            if (c.result == converter::kNameRenamed) {
                EXPECT_EQ(path, std::string("\\torvroot\\inpfiles\\") + c.after);
            }
        } else {
            EXPECT_EQ(files, 0u);
        }
    }
}

TEST(NormalizeName, NeverReplacesAFileOfTheNewName) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "inpfiles/AQU0105.DRF", "\"AQU\",\"20080105\"\n");
    testsupport::writeFile(home / "inpfiles/aqu01052008.drf", "older card");
    std::string path = "\\torvroot\\inpfiles\\AQU0105.DRF";
    EXPECT_EQ(converter::normalizename(path), converter::kNameKept);
    EXPECT_EQ(testsupport::readFile(home / "inpfiles/aqu01052008.drf"), "older card");
    EXPECT_TRUE(testsupport::exists(home / "inpfiles/AQU0105.DRF"));
}

} // namespace
