// The live tote poller and its data. While the tote board is open (or the
// hosting mode answers a live-odds request) a worker thread polls the
// download host for the tote file, a run of fixed-size blocks, one a track,
// with the current race's odds, probables, pools and results. An accepted
// file is stored as kToteFile and published whole to the readers; the first
// poll of a run also fetches the list of the tracks' video streams.
//
// The poller fills a buffer of its own and publishes a copy: a reader takes
// the published blocks (totebuffer) when it sees the new-data flag, and
// keeps them as long as it likes while the poller goes on. The flags the
// poller and its readers share are the atomics of onlinestate (totestate,
// totefetch, totenewdata) and of totepoller.
//
// A tote file comes from a server and is read with care: its block count is
// held to kToteMaxBlocks and to the whole blocks received, a file shorter
// than one block is not accepted, and the readers read every text field
// within its width (totetext) and take only program numbers 1..16.
//
// Threads: startlivetote and stoppoller on any one thread at a time (the UI
// thread, or a hosting connection); the poller on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/services.h"

namespace online {

constexpr size_t kToteBlockBytes = 2656;
constexpr int kToteMaxBlocks = 100;
constexpr size_t kToteBufferBytes = kToteBlockBytes * kToteMaxBlocks;  // 265600
constexpr int kToteRunners = 16;

// The files: the accepted blocks and the video stream list.
constexpr const char* kToteFile = "\\torvroot\\livetote.dat";
constexpr const char* kVideoStreamsFile = "\\torvroot\\tvvideostreams.dat";
// The server's files on the download host ("%s").
constexpr const char* kToteUrl = "http://%s/TOTEUSERS/tvlivetote.dat";
constexpr const char* kVideoStreamsUrl = "http://%s/tvvideostreams.dat";

// Minutes to post: these values, else the minutes.
constexpr uint8_t kMtpPostTime = 0;
constexpr uint8_t kMtpOff = 255;
constexpr uint8_t kMtpStandBy = 254;
// A probable that is not offered.
constexpr uint32_t kNotOffered = 0xFFFFFFFFu;

// Poller states (onlinestate.totestate).
constexpr uint8_t kToteStopped = 0;  // stopped, or a stop asked for
constexpr uint8_t kToteRunning = 1;
constexpr uint8_t kToteEnded = 2;    // the thread has left its loop

// Attempts a poll makes before the first file of a run, and after.
constexpr int kToteFirstTries = 10;
constexpr int kToteLaterTries = 1;
// Polls in a row without a new file after which the tries go back to
// kToteFirstTries.
constexpr int kToteFailedPolls = 6;

#pragma pack(push, 1)
// One track's block. Per-runner arrays are indexed by program number - 1.
struct TOTEBLOCK {
    char track[4];               //    0 track code, 2 or 3 letters and a NUL
    char posttime[9];            //    4 post time "HH:MM", the tote server's local time
    uint8_t mtp;                 //   13 minutes to post (kMtp*)
    uint8_t race;                //   14 current race number
    uint8_t resultsrace;         //   15 the race whose results follow (0 none)
    char morningline[16][4];     //   16 morning-line odds texts
    char winodds[16][4];         //   80 current win odds texts
    uint32_t quinella[16][16];   //  144 quinella probables (kNotOffered, 0 none)
    uint32_t exacta[16][16];     // 1168 exacta probables
    uint8_t finishers[4];        // 2192 program numbers of the first four (0 none)
    float payoffs[4][3];         // 2196 win, place and show payoff of each finisher
    char exotics[6][24];         // 2244 exotic payoff lines; "$..." carries a payoff
    float exoticpayoffs[6];      // 2388 the payoff of each line
    int32_t pools[16][3];        // 2412 per runner: win, place and show pool amounts
    uint32_t pooltotals[5];      // 2604 win, place, show, quinella, exacta
    uint8_t unused1[16];         // 2624
    uint8_t blockcount;          // 2640 blocks in the file (first block only)
    uint8_t stamp[8];            // 2641 file stamp, a 64-bit time (first block only)
    uint8_t unused2[7];          // 2649
};
#pragma pack(pop)
static_assert(sizeof(TOTEBLOCK) == kToteBlockBytes);
static_assert(offsetof(TOTEBLOCK, mtp) == 13 && offsetof(TOTEBLOCK, morningline) == 16);
static_assert(offsetof(TOTEBLOCK, winodds) == 80 && offsetof(TOTEBLOCK, quinella) == 144);
static_assert(offsetof(TOTEBLOCK, exacta) == 1168 && offsetof(TOTEBLOCK, finishers) == 2192);
static_assert(offsetof(TOTEBLOCK, payoffs) == 2196 && offsetof(TOTEBLOCK, exotics) == 2244);
static_assert(offsetof(TOTEBLOCK, exoticpayoffs) == 2388 && offsetof(TOTEBLOCK, pools) == 2412);
static_assert(offsetof(TOTEBLOCK, pooltotals) == 2604 && offsetof(TOTEBLOCK, blockcount) == 2640);
static_assert(offsetof(TOTEBLOCK, stamp) == 2641);
// The bytes of a block a tote race record keeps (up to the count byte).
constexpr size_t kToteBlockDataBytes = offsetof(TOTEBLOCK, blockcount);

// The blocks of the last accepted file, as published.
using TOTEBLOCKS = std::vector<TOTEBLOCK>;

// The poller's own state besides the shared flags of onlinestate. The
// tries, the stamp, the first-poll flag and the download buffer survive a
// stop; only a poll that finds the poller stopped frees the buffer and sets
// the first-poll flag again. Tests reset it by assigning a fresh instance
// while no poller runs.
struct TOTEPOLLER {
    SHAREDFLAG<int32_t> backoff = 0;     // seconds to wait before the next fetch
    SHAREDFLAG<int32_t> tries = kToteFirstTries;
    SHAREDFLAG<int32_t> failedpolls = 0;
    uint8_t stamp[8] = {};               // of the last accepted file; never reset
    bool firstpoll = true;
    std::vector<char> download;          // the download buffer (empty: not allocated)
    SHAREDFLAG<int32_t> accepted = 0;    // files accepted since the start of the process
};
extern TOTEPOLLER totepoller;

// The poller's timing: a "second" of its waits, and the back-off after a
// poll. Changed only while no poller runs (tests shorten them).
struct TOTELIMITS {
    int secondMs = 1000;
    int backoffSeconds = 5;
};
TOTELIMITS& totelimits();

// Starts the poller thread when none runs (state kToteStopped): state
// kToteRunning, then the thread deletes kToteFile and polls. True when a
// poller runs after the call.
bool startlivetote();
// Stops the poller: fetch disabled and state kToteStopped, its back-off
// wait woken and a transfer under way aborted; waits for the thread to
// end and joins it, then the state is kToteStopped. True when a poller was
// running (or had ended and was not yet acknowledged): the caller then
// tells the server (TOTESTOP).
bool stoppoller();
// stoppoller, then TOTESTOP with serverrequest when a poller ran. UI thread.
void stoplivetote();

// One poll (the poller thread's step; tests call it on their own thread
// with the state set): 1 when a new file was accepted or the poller was
// found stopped, 0 otherwise.
int fetchlivetote();

// The published blocks: those of kToteFile after the last poll (none
// before the first). Never null.
std::shared_ptr<const TOTEBLOCKS> totebuffer();
// Reads kToteFile (whole blocks, at most kToteMaxBlocks) and publishes it.
void loadtotebuffer();

// A text field of `width` bytes, up to its first NUL or its width.
std::string totetext(const char* field, size_t width);
template <size_t N>
std::string totetext(const char (&field)[N]) {
    return totetext(field, N);
}
// The block's track code: 2 or 3 letters followed by a NUL; ""
// when it is anything else (the block is then skipped: the code builds
// race keys).
std::string totetrack(const TOTEBLOCK& b);
// Whether a block's track code is empty (the end of the blocks).
inline bool toteend(const TOTEBLOCK& b) { return b.track[0] == 0; }
// Whether a program number indexes the per-runner arrays.
inline bool toteprogram(int n) { return n >= 1 && n <= kToteRunners; }
// The sum of the five pool totals.
int64_t totepools(const TOTEBLOCK& b);
// The file stamp as a number (little-endian).
int64_t totestamp(const TOTEBLOCK& b);

} // namespace online
