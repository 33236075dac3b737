// The outing database in key order, held in memory for a pass that walks the
// histories of the starters race after race (the recalculation of entries,
// the race ratings). Through the key file every find is a descent through
// its pages and every record read a jump through the data file, a million
// times over; the list is read once, by one walk over the key file and one
// pass over the data file, and keeps of each record what those passes read,
// beside its entry, so that a walk over neighbouring keys reads neighbouring
// memory.
//
// The list stands for the key file as it was read: its entries in the key
// file's order with their record numbers, finds landing where indexfind
// lands, and for each entry what walkbackkey would read of its record. The
// pass holds the databases alone, so neither file changes under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/horsefig.h"
#include "platform/memory.h"
#include "store/keyfile.h"

namespace engine {

// What the passes read of the record of one entry: a cache line.
struct alignas(64) OUTINGENTRY {
    FIGURESLOT slot;      // the figures' fields, as the record holds them
    char ident[8];        // the horse's identity text
    uint8_t identlen;     // its length up to the first zero byte
    uint8_t flags;        // OUTINGLIST::kReadable, kOwnKey
    bool unstarted;       // no comment and no start position (the loader pencils it out)
};
static_assert(sizeof(OUTINGENTRY) == 64);

class OUTINGLIST {
public:
    static constexpr uint8_t kReadable = 1;  // the data file holds the record whole
    static constexpr uint8_t kOwnKey = 2;    // the record's key text is the entry's key
    static constexpr uint32_t kNoHorse = UINT32_MAX;

    // Reads every entry of the key file of `cursor` (the cursor is moved)
    // and then the records they name from `datafile` (in slices, on several
    // threads). False, with the list empty, when the key file could not be
    // walked, its keys are not in strictly rising byte order, or memory ran
    // short. `progress`, when given, is called on this thread with the keys
    // read so far (records 0): at the start, every kLoadProgressEvery keys
    // and once they are all read; then with the records read so far of the
    // data file, after each round of its blocks. When it returns true the
    // load stops (false, the list empty).
    static constexpr size_t kLoadProgressEvery = 32768;
    using LOADPROGRESS = std::function<bool(size_t keys, size_t records)>;
    bool load(store::KeyCursor cursor, int datafile, const LOADPROGRESS& progress = nullptr);
    // load with a long job's display: the keys, then the records, read
    // against the outings of the data file in the job's status field, and
    // the job's stop.
    bool loadforjob(store::KeyCursor cursor, int datafile);
    void clear();

    size_t size() const { return entries_.size(); }
    // A horse key of the list: "NAME-" with the date of a key searched for.
    struct HORSEKEY {
        std::string_view key;   // "NAME-xxxxxxxx"
        uint32_t horse;         // the list's number of "NAME-", or kNoHorse
        uint64_t date;
    };
    HORSEKEY horsekey(std::string_view key) const;
    // Where indexfind of the key lands: the first entry at or above it;
    // size() when it is above every key. Remembers where each horse's last
    // find landed, where its next one usually lands. Finds may run on
    // several threads at once.
    size_t find(const HORSEKEY& key) const;
    size_t find(std::string_view key) const { return find(horsekey(key)); }

    // Hints that the calls above are coming, so the memory they read can be
    // on its way while other horses are worked on: the horse of a key, the
    // find of a horse key, a walk back over `count` entries below `at`.
    void prefetchhorse(std::string_view key) const;
    void prefetchfind(const HORSEKEY& key) const;
    void prefetchwalk(const HORSEKEY& key, size_t at, size_t count) const;
    void prefetchentry(size_t i) const {
        if (i < size()) __builtin_prefetch(&entries_[i]);
    }

    // Entry i's key text.
    std::string key(size_t i) const {
        KEYTEXT buf;
        return std::string(keytext(i, buf));
    }
    const OUTINGENTRY& entry(size_t i) const { return entries_[i]; }
    uint32_t recno(size_t i) const { return recnos_[i]; }
    bool readable(size_t i) const { return (entries_[i].flags & kReadable) != 0; }
    // The record's own key text: its key field up to the first zero byte.
    std::string recordkey(size_t i) const {
        KEYTEXT buf;
        return std::string(recordtext(i, buf));
    }
    // Whether the record of entry i has the key text `key`.
    bool recordkeyis(size_t i, const HORSEKEY& key) const;
    // Whether the record of entry i has a key text beginning with the first
    // `prefixlen` bytes of `key` (its "NAME-"). In line for a horse alone
    // with its keys (most): a walk back asks it of every entry it steps over.
    bool recordofhorse(size_t i, const HORSEKEY& key, size_t prefixlen) const {
        if (key.horse != kNoHorse && (entries_[i].flags & kOwnKey) && prefixlen + 8 == key.key.size()) {
            const HORSE& h = horses_[key.horse];
            if (h.alone) return i >= h.first && i < h.end;
        }
        return recordtextofhorse(i, key, prefixlen);
    }

private:
    // One cache line a horse in a table of more than a few (which starts
    // on a page): a find reads its text, its block and its hint together.
    // Padded to the line rather than aligned to it, as the table's memory
    // is aligned to 16 bytes only when small.
    struct HORSE {
        char text[39];        // "NAME-"
        uint8_t len = 0;      // 0: a free place of the table
        bool alone = false;   // no other horse's key begins with it
        uint32_t first = 0;   // the entries beginning with it: [first, end)
        uint32_t end = 0;
        // Where its last find landed. A find of any thread may move it (an
        // atomic access); it only tells where to look first.
        mutable uint32_t hint = 0;
        char unused[8] = {};
    };
    static_assert(sizeof(HORSE) == 64);
    // The text of the keys that are not a horse's: keys_[keyat_[i],
    // keyat_[i + 1]) for such an entry i (an empty range for the others).
    // A horse's key is made from its "NAME-" and its last eight bytes, kept
    // once in horses_ and keyof_: most keys are a horse's, and their text
    // would be the largest part of the list after its entries.
    std::string keys_;
    std::vector<uint32_t> keyat_;
    // The tables the finds and walks read at random sit in huge pages where
    // the system lends them: a pass over a million outings would otherwise
    // pay a page-table walk for most of its reads.
    template <typename T> using TABLE = std::vector<T, platform::TableAllocator<T>>;
    TABLE<OUTINGENTRY> entries_;
    std::vector<uint32_t> recnos_;
    // The horse of each key "NAME-xxxxxxxx" (kNoHorse for other keys) and
    // its last eight bytes, the first the highest, for comparisons.
#pragma pack(push, 4)
    struct KEYOF {  // 12 bytes an entry rather than 16
        uint64_t date;
        uint32_t horse;
    };
#pragma pack(pop)
    TABLE<KEYOF> keyof_;
    std::unordered_map<uint32_t, std::string> otherkeys_;  // record keys unlike their entry's
    TABLE<HORSE> horses_;   // open addressing by the hash of the text
    size_t horsemask_ = 0;

    // Room for a key made from a horse's "NAME-" and eight bytes.
    struct KEYTEXT {
        char text[sizeof(HORSE::text) + 8];
    };
    // Entry i's key text, made in `buf` when it is a horse's.
    std::string_view keytext(size_t i, KEYTEXT& buf) const;
    // The record's own key text, in `buf` when it is the entry's key.
    std::string_view recordtext(size_t i, KEYTEXT& buf) const;
    // Moves the text of the keys that are not a horse's together and gives
    // back the rest.
    void packkeys();
    // recordofhorse for any entry and key.
    bool recordtextofhorse(size_t i, const HORSEKEY& key, size_t prefixlen) const;
    bool failed();
    bool readrecords(int datafile, const LOADPROGRESS& progress);
    uint32_t horseof(std::string_view prefix) const;
    // key(i) against the key searched for: below (<0), equal, above.
    int compare(size_t i, const HORSEKEY& key) const;
    size_t lowerbound(const HORSEKEY& key, size_t lo, size_t hi) const;
};

// The "NAME-" part of an outing key "NAME-xxxxxxxx"; empty when the key is
// not of that form.
std::string_view outingkeyhorse(std::string_view key);

} // namespace engine
