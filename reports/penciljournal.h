// The pencil journal: the keys of the outings the user pencilled out.
//
// A pencil-out lives in the outing record itself (bit 0 of the status byte at
// offset 442), but imports and downloads write outing records afresh and
// would lose it. "\torvroot\penciljournal" keeps the OUTINGKEY of every
// outing the user pencilled out (a key file with 512-byte pages and no data
// file; every key carries record number 1), so the marks can be set again
// after every data or history download.
//
// Callers: the past-performance page adds and removes keys; the downloads
// call reapplypencilouts when they have stored new data.
#pragma once

#include "store/keyrec.h"

namespace reports {

constexpr const char* kPencilJournalFile = "\\torvroot\\penciljournal";
// Bit 0 of the outing's status byte: pencilled out.
constexpr uint8_t kPencilledOut = 1;

// flag non-zero adds key to the journal, zero removes it. The journal is
// created on the first add. Failures of the key file are not reported.
void penciljournalset(const char* key, int flag);

// Sets bit 0 of the status byte of every outing in "dboutings" whose key is in
// the journal, opening the race databases for the run when they are closed.
// A key whose outing is gone is skipped and stays in the journal. Returns 0
// when the journal can't be opened (nothing to re-apply) or the databases
// can't be, 1 otherwise.
int reapplypencilouts();

// Overwrites the record stored under key: the keyed rewrite of the store under
// the name the displays use (1 found and written, 0 not there, -1 on a failed
// write).
inline int rewritekeyed(store::KeyCursor cursor, int datafile, int32_t size, const char* key,
                        const void* record) {
    return store::rewritebykey(cursor, datafile, size, key, record);
}

} // namespace reports
