// The sequential passes over a data file that write back only the bytes a
// record changed, and the slices of work shared among threads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/calcjob.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

using namespace engine;

namespace {

TEST(ChangedSpan, RunsFromTheFirstToTheLastDifferingByte) {
    struct Case {
        size_t size;                  // the record's bytes
        std::vector<size_t> changed;  // bytes of the record that differ
        size_t from, to;              // the span; from == to: none
    } cases[] = {
        {40, {}, 0, 0},       {40, {0}, 0, 1},         {40, {39}, 39, 40},   {40, {7, 8}, 7, 9},
        {40, {3, 30}, 3, 31}, {40, {16, 17, 23}, 16, 24}, {40, {0, 39}, 0, 40},
        // Records longer than the chunks compared at once, changed on either
        // side of a chunk's edge and in the short tail past the last chunk.
        {605, {}, 0, 0},        {605, {63}, 63, 64},       {605, {64}, 64, 65},
        {605, {127, 128}, 127, 129}, {605, {300}, 300, 301}, {605, {575, 576}, 575, 577},
        {605, {604}, 604, 605}, {605, {0, 604}, 0, 605},   {605, {1, 540}, 1, 541},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> a(c.size, 7), b(c.size, 7);
        for (size_t at : c.changed) b[at] = 9;
        const RECORDSPAN span = changedspan(a.data(), b.data(), a.size());
        EXPECT_EQ(span.empty(), c.from == c.to) << c.size << " " << c.from;
        if (!span.empty()) {
            EXPECT_EQ(span.from, c.from);
            EXPECT_EQ(span.to, c.to);
        }
    }
}

// Records of 1000 bytes, more than one block of the pass, and a partial
// record at the end, in a file of the home; the bytes each of some records
// changes: neighbours near and far apart, the last record of the first
// block and the first of the next, the last whole record.
struct CHANGEDFILE {
    static constexpr size_t kSize = 1000, kRecords = 6000, kTail = 300;
    struct Change {
        size_t record, from, to;
    };
    std::vector<uint8_t> file, expected;
    std::vector<Change> changes;
    std::string path;

    explicit CHANGEDFILE(const testsupport::TempHome& home) : path(home / "records") {
        file.resize(kRecords * kSize + kTail);
        for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i * 7 + i / kSize);
        testsupport::writeFile(path, std::string(file.begin(), file.end()));
        const size_t perblock = (size_t(4) << 20) / kSize;
        changes = {
            {0, 0, 1},          {1, 10, 20},        {2, 990, 1000}, {3, 0, 4},
            {10, 500, 501},     {11, 400, 600},     {perblock - 1, 999, 1000},
            {perblock, 0, 1000}, {kRecords - 1, 3, 997},
        };
        expected = file;
        for (const Change& c : changes)
            for (size_t b = c.from; b < c.to; b++) expected[c.record * kSize + b] ^= 0x5A;
    }
    // Record `index` as the change leaves it, or nothing when it has none.
    bool changed(const uint8_t* record, int64_t index, std::vector<uint8_t>& now) const {
        for (const Change& c : changes) {
            if (c.record != size_t(index)) continue;
            now.assign(record, record + kSize);
            for (size_t b = c.from; b < c.to; b++) now[b] ^= 0x5A;
            return true;
        }
        return false;
    }
    void expectwritten() const {
        const std::string after = testsupport::readFile(path);
        ASSERT_EQ(after.size(), expected.size());
        EXPECT_TRUE(std::memcmp(after.data(), expected.data(), expected.size()) == 0);
    }
    // A pass over the file (given its descriptor) that counted every whole
    // record once, in order (`seen`), and left the file as the changes do.
    template <class Pass> void expectpass(Pass pass) const {
        int fd = platform::openFile("\\torvroot\\records", platform::kOpenExisting);
        ASSERT_GE(fd, 0);
        std::vector<int64_t> seen;
        const int64_t n = pass(fd, seen);
        platform::closeFile(fd);
        EXPECT_EQ(n, int64_t(kRecords));
        ASSERT_EQ(seen.size(), kRecords);
        for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], int64_t(i));
        expectwritten();
    }
};

TEST(SpanPass, WritesTheChangedSpansAndNothingElse) {
    testsupport::TempHome home;
    const CHANGEDFILE f(home);
    constexpr size_t kSize = CHANGEDFILE::kSize;
    f.expectpass([&](int fd, std::vector<int64_t>& seen) {
        return spanpass(
            fd, kSize,
            [&](uint8_t* record, int64_t index) {
                seen.push_back(index);
                std::vector<uint8_t> now;
                return f.changed(record, index, now) ? copychanged(record, now.data(), kSize) : RECORDSPAN{};
            },
            nullptr);
    });
}

// The same changes made in copies of records read where they lie: only the
// spans go back, with the bytes between neighbouring ones as they were read
// (the room for the changes holds nothing else of the records).
TEST(CopyBlockPass, WritesTheChangedSpansAndNothingElse) {
    testsupport::TempHome home;
    const CHANGEDFILE f(home);
    constexpr size_t kSize = CHANGEDFILE::kSize;
    bool asread = true;
    f.expectpass([&](int fd, std::vector<int64_t>& seen) {
        return copyblockpass(
            fd, kSize,
            [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t first, RECORDSPAN* spans) {
                for (size_t i = 0; i < count; i++) {
                    const int64_t index = first + int64_t(i);
                    seen.push_back(index);
                    const uint8_t* record = records + i * kSize;
                    asread = asread && std::memcmp(record, f.file.data() + size_t(index) * kSize, kSize) == 0;
                    std::vector<uint8_t> now;
                    if (f.changed(record, index, now))
                        spans[i] = copychangedto(record, now.data(), changed + i * kSize, kSize);
                }
            },
            nullptr);
    });
    EXPECT_TRUE(asread);
}

// The same changes made in a copy of each record in turn.
TEST(CopyRecordPass, WritesTheChangedSpansAndNothingElse) {
    testsupport::TempHome home;
    const CHANGEDFILE f(home);
    constexpr size_t kSize = CHANGEDFILE::kSize;
    bool asread = true;
    f.expectpass([&](int fd, std::vector<int64_t>& seen) {
        return copyrecordpass(
            fd, kSize,
            [&](uint8_t* work, int64_t index) {
                seen.push_back(index);
                asread = asread && std::memcmp(work, f.file.data() + size_t(index) * kSize, kSize) == 0;
                std::vector<uint8_t> now;
                if (!f.changed(work, index, now)) return false;
                std::memcpy(work, now.data(), kSize);
                return true;
            },
            nullptr);
    });
    EXPECT_TRUE(asread);
}

// A pass that only reads gets every whole record where it lies: records
// that start within a page, blocks that end within a record, a partial
// record at the end, and a file of no whole record.
TEST(ReadPass, EveryWholeRecordInOrderAsTheFileHoldsIt) {
    testsupport::TempHome home;
    constexpr size_t kSize = 1000, kTail = 300;
    const size_t perblock = (size_t(4) << 20) / kSize;
    for (size_t records : {size_t(0), size_t(1), perblock, 2 * perblock + 7}) {
        std::vector<uint8_t> file(records * kSize + kTail);
        for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i * 7 + i / kSize);
        testsupport::writeFile(home / "records", std::string(file.begin(), file.end()));
        int fd = platform::openFile("\\torvroot\\records", platform::kOpenRead);
        ASSERT_GE(fd, 0);
        size_t seen = 0;
        bool same = true;
        std::vector<int64_t> progress;
        const int64_t n = readpass(
            fd, kSize,
            [&](const uint8_t* record, int64_t index) {
                same = same && index == int64_t(seen) &&
                       std::memcmp(record, file.data() + seen * kSize, kSize) == 0;
                seen++;
            },
            [&](int64_t read) { progress.push_back(read); });
        platform::closeFile(fd);
        EXPECT_EQ(n, int64_t(records));
        EXPECT_EQ(seen, records);
        EXPECT_TRUE(same) << records;
        ASSERT_EQ(progress.size(), records / size_t(kProgressEvery)) << records;
        for (size_t i = 0; i < progress.size(); i++)
            EXPECT_EQ(progress[i], int64_t(i + 1) * kProgressEvery);
    }
}

// Another program cuts the file while a pass reads its first block: to
// nothing, to half, or by a page (the bytes past the new end within its
// last page read as zeros without a fault). Every kind of pass stops with
// -1 at the end of a block, writes nothing of that block or after it back
// (the file keeps the size it was cut to and the bytes it kept before the
// block), and the job's error names the file and what to do.
TEST(Passes, AFileCutUnderThePassStopsItBeforeItWritesBack) {
    testsupport::TempHome home;
    constexpr size_t kSize = 1000, kRecords = 2 * ((size_t(4) << 20) / kSize) + 7;
    const size_t perblock = (size_t(4) << 20) / kSize;
    const int64_t whole = int64_t(kRecords * kSize);
    enum Kind { kRead, kCopyRecord, kCopyBlock };
    for (const Kind kind : {kRead, kCopyRecord, kCopyBlock})
        for (const int64_t cutto : {int64_t(0), whole / 2, whole - 4096, int64_t(perblock * kSize) + 10}) {
            SCOPED_TRACE(std::to_string(int(kind)) + " cut to " + std::to_string(cutto));
            const std::string file(kRecords * kSize, 'p');
            testsupport::writeFile(home / "records", file);
            int fd = platform::openFile("\\torvroot\\records", platform::kOpenExisting);
            ASSERT_GE(fd, 0);
            calcjob.lasterror.clear();
            // The cut, from another handle, while the pass reads record 100.
            auto cutat = [&](int64_t index) {
                if (index != 100) return;
                const int other = ::open((home / "records").c_str(), O_RDWR);
                ASSERT_GE(other, 0);
                ASSERT_EQ(::ftruncate(other, off_t(cutto)), 0);
                ::close(other);
            };
            int64_t zeros = 0;  // records read as zeros
            int64_t n = 0;
            switch (kind) {
            case kRead:
                n = readpass(
                    fd, kSize,
                    [&](const uint8_t* record, int64_t index) {
                        cutat(index);
                        zeros += record[0] == 0;
                    },
                    nullptr);
                break;
            case kCopyRecord:
                n = copyrecordpass(
                    fd, kSize,
                    [&](uint8_t* work, int64_t index) {
                        cutat(index);
                        zeros += work[0] == 0;
                        work[0] = 'c';
                        return true;
                    },
                    nullptr);
                break;
            case kCopyBlock:
                n = copyblockpass(
                    fd, kSize,
                    [&](const uint8_t* records, uint8_t* changed, size_t count, int64_t first, RECORDSPAN* spans) {
                        for (size_t i = 0; i < count; i++) {
                            cutat(first + int64_t(i));
                            zeros += records[i * kSize] == 0;
                            changed[i * kSize] = 'c';
                            spans[i] = RECORDSPAN{0, 1};
                        }
                    },
                    nullptr);
                break;
            }
            EXPECT_EQ(n, -1);
            EXPECT_GT(zeros, 0);
            EXPECT_TRUE(jobcut());
            EXPECT_EQ(calcjob.lasterror, std::string("\\torvroot\\records") + kFileCutAdvice);
            // The blocks that end before the cut are written back; the one
            // the cut reaches is not, nor any after it.
            const int64_t blockbytes = int64_t(perblock * kSize);
            const size_t written = kind == kRead ? 0 : size_t(std::min<int64_t>(cutto / blockbytes, 2)) * perblock;
            const std::string after = testsupport::readFile(home / "records");
            ASSERT_EQ(int64_t(after.size()), cutto);
            EXPECT_EQ(size_t(std::count(after.begin(), after.end(), 'c')), written);
            platform::closeFile(fd);
            platform::forgetFileCuts();
            EXPECT_FALSE(jobcut());
        }
}

// Every item once: calls one after another (the threads that share the
// work are kept between them), a call made from within the work of another,
// and calls made from several threads at once.
TEST(InSlices, EveryItemOnceWhateverTheCount) {
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(1000)}) {
        std::vector<std::atomic<int>> done(count);
        inslices(count, [&](size_t first, size_t end) {
            for (size_t i = first; i < end; i++) done[i]++;
        });
        for (size_t i = 0; i < count; i++) EXPECT_EQ(done[i].load(), 1) << count << " " << i;
    }
    constexpr size_t kOuter = 64, kInner = 100;
    std::vector<std::atomic<int>> nested(kOuter * kInner);
    inslices(kOuter, [&](size_t first, size_t end) {
        for (size_t o = first; o < end; o++)
            inslices(kInner, [&](size_t from, size_t to) {
                for (size_t i = from; i < to; i++) nested[o * kInner + i]++;
            });
    });
    for (size_t i = 0; i < nested.size(); i++) ASSERT_EQ(nested[i].load(), 1) << "nested " << i;
    constexpr size_t kCallers = 4, kItems = 5000, kRounds = 50;
    std::vector<std::atomic<int>> together(kCallers * kItems);
    std::vector<std::thread> callers;
    for (size_t c = 0; c < kCallers; c++)
        callers.emplace_back([&, c] {
            for (size_t r = 0; r < kRounds; r++)
                inslices(kItems, [&](size_t from, size_t to) {
                    for (size_t i = from; i < to; i++) together[c * kItems + i]++;
                });
        });
    for (std::thread& t : callers) t.join();
    for (size_t i = 0; i < together.size(); i++) ASSERT_EQ(together[i].load(), int(kRounds)) << "together " << i;
    // A process made by fork, which has none of the threads kept here, gets
    // its work done too (an alarm ends it should it wait for them).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        std::vector<std::atomic<int>> done(1000);
        inslices(done.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++) done[i]++;
        });
        for (std::atomic<int>& d : done)
            if (d.load() != 1) ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

} // namespace
