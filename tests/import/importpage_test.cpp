// Every kind of page through the one page entry (importpage): the page is
// read once, and what is stored, logged and moved is what the golden files
// tests/golden/import/*.txt recorded before the importers took their pages
// from importpage. After a deliberate change of an importer, regenerate them
// with
//
//     TORVANE_REGEN_GOLDEN=1 build/bin/test_import_pages --gtest_filter='PageEntry.*'
//
// and look at the differences before committing them.
#include "engine/charterrors.h"
#include "import/html/importpage.h"
#include "import/importstate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/racedb.h"
#include "tests/import/pagefixture.h"
#include "tests/support/testsupport.h"
#include "tools/pagegen/pagegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct LAYOUTCASE {
    const char* golden;       // tests/golden/import/<golden>.txt
    std::string description;  // the page pagegen makes
    const char* folder;       // where the page lies (logical)
    int result;               // importpage's
};

// FNV-1a over the bytes of a file.
uint64_t digest(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// What the import left behind: each data file's size and digest, the files
// of the home's page folders and the import log.
std::string leftbehind(const testsupport::TempHome& home) {
    std::string out;
    for (const char* file : {"dbraces", "dboutings", "dbworkouts", "dbjocktrainer"}) {
        const std::string bytes = testsupport::exists(home / file) ? testsupport::readFile(home / file) : "";
        char line[96];
        std::snprintf(line, sizeof line, "%s %zu %016llx\n", file, bytes.size(),
                      static_cast<unsigned long long>(digest(bytes)));
        out += line;
    }
    std::vector<std::string> pages;
    for (const char* folder : {"rebuild", "downloads", "charts", "entprograms"}) {
        if (!std::filesystem::exists(home / folder)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home / folder))
            if (e.is_regular_file()) pages.push_back(std::filesystem::relative(e.path(), home.path()).string());
    }
    std::sort(pages.begin(), pages.end());
    for (const std::string& p : pages) out += "file " + p + "\n";
    out += "log:\n" + (testsupport::exists(home / "daltcharterrors.txt")
                            ? testsupport::readFile(home / "daltcharterrors.txt")
                            : std::string());
    return out;
}

void golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(TORVANE_SOURCE_DIR) + "/tests/golden/import/" + name + ".txt";
    if (std::getenv("TORVANE_REGEN_GOLDEN")) testsupport::writeFile(path, text);
    ASSERT_TRUE(testsupport::exists(path)) << path << " missing: regenerate it";
    EXPECT_TRUE(testsupport::sametext(testsupport::readFile(path), text)) << name << " differs";
}

} // namespace

TEST(PageEntry, EachLayoutIsReadOnceAndStoredAsBefore) {
    const std::string entries(pagegen::sample("entries"));
    const LAYOUTCASE cases[] = {
        {"chart1", std::string(pagegen::sample("chart1")), "\\torvroot\\charts", 1},
        {"chart2", std::string(pagegen::sample("chart2")), "\\torvroot\\charts", 1},
        {"chart1-shifted", "page shifted=1\n" + std::string(pagegen::sample("chart1")), "\\torvroot\\charts", 1},
        {"entries", entries, "\\torvroot\\downloads", 1},
        {"entries-printview", "page print=1\n" + entries, "\\torvroot\\downloads", 1},
        {"entries-cards", "page print=0\n" + entries, "\\torvroot\\downloads", 1},
        {"workouts", std::string(pagegen::sample("workouts")), "\\torvroot\\downloads", 1},
        {"workouts-shifted", "page shifted=1\n" + std::string(pagegen::sample("workouts")), "\\torvroot\\downloads",
         1},
    };
    for (const LAYOUTCASE& c : cases) {
        SCOPED_TRACE(c.golden);
        testsupport::TempHome home;
        importer::resetimportstate();
        engine::closechartlog();
        importer::importstate.buildprograms = std::string(c.golden) == "entries-cards" ? 1 : 0;
        ASSERT_EQ(store::opendatabases(0), 1) << store::racedb.lasterror;
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(c.description, page, error)) << error;
        platform::makeFolder(c.folder);
        platform::makeFolder("\\torvroot\\rebuild\\INVALID");
        const std::string real = platform::realPath(c.folder) + "/" + page.name;
        testsupport::writeFile(real, page.bytes);

        const int64_t before = importer::pagereads();
        EXPECT_EQ(importer::importpage(importer::describepage(c.folder, page.name)), c.result);
        EXPECT_EQ(importer::pagereads() - before, 1);

        store::closedatabases();
        engine::closechartlog();
        importer::resetimportstate();
        golden(c.golden, leftbehind(home));
    }
}
