// The builders' shared pieces: years, the par-outing test, the block-wise
// passes over the data files and the progress display.
#include "engine/calcjob.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/calcdata.h"
#include "engine/raceimage.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runmode.h"
#include "store/racedb.h"
#include "store/reftables.h"

namespace engine {

CALCJOB calcjob;
CALCCALLS calccalls;

void fillparyears() {
    for (int32_t y : calcjob.paryears)
        if (y != 0) return;
    int year = platform::localNow().year;
    for (int i = 0; i < kParYears; i++) calcjob.paryears[i] = year - i;
}

bool isparyear(int year) {
    if (year <= 0) return false;
    for (int32_t y : calcjob.paryears)
        if (y == year) return true;
    return false;
}

int dateyear(const char* date) {
    int year = 0;
    for (int i = 0; i < 4; i++) {
        if (date[i] < '0' || date[i] > '9') return -1;
        year = year * 10 + (date[i] - '0');
    }
    return year;
}

int trackslotof(const char (&code)[3]) {
    char text[4] = {code[0], code[1], code[2], 0};
    if (static_cast<unsigned char>(text[2]) < ' ') text[2] = ' ';
    return store::trackindex(std::string_view(text, 3));
}

bool parouting(const store::OUTING& o, PAROUTING& out) {
    // The cheapest tests first (none has an effect).
    if (o.chart == 0 || o.status != 0) return false;
    int yards = o.distance;
    if (yards < kParMinYards || yards > kParMaxYards) return false;
    int group = racetypegroup(o.racetype);
    if (group < 0) return false;
    int track = trackslotof(o.track);
    if (track < 0) return false;
    if (!isparyear(dateyear(o.date))) return false;
    out.track = track;
    out.yards = yards;
    out.distance = o.surface == 'T' || o.surface == 't' ? -yards : yards;
    out.typegroup = group;
    out.finish = o.position[store::kCallFinish];
    return true;
}

// ---- Passes ------------------------------------------------------------------------------

namespace {

// About this many bytes are read at a time.
constexpr size_t kPassBlockBytes = size_t(4) << 20;

// Changed spans of records at most this many bytes apart go out in one write,
// with the unchanged bytes between them as they were read. A gap shorter than
// a page holds no whole page, so the longer write dirties no page the changes
// did not dirty already, and a pass that changes a few bytes of every record
// makes one write a block rather than one a record.
constexpr size_t kSpanGap = 4095;

} // namespace

RECORDSPAN changedspan(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    // Whole chunks first (a pass changes a few bytes of a long record), then
    // words, then bytes, from each end.
    constexpr size_t kChunk = 64;
    size_t from = 0;
    while (from + kChunk <= n && std::memcmp(x + from, y + from, kChunk) == 0) from += kChunk;
    while (from + 8 <= n && std::memcmp(x + from, y + from, 8) == 0) from += 8;
    while (from < n && x[from] == y[from]) from++;
    if (from == n) return {};
    size_t to = n;
    while (to >= from + kChunk && std::memcmp(x + to - kChunk, y + to - kChunk, kChunk) == 0) to -= kChunk;
    while (to >= from + 8 && std::memcmp(x + to - 8, y + to - 8, 8) == 0) to -= 8;
    while (to > from && x[to - 1] == y[to - 1]) to--;
    return {from, to};
}

RECORDSPAN copychangedto(const uint8_t* record, const void* changed, uint8_t* out, size_t size) {
    const RECORDSPAN span = changedspan(record, changed, size);
    if (!span.empty())
        std::memcpy(out + span.from, static_cast<const uint8_t*>(changed) + span.from,
                    span.to - span.from);
    return span;
}

RECORDSPAN copychanged(uint8_t* record, const void* changed, size_t size) {
    const RECORDSPAN span = changedspan(record, changed, size);
    if (!span.empty())
        std::memcpy(record + span.from, static_cast<const uint8_t*>(changed) + span.from,
                    span.to - span.from);
    return span;
}

namespace {

// Writes the changed spans of a block of `whole` records read at `offset`
// and counts the records (progress after every kProgressEvery). The changed
// bytes are in `out`, the bytes as read in `in` (one buffer for a pass that
// changes its records in place): spans of neighbouring records
// a few bytes apart go out in one write, with the bytes between them as they
// were read. False when a write failed, or when the user asked the job to
// stop at a progress report (what was changed up to it is written).
bool writespans(int fd, const uint8_t* in, uint8_t* out, size_t size, size_t whole,
                const RECORDSPAN* spans, int64_t offset, int64_t& index, const ProgressFn& progress) {
    size_t runfrom = 0, runto = 0;  // changed bytes of the block waiting to be written
    auto flush = [&]() {
        if (runto <= runfrom) return true;
        size_t n = runto - runfrom;
        bool ok = platform::writeAt(fd, out + runfrom, n, offset + int64_t(runfrom)) == int64_t(n);
        runfrom = runto = 0;
        return ok;
    };
    for (size_t i = 0; i < whole; i++) {
        const RECORDSPAN span = spans[i];
        if (!span.empty()) {
            const size_t from = i * size + span.from, to = i * size + span.to;
            if (runto > runfrom && from <= runto + kSpanGap) {
                if (in != out) std::memcpy(out + runto, in + runto, from - runto);
                runto = to;
            } else {
                if (!flush()) return false;
                runfrom = from;
                runto = to;
            }
        }
        index++;
        if (progress && index % kProgressEvery == 0) {
            progress(index);
            // The user's stop: the records changed so far are written
            // whole, the rest of the block is not.
            if (calcjob.stopasked) {
                if (calcjob.stoppedafter < 0) calcjob.stoppedafter = index;
                flush();
                return false;
            }
        }
    }
    return flush();
}

// True when the file of a block that ends at byte `end`, or any file read
// under the command, was found cut short: the pass then stops before it
// writes back anything it read.
bool passcut(int fd, int64_t end) {
    return platform::viewsCut() || platform::filesCut() || platform::fileCut(fd, end) ||
           !store::setdamage().empty();
}

// True when the pass is to end before it writes back the block it holds: a
// file was cut short, or the user asked the job to stop after `read`
// records.
bool passends(int fd, int64_t end, int64_t read) {
    if (calcjob.stopasked) {
        // The pass the user stopped; those after it end at their first block.
        if (calcjob.stoppedafter < 0) calcjob.stoppedafter = read;
        return true;
    }
    return passcut(fd, end);
}

// The set's database a pass reads (its records' key texts are looked at
// before the pass counts them), or null for another file.
const store::SETDATABASE* passdatabase(int fd, size_t size) {
    const store::SETDATABASE* db = store::setdatabaseat(fd);
    return db && size_t(db->size) == size ? db : nullptr;
}

// Whether the pass may count the block's records, the first of them record
// `first` + 1: each holds the text of the key that names it (one that does
// not is damage met, said by jobcut). Records that read as zeros because
// the file was cut under the pass (the block ending at byte `end`) are the
// cut's, and said as such.
bool textsheld(const store::SETDATABASE* db, const uint8_t* records, size_t count, int64_t first, int fd,
               int64_t end) {
    if (!db || store::recordtextsheld(*db, records, count, first)) return true;
    if (!platform::viewsCut()) platform::fileCut(fd, end);  // remembered as a cut (filesCut)
    return false;
}

// The `whole` records of `size` bytes at `offset`: shown through the window,
// or read into `buffer` when no window can show them; `whole` comes back as
// the records a short read gave.
const uint8_t* blockat(platform::FileWindow& window, std::vector<uint8_t>& buffer, int fd, int64_t offset,
                       size_t size, size_t& whole) {
    if (window.map(fd, offset, whole * size)) return window.data();
    buffer.resize(whole * size);
    const int64_t got = platform::readAt(fd, buffer.data(), whole * size, offset);
    whole = got > 0 ? size_t(got) / size : 0;
    return buffer.data();
}

} // namespace

int64_t blockpass(int fd, size_t size, const BlockFn& each, const ProgressFn& progress) {
    if (fd < 0 || size == 0) return 0;
    size_t perblock = kPassBlockBytes / size;
    if (perblock == 0) perblock = 1;
    std::vector<uint8_t> block(perblock * size);
    std::vector<RECORDSPAN> spans(perblock);
    const store::SETDATABASE* db = passdatabase(fd, size);
    int64_t index = 0;
    int64_t offset = 0;
    for (;;) {
        int64_t got = platform::readAt(fd, block.data(), block.size(), offset);
        if (got <= 0) break;
        size_t whole = size_t(got) / size;
        if (!textsheld(db, block.data(), whole, index, fd, offset + int64_t(whole * size))) return -1;
        std::fill(spans.begin(), spans.end(), RECORDSPAN{});
        if (whole > 0) each(block.data(), whole, index, spans.data());
        if (passends(fd, offset + int64_t(whole * size), index)) return -1;
        if (!writespans(fd, block.data(), block.data(), size, whole, spans.data(), offset, index,
                        progress))
            return -1;
        if (whole < perblock) break;  // the end of the file (or a partial record)
        offset += int64_t(whole * size);
    }
    return index;
}

int64_t copyblockpass(int fd, size_t size, const CopyBlockFn& each, const ProgressFn& progress) {
    if (fd < 0 || size == 0) return 0;
    const int64_t bytes = platform::fileSize(fd);
    const int64_t records = bytes > 0 ? bytes / int64_t(size) : 0;
    const size_t perblock = std::max<size_t>(1, kPassBlockBytes / size);
    platform::FileWindow window;
    std::vector<uint8_t> buffer;  // for a block no window could show
    std::vector<uint8_t> changed(records > 0 ? perblock * size : 0);
    std::vector<RECORDSPAN> spans(perblock);
    const store::SETDATABASE* db = passdatabase(fd, size);
    int64_t index = 0;
    for (int64_t first = 0; first < records; first += int64_t(perblock)) {
        const size_t count = size_t(std::min<int64_t>(int64_t(perblock), records - first));
        const int64_t offset = first * int64_t(size);
        size_t got = count;
        const uint8_t* block = blockat(window, buffer, fd, offset, size, got);
        if (!textsheld(db, block, got, index, fd, offset + int64_t(count * size))) return -1;
        std::fill(spans.begin(), spans.end(), RECORDSPAN{});
        if (got > 0) each(block, changed.data(), got, index, spans.data());
        if (passends(fd, offset + int64_t(count * size), index)) return -1;
        if (!writespans(fd, block, changed.data(), size, got, spans.data(), offset, index, progress))
            return -1;
        if (got < count) break;  // a read that ends early ends the pass
    }
    return index;
}

int64_t copyrecordpass(int fd, size_t size, const CopyRecordFn& each, const ProgressFn& progress) {
    // Each record is changed in one copy that stays in the processor's
    // cache, and only the bytes changed go to their place in the room for
    // the changes: a pass that changes a few bytes of each record writes no
    // other byte of the block a second time.
    std::vector<uint8_t> work(size);
    return copyblockpass(
        fd, size,
        [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t first, RECORDSPAN* spans) {
            for (size_t i = 0; i < count; i++) {
                const size_t at = i * size;
                std::memcpy(work.data(), records + at, size);
                if (each(work.data(), first + int64_t(i)))
                    spans[i] = copychangedto(records + at, work.data(), changed + at, size);
            }
        },
        progress);
}

int64_t spanpass(int fd, size_t size, const SpanFn& each, const ProgressFn& progress) {
    return blockpass(
        fd, size,
        [&](uint8_t* records, size_t count, int64_t first, RECORDSPAN* spans) {
            for (size_t i = 0; i < count; i++) spans[i] = each(records + i * size, first + int64_t(i));
        },
        progress);
}

int64_t readpass(int fd, size_t size, const ReadFn& each, const ProgressFn& progress) {
    if (fd < 0 || size == 0) return 0;
    const int64_t bytes = platform::fileSize(fd);
    const int64_t records = bytes > 0 ? bytes / int64_t(size) : 0;
    const int64_t perblock = std::max<int64_t>(1, int64_t(kPassBlockBytes / size));
    platform::FileWindow window;
    std::vector<uint8_t> buffer;  // for a block no window could show
    const store::SETDATABASE* db = passdatabase(fd, size);
    int64_t index = 0;
    for (int64_t first = 0; first < records; first += perblock) {
        const size_t count = size_t(std::min(perblock, records - first));
        const int64_t offset = first * int64_t(size);
        size_t whole = count;
        const uint8_t* block = blockat(window, buffer, fd, offset, size, whole);
        if (!textsheld(db, block, whole, index, fd, offset + int64_t(count * size))) return -1;
        for (size_t i = 0; i < whole; i++) {
            each(block + i * size, index);
            index++;
            if (progress && index % kProgressEvery == 0) progress(index);
        }
        if (passends(fd, offset + int64_t(count * size), index)) return -1;
        if (whole < count) break;  // a read that ends early ends the pass
    }
    return index;
}

void deviationsbyreport(const std::vector<size_t>& countedat, size_t kept,
                        const std::function<void(size_t from, size_t to)>& add, const char* format) {
    size_t done = 0;
    for (size_t k = 0; k < countedat.size() && !calcjob.stopasked; k++) {
        add(done, countedat[k]);
        done = countedat[k];
        jobprogress(format, (long long)(k + 1) * kProgressEvery);
    }
    if (!calcjob.stopasked) add(done, kept);
}

namespace {

// The threads that share the work of inslices with the one that calls it,
// kept from one call to the next: a pass gives out its work a block of
// records at a time, and a thread made for each block cost more than the
// work of a small one. They wait for work as long as the process runs.
class PASSTHREADS {
public:
    // Runs take() on up to `helpers` kept threads as well as on this one,
    // and returns once each has returned from it. False, with nothing run,
    // when the threads are busy with another call (one made from within the
    // work, or from another thread): the caller then makes its own.
    bool run(unsigned helpers, const std::function<void()>& take) {
        // A process made by fork has none of its parent's threads, and may
        // have been made while one of them held the lock.
        if (::getpid() != owner_) return false;
        std::unique_lock<std::mutex> one(running_, std::try_to_lock);
        if (!one.owns_lock()) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        while (threads_ < helpers) {
            try {
                std::thread(&PASSTHREADS::serve, this).detach();
            } catch (const std::system_error&) {
                break;  // no more threads to be had: those there are take the rest
            }
            threads_++;
        }
        job_ = &take;
        wanted_ = std::min(helpers, threads_);
        joined_ = 0;
        busy_ = wanted_;
        round_++;
        lock.unlock();
        more_.notify_all();
        take();
        lock.lock();
        done_.wait(lock, [&] { return busy_ == 0; });
        job_ = nullptr;
        return true;
    }

private:
    void serve() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return round_ != seen && joined_ < wanted_; });
            seen = round_;
            joined_++;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    const pid_t owner_ = ::getpid();  // the process the threads run in
    std::mutex running_;  // held by the call the threads work for
    std::mutex mutex_;
    std::condition_variable more_, done_;
    unsigned threads_ = 0;
    const std::function<void()>* job_ = nullptr;
    uint64_t round_ = 0;   // one a call
    unsigned wanted_ = 0;  // the threads that take part in this round
    unsigned joined_ = 0;  // of them, those that have started
    unsigned busy_ = 0;    // of them, those not yet done
};

// Never destroyed: its threads wait on it until the process ends.
PASSTHREADS& passthreads() {
    static PASSTHREADS* threads = new PASSTHREADS;
    return *threads;
}

} // namespace

void inslices(size_t count, const std::function<void(size_t first, size_t end)>& work) {
    unsigned n = std::thread::hardware_concurrency();
    if (n > kPassThreads) n = kPassThreads;
    if (n > count) n = unsigned(count);
    if (n <= 1) {
        if (count > 0) work(0, count);
        return;
    }
    // The items go in runs, each taken by whichever thread is free: a thread
    // the system holds back (a busy machine) leaves the rest of the work to
    // the others instead of keeping them waiting for its share.
    const size_t run = std::max<size_t>(1, count / (size_t(n) * kRunsPerThread));
    std::atomic<size_t> next{0};
    const std::function<void()> take = [&] {
        for (;;) {
            const size_t first = next.fetch_add(run);
            if (first >= count) return;
            work(first, std::min(count, first + run));
        }
    };
    if (passthreads().run(n - 1, take)) return;
    std::vector<std::thread> others;
    try {
        for (unsigned k = 1; k < n; k++) others.emplace_back(take);
    } catch (const std::system_error&) {
        // No more threads to be had: those there are take the rest.
    }
    take();
    for (std::thread& t : others) t.join();
}

int64_t recordpass(int fd, size_t size, const RecordFn& each, const ProgressFn& progress) {
    return spanpass(
        fd, size,
        [&](uint8_t* record, int64_t index) {
            return each(record, index) ? RECORDSPAN{0, size} : RECORDSPAN{};
        },
        progress);
}

// ---- Display ------------------------------------------------------------------------------

void jobform(const char* form, const char* text) {
    if (longjob.form) longjob.form(form);
    jobfield(kFieldStep, text);
}

void jobfield(int field, const char* text) {
    if (longjob.step) longjob.step(field, text);
}

void jobtitle(const char* text) {
    if (longjob.status) longjob.status(text, false);
}

void joberror(const char* text) {
    if (longjob.status) longjob.status(text, true);
}

namespace {

bool progressin(int field, const char* format, va_list args) {
    char text[160];
    std::vsnprintf(text, sizeof text, format, args);
    jobfield(field, text);
    bool stop = longjob.cancelled && longjob.cancelled();
    if (stop && calcjob.injob) {
        const bool batch = jobbatch();
        if (calcjob.inplace == kInPlaceWriting || (calcjob.inplace == kInPlaceJob && batch)) {
            // The records are finished first (see CALCJOB::inplace); a
            // script takes the click itself once the command is done.
            if (!batch) calcjob.stopheld = true;
            stop = false;
        } else {
            calcjob.stopasked = true;
        }
    }
    return stop;
}

} // namespace

bool jobprogress(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool stop = progressin(kFieldStep, format, args);
    va_end(args);
    return stop;
}

bool jobprogressfield(int field, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool stop = progressin(field, format, args);
    va_end(args);
    return stop;
}

bool jobcut() {
    if (calcjob.stopasked) {
        char text[120];
        std::snprintf(text, sizeof text, kJobStopped, (long long)std::max<int64_t>(calcjob.stoppedafter, 0));
        calcjob.lasterror = text;
        joberror(text);
        return true;
    }
    platform::viewsCut();
    if (std::string damage = store::setdamage(); !platform::filesCut() && !damage.empty()) {
        // Damage a read met in the set (a key file's page, a record under
        // another key): the job keeps nothing of what it read.
        calcjob.lasterror = std::move(damage);
        joberror(calcjob.lasterror.c_str());
        return true;
    }
    if (!platform::filesCut()) return false;
    calcjob.lasterror = platform::cutFileName() + kFileCutAdvice;
    joberror(calcjob.lasterror.c_str());
    return true;
}

bool jobbatch() { return platform::batchflag != 0; }

void jobclick() {
    if (platform::waitsreturnatonce() || !longjob.click) return;
    longjob.click();
}

void jobpause(int seconds) {
    if (platform::waitsreturnatonce() || !longjob.pause) return;
    longjob.pause(seconds, false);
}

// ---- Databases -----------------------------------------------------------------------------

JOBDATABASES::JOBDATABASES() {
    calcjob.injob = true;
    calcjob.stopasked = calcjob.stopped = calcjob.stopheld = false;
    calcjob.inplace = 0;
    calcjob.stoppedafter = -1;
    store::closedatabases();
    ok_ = store::opendatabases(0) == 1;
    if (!ok_) calcjob.lasterror = "cannot open the race databases: " + store::racedb.lasterror;
}

JOBDATABASES::~JOBDATABASES() {
    calcjob.stopped = calcjob.stopasked || calcjob.stopheld;
    calcjob.injob = calcjob.stopasked = calcjob.stopheld = false;
    calcjob.inplace = 0;
    store::closedatabases();
    store::opendatabases(1);
    // The job's lists are gone: their memory goes back before the next job.
    platform::returnFreedMemory();
}

JOBVIEWS::JOBVIEWS(std::initializer_list<int> files) {
    int n = 0;
    for (int fd : files)
        if (n < 4 && platform::mapFile(fd)) files_[n++] = fd;
}

JOBVIEWS::~JOBVIEWS() {
    for (int fd : files_) platform::unmapFile(fd);
}

} // namespace engine
