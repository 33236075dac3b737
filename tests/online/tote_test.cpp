// The live tote poller against a local web server: which files it accepts
// (stamps, "Not Found", block counts), its tries and failed polls, the
// stream list on the first poll only, a stop during its back-off or during
// a transfer, a reader thread taking the published blocks while the poller
// goes on, and onlinetool's tote command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "online/tote.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/online/onlinefixture.h"
#include "tests/support/testsupport.h"

namespace {

using onlinetest::OnlineTest;
using online::TOTEBLOCK;

constexpr const char* kToteName = "TOTEUSERS/tvlivetote.dat";

// A tote file of `n` blocks with the tracks `codes` (cycled), the count
// byte `count` and the stamp `stamp` in the first block.
std::string totefile(size_t n, int count, uint64_t stamp, std::vector<std::string> codes = {"AQU"}) {
    std::vector<TOTEBLOCK> blocks(n);
    if (n > 0) std::memset(blocks.data(), 0, n * sizeof(TOTEBLOCK));   // no data pointer for none
    for (size_t i = 0; i < n; i++) {
        std::snprintf(blocks[i].track, sizeof blocks[i].track, "%s", codes[i % codes.size()].c_str());
        blocks[i].race = uint8_t(i + 1);
    }
    if (n > 0) {
        blocks[0].blockcount = uint8_t(count);
        for (int b = 0; b < 8; b++) blocks[0].stamp[b] = uint8_t(stamp >> (8 * b));
    }
    return std::string(reinterpret_cast<const char*>(blocks.data()), n * sizeof(TOTEBLOCK));
}

class Tote : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        writeservers("DOWNLOADHOST=127.0.0.1:" + std::to_string(web.port()) + "\n");
        online::totepoller = online::TOTEPOLLER{};
        online::totelimits() = online::TOTELIMITS{10, 5};
        web.serve("tvvideostreams.dat", "AQUhttp://video.example/aqu\n");
    }
    void TearDown() override {
        online::stoppoller();
        online::totepoller = online::TOTEPOLLER{};
        online::totelimits() = online::TOTELIMITS{};
        OnlineTest::TearDown();
    }
    // One poll on this thread with the poller's state "running".
    static int poll() {
        online::onlinestate.totestate = online::kToteRunning;
        online::onlinestate.totefetch = 1;
        return online::fetchlivetote();
    }
    int64_t totebytes() const {
        return platform::fileExists(online::kToteFile) ? int64_t(testsupport::readFile(home / "livetote.dat").size())
                                                       : -1;
    }
    int requests(const std::string& path) const {
        int n = 0;
        for (const std::string& line : web.requests())
            if (line.rfind("GET " + path + " ", 0) == 0) n++;
        return n;
    }
};

// Stamps: an all-zero first stamp and a repeated one are not accepted; a
// new one is, and the stream list is fetched by the first poll only.
// "Not Found" fails every attempt: 10 before the first file, 1 after,
// until six failed polls set the tries back to 10.
TEST_F(Tote, AcceptsNewStampsAndCountsTriesAndFailedPolls) {
    web.serve(kToteName, totefile(2, 2, 0));
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(totebytes(), -1);
    EXPECT_EQ(+online::totepoller.failedpolls, 1);
    EXPECT_EQ(requests("/tvvideostreams.dat"), 1);
    EXPECT_EQ(testsupport::readFile(home / "tvvideostreams.dat"), "AQUhttp://video.example/aqu\n");

    web.serve(kToteName, totefile(2, 2, 1234));
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(totebytes(), int64_t(2 * online::kToteBlockBytes));
    EXPECT_EQ(+online::onlinestate.totenewdata, 1);
    EXPECT_EQ(+online::totepoller.tries, 1);
    EXPECT_EQ(+online::totepoller.failedpolls, 0);
    EXPECT_EQ(online::totebuffer()->size(), 2u);
    EXPECT_EQ(online::totestamp(online::totebuffer()->front()), 1234);

    web.serve(kToteName, totefile(3, 3, 1234));  // the same stamp
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(totebytes(), int64_t(2 * online::kToteBlockBytes));
    EXPECT_EQ(+online::totepoller.failedpolls, 1);

    web.serve(kToteName, totefile(3, 3, 99) + "<html>Not Found</html>");
    web.clearlog();
    for (int n = 2; n <= 5; n++) EXPECT_EQ(poll(), 0);
    EXPECT_EQ(requests("/TOTEUSERS/tvlivetote.dat"), 4);  // one attempt a poll
    EXPECT_EQ(+online::totepoller.failedpolls, 5);
    EXPECT_EQ(poll(), 0);  // the sixth in a row
    EXPECT_EQ(+online::totepoller.failedpolls, 0);
    EXPECT_EQ(+online::totepoller.tries, online::kToteFirstTries);
    web.clearlog();
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(requests("/TOTEUSERS/tvlivetote.dat"), online::kToteFirstTries);
    EXPECT_EQ(requests("/tvvideostreams.dat"), 0);
    EXPECT_EQ(online::totebuffer()->size(), 2u);  // the last accepted file stays published
}

// The block count: held to the whole blocks received and to 100; a file
// shorter than one block, or with a count of 0, is not accepted.
TEST_F(Tote, WritesTheBlocksTheCountAndTheBytesAllow) {
    const struct {
        size_t blocks;
        int count;
        size_t extra;     // bytes after the blocks
        int64_t written;  // bytes of "livetote.dat"; -1 not accepted
    } cases[] = {
        {4, 3, 0, 7968},                             // the count byte says 3
        {2, 5, 100, 2 * 2656},                       // a count above the bytes received
        {101, 200, 0, 100 * 2656},                   // at most 100 blocks
        {0, 0, 2655, -1},                            // shorter than a block
        {2, 0, 0, -1},                               // no blocks counted
    };
    uint64_t stamp = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, count " + std::to_string(c.count));
        platform::deleteFile(online::kToteFile);
        std::string bytes = totefile(c.blocks, c.count, ++stamp) + std::string(c.extra, '\x01');
        web.serve(kToteName, bytes);
        EXPECT_EQ(poll(), c.written < 0 ? 0 : 1);
        EXPECT_EQ(totebytes(), c.written);
    }
}

// The readers get the blocks as they were received, not as the file reads
// back afterwards: here "livetote.dat" cannot be written at all (a folder
// stands in its place), as it may be mid-rewrite by another window of the
// same home.
TEST_F(Tote, TheAcceptedBlocksArePublishedAsReceived) {
    std::filesystem::create_directories(home / "livetote.dat/held");
    web.serve(kToteName, totefile(2, 2, 4321, {"AQU", "BEL"}));
    EXPECT_EQ(poll(), 1);
    const auto blocks = online::totebuffer();
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ(online::totetrack((*blocks)[1]), "BEL");
    EXPECT_EQ(online::totestamp(blocks->front()), 4321);
}

// A stop while the poller waits out its back-off wakes it: the poll finds
// the poller stopped, frees the download buffer and sets the first-poll
// flag, and the thread ends at once (not after the back-off).
TEST_F(Tote, StopDuringTheBackOffWakesThePoller) {
    online::totelimits() = online::TOTELIMITS{1000, 600};
    web.serve(kToteName, "Not Found");
    ASSERT_TRUE(online::startlivetote());
    const auto start = std::chrono::steady_clock::now();
    while (online::totepoller.backoff < 590 && onlinetest::secondssince(start) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(+online::totepoller.backoff, 590) << "the poller never went into its back-off";
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(online::stoppoller());
    EXPECT_LT(onlinetest::secondssince(stop), 3.0);
    EXPECT_EQ(online::totestate(), online::kToteStopped);
    EXPECT_TRUE(online::totepoller.firstpoll);
    EXPECT_TRUE(online::totepoller.download.empty());
    EXPECT_FALSE(online::stoppoller());  // nothing runs any more
}

// A stop during a transfer that stalls aborts the transfer.
TEST_F(Tote, StopAbortsATransferUnderWay) {
    platform::HttpLimits& l = online::httplimits();
    l.lowSpeedSeconds = 60;
    l.totalSeconds = 120;
    writeservers("DOWNLOADHOST=127.0.0.1:" + std::to_string(web.port()) + "/stall\n");
    web.serve("stall/tvvideostreams.dat", "");
    web.serve(kToteName, totefile(2, 2, 5));
    ASSERT_TRUE(online::startlivetote());
    const auto start = std::chrono::steady_clock::now();
    while (requests("/stall/tvvideostreams.dat") == 0 && onlinetest::secondssince(start) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(requests("/stall/tvvideostreams.dat"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(online::stoppoller());
    EXPECT_LT(onlinetest::secondssince(stop), 3.0);
    EXPECT_EQ(requests("/stall/TOTEUSERS/tvlivetote.dat"), 0);  // no attempt after the stop
}

// A reader thread takes each published file when the new-data flag says so
// and asks for the next, while the server's file changes: every file it
// takes is whole (its blocks all of one file). Run once under the thread
// sanitizer when the poller's sharing changes.
TEST_F(Tote, AReaderTakesWholeFilesWhileThePollerGoesOn) {
    online::totelimits() = online::TOTELIMITS{5, 1};
    std::atomic<bool> done{false};
    std::atomic<int> taken{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            if (online::onlinestate.totenewdata) {
                const auto blocks = online::totebuffer();
                const uint8_t race = blocks->empty() ? 0 : blocks->front().race;
                for (const TOTEBLOCK& b : *blocks)
                    if (b.race != race || online::totetrack(b) != "SAR") torn++;
                if (blocks->size() != size_t(race)) torn++;
                taken++;
                online::onlinestate.totenewdata = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // File n holds n blocks, each with race n.
    auto file = [](int n) {
        std::string bytes = totefile(size_t(n), n, uint64_t(n), {"SAR"});
        for (int i = 0; i < n; i++) bytes[size_t(i) * online::kToteBlockBytes + 14] = char(n);
        return bytes;
    };
    web.serve(kToteName, file(1));
    ASSERT_TRUE(online::startlivetote());
    const auto start = std::chrono::steady_clock::now();
    for (int n = 2; n <= 6 && onlinetest::secondssince(start) < 30; n++) {
        while (online::totepoller.accepted < n - 1 && onlinetest::secondssince(start) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        web.serve(kToteName, file(n));
    }
    while (online::totepoller.accepted < 6 && onlinetest::secondssince(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    online::stoppoller();
    done = true;
    reader.join();
    EXPECT_EQ(+online::totepoller.accepted, 6);
    EXPECT_GE(taken.load(), 1);
    EXPECT_EQ(torn.load(), 0);
}

// The track codes of blocks: 2 or 3 letters and a NUL within the 4 bytes.
TEST(ToteBlock, TrackCodesAndFieldsAreReadWithinTheirWidths) {
    const struct {
        const char bytes[4];
        const char* code;
    } cases[] = {
        {{'A', 'Q', 'U', 0}, "AQU"}, {{'B', 'M', 0, 0}, "BM"},   {{'A', 'Q', 'U', 'X'}, ""},
        {{'A', 0, 0, 0}, ""},        {{'A', '/', 'B', 0}, ""},   {{0, 'A', 'B', 0}, ""},
    };
    for (const auto& c : cases) {
        TOTEBLOCK b{};
        std::memcpy(b.track, c.bytes, 4);
        EXPECT_EQ(online::totetrack(b), c.code) << c.code;
    }
    TOTEBLOCK b{};
    std::memcpy(b.winodds[0], "5/25", 4);  // no NUL in the field
    EXPECT_EQ(online::totetext(b.winodds[0]), "5/25");
    for (auto& t : b.pooltotals) t = 0xFFFFFFFFu;
    EXPECT_EQ(online::totepools(b), 5 * int64_t(0xFFFFFFFFu));
}

// onlinetool tote: one line per accepted file, then the count.
TEST_F(Tote, OnlineToolPrintsEachAcceptedFile) {
    web.serve(kToteName, totefile(3, 3, 77, {"AQU", "BEL", "S/R"}));
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HOME=" + home.path(), "TORVANE_HEADLESS=1"};
    opts.stdoutFile = home / "out.txt";
    opts.stderrFile = home / "err.txt";
    const int status = testsupport::runbounded(
        {std::string(TORVANE_BINARY_DIR) + "/bin/onlinetool", "tote", "2"}, opts, 30000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::readFile(home / "out.txt"), "stamp=77 blocks=3 tracks=AQU,BEL,?\naccepted=1\n");
}

} // namespace
