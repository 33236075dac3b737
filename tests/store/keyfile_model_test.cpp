// Randomized runs of inserts, deletes, finds and steps against an in-memory
// model, with the integrity checker run along the way and after reopening.
#include "store/keycheck.h"
#include "store/keyfile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>

using namespace store;

namespace {

using Entry = std::pair<std::string, uint32_t>;

// Orders entries as the default comparison does: bytes, then record number.
struct EntryLess {
    // Byte order from indexcompare decides; only equal bytes fall back to the record number, so
    // lower_bound({k, 0}) lands on the first entry for key k.
    bool operator()(const Entry& a, const Entry& b) const {
        int c = indexcompare(reinterpret_cast<const uint8_t*>(a.first.data()), int(a.first.size()),
                             reinterpret_cast<const uint8_t*>(b.first.data()), int(b.first.size()));
        if (c) return c < 0;
        return a.second < b.second;
    }
};
using Model = std::set<Entry, EntryLess>;

std::string keyAt(KeyCursor c) {
    int len = 0;
    if (indexkeylen(c, len) != 1) return "<none>";
    std::string k(size_t(len), '\0');
    indexgetkey(c, k.data(), len);
    return k;
}

// Walks the cursor and the model in lockstep, and both must run out together: the cursor reports
// past-end exactly when the iterator reaches end, and likewise before-first at rend.
void expectScan(KeyCursor c, const Model& model) {
    uint32_t r = 0;
    auto it = model.begin();
    int rc = indexfirst(c, r);
    for (; rc == 1 && it != model.end(); rc = indexnext(c, r), ++it) {
        ASSERT_EQ(keyAt(c), it->first);
        ASSERT_EQ(r, it->second);
    }
    ASSERT_EQ(rc, kKeyPastEnd);
    ASSERT_TRUE(it == model.end());
    // And backwards from the end.
    auto rit = model.rbegin();
    // The forward walk leaves the cursor past the end, so the first indexprev lands on the last
    // entry, matching rbegin.
    for (rc = indexprev(c, r); rc == 1 && rit != model.rend(); rc = indexprev(c, r), ++rit) {
        ASSERT_EQ(keyAt(c), rit->first);
        ASSERT_EQ(r, rit->second);
    }
    ASSERT_EQ(rc, kKeyBeforeFirst);
    ASSERT_TRUE(rit == model.rend());
}

void expectClean(const std::string& path) {
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
}

struct Params {
    const char* name;
    bool shared;
    int ops;
    bool dups;       // allowdup with a small key space: equal keys side by side
    int longEvery;   // one key in this many is long (up to the limit)
};

// Listed by what the run does, not as the struct's bytes (which hold a pointer).
void PrintTo(const Params& p, std::ostream* os) {
    *os << (p.shared ? "shared" : "exclusive") << " file, " << p.ops << " operations"
        << (p.dups ? ", duplicate keys" : "");
    if (p.longEvery > 0) *os << ", one key in " << p.longEvery << " long";
}

class KeyFileModel : public ::testing::TestWithParam<Params> {
protected:
    // TearDown's indexcloseall runs even after a failed assertion, so the next parameter set
    // starts with no files open.
    void SetUp() override { ASSERT_EQ(indexinit(0, 0), 1); }
    void TearDown() override { indexcloseall(); }
};

TEST_P(KeyFileModel, AgreesWithModel) {
    const Params& p = GetParam();
    testsupport::TempDir dir;
    std::string path = dir / "model";
    KeyCursor c = indexcreate(path, nullptr, 0);
    ASSERT_NE(c, kNoCursor);
    // The file is always created exclusive; shared runs close it and reopen it shared, so every
    // operation goes through the shared open.
    if (p.shared) {
        ASSERT_EQ(indexclose(c), 1);
        c = indexopenshared(path, nullptr);
        ASSERT_NE(c, kNoCursor);
    }
    // With a fixed seed, each run repeats the same operations, so the "op" number in a failure
    // message reproduces it.
    std::mt19937 rng(12345);
    Model model;
    auto randomKey = [&]() {
        if (p.dups) return "k" + std::to_string(rng() % 300);
        // Long keys run from 200 to 484 bytes (200 + 0..284); short ones are 1 to 40 bytes over
        // six letters, so short keys often repeat.
        int len = (p.longEvery && rng() % p.longEvery == 0) ? 200 + int(rng() % 285) : 1 + int(rng() % 40);
        std::string k(size_t(len), 'a');
        for (auto& ch : k) ch = char('a' + rng() % 6);
        return k;
    };
    uint32_t nextRec = 1;
    for (int op = 0; op < p.ops; op++) {
        int kind = int(rng() % 10);
        // Inserts are forced until the model holds 50 entries. After that the split is five in ten
        // inserts, three deletes and two finds, so a delete never meets an empty model.
        if (kind < 5 || model.size() < 50) {
            std::string k = randomKey();
            // With duplicates, records 1..40 let the same (key, record) pair recur. Without them,
            // each record number is new, so only the key can clash.
            uint32_t rec = p.dups ? 1 + rng() % 40 : nextRec++;
            bool keyPresent = false;
            // Without duplicates, any entry with key k makes the insert fail, whatever its record.
            if (!p.dups) {
                auto it = model.lower_bound({k, 0});
                keyPresent = it != model.end() && it->first == k;
            }
            bool entryPresent = model.count({k, rec}) > 0;
            int rc = indexinsert(c, k.data(), int(k.size()), rec, p.dups ? 1 : 0);
            if (keyPresent || entryPresent) {
                ASSERT_EQ(rc, -1) << "op " << op;
                ASSERT_EQ(indexerrors().code, kErrDuplicate);
            } else {
                ASSERT_EQ(rc, 1) << "op " << op << " " << indexerrors().errclass << "/" << indexerrors().code;
                model.insert({k, rec});
            }
        } else if (kind < 8) {
            Entry e;
            // Three deletes in four target a real entry: the first at or after a random key, or
            // the first entry when none follows. The rest use record 999999, which nextRec never
            // reaches in these runs.
            bool present = rng() % 4 != 0;
            if (present) {
                auto it = model.lower_bound({randomKey(), 0});
                e = it == model.end() ? *model.begin() : *it;
            } else {
                e = {randomKey(), 999999};
            }
            int rc = indexdelete(c, e.first.data(), int(e.first.size()), e.second);
            if (model.count(e)) {
                ASSERT_EQ(rc, 1) << "op " << op << " " << indexerrors().errclass << "/" << indexerrors().code;
                model.erase(e);
            } else {
                ASSERT_EQ(rc, -1);
                ASSERT_EQ(indexerrors().code, model.empty() ? kErrEmptyTree : kErrNotFound);
            }
        } else {
            std::string k = randomKey();
            uint32_t r = 0;
            int rc = indexfind(c, k.data(), int(k.size()), r);
            // Expected result: past-end when every entry is smaller than k, Found on an equal key,
            // Greater when the cursor stands on the next larger one. The record must match in
            // every case.
            auto it = model.lower_bound({k, 0});
            if (it == model.end()) {
                ASSERT_EQ(rc, kKeyPastEnd);
                continue;
            }
            ASSERT_EQ(rc, it->first == k ? kKeyFound : kKeyGreater) << "op " << op;
            ASSERT_EQ(r, it->second);
            // A few steps either way from there.
            int steps = int(rng() % 5);
            auto fwd = it;
            for (int s = 0; s < steps; s++) {
                rc = indexnext(c, r);
                ++fwd;
                if (fwd == model.end()) {
                    ASSERT_EQ(rc, kKeyPastEnd);
                    break;
                }
                ASSERT_EQ(rc, 1);
                ASSERT_EQ(keyAt(c), fwd->first);
                ASSERT_EQ(r, fwd->second);
            }
        }
        // Every 5000 operations the file is synced and checked while still open, so committed
        // state is verified mid-run.
        if (op % 5000 == 4999) {
            ASSERT_EQ(indexsync(c), 1);
            expectClean(path);
        }
    }
    expectScan(c, model);
    ASSERT_EQ(indexclose(c), 1);
    expectClean(path);
    // Reopens in the run's own mode, to show that everything survived the close.
    c = p.shared ? indexopenshared(path, nullptr) : indexopen(path, nullptr);
    ASSERT_NE(c, kNoCursor);
    expectScan(c, model);
    // Empty it: every page ends on the free list.
    for (const auto& e : model) ASSERT_EQ(indexdelete(c, e.first.data(), int(e.first.size()), e.second), 1);
    uint32_t r;
    EXPECT_EQ(indexfirst(c, r), kKeyPastEnd);
    ASSERT_EQ(indexclose(c), 1);
    KeyCheckReport rep;
    EXPECT_TRUE(keycheck(path, rep)) << keycheckText(rep);
    // After every delete, the checker must count no node pages, and every page up to the highest
    // must be free.
    EXPECT_EQ(rep.nodePages, 0u);
    EXPECT_EQ(rep.freePages, rep.highestPage);
}

// Each name becomes the test-name suffix; PrintTo describes the parameters in failure output.
INSTANTIATE_TEST_SUITE_P(Runs, KeyFileModel,
                         ::testing::Values(Params{"exclusive", false, 120000, false, 50},
                                           Params{"shared", true, 15000, false, 50},
                                           Params{"duplicates", false, 30000, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fills in ascending and in descending order; both give a sound tree, and the
// ascending fill packs its leaves.
TEST(KeyFileFill, AscendingAndDescending) {
    // No fixture here, so the test initialises itself and closes everything at the end.
    ASSERT_EQ(indexinit(0, 0), 1);
    testsupport::TempDir dir;
    for (bool ascending : {true, false}) {
        std::string path = dir / (ascending ? "asc" : "desc");
        KeyCursor c = indexcreate(path, nullptr, 0);
        ASSERT_NE(c, kNoCursor);
        const int n = 20000;
        for (int i = 0; i < n; i++) {
            int v = ascending ? i : n - 1 - i;
            char k[16];
            // Keys are 8 bytes, K0000000 to K0019999, and byte order matches numeric order, so the
            // ascending fill always adds at the right end. For the node-page bounds below, with n
            // = 20000, n/31 = 645: ascending allows 645*11/10 + 60 = 769, descending 1290
            // (half-full leaves).
            int len = snprintf(k, sizeof k, "K%07d", v);
            ASSERT_EQ(indexinsert(c, k, len, uint32_t(v + 1), 0), 1);
        }
        ASSERT_EQ(indexclose(c), 1);
        KeyCheckReport rep;
        ASSERT_TRUE(keycheck(path, rep)) << keycheckText(rep);
        EXPECT_EQ(rep.entries, uint64_t(n));
        // 16-byte leaf entries, 31 to a 512-byte page when packed.
        if (ascending) EXPECT_LT(rep.nodePages, uint64_t(n / 31 * 11 / 10 + 60));
        else EXPECT_LT(rep.nodePages, uint64_t(n / 31 * 2));
    }
    // Releases the two files' handles so later tests start from a fresh library.
    indexcloseall();
}

} // namespace
