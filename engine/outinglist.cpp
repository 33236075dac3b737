// The outing database in key order, in memory.
#include "engine/outinglist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/calcjob.h"
#include "platform/files.h"
#include "store/racedb.h"
#include "store/records.h"

namespace engine {

namespace {

uint64_t hashof(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (char c : text) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return h;
}

// The last eight bytes of a key, the first the highest.
uint64_t datebytes(std::string_view key) {
    uint64_t v = 0;
    for (char c : key.substr(key.size() - 8)) v = v << 8 | uint8_t(c);
    return v;
}

} // namespace

std::string_view outingkeyhorse(std::string_view key) {
    if (key.size() < 9 || key[key.size() - 9] != '-') return {};
    return key.substr(0, key.size() - 8);
}

void OUTINGLIST::clear() {
    keys_.clear();
    keys_.shrink_to_fit();
    keyat_ = {};
    entries_ = {};
    recnos_ = {};
    keyof_ = {};
    otherkeys_ = {};
    horses_ = {};
    horsemask_ = 0;
}

namespace {

// About this many bytes of the data file are read at a time.
constexpr size_t kReadBlockBytes = size_t(1) << 20;

constexpr uint32_t kNoEntry = UINT32_MAX;

// What an entry keeps of its record.
void keep(const store::OUTING& o, OUTINGENTRY& e) {
    figureslotof(o, e.slot);
    std::memcpy(e.ident, o.ident, sizeof e.ident);
    e.identlen = uint8_t(store::fieldtext(o.ident).size());
    e.unstarted = o.comment[0] == 0 && o.position[store::kCallStart] == 0;
    e.flags = OUTINGLIST::kReadable;
}

} // namespace

bool OUTINGLIST::loadforjob(store::KeyCursor cursor, int datafile) {
    const long long total = (long long)(platform::fileSize(datafile) / int64_t(sizeof(store::OUTING)));
    return load(cursor, datafile, [total](size_t keys, size_t records) {
        if (records == 0)
            return jobprogressfield(kFieldStatus, "%lld Outing Keys Read of %lld Total", (long long)keys, total);
        return jobprogressfield(kFieldStatus, "%lld Outings Read of %lld Total", (long long)records, total);
    });
}

bool OUTINGLIST::load(store::KeyCursor cursor, int datafile, const LOADPROGRESS& progress) {
    clear();
    if (progress && progress(0, 0)) return false;
    try {
        // The entries, in the key file's order.
        keyat_.push_back(0);
        uint32_t recno = 0;
        char text[store::kKeyWorkArea + 1];
        int moved = store::indexfirst(cursor, recno);
        for (; moved == store::kKeyPositioned; moved = store::indexnext(cursor, recno)) {
            int len = 0;
            if (store::indexgetkey(cursor, text, int(sizeof text)) != 1 ||
                store::indexkeylen(cursor, len) != 1 || len < 0 || len > int(sizeof text)) {
                return failed();
            }
            std::string_view k(text, size_t(len));
            // The finds compare as the key file does (unsigned bytes, a
            // prefix first), which gives its order only to keys in strictly
            // rising order.
            const size_t m = recnos_.size();
            if (m > 0 && !(std::string_view(keys_.data() + keyat_[m - 1], keyat_[m] - keyat_[m - 1]) < k)) {
                return failed();
            }
            keys_.append(k);
            keyat_.push_back(uint32_t(keys_.size()));
            recnos_.push_back(recno);
            if (progress && recnos_.size() % kLoadProgressEvery == 0 && progress(recnos_.size(), 0))
                return failed();
        }
        if (moved != store::kKeyPastEnd) {
            return failed();
        }
        // The walk grew these by doubling; the rest of the list is made at
        // its size, and the slack would stay the pass's whole run. The keys'
        // text is cut down to what packkeys keeps of it, and shrunk then.
        keyat_.shrink_to_fit();
        recnos_.shrink_to_fit();
        const size_t n = recnos_.size();
        keyof_.assign(n, KEYOF{0, kNoHorse});
        // Until the keys are packed, every key's text is in keys_.
        auto key = [&](size_t i) {
            return std::string_view(keys_.data() + keyat_[i], keyat_[i + 1] - keyat_[i]);
        };

        // The horses: for each "NAME-", every entry beginning with it. Each
        // "NAME-" comes in at least one run of entries, so the runs bound
        // their number; the table stays at most half full.
        size_t runs = 0;
        std::string_view previous;
        for (size_t i = 0; i < n; i++) {
            const std::string_view prefix = outingkeyhorse(key(i));
            if (!prefix.empty() && prefix != previous) runs++;
            previous = prefix;
        }
        size_t places = 16;
        while (places < runs * 2) places *= 2;
        horses_.assign(places, HORSE{});
        horsemask_ = places - 1;
        // A horse's keys come one after another: each is looked up in the
        // table only when its "NAME-" is not the one of the key before.
        std::string_view lastprefix;
        uint32_t lasthorse = kNoHorse;
        for (size_t i = 0; i < n; i++) {
            const std::string_view prefix = outingkeyhorse(key(i));
            if (prefix.empty() || prefix.size() >= sizeof(HORSE::text)) continue;
            if (lasthorse != kNoHorse && prefix == lastprefix) {
                keyof_[i] = KEYOF{datebytes(key(i)), lasthorse};
                continue;
            }
            uint32_t h = horseof(prefix);
            if (h == kNoHorse) {
                size_t at = hashof(prefix) & horsemask_;
                while (horses_[at].len != 0) at = (at + 1) & horsemask_;
                HORSE& hr = horses_[at];
                std::memcpy(hr.text, prefix.data(), prefix.size());
                hr.len = uint8_t(prefix.size());
                // [first, end): the entries beginning with the prefix, the
                // first of them at or before this one (an entry between the
                // prefix and a key beginning with it begins with it too).
                size_t lo = i, hi = i + 1;
                while (lo > 0 && key(lo - 1).starts_with(prefix)) lo--;
                while (hi < n && key(hi).starts_with(prefix)) hi++;
                hr.first = uint32_t(lo);
                hr.end = uint32_t(hi);
                h = uint32_t(at);
            }
            keyof_[i] = KEYOF{datebytes(key(i)), h};
            lastprefix = prefix;
            lasthorse = h;
        }
        for (HORSE& h : horses_) h.hint = h.first;
        // A horse is alone when its block holds its own keys only: a key of
        // another horse there would begin with its "NAME-".
        {
            std::vector<uint32_t> own(places, 0);
            for (size_t i = 0; i < n; i++)
                if (keyof_[i].horse != kNoHorse) own[keyof_[i].horse]++;
            for (size_t h = 0; h < places; h++)
                if (horses_[h].len) horses_[h].alone = own[h] == horses_[h].end - horses_[h].first;
        }
        packkeys();
        if (progress && progress(n, 0)) return failed();
        // The entries start zero, as their table comes: the pages are first
        // written by the threads that read the records into them.
        entries_.resize(n);
        if (!readrecords(datafile, progress)) return failed();
        // A record under another key than the entry naming it (the
        // sentinel aside, whose record keeps none) is damage in the set,
        // which the job that wanted the list fails on.
        for (const auto& [i, own] : otherkeys_) {
            KEYTEXT buf;
            if (keytext(i, buf) == store::kSentinelKey) continue;
            store::noterecorddamage(cursor, store::kOtherKeyError);
            break;
        }
    } catch (const std::bad_alloc&) {
        return failed();
    }
    return true;
}

// Each entry's record, read in one pass over the data file in slices on
// several threads, straight into the entry that names it; and whether its
// key text is the entry's. A record named by more than one entry is copied
// to the others afterwards. Records a read does not reach (the file ends
// early or a read fails) stay unreadable, as do those of the records after
// them.
bool OUTINGLIST::readrecords(int datafile, const LOADPROGRESS& progress) {
    const size_t n = recnos_.size();
    const int64_t size = platform::fileSize(datafile);
    const size_t whole = size > 0 ? size_t(size / int64_t(sizeof(store::OUTING))) : 0;
    // The entry of each record number (kNoEntry for none), and the entries
    // of a record some entry before them names too.
    std::vector<uint32_t> entryof(whole + 1, kNoEntry);
    std::vector<uint32_t> sharing;
    for (size_t i = 0; i < n; i++) {
        const uint32_t r = recnos_[i];
        if (r == 0 || r > whole) continue;
        if (entryof[r] == kNoEntry) entryof[r] = uint32_t(i);
        else sharing.push_back(uint32_t(i));
    }
    struct SLICE {
        std::vector<std::pair<uint32_t, std::string>> otherkeys;
        size_t reached = SIZE_MAX;  // the first record not read, SIZE_MAX when all were
        bool ok = true;
    };
    constexpr size_t kPerBlock = kReadBlockBytes / sizeof(store::OUTING);
    const size_t blocks = (whole + kPerBlock - 1) / kPerBlock;
    std::vector<SLICE> slices(blocks);
    auto readblocks = [&](size_t first, size_t end) {
        // Each block is read where it lies, through a window onto the file,
        // or else into a buffer.
        platform::FileWindow window;
        std::vector<uint8_t> buffer;
        for (size_t b = first; b < end; b++) {
            SLICE& slice = slices[b];
            const size_t from = b * kPerBlock, count = std::min(kPerBlock, whole - from);
            const size_t bytes = count * sizeof(store::OUTING);
            const int64_t offset = int64_t(from) * int64_t(sizeof(store::OUTING));
            const uint8_t* block = nullptr;
            size_t records = count;
            if (window.map(datafile, offset, bytes)) {
                block = window.data();
            } else {
                try {
                    buffer.resize(kPerBlock * sizeof(store::OUTING));
                } catch (const std::bad_alloc&) {
                    for (size_t k = b; k < end; k++) slices[k].ok = false;
                    return;
                }
                const int64_t got = platform::readAt(datafile, buffer.data(), bytes, offset);
                records = got > 0 ? size_t(got) / sizeof(store::OUTING) : 0;
                block = buffer.data();
            }
            if (records < count) slice.reached = from + records;
            // The entries lie in key order, the records in the file's: each
            // record's entry, its key and its horse are asked for some
            // records ahead, the horse once the key is on its way.
            constexpr size_t kAhead = 16;
            try {
                for (size_t k = 0; k < records; k++) {
                    if (k + kAhead < records) {
                        const uint32_t next = entryof[from + k + kAhead + 1];
                        if (next != kNoEntry) {
                            __builtin_prefetch(&entries_[next], 1);
                            __builtin_prefetch(&keyof_[next]);
                        }
                    }
                    if (k + kAhead / 2 < records) {
                        const uint32_t next = entryof[from + k + kAhead / 2 + 1];
                        if (next != kNoEntry && keyof_[next].horse != kNoHorse)
                            __builtin_prefetch(&horses_[keyof_[next].horse]);
                    }
                    const uint32_t i = entryof[from + k + 1];
                    if (i == kNoEntry) continue;
                    const auto& o =
                        *reinterpret_cast<const store::OUTING*>(block + k * sizeof(store::OUTING));
                    OUTINGENTRY& e = entries_[i];
                    keep(o, e);
                    const std::string_view own = store::fieldtext(o.key);
                    KEYTEXT buf;
                    if (own == keytext(i, buf)) e.flags |= kOwnKey;
                    else slice.otherkeys.emplace_back(i, std::string(own));
                }
            } catch (const std::bad_alloc&) {
                slice.ok = false;
            }
        }
    };
    // The blocks go in rounds, each shared among the threads, with the
    // records read so far reported between them.
    constexpr size_t kRoundBlocks = 64;
    for (size_t round = 0; round < blocks; round += kRoundBlocks) {
        const size_t to = std::min(blocks, round + kRoundBlocks);
        inslices(to - round, [&](size_t first, size_t end) { readblocks(round + first, round + end); });
        if (progress && progress(n, std::min(whole, to * kPerBlock))) return false;
    }
    // A file cut short by another program under the read: the list would
    // hold zeros for what was cut (the job that wanted it fails on the cut).
    if (platform::filesCut() ||
        platform::fileCut(datafile, int64_t(whole) * int64_t(sizeof(store::OUTING))))
        return false;
    size_t reached = whole;
    for (SLICE& slice : slices) {
        if (!slice.ok) return false;
        reached = std::min(reached, slice.reached);
        for (auto& [i, own] : slice.otherkeys) otherkeys_.emplace(i, std::move(own));
    }
    slices.clear();
    // Past a record not read, none counts as read.
    for (size_t r = reached + 1; r <= whole; r++) {
        const uint32_t i = entryof[r];
        if (i == kNoEntry) continue;
        entries_[i] = OUTINGENTRY{};
        otherkeys_.erase(i);
    }
    for (const uint32_t i : sharing) {
        const uint32_t r = recnos_[i];
        if (r > reached) continue;
        const uint32_t from = entryof[r];
        KEYTEXT ownbuf, buf;
        const std::string own(recordtext(from, ownbuf));
        OUTINGENTRY& e = entries_[i];
        e = entries_[from];
        e.flags &= uint8_t(~kOwnKey);
        if (own == keytext(i, buf)) e.flags |= kOwnKey;
        else otherkeys_.emplace(i, own);
    }
    return true;
}

void OUTINGLIST::packkeys() {
    // Each key's text moves down to where the ones kept before it end.
    const size_t n = recnos_.size();
    uint32_t to = 0;
    for (size_t i = 0; i < n; i++) {
        const uint32_t from = keyat_[i], end = keyat_[i + 1];
        keyat_[i] = to;
        if (keyof_[i].horse != kNoHorse) continue;
        std::memmove(keys_.data() + to, keys_.data() + from, end - from);
        to += end - from;
    }
    keyat_[n] = to;
    keys_.resize(to);
    keys_.shrink_to_fit();
}

std::string_view OUTINGLIST::keytext(size_t i, KEYTEXT& buf) const {
    const KEYOF& k = keyof_[i];
    if (k.horse == kNoHorse)
        return std::string_view(keys_.data() + keyat_[i], keyat_[i + 1] - keyat_[i]);
    const HORSE& h = horses_[k.horse];
    const uint64_t date = __builtin_bswap64(k.date);
    std::memcpy(buf.text, h.text, h.len);
    std::memcpy(buf.text + h.len, &date, 8);
    return std::string_view(buf.text, size_t(h.len) + 8);
}

bool OUTINGLIST::failed() {
    clear();
    return false;
}

uint32_t OUTINGLIST::horseof(std::string_view prefix) const {
    if (horses_.empty() || prefix.empty() || prefix.size() >= sizeof(HORSE::text)) return kNoHorse;
    for (size_t at = hashof(prefix) & horsemask_;; at = (at + 1) & horsemask_) {
        const HORSE& h = horses_[at];
        if (h.len == 0) return kNoHorse;
        if (std::string_view(h.text, h.len) == prefix) return uint32_t(at);
    }
}

OUTINGLIST::HORSEKEY OUTINGLIST::horsekey(std::string_view key) const {
    HORSEKEY k{key, kNoHorse, 0};
    k.horse = horseof(outingkeyhorse(key));
    if (k.horse != kNoHorse) k.date = datebytes(key);
    return k;
}

int OUTINGLIST::compare(size_t i, const HORSEKEY& k) const {
    // Keys of one "NAME-" and one length differ in their last eight bytes.
    const KEYOF& e = keyof_[i];
    if (k.horse != kNoHorse && e.horse == k.horse) return e.date < k.date ? -1 : e.date > k.date;
    KEYTEXT buf;
    const int c = keytext(i, buf).compare(k.key);
    return c < 0 ? -1 : c > 0;
}

size_t OUTINGLIST::lowerbound(const HORSEKEY& k, size_t lo, size_t hi) const {
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (compare(mid, k) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t OUTINGLIST::find(const HORSEKEY& k) const {
    if (k.horse == kNoHorse) return lowerbound(k, 0, size());
    // Every entry beginning with the key's "NAME-" lies in the horse's
    // block, those before it below the key and those after it above, so the
    // find lands in the block or just after it. Race after race, a horse's
    // next find lands where its last one did or one further.
    // The hint is written only when it moves: the horse's line, which
    // other threads read, stays clean in their caches.
    const HORSE& h = horses_[k.horse];
    std::atomic_ref<uint32_t> hint(h.hint);
    const size_t lo = h.first, hi = h.end;
    const size_t last = hint.load(std::memory_order_relaxed);
    for (size_t at : {last, last + 1}) {
        if (at < lo || at > hi) continue;
        if ((at == lo || compare(at - 1, k) < 0) && (at == hi || compare(at, k) >= 0)) {
            if (at != last) hint.store(uint32_t(at), std::memory_order_relaxed);
            return at;
        }
    }
    const size_t at = lowerbound(k, lo, hi);
    if (at != last) hint.store(uint32_t(at), std::memory_order_relaxed);
    return at;
}

void OUTINGLIST::prefetchhorse(std::string_view key) const {
    const std::string_view prefix = outingkeyhorse(key);
    if (!horses_.empty() && !prefix.empty())
        __builtin_prefetch(&horses_[hashof(prefix) & horsemask_]);
}

void OUTINGLIST::prefetchfind(const HORSEKEY& k) const {
    if (k.horse == kNoHorse) return;
    const size_t hint = std::atomic_ref<uint32_t>(horses_[k.horse].hint).load(std::memory_order_relaxed);
    for (size_t i = hint > 0 ? hint - 1 : 0; i <= hint + 1 && i < size(); i++) {
        __builtin_prefetch(&keyof_[i]);
    }
}

void OUTINGLIST::prefetchwalk(const HORSEKEY& k, size_t at, size_t count) const {
    // A walk back ends at the entry before the horse's block.
    size_t low = at > count ? at - count : 0;
    if (k.horse != kNoHorse && horses_[k.horse].first > low + 1) low = horses_[k.horse].first - 1;
    const auto* from = reinterpret_cast<const char*>(entries_.data() + low);
    const auto* to = reinterpret_cast<const char*>(entries_.data() + (at < size() ? at : size()));
    for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
}

std::string_view OUTINGLIST::recordtext(size_t i, KEYTEXT& buf) const {
    if (entries_[i].flags & kOwnKey) return keytext(i, buf);
    auto it = otherkeys_.find(uint32_t(i));
    return it == otherkeys_.end() ? std::string_view() : std::string_view(it->second);
}

bool OUTINGLIST::recordkeyis(size_t i, const HORSEKEY& k) const {
    const OUTINGENTRY& e = entries_[i];
    // The entry's key is the record's; keys of one horse are alike but for
    // their last eight bytes.
    if ((e.flags & kOwnKey) && k.horse != kNoHorse && keyof_[i].horse == k.horse)
        return keyof_[i].date == k.date;
    KEYTEXT buf;
    return recordtext(i, buf) == k.key;
}

bool OUTINGLIST::recordtextofhorse(size_t i, const HORSEKEY& k, size_t prefixlen) const {
    const OUTINGENTRY& e = entries_[i];
    if ((e.flags & kOwnKey) && k.horse != kNoHorse && prefixlen == outingkeyhorse(k.key).size()) {
        // The entry's key is the record's: one of the horse's keys begins
        // with its "NAME-", and when the horse is alone no other one does.
        // An alone horse's keys are those of its block, so the walks back
        // over it, entry after entry, read no key of the list.
        const HORSE& h = horses_[k.horse];
        if (h.alone) return i >= h.first && i < h.end;
        if (keyof_[i].horse == k.horse) return true;
    }
    KEYTEXT buf;
    return recordtext(i, buf).starts_with(k.key.substr(0, prefixlen));
}

} // namespace engine
