#include "platform/files.h"
#include "platform/paths.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using testsupport::TempHome;
using testsupport::writeFile;

namespace {

std::vector<std::string> names(std::string_view pattern) {
    std::vector<platform::FileInfo> list;
    EXPECT_TRUE(platform::listFolder(pattern, list)) << pattern;
    std::vector<std::string> out;
    for (auto& f : list) out.push_back(f.name);
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(Wildcards, Rules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.drf", "AQU0105.DRF", true},   {"*.DRF", "aqu0105.drf", true},
        {"*.drf", "AQU0105.XRD", false},  {"*.drf", "drf", false},
        {"*", "anything.x", true},        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},           {"*.", "noext", true},
        {"*.", "a.txt", false},           {"*.", ".", true},
        {"*.", "..", true},               {"*.txt", ".", false},
        {"?QU*.drf", "AQU1.drf", true},   {"?QU*.drf", "QU1.drf", false},
        {"a?c", "ABC", true},             {"a?c", "ac", false},
        {"prog*.fil", "PROG12.FIL", true}, {"prog*.fil", "xprog1.fil", false},
        {"status.fil", "STATUS.FIL", true}, {"M_*.MET", "m_best.met", true},
        {"x.*", "x", true},               {"*a*b*", "xxaYYbzz", true},
        {"*a*b*", "xxbYYa", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::matchWildcard(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

TEST(FolderListing, MixedCaseTree) {
    TempHome home;
    writeFile(home / "inpfiles/AQU0105.DRF", "1");
    writeFile(home / "inpfiles/aqu0105.xrd", "22");
    writeFile(home / "inpfiles/bel0601.Drf", "333");
    writeFile(home / "inpfiles/readme", "4");
    platform::makeFolder("\\torvroot\\inpfiles\\ABORT");
    platform::makeFolder("\\torvroot\\inpfiles\\charts");

    EXPECT_EQ(names("\\torvroot\\inpfiles\\*.drf"), (V{"AQU0105.DRF", "bel0601.Drf"}));
    EXPECT_EQ(names("\\TORVROOT\\INPFILES\\aqu0105.*"), (V{"AQU0105.DRF", "aqu0105.xrd"}));
    EXPECT_EQ(names("\\torvroot\\inpfiles\\*."),
              (V{".", "..", "ABORT", "charts", "readme"}));
    EXPECT_EQ(names("\\torvroot\\inpfiles\\*"),
              (V{".", "..", "ABORT", "AQU0105.DRF", "aqu0105.xrd", "bel0601.Drf", "charts",
                 "readme"}));
    EXPECT_EQ(names("\\torvroot\\inpfiles\\*.zip"), V{});
    std::vector<platform::FileInfo> list;
    EXPECT_FALSE(platform::listFolder("\\torvroot\\nosuch\\*.drf", list));

    platform::listFolder("\\torvroot\\inpfiles\\bel*", list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 3);
    EXPECT_FALSE(list[0].isFolder);
}

// Names a listing leaves out: joined to their folder they would not be one
// component, or they would break a log line.
TEST(FolderListing, NamesWithSeparatorsOrControlCharactersAreLeftOut) {
    struct Case {
        std::string name;
        bool listable;
    } cases[] = {
        {"AQU0105.DRF", true},
        {"..AQU.drf", true},
        {"caf\xc3\xa9.drf", true},
        {"..\\..\\VIC0105.DRF", false},
        {"sub\\x.drf", false},
        {"a/b.drf", false},
        {"VIC\n0105.DRF", false},
        {"VIC0105.DRF\r", false},
        {std::string("VIC\0x.DRF", 9), false},
        {"\x01VIC.drf", false},
        {"VIC\x7f.drf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::listableName(c.name), c.listable) << c.name;

    TempHome home;
    writeFile(home / "inpfiles/AQU0105.DRF", "1");
    writeFile(home / "inpfiles/..AQU.drf", "2");
    writeFile(home / "inpfiles/..\\..\\VIC0105.DRF", "3");
    writeFile(home / "inpfiles/VIC\n0105.DRF", "4");
    writeFile(home / "inpfiles/\x01VIC.drf", "5");
    std::vector<platform::FileInfo> list;
    std::vector<std::string> unlisted;
    ASSERT_TRUE(platform::listFolder("\\torvroot\\inpfiles\\*.drf", list, &unlisted));
    V listed;
    for (const auto& f : list)
        listed.push_back(f.name);
    EXPECT_EQ(listed, (V{"..AQU.drf", "AQU0105.DRF"}));
    EXPECT_EQ(unlisted, (V{"\x01VIC.drf", "..\\..\\VIC0105.DRF", "VIC\n0105.DRF"}));

    // A caller that takes no list gets a line on stderr for each name.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(names("\\torvroot\\inpfiles\\*VIC*"), V{});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(": VIC\\x0A0105.DRF\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": ..\\..\\VIC0105.DRF\n"), std::string::npos) << said;
}

TEST(FileOps, MoveRefusesExistingTargetAndCopyHonoursReplace) {
    TempHome home;
    writeFile(home / "a.txt", "A");
    writeFile(home / "b.txt", "B");
    EXPECT_FALSE(platform::moveFile("a.txt", "B.TXT"));
    EXPECT_EQ(testsupport::readFile(home / "b.txt"), "B");
    EXPECT_TRUE(platform::moveFile("A.TXT", "c.txt"));
    EXPECT_FALSE(testsupport::exists(home / "a.txt"));
    EXPECT_EQ(testsupport::readFile(home / "c.txt"), "A");

    EXPECT_FALSE(platform::copyFile("c.txt", "b.txt", false));
    EXPECT_EQ(testsupport::readFile(home / "b.txt"), "B");
    EXPECT_TRUE(platform::copyFile("c.txt", "b.txt", true));
    EXPECT_EQ(testsupport::readFile(home / "b.txt"), "A");
    EXPECT_TRUE(platform::copyFile("c.txt", "d.txt", false));
    EXPECT_EQ(testsupport::readFile(home / "d.txt"), "A");
    EXPECT_FALSE(platform::copyFile("missing.txt", "e.txt", true));

    EXPECT_TRUE(platform::deleteFile("D.txt"));
    EXPECT_FALSE(platform::deleteFile("d.txt"));
    EXPECT_FALSE(platform::fileExists("d.txt"));
}

TEST(FileOps, HandleIoIs64BitAndReportsShortReads) {
    TempHome home;
    int fd = platform::openFile("big.dat", platform::kOpenReadWrite);
    ASSERT_GE(fd, 0);
    const int64_t far = int64_t(5) << 30; // 5 GiB: past any 32-bit offset (sparse)
    EXPECT_EQ(platform::writeAt(fd, "xyz", 3, far), 3);
    EXPECT_EQ(platform::fileSize(fd), far + 3);
    char buf[8] = {};
    EXPECT_EQ(platform::readAt(fd, buf, 8, far), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    EXPECT_EQ(platform::readAt(fd, buf, 8, far + 10), 0);
    platform::closeFile(fd);
    EXPECT_EQ(platform::openFile("none.dat", platform::kOpenRead), -1);
}

// A gathered write puts its pieces one after another from its offset, past
// the system's limit of pieces a call and over empty pieces; under the
// write budget it fails whole, before a byte.
TEST(FileOps, GatheredWritesLandInOrder) {
    TempHome home;
    const std::vector<std::vector<size_t>> layouts = {
        {5}, {3, 0, 7, 0}, {0, 4}, std::vector<size_t>(1500, 3)};
    for (size_t t = 0; t < layouts.size(); t++) {
        writeFile(home / "g.dat", "0123456789");
        int fd = platform::openFile("g.dat", platform::kOpenReadWrite);
        ASSERT_GE(fd, 0);
        std::vector<std::string> texts;
        std::string expect = "0123456789";
        for (size_t i = 0; i < layouts[t].size(); i++) {
            texts.push_back(std::string(layouts[t][i], char('a' + i % 26)));
            expect.insert(expect.size(), texts.back());
        }
        std::vector<platform::WritePiece> pieces;
        for (const auto& x : texts) pieces.push_back({x.data(), x.size()});
        const int64_t n = int64_t(expect.size()) - 10;
        platform::failWritesAfter(n - 1);
        EXPECT_EQ(platform::writeAtGather(fd, pieces.data(), pieces.size(), 10), -1) << t;
        platform::failWritesAfter(-1);
        EXPECT_EQ(platform::fileSize(fd), 10) << t;
        EXPECT_EQ(platform::writeAtGather(fd, pieces.data(), pieces.size(), 10), n) << t;
        platform::closeFile(fd);
        EXPECT_EQ(testsupport::readFile(home / "g.dat"), expect) << t;
    }
}

TEST(FileOps, FileIdSeesTwoSpellingsAsOneFile) {
    TempHome home;
    writeFile(home / "DbRaces", "");
    int a = platform::openFile("\\torvroot\\dbraces", platform::kOpenRead);
    int b = platform::openFile("DBRACES", platform::kOpenRead);
    platform::FileId ia, ib;
    ASSERT_TRUE(platform::fileId(a, ia));
    ASSERT_TRUE(platform::fileId(b, ib));
    EXPECT_EQ(ia, ib);
    platform::closeFile(a);
    platform::closeFile(b);
}

namespace {

// A folder on another file system than the temporary folder (a memory
// file system), removed with what is in it; empty when there is none.
class OtherFileSystemDir {
public:
    OtherFileSystemDir() {
        struct stat a, b;
        std::string tmpl = "/dev/shm/torvane-test-XXXXXX";
        if (::stat("/dev/shm", &a) != 0 || ::stat(std::filesystem::temp_directory_path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev || !::mkdtemp(tmpl.data()))
            return;
        path_ = tmpl;
    }
    ~OtherFileSystemDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    std::string path_;
};

} // namespace

// A file moved over another one replaces it in one step; a move that fails,
// on one file system or across two (a disk that fills up in the copy), leaves
// the target as it was and the source where it was.
TEST(FileOps, MoveOverReplacesTheTargetAndAFailedMoveKeepsIt) {
    TempHome home;
    writeFile(home / "new.txt", "new");
    writeFile(home / "old.txt", "old");
    EXPECT_TRUE(platform::moveOver("new.txt", "OLD.TXT"));
    EXPECT_EQ(testsupport::readFile(home / "old.txt"), "new");
    EXPECT_FALSE(testsupport::exists(home / "new.txt"));
    EXPECT_FALSE(platform::moveOver("missing.txt", "old.txt"));
    EXPECT_EQ(testsupport::readFile(home / "old.txt"), "new");
    writeFile(home / "folder/inside.txt", "in");
    writeFile(home / "file.txt", "file");
    EXPECT_FALSE(platform::moveOver("file.txt", "folder"));
    EXPECT_EQ(testsupport::readFile(home / "folder/inside.txt"), "in");
    EXPECT_EQ(testsupport::readFile(home / "file.txt"), "file");

    OtherFileSystemDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second file system (/dev/shm) to move across";
    writeFile(other / "a.txt", "across");
    platform::failWritesAfter(3);
    EXPECT_FALSE(platform::moveOver(other / "a.txt", "old.txt"));
    platform::failWritesAfter(-1);
    EXPECT_EQ(testsupport::readFile(home / "old.txt"), "new");
    EXPECT_EQ(testsupport::readFile(other / "a.txt"), "across");
    EXPECT_FALSE(testsupport::exists(platform::copyTempName(home / "old.txt")));
    EXPECT_TRUE(platform::moveOver(other / "a.txt", "old.txt"));
    EXPECT_EQ(testsupport::readFile(home / "old.txt"), "across");
    EXPECT_FALSE(testsupport::exists(other / "a.txt"));
}

// Across file systems a folder moves whole (files, folders, links as links),
// or, when the copy fails, not at all: the original stays whole and nothing
// is left under the target's name. An existing target is refused.
TEST(FileOps, FoldersMoveWholeAcrossFileSystems) {
    TempHome home;
    OtherFileSystemDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second file system (/dev/shm) to move across";
    writeFile(other / "tree/a.txt", "a");
    writeFile(other / "tree/sub/b.txt", "bb");
    ASSERT_EQ(::symlink("a.txt", (other / "tree/link").c_str()), 0);

    platform::failWritesAfter(1);
    EXPECT_FALSE(platform::moveFile(other / "tree", "tree"));
    platform::failWritesAfter(-1);
    EXPECT_FALSE(testsupport::exists(home / "tree"));
    EXPECT_FALSE(testsupport::exists(platform::copyTempName(home / "tree")));
    EXPECT_EQ(testsupport::readFile(other / "tree/sub/b.txt"), "bb");

    writeFile(home / "taken/x.txt", "x");
    EXPECT_FALSE(platform::moveFile(other / "tree", "taken"));
    EXPECT_FALSE(testsupport::exists(home / "taken/a.txt"));

    ASSERT_TRUE(platform::moveFile(other / "tree", "tree"));
    EXPECT_EQ(testsupport::readFile(home / "tree/a.txt"), "a");
    EXPECT_EQ(testsupport::readFile(home / "tree/sub/b.txt"), "bb");
    char target[16] = {};
    EXPECT_EQ(::readlink((home / "tree/link").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "a.txt");
    EXPECT_FALSE(testsupport::exists(other / "tree"));
}

TEST(FileOps, PathIdAndExecutableMark) {
    TempHome home;
    writeFile(home / "Prog", "#!/bin/sh\n");
    ::chmod((home / "Prog").c_str(), 0640);
    platform::FileId a, b;
    ASSERT_TRUE(platform::pathId("\\torvroot\\prog", a));
    ASSERT_TRUE(platform::pathId(home / "Prog", b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(platform::pathId("missing", a));
    ASSERT_TRUE(platform::markExecutable("prog"));
    struct stat st;
    ASSERT_EQ(::stat((home / "Prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(FileOps, ReadPlainFileReadsOnlyASmallPlainFileAtTheName) {
    TempHome home;
    writeFile(home / "plain", "12345\n");
    writeFile(home / "big", std::string(11, 'x'));
    std::filesystem::create_symlink(home / "plain", home / "link");
    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);  // no writer: an open that waited would hang
    std::filesystem::create_directory(home / "folder");
    std::string text;
    ASSERT_TRUE(platform::readPlainFile("plain", 10, text));
    EXPECT_EQ(text, "12345\n");
    for (const char* name : {"big", "link", "pipe", "folder", "missing"}) {
        text = "left";
        EXPECT_FALSE(platform::readPlainFile(name, 10, text)) << name;
        EXPECT_EQ(text, "") << name;
    }
}

TEST(FileOps, RealFileExistsTakesThePathAsItIs) {
    testsupport::TempDir dir;
    writeFile(dir / "Mixed", "x");
    EXPECT_TRUE(platform::realFileExists(dir / "Mixed"));
    EXPECT_FALSE(platform::realFileExists(dir / "mixed"));  // no case matching
    EXPECT_FALSE(platform::realFileExists(dir.path()));     // a folder is not a file
    EXPECT_TRUE(platform::fileExists(dir / "mixed"));
}

TEST(FileOps, ReadViewsServeReadsAndSeeWrites) {
    TempHome home;
    writeFile(home / "a.dat", "0123456789");
    writeFile(home / "b.dat", "abcdefghij");
    int fd = platform::openFile("\\torvroot\\a.dat", platform::kOpenExisting);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::mapFile(fd));
    char buf[16] = {};
    EXPECT_EQ(platform::readAt(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    ASSERT_EQ(platform::writeAt(fd, "XY", 2, 4), 2);
    EXPECT_EQ(platform::readAt(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3XY6");
    // Past the mapped size: the file as it is now.
    ASSERT_EQ(platform::writeAt(fd, "++", 2, 10), 2);
    EXPECT_EQ(platform::readAt(fd, buf, 6, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "6789++");
    EXPECT_EQ(platform::readAt(fd, buf, 16, 8), 4);  // short at the end
    // Closing ends the view: a handle with the same number reads its own file.
    platform::closeFile(fd);
    int other = platform::openFile("\\torvroot\\b.dat", platform::kOpenRead);
    ASSERT_GE(other, 0);
    EXPECT_EQ(platform::readAt(other, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    platform::closeFile(other);
    EXPECT_FALSE(platform::mapFile(-1));
}

// A window shows the bytes it was asked for from any offset (within a page
// or across pages), writes made through the handle meanwhile, and moves on
// when mapped again; without a handle or bytes there is no window.
TEST(FileOps, WindowsShowTheBytesWhereTheyLie) {
    TempHome home;
    std::string data(3 * 4096 + 100, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 23);
    writeFile(home / "w.dat", data);
    int fd = platform::openFile("\\torvroot\\w.dat", platform::kOpenExisting);
    ASSERT_GE(fd, 0);
    platform::FileWindow window;
    for (int64_t offset : {int64_t(0), int64_t(5), int64_t(4095), int64_t(4096), int64_t(2 * 4096 + 77)}) {
        const size_t n = size_t(std::min<int64_t>(4200, int64_t(data.size()) - offset));
        ASSERT_TRUE(window.map(fd, offset, n)) << offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.data()), n),
                  data.substr(size_t(offset), n))
            << offset;
    }
    ASSERT_TRUE(window.map(fd, 4100, 10));
    ASSERT_EQ(platform::writeAt(fd, "XY", 2, 4102), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.data()), 4), data.substr(4100, 2) + "XY");
    window.unmap();
    EXPECT_EQ(window.data(), nullptr);
    EXPECT_FALSE(window.map(-1, 0, 10));
    EXPECT_FALSE(window.map(fd, 0, 0));
    EXPECT_EQ(window.data(), nullptr);
    platform::closeFile(fd);
}

// A file cut shorter loses its views, through its own handle or another one
// on the same file: reads then stop at the new end instead of reaching into
// pages the file no longer has.
TEST(FileOps, ReadViewsEndWhenTheFileIsCut) {
    TempHome home;
    const std::string data(3 * 4096, 'r');
    for (bool samehandle : {true, false}) {
        SCOPED_TRACE(samehandle);
        writeFile(home / "c.dat", data);
        int fd = platform::openFile("\\torvroot\\c.dat", platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(platform::mapFile(fd));
        int cutter = samehandle ? fd : platform::openFile("\\torvroot\\c.dat", platform::kOpenExisting);
        ASSERT_GE(cutter, 0);
        ASSERT_TRUE(platform::truncateFile(cutter, 100));
        char buf[64] = {};
        EXPECT_EQ(platform::readAt(fd, buf, sizeof buf, 2 * 4096), 0);
        EXPECT_EQ(platform::readAt(fd, buf, sizeof buf, 90), 10);
        EXPECT_EQ(std::string(buf, 10), std::string(10, 'r'));
        if (!samehandle) platform::closeFile(cutter);
        platform::closeFile(fd);
    }
}

// Another program cuts a file while a view and windows of it are mapped,
// some read on other threads: the reads past the new end give zeros instead
// of ending the process, the cut is found (by the fault, or by the size for
// bytes of the last page), named, and refuses writes through the handle
// until the handle closes; forgotten, nothing is left of it.
TEST(FileOps, AFileCutUnderItsViewOrWindowsReadsAsZerosAndIsRemembered) {
    TempHome home;
    const std::string path = home / "cut.dat";
    for (const int64_t cutto : {int64_t(0), int64_t(4096 + 50), int64_t(5 * 4096 + 100 - 4096)}) {
        SCOPED_TRACE(cutto);
        writeFile(path, std::string(5 * 4096 + 100, 'v'));
        int fd = platform::openFile("\\torvroot\\cut.dat", platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(platform::mapFile(fd));
        EXPECT_FALSE(platform::filesCut());
        std::atomic<bool> go{false}, cut{false};
        std::vector<std::thread> readers;
        std::atomic<int> cutseen{0}, readonce{0};
        for (int t = 0; t < 4; t++)
            readers.emplace_back([&, t] {
                // Windows to the file's first end, read again until a round
                // that starts after the cut.
                platform::FileWindow window;
                const size_t n = 5 * 4096 + 100 - size_t(t) * 100;
                while (!go) std::this_thread::yield();
                unsigned sum = 0;
                bool counted = false;
                for (;;) {
                    const bool last = cut;
                    ASSERT_TRUE(window.map(fd, int64_t(t) * 100, n));
                    for (size_t at = 0; at < n; at += 512) sum += window.data()[at];
                    if (!counted) readonce++;  // its first round, before the cut
                    counted = true;
                    if (last) break;
                }
                EXPECT_GT(sum, 0u);
                if (window.cut()) cutseen++;
            });
        go = true;
        // The cut comes once every reader has read its windows whole, while
        // they go on reading them.
        for (int waited = 0; readonce < 4 && waited < 10000; waited++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int other = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::ftruncate(other, off_t(cutto)), 0);
        ::close(other);
        cut = true;
        for (std::thread& r : readers) r.join();
        EXPECT_EQ(cutseen, 4);
        // The view: zeros past the end, where the file has no bytes now.
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(platform::readAt(fd, buf, sizeof buf, 4 * 4096 + 200), int64_t(sizeof buf));
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\0'));
        EXPECT_TRUE(platform::fileCut(fd));
        EXPECT_TRUE(platform::filesCut());
        EXPECT_EQ(platform::cutFileName(), "\\torvroot\\cut.dat");
        EXPECT_EQ(platform::writeAt(fd, "w", 1, 0), -1);
        EXPECT_EQ(int64_t(std::filesystem::file_size(path)), cutto);
        platform::closeFile(fd);
        EXPECT_TRUE(platform::filesCut());  // until the cut is reported
        EXPECT_EQ(platform::cutFileName(), "\\torvroot\\cut.dat");
        platform::forgetFileCuts();
        EXPECT_FALSE(platform::filesCut());
        EXPECT_EQ(platform::cutFileName(), "");
        // A handle on the file as it now is reads and writes again.
        fd = platform::openFile("\\torvroot\\cut.dat", platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(platform::fileCut(fd));
        EXPECT_EQ(platform::writeAt(fd, "w", 1, 0), 1);
        platform::closeFile(fd);
    }
}

// A fault at an address that is no view or window of ours ends the process
// with SIGBUS as before, while views are mapped. Under the address
// sanitizer its own handler stands before ours: it reports the fault and
// exits.
TEST(FileOpsDeathTest, AFaultOutsideTheViewsStillEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    const auto ends = ::testing::ExitedWithCode(1);
    const char* said = "AddressSanitizer: BUS";
#else
    const auto ends = ::testing::KilledBySignal(SIGBUS);
    const char* said = "";
#endif
    TempHome home;
    const std::string path = home / "raw.dat";
    writeFile(path, std::string(3 * 4096, 'r'));
    writeFile(home / "viewed.dat", std::string(4096, 'v'));
    EXPECT_EXIT(
        {
            const int viewed = platform::openFile("\\torvroot\\viewed.dat", platform::kOpenRead);
            if (!platform::mapFile(viewed)) ::_exit(3);
            const int fd = ::open(path.c_str(), O_RDWR);
            auto* bytes = static_cast<volatile const char*>(
                ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
            if (::ftruncate(fd, 0) != 0) ::_exit(4);
            const char c = bytes[2 * 4096];
            ::_exit(c == 0 ? 5 : 6);
        },
        ends, said);
    platform::forgetFileCuts();
}

// A timed lock: it ends when the time runs out, it takes the lock once the
// holder lets go, and a holder that locks and unlocks in quick succession
// does not starve it.
// Two processes writing one file whole at the same time, over and over (two
// runs ending together, each saving its settings): every write of each
// succeeds, a reader only ever sees one whole version, and none is left
// half-made. A temporary shared by the two would be deleted or renamed by
// the other from under its writer.
TEST(FileOps, TwoProcessesWritingOneFileWholeEachWriteAWholeVersion) {
    TempHome home;
    constexpr const char* kName = "\\torvroot\\shared.fil";
    constexpr int kWrites = 400;
    constexpr size_t kBytes = 64 * 1024;
    const std::string real = platform::realPath(kName);
    ASSERT_TRUE(platform::writeWholeFile(kName, std::string(kBytes, 'o')));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = ::fork();
        if (writers[w] == 0) {
            ::close(go[1]);
            char b;
            (void)!::read(go[0], &b, 1);  // both start together
            int failed = 0;
            for (int i = 0; i < kWrites; i++)
                failed += !platform::writeWholeFile(kName, std::string(kBytes, char('a' + w)));
            ::_exit(failed > 100 ? 100 : failed);
        }
        ASSERT_GT(writers[w], 0);
    }
    ::close(go[0]);
    ::close(go[1]);  // the pipe's end: both writers start
    int torn = 0;
    for (int alive = 2; alive > 0;) {
        const std::string seen = testsupport::readFile(real);
        const bool whole = seen.size() == kBytes && std::count(seen.begin(), seen.end(), seen[0]) == ptrdiff_t(kBytes);
        torn += !whole;
        alive = 0;
        for (pid_t pid : writers) {
            siginfo_t info{};
            alive += ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
        }
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed";
    }
    EXPECT_EQ(torn, 0) << "versions read that were not whole";
    const std::string last = testsupport::readFile(real);
    EXPECT_TRUE(last == std::string(kBytes, 'a') || last == std::string(kBytes, 'b'));
    // No temporary is left beside the file.
    std::vector<platform::FileInfo> left;
    ASSERT_TRUE(platform::listFolder("\\torvroot\\*", left));
    for (const platform::FileInfo& f : left) EXPECT_FALSE(f.name.ends_with(platform::kTempSuffix)) << f.name;
}

TEST(FileLocks, TimedWaitEndsTakesAndIsNotStarved) {
    testsupport::TempDir dir;
    const std::string path = dir / "locked";
    testsupport::writeFile(path, "x");
    int fd = platform::openRealFile(path, platform::kOpenReadWrite);
    ASSERT_GE(fd, 0);

    auto holder = [&](int mode) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            int cfd = ::open(path.c_str(), O_RDWR);
            ::flock(cfd, LOCK_EX);
            (void)!::write(ready[1], "1", 1);
            if (mode == 0) ::sleep(5);            // holds on
            if (mode == 1) ::usleep(200 * 1000);  // lets go soon
            if (mode == 2) {                      // locks again and again
                for (int i = 0; i < 3000; i++) {
                    ::flock(cfd, LOCK_UN);
                    ::flock(cfd, LOCK_EX);
                    ::usleep(1000);
                }
            }
            ::_exit(0);
        }
        char b;
        EXPECT_EQ(::read(ready[0], &b, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return pid;
    };
    auto reap = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
    };

    pid_t pid = holder(0);
    EXPECT_FALSE(platform::lockFileTimed(fd, platform::kLockShared, 100));
    EXPECT_EQ(platform::lastError(), EWOULDBLOCK);
    reap(pid);

    pid = holder(1);
    EXPECT_TRUE(platform::lockFileTimed(fd, platform::kLockShared, 3000));
    platform::unlockFile(fd);
    reap(pid);

    pid = holder(2);
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(platform::lockFileTimed(fd, platform::kLockShared, 2000)) << "try " << i;
        platform::unlockFile(fd);
    }
    reap(pid);
    platform::closeFile(fd);
}

namespace {

// The id of a process that has ended (forked, exited and waited for).
pid_t endedprocess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace

// The temporaries of processes that are gone are removed, in the folder
// and, when asked, in the folders below it; a running process's, names
// that carry no process id, and other files stay.
TEST(FileOps, TemporariesOfProcessesThatAreGoneAreRemoved) {
    TempHome home;
    const std::string dead = std::to_string(endedprocess()), live = std::to_string(::getpid());
    ASSERT_NE(::kill(pid_t(std::stol(dead)), 0), 0) << "the ended process's id is taken again";
    const struct {
        std::string name;
        bool folder, removed, removedbelow;  // a folder; removed at the top; with `below`
    } cases[] = {
        {"dbparms.fil." + dead + ".tmp", false, true, true},
        {"cmselected." + dead + ".tmp", false, true, true},
        {"statistics.fil." + live + ".tmp", false, false, false},
        {"tree." + dead + ".copy-tmp", true, true, true},
        {"copy.txt." + live + ".copy-tmp", false, false, false},
        {"backup/a.txt.20250101-000000." + dead + ".copy-tmp", false, false, true},
        {"backup/b.txt." + live + ".copy-tmp", false, false, false},
        {"installed.sha256.tmp", false, false, false},
        {"notes.abc.tmp", false, false, false},
        {"old.txt.copy-tmp", false, false, false},
        {"races." + dead + ".tmpx", false, false, false},
        {"plain.txt", false, false, false},
    };
    for (bool below : {false, true}) {
        for (const auto& c : cases)
            writeFile(home / (c.folder ? c.name + "/inside.txt" : c.name), "x");
        const int expected = int(std::count_if(std::begin(cases), std::end(cases),
                                               [&](const auto& c) { return below ? c.removedbelow : c.removed; }));
        EXPECT_EQ(platform::removeDeadTemporaries("\\torvroot", below), expected) << below;
        for (const auto& c : cases)
            EXPECT_EQ(testsupport::exists(home / c.name), !(below ? c.removedbelow : c.removed))
                << c.name << (below ? " (below)" : "");
    }
}
