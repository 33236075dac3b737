#include "online/tote.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "online/exchange.h"
#include "online/transfer.h"
#include "platform/files.h"
#include "platform/records.h"

namespace online {

TOTEPOLLER totepoller;

namespace {

TOTELIMITS limits;

// The poller thread, joined by stoppoller.
std::thread poller;
// Wakes the poller's waits when a stop is asked for; aborts its transfer.
std::mutex waitlock;
std::condition_variable woken;
std::atomic<bool> cancel{false};

// The published blocks.
std::mutex publishlock;
std::shared_ptr<const TOTEBLOCKS> published = std::make_shared<const TOTEBLOCKS>();

bool stopasked() { return onlinestate.totestate == kToteStopped; }

// Publishes `count` whole blocks of `bytes` to the readers.
void publish(const char* bytes, size_t count) {
    auto blocks = std::make_shared<TOTEBLOCKS>(count);
    if (count > 0) std::memcpy(blocks->data(), bytes, count * kToteBlockBytes);
    std::shared_ptr<const TOTEBLOCKS> whole = std::move(blocks);
    std::lock_guard<std::mutex> hold(publishlock);
    published.swap(whole);
}

// One "second" of the poller's waits; returns at once when a stop is asked.
void waitsecond() {
    std::unique_lock<std::mutex> hold(waitlock);
    woken.wait_for(hold, std::chrono::milliseconds(limits.secondMs), [] { return cancel.load(); });
}

std::string hosturlof(const char* form) {
    char url[kUrlChars + 1];
    std::snprintf(url, sizeof url, form, downloadhost().c_str());
    return url;
}

// Fetches `form` of the download host into the download buffer: the bytes
// kept (0 on failure, or when the stop came during it).
int fetchinto(const char* form) {
    std::vector<char>& buf = totepoller.download;
    std::snprintf(buf.data(), buf.size(), "%s", hosturlof(form).c_str());
    return downloadurl(buf.data(), buf.size(), &cancel);
}

void replacefile(const char* path, const char* bytes, size_t n) {
    platform::deleteFile(path);
    if (n > 0) platform::writerecord(path, bytes, 1, n);
}

// The first `n` bytes of a tote file as blocks: whole blocks only, at most
// the count its first block gives and at most kToteMaxBlocks.
size_t wholeblocks(size_t n, uint8_t count) {
    return std::min<size_t>({n / kToteBlockBytes, size_t(count), size_t(kToteMaxBlocks)});
}

void run() {
    totepoller.backoff = 0;
    platform::deleteFile(kToteFile);
    loadtotebuffer();
    onlinestate.totefetch = 1;
    while (!stopasked()) {
        while (onlinestate.totefetch && !onlinestate.totenewdata && !stopasked()) {
            // An accepted file is published before its flag is set; a failed
            // poll leaves the last file's blocks published.
            if (fetchlivetote() == 0) onlinestate.totenewdata = 0;
        }
        totepoller.backoff = 0;
        waitsecond();
    }
    onlinestate.totestate = kToteEnded;
}

} // namespace

TOTELIMITS& totelimits() { return limits; }

int fetchlivetote() {
    TOTEPOLLER& p = totepoller;
    while (p.backoff >= 1) {
        waitsecond();
        p.backoff = p.backoff - 1;
    }
    if (stopasked()) {
        if (!p.download.empty() && !p.firstpoll) {
            p.download = std::vector<char>();
            p.firstpoll = true;
        }
        return 1;
    }
    if (p.firstpoll) {
        p.firstpoll = false;
        // One byte more than the blocks: the transfer keeps a NUL after the body.
        p.download.assign(kToteBufferBytes + 1, 0);
        const int got = fetchinto(kVideoStreamsUrl);
        replacefile(kVideoStreamsFile, p.download.data(), size_t(got));
        p.tries = kToteFirstTries;
    }
    if (p.download.empty()) p.download.assign(kToteBufferBytes + 1, 0);

    int got = 0;
    for (int attempt = 0; attempt < p.tries && !cancel; attempt++) {
        got = fetchinto(kToteUrl);
        const std::string_view body(p.download.data(), size_t(std::max(got, 0)));
        // A page shorter than one block is no tote file.
        if (size_t(got) >= kToteBlockBytes && body.find("Not Found") == std::string_view::npos) break;
        got = 0;
    }
    if (got > 0) {
        const auto* first = reinterpret_cast<const TOTEBLOCK*>(p.download.data());
        const size_t count = wholeblocks(size_t(got), first->blockcount);
        if (count > 0 && std::memcmp(first->stamp, p.stamp, sizeof p.stamp) != 0) {
            std::memcpy(p.stamp, first->stamp, sizeof p.stamp);
            replacefile(kToteFile, p.download.data(), count * kToteBlockBytes);
            // The blocks as received, not read back: another window of the
            // same home may be rewriting the file this moment.
            publish(p.download.data(), count);
            p.tries = kToteLaterTries;
            p.failedpolls = 0;
            p.backoff = limits.backoffSeconds;
            p.accepted = p.accepted + 1;
            if (stopasked() || !onlinestate.totefetch)
                p.backoff = 0;
            else
                onlinestate.totenewdata = 1;
            return 1;
        }
    }
    p.backoff = limits.backoffSeconds;
    p.failedpolls = p.failedpolls + 1;
    if (p.failedpolls >= kToteFailedPolls) {
        p.tries = kToteFirstTries;
        p.failedpolls = 0;
    }
    return 0;
}

bool startlivetote() {
    if (onlinestate.totestate == kToteRunning) return true;
    if (onlinestate.totestate == kToteEnded || poller.joinable()) stoppoller();
    cancel = false;
    onlinestate.totenewdata = 0;
    onlinestate.totestate = kToteRunning;
    poller = std::thread(run);
    return true;
}

bool stoppoller() {
    const bool ran = poller.joinable() || onlinestate.totestate != kToteStopped;
    onlinestate.totefetch = 0;
    onlinestate.totestate = kToteStopped;
    {
        std::lock_guard<std::mutex> hold(waitlock);
        cancel = true;
    }
    woken.notify_all();
    if (poller.joinable()) poller.join();
    cancel = false;
    onlinestate.totestate = kToteStopped;
    return ran;
}

void stoplivetote() {
    if (stoppoller()) serverrequest(kRequestToteStop);
}

std::shared_ptr<const TOTEBLOCKS> totebuffer() {
    std::lock_guard<std::mutex> hold(publishlock);
    return published;
}

void loadtotebuffer() {
    std::vector<char> bytes(kToteBufferBytes);
    const int got = platform::readrecord(kToteFile, bytes.data(), 1, int32_t(kToteBufferBytes));
    publish(bytes.data(), got > 0 ? size_t(got) / kToteBlockBytes : 0);
}

std::string totetext(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

std::string totetrack(const TOTEBLOCK& b) {
    size_t n = 0;
    while (n < sizeof b.track && b.track[n] != 0) {
        const char c = b.track[n];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "";
        n++;
    }
    if (n < 2 || n > 3) return "";
    return std::string(b.track, n);
}

int64_t totepools(const TOTEBLOCK& b) {
    int64_t sum = 0;
    for (int i = 0; i < 5; i++) sum += int64_t(uint32_t(b.pooltotals[i]));
    return sum;
}

int64_t totestamp(const TOTEBLOCK& b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | b.stamp[i];
    return int64_t(v);
}

} // namespace online
