#include "reports/penciljournal.h"

#include "store/racedb.h"
#include "store/records.h"

#include <cstring>

namespace reports {

namespace {

// The journal's key text: at most the work area of the keyed operations.
bool keylength(const char* key, int& len) {
    if (key == nullptr) return false;
    const size_t n = strnlen(key, store::kKeyWorkArea);
    if (n == 0 || n >= size_t(store::kKeyWorkArea)) return false;
    len = int(n);
    return true;
}

} // namespace

void penciljournalset(const char* key, int flag) {
    int len = 0;
    if (!keylength(key, len)) return;
    store::indexinit(0, 0);  // "already initialised" is fine
    store::KeyCursor c = store::indexopen(kPencilJournalFile, nullptr);
    if (c == store::kNoCursor) c = store::indexopenshared(kPencilJournalFile, nullptr);
    if (c == store::kNoCursor) c = store::indexcreate(kPencilJournalFile, nullptr, 512);
    if (c == store::kNoCursor) return;
    if (flag != 0)
        store::indexinsert(c, key, len, 1, 0);
    else
        store::indexdelete(c, key, len, 1);
    store::indexclose(c);
}

int reapplypencilouts() {
    // The outings are read through the set's own cursor; a set closed here is
    // opened for the run and closed after it. The set goes first and last:
    // opening it may rebuild it and closing it closes every key file.
    const bool opened = store::racedb.outings < 0;
    if (opened && store::opendatabases(1) != 1) return 0;
    store::indexinit(0, 0);
    store::KeyCursor journal = store::indexopen(kPencilJournalFile, nullptr);
    if (journal == store::kNoCursor) {
        if (opened) store::closedatabases();
        return 0;
    }
    // One read lock over the whole walk: the rewrites touch only the data file.
    store::KeyReadHold hold;
    uint32_t recno = 0;
    int at = store::indexfirst(journal, recno);
    while (at == store::kKeyPositioned) {
        char key[store::kKeyWorkArea + 1] = {};
        if (store::indexgetkey(journal, key, int(sizeof key)) == store::kKeyPastEnd) break;
        const size_t keylen = strnlen(key, sizeof key);
        store::OUTING o{};
        if (keylen < size_t(store::kKeyWorkArea) &&
            store::walkbackkey(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o,
                               1) == 1 &&
            strnlen(o.key, sizeof o.key) == keylen && std::memcmp(o.key, key, keylen) == 0) {
            o.status |= kPencilledOut;
            rewritekeyed(store::racedb.outingskey, store::racedb.outings, sizeof o, key, &o);
        }
        at = store::indexnext(journal, recno);
    }
    store::indexclose(journal);
    if (opened) store::closedatabases();
    return 1;
}

} // namespace reports
