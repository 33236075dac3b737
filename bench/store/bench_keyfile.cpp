// Key files against SQLite: 1,000,000 random 16-byte keys inserted, found
// one by one in random order, and stepped through in key order.
//
// Both sides insert with the same durability. The key file runs in its
// exclusive mode (the mode of the converter and the long jobs): it commits
// every kKeyCommitCalls inserts, and each commit writes and syncs its
// rollback journal before it overwrites a page, and syncs the key file
// before it deletes the journal; the insert time includes the close, which
// commits and syncs the rest. SQLite gets a WITHOUT ROWID table keyed by the
// text, its rollback journal (journal_mode=DELETE) with synchronous=NORMAL,
// a COMMIT every kKeyCommitCalls inserts, and a page cache of 32 MB like the
// key file's (a smaller one spills pages, and syncs, inside a transaction):
// each commit syncs its journal before it writes the database and the
// database before it deletes the journal. Either one, cut off by a power
// failure, comes back as it was before a commit or after it. (SQLite syncs
// three times a commit, the key file twice.) Finds and the scan change
// nothing, so durability does not enter them. The ratios printed at the end
// are key-file time over SQLite time: below 1 means the key file is faster.
//
// BM_KeyFileInsertShared and BM_KeyFileInsertSharedHeld insert through a
// shared open, a commit per insert or per write hold (synced as above when
// it changes more than one page).
//
// BM_KeyFileFindShared finds kSharedFinds of the keys one by one through a
// shared open (the main program's normal state: a lock and a check for other
// processes' changes at every call), twice over, so the second pass runs on
// the pages the first one cached. BM_KeyFileFindSharedHeld makes the same
// finds under read holds of kFindsPerHold finds each (the form a burst of
// reads takes: the lock and the check once per hold).
#include "store/keyfile.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 1000000;
constexpr int kKeyLen = 16;
constexpr int kSharedFinds = 100000;

std::vector<std::string>& keys() {
    static std::vector<std::string> k = [] {
        std::mt19937_64 rng(2026);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::vector<std::string> out(kKeys, std::string(kKeyLen, ' '));
        for (auto& s : out)
            for (auto& ch : s) ch = alphabet[rng() % 36];
        return out;
    }();
    return k;
}

std::string& workDir() {
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "torvane-bench-XXXXXX").string();
        return std::string(mkdtemp(tmpl.data()));
    }();
    return dir;
}

std::map<std::string, double> gSeconds;

// Times one pass of `fn` (a whole phase) in real time.
template <typename Fn>
void phase(benchmark::State& state, const char* name, Fn fn, int count = kKeys) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gSeconds[name] = s;
    }
    state.counters["ns/key"] = gSeconds[name] * 1e9 / count;
}

// ---- Key file ------------------------------------------------------------------

std::string keyPath() { return workDir() + "/bench.key"; }

void BM_KeyFileInsert(benchmark::State& state) {
    auto& k = keys();
    phase(state, "keyfile insert", [&] {
        store::indexinit(0, 0);
        store::KeyCursor c = store::indexcreate(keyPath(), nullptr, 0);
        for (int i = 0; i < kKeys; i++)
            if (store::indexinsert(c, k[size_t(i)].data(), kKeyLen, uint32_t(i + 1), 0) != 1) std::abort();
        store::indexclose(c);
        store::indexcloseall();
    });
}

void BM_KeyFileFind(benchmark::State& state) {
    auto& k = keys();
    store::indexinit(0, 0);
    store::KeyCursor c = store::indexopen(keyPath(), nullptr);
    phase(state, "keyfile find", [&] {
        uint32_t r;
        for (int i = 0; i < kKeys; i++)
            if (store::indexfind(c, k[size_t(i)].data(), kKeyLen, r) != store::kKeyFound || r != uint32_t(i + 1))
                std::abort();
    });
    store::indexcloseall();
}

constexpr int kFindsPerHold = 1000;
void sharedFinds(benchmark::State& state, const char* name, int perHold) {
    auto& k = keys();
    store::indexinit(0, 0);
    store::KeyCursor c = store::indexopenshared(keyPath(), nullptr);
    phase(
        state, name,
        [&] {
            uint32_t r;
            for (int pass = 0; pass < 2; pass++)
                for (int i = 0; i < kSharedFinds; i += perHold) {
                    std::optional<store::KeyReadHold> hold;
                    if (perHold > 1) hold.emplace();
                    for (int j = i; j < i + perHold; j++)
                        if (store::indexfind(c, k[size_t(j)].data(), kKeyLen, r) != store::kKeyFound ||
                            r != uint32_t(j + 1))
                            std::abort();
                }
        },
        2 * kSharedFinds);
    store::indexcloseall();
}
void BM_KeyFileFindShared(benchmark::State& state) { sharedFinds(state, "keyfile find shared", 1); }
void BM_KeyFileFindSharedHeld(benchmark::State& state) {
    sharedFinds(state, "keyfile find shared held", kFindsPerHold);
}

// Inserts through a shared open, where every changing call is its own
// commit: the price of a commit that syncs its journal and the key file
// (a single-page change needs neither), per insert and per write hold of
// kSharedHoldInserts inserts.
constexpr int kSharedInserts = 2000;
constexpr int kSharedHoldInserts = 100;
void sharedInserts(benchmark::State& state, const char* name, int perHold) {
    std::string path = workDir() + "/shared-" + std::to_string(perHold) + ".key";
    store::indexinit(0, 0);
    store::indexclose(store::indexcreate(path, nullptr, 0));
    store::KeyCursor c = store::indexopenshared(path, nullptr);
    auto& k = keys();
    phase(
        state, name,
        [&] {
            for (int i = 0; i < kSharedInserts; i += perHold) {
                store::KeyWriteHold hold(c);
                for (int j = i; j < i + perHold; j++)
                    if (store::indexinsert(c, k[size_t(j)].data(), kKeyLen, uint32_t(j + 1), 0) != 1)
                        std::abort();
            }
        },
        kSharedInserts);
    store::indexcloseall();
}
void BM_KeyFileInsertShared(benchmark::State& state) {
    sharedInserts(state, "keyfile insert shared", 1);
}
void BM_KeyFileInsertSharedHeld(benchmark::State& state) {
    sharedInserts(state, "keyfile insert shared held", kSharedHoldInserts);
}

void BM_KeyFileScan(benchmark::State& state) {
    store::indexinit(0, 0);
    store::KeyCursor c = store::indexopen(keyPath(), nullptr);
    phase(state, "keyfile scan", [&] {
        uint32_t r;
        char buf[32];
        int n = 0;
        for (int rc = store::indexfirst(c, r); rc == 1; rc = store::indexnext(c, r)) {
            store::indexgetkey(c, buf, sizeof buf);
            benchmark::DoNotOptimize(buf);
            n++;
        }
        if (n != kKeys) std::abort();
    });
    store::indexcloseall();
}

// ---- SQLite --------------------------------------------------------------------

std::string sqlPath() { return workDir() + "/bench.db"; }

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_SqliteInsert(benchmark::State& state) {
    auto& k = keys();
    phase(state, "sqlite insert", [&] {
        std::filesystem::remove(sqlPath());
        sqlite3* db;
        sqlite3_open(sqlPath().c_str(), &db);
        exec(db, "PRAGMA journal_mode=DELETE");
        exec(db, "PRAGMA synchronous=NORMAL");
        exec(db, "PRAGMA cache_size=-32768");
        exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER) WITHOUT ROWID");
        exec(db, "BEGIN");
        sqlite3_stmt* st;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
        for (int i = 0; i < kKeys; i++) {
            sqlite3_bind_text(st, 1, k[size_t(i)].data(), kKeyLen, SQLITE_STATIC);
            sqlite3_bind_int64(st, 2, i + 1);
            if (sqlite3_step(st) != SQLITE_DONE) std::abort();
            sqlite3_reset(st);
            if ((i + 1) % store::kKeyCommitCalls == 0) {
                exec(db, "COMMIT");
                exec(db, "BEGIN");
            }
        }
        sqlite3_finalize(st);
        exec(db, "COMMIT");
        sqlite3_close(db);
    });
}

void BM_SqliteFind(benchmark::State& state) {
    auto& k = keys();
    sqlite3* db;
    sqlite3_open(sqlPath().c_str(), &db);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &st, nullptr);
    phase(state, "sqlite find", [&] {
        for (int i = 0; i < kKeys; i++) {
            sqlite3_bind_text(st, 1, k[size_t(i)].data(), kKeyLen, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != i + 1) std::abort();
            sqlite3_reset(st);
        }
    });
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_SqliteScan(benchmark::State& state) {
    sqlite3* db;
    sqlite3_open(sqlPath().c_str(), &db);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "SELECT k, r FROM t ORDER BY k", -1, &st, nullptr);
    phase(state, "sqlite scan", [&] {
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
            n++;
        }
        sqlite3_reset(st);
        if (n != kKeys) std::abort();
    });
    sqlite3_finalize(st);
    sqlite3_close(db);
}

#define PHASE(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
PHASE(BM_KeyFileInsert);
PHASE(BM_KeyFileFind);
PHASE(BM_KeyFileFindShared);
PHASE(BM_KeyFileFindSharedHeld);
PHASE(BM_KeyFileInsertShared);
PHASE(BM_KeyFileInsertSharedHeld);
PHASE(BM_KeyFileScan);
PHASE(BM_SqliteInsert);
PHASE(BM_SqliteFind);
PHASE(BM_SqliteScan);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nkey file / SQLite (goal: insert at most 0.6, find at most 0.05, scan at most 0.4):\n");
    for (const char* op : {"insert", "find", "scan"}) {
        double a = gSeconds[std::string("keyfile ") + op], b = gSeconds[std::string("sqlite ") + op];
        if (a > 0 && b > 0) std::printf("  %-6s %6.2f  (%.0f ms against %.0f ms)\n", op, a / b, a * 1e3, b * 1e3);
    }
    for (const char* op : {"insert shared", "insert shared held"}) {
        double a = gSeconds[std::string("keyfile ") + op];
        if (a > 0) std::printf("  %-18s %7.1f us an insert\n", op, a * 1e6 / kSharedInserts);
    }
    for (const char* op : {"find shared", "find shared held"}) {
        double a = gSeconds[std::string("keyfile ") + op];
        if (a > 0) std::printf("  %-18s %7.2f us a find\n", op, a * 1e6 / (2 * kSharedFinds));
    }
    std::filesystem::remove_all(workDir());
    return 0;
}
