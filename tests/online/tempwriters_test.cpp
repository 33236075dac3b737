// Every writer of a temporary file, with a link left at the temporary's name
// that leads to a file outside the home folder: the file outside stays as it
// was, and the write lands where it belongs.
#include "engine/calcdata.h"
#include "engine/tuningiface.h"
#include "online/freedata.h"
#include "online/ftp.h"
#include "online/transfer.h"
#include "platform/files.h"
#include "store/datasets.h"
#include "tests/online/onlinefixture.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/wagerdefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kOutsideText = "the user's own file, outside the home folder";
constexpr int64_t kProfileBytes = int64_t(sizeof(engine::TRACKPROFILE));

class TempWriters : public onlinetest::OnlineTest {
protected:
    testsupport::TempDir outside;
    // The FTP peer serves from this folder, so the ZIP placed under H090306 is what the FTP writer
    // fetches from "/H090306".
    std::string ftproot() { return peers / "ftp"; }
};

TEST_F(TempWriters, NeverWriteThroughALinkAtTheTemporarysName) {
    testpeers::FtpPeer ftp(ftproot(), "maker", "Pw9secret");
    writeFile(ftproot() + "/H090306/AQU202306.ZIP", std::string(5000, 'z'));
    ASSERT_TRUE(ftp.start());
    // Contents of the source profile; the "profiles initialised" writer must leave SPRINT.DAT
    // equal to it.
    const std::string profile(size_t(kProfileBytes), 'p');

    // Each writer pairs the name its temporary takes in the home folder, where the loop plants the
    // link, with the write itself and a check of the final file.
    struct WRITER {
        const char* what;
        std::string temporary;                 // in the home folder
        std::function<bool()> write;           // true when the writer says it wrote
        std::function<void()> landed;          // checks what it wrote
    };
    const WRITER writers[] = {
        {"a whole file", platform::tempName("note.txt"),
         [] { return platform::writeWholeFile("\\torvroot\\note.txt", "new text"); },
         [&] { EXPECT_EQ(readFile(home / "note.txt"), "new text"); }},
        {"a copy", fs::path(platform::copyTempName(home / "copy.txt")).filename().string(),
         [&] {
             writeFile(home / "source.txt", "copied");
             return platform::copyFile("\\torvroot\\source.txt", "\\torvroot\\copy.txt", true);
         },
         [&] { EXPECT_EQ(readFile(home / "copy.txt"), "copied"); }},
        {"an FTP get (the update and history downloads)", "AQU202306.ZIP.part",
         [&] {
             // The result is kept in got so the session is closed before the lambda returns,
             // whether or not the folder change or the get succeeded.
             online::FTPCONNECT c = online::ftpconnect(ftp.host(), "maker", "Pw9secret");
             const bool got = c.session && platform::ftpChangeFolder(c.session, "/H090306") &&
                              online::getfileasync(c.session, "AQU202306.ZIP", "\\torvroot\\AQU202306.ZIP") == 1;
             platform::ftpClose(c.session);
             return got;
         },
         [&] { EXPECT_EQ(readFile(home / "AQU202306.ZIP"), std::string(5000, 'z')); }},
        {"a file from the web stored", "AQU20261211C.ZIP.part",
         [] { return online::storefile("\\torvroot\\AQU20261211C.ZIP", "chart", 5); },
         [&] { EXPECT_EQ(readFile(home / "AQU20261211C.ZIP"), "chart"); }},
        {"a track profile", platform::tempName("AQUDI.DAT"),
         [] {
             // The save goes to the shared tuning's profile folder and name, so both are set
             // before calling it.
             engine::tuning.profilefolder = "\\torvroot\\";
             engine::tuning.profilename = "AQUDI.DAT";
             return tuning::saveprofile() == 1;
         },
         [&] { EXPECT_EQ(int64_t(fs::file_size(home / "AQUDI.DAT")), kProfileBytes); }},
        {"profiles initialised from one", platform::tempName("TP_X/SPRINT.DAT"),
         [&] {
             writeFile(home / "TP_X/SOURCE.DAT", profile);
             // SPRINT.DAT starts filled with 'o', so the landed check, which expects the bytes of
             // SOURCE.DAT, shows it was overwritten.
             writeFile(home / "TP_X/SPRINT.DAT", std::string(size_t(kProfileBytes), 'o'));
             return tuning::initprofilefiles("\\torvroot\\TP_X\\", "SOURCE.DAT") == 2;
         },
         [&] { EXPECT_EQ(readFile(home / "TP_X/SPRINT.DAT"), profile); }},
        {"a wager file", platform::tempName("MINE.WAGER"),
         [] {
             // A zero-initialised table; the landed check only compares the file's size with the
             // table's.
             static tuning::WAGERTABLE defs{};
             return tuning::writewagerfile("\\torvroot\\MINE.WAGER", defs) == 1;
         },
         [&] { EXPECT_EQ(fs::file_size(home / "MINE.WAGER"), sizeof(tuning::WAGERTABLE)); }},
        {"a calculation table", platform::tempName("alltrackstsidata.fil"),
         [] { return engine::savecalcdata(engine::kCalcTsi) == 1; },
         [&] { EXPECT_EQ(fs::file_size(home / "alltrackstsidata.fil"), sizeof engine::calcdata.tsi); }},
        {"the push file", "pushfile.bin",
         [] {
             store::OUTING o{};
             std::strcpy(o.key, "PUSHED-07e80101");
             // The result is taken before the pushwrite(nullptr) call, so that call cannot change
             // what this writer reports.
             const bool ok = store::pushwrite(&o) == 1;
             store::pushwrite(nullptr);
             return ok;
         },
         [&] {
             store::OUTING o{};
             // Reading the record back through pushread shows the write landed where the store
             // reads it.
             EXPECT_EQ(store::pushread(&o), 1);
             EXPECT_STREQ(o.key, "PUSHED-07e80101");
             store::pushread(nullptr);
         }},
    };
    for (const WRITER& w : writers) {
        SCOPED_TRACE(w.what);
        // The link's target lies in the outside folder and is named after the temporary plus
        // ".outside", for example "AQU202306.ZIP.part.outside".
        const std::string mine = outside / (w.temporary + ".outside");
        writeFile(mine, kOutsideText);
        const std::string planted = home / w.temporary;
        // Some temporaries sit in a subfolder such as TP_X, and create_symlink needs the parent
        // folder to exist.
        fs::create_directories(fs::path(planted).parent_path());
        fs::create_symlink(mine, planted);
        EXPECT_TRUE(w.write());
        // The outside file must still hold its text, so no writer may follow the link.
        EXPECT_EQ(readFile(mine), kOutsideText);
        // The link must be gone afterwards: the writer replaced it instead of leaving it in place.
        EXPECT_FALSE(fs::is_symlink(planted));
        // Only after the link checks does the writer's own check look at the file it wrote.
        w.landed();
    }
}

} // namespace
