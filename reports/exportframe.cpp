#include "reports/exportframe.h"

#include "reports/cardexports.h"
#include "reports/dbexports.h"
#include "reports/exports.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "store/records.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <vector>


namespace reports {

namespace {

// Writes are gathered to this size before they go to the file.
constexpr size_t kWritePiece = 1 << 20;
// The longest line a placing's record holds.
constexpr int64_t kPlacingBytes = 256;

// Reads "%2d" from text at i: an optional sign and at most `width`
// characters; false when no digit came.
bool readnumber(std::string_view text, size_t& i, int width, int& value) {
    const size_t end = std::min(text.size(), i + size_t(width));
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t first = i;
    value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    if (negative) value = -value;
    return i > first;
}

// The process id that ends a file name after `at`; 0 when none does.
int pidat(std::string_view name, size_t at) {
    const char* first = name.data() + at;
    const char* last = name.data() + name.size();
    int pid = 0;
    const auto r = std::from_chars(first, last, pid);
    return first == last || r.ec != std::errc() || r.ptr != last || pid <= 0 ? 0 : pid;
}

// The base name of a logical path, for messages.
std::string_view basename(std::string_view path) { return path.substr(path.rfind('\\') + 1); }

// Whether files named for process `pid` are left by one that has ended.
bool processgone(int pid) { return pid != platform::currentProcessId() && !platform::processAlive(pid); }

// The pairs of files the exports place together: the first, then the second.
constexpr const char* kExportPairs[][2] = {{kOutingsCsv, kResultsCsv}, {kJockeyCsv, kTrainerCsv}};

// Whether a temporary "<file>~<process id>" is a staged file of a pair
// whose placing that process began (its first's last copy or the placing's
// record stands) and recoverpair kept, unable to tell whether to put it
// back: the staged second may be the only copy of the new second.
bool keptunsettled(std::string_view folder, std::string_view name) {
    const size_t tilde = name.rfind('~');
    const int pid = tilde == std::string_view::npos ? 0 : pidat(name, tilde + 1);
    for (const auto& pair : kExportPairs) {
        if (pid <= 0 || (!platform::matchWildcard(basename(pair[0]), name.substr(0, tilde)) &&
                         !platform::matchWildcard(basename(pair[1]), name.substr(0, tilde))))
            continue;
        const std::string kept = std::string(folder) + std::string(basename(pair[0])) + "~~" + std::to_string(pid);
        return platform::fileExists(kept) || platform::fileExists(kept + kPlacingSuffix);
    }
    return false;
}

// Deletes the temporaries "<file>~<process id>" of `files` (of one folder)
// that processes which have ended left (killed before they could delete
// theirs), listing the folder once; those of running ones are theirs. Kept
// copies ("<file>~~<process id>") are left to recoverpair, which knows
// whether to put them back, and so are the staged files it kept beside one.
void removeleftovers(std::initializer_list<const char*> files) {
    const std::string_view any = *files.begin();
    const std::string folder(any.substr(0, any.rfind('\\') + 1));
    std::vector<std::string> patterns;
    for (const char* file : files) patterns.push_back(std::string(basename(file)) + "~*");
    std::vector<platform::FileInfo> found;
    std::vector<std::string> unlisted;
    if (!platform::listFolder(folder + "*~*", found, &unlisted)) return;
    for (const platform::FileInfo& f : found) {
        const size_t tilde = f.name.rfind('~');
        if (f.isFolder || tilde == std::string::npos || (tilde > 0 && f.name[tilde - 1] == '~')) continue;
        if (std::none_of(patterns.begin(), patterns.end(),
                         [&](const std::string& p) { return platform::matchWildcard(p, f.name); }))
            continue;
        const int pid = pidat(f.name, tilde + 1);
        if (pid > 0 && processgone(pid) && !keptunsettled(folder, f.name)) platform::deleteFile(folder + f.name);
    }
}

// Settles every pair's unfinished placings (recoverpair), with `own` this
// program's too.
void recoverpairs(bool own) {
    for (const auto& pair : kExportPairs) recoverpair(pair[0], pair[1], own);
}

// The placings whose "cannot tell" line this run has said (the first file
// and the process id): a run says each once, however often it settles.
std::vector<std::string>& untoldsaid() {
    static std::vector<std::string> said;
    return said;
}

// Says on the status line and standard error that the new first file
// stands beside the last second one, and under which name the first's last
// copy waits to be put back (none when there was no last copy).
void saymixed(const EXPORTFILE& first, const EXPORTFILE& second, const std::string& kept) {
    std::string text = "CANNOT WRITE " + second.path + " NOR PUT BACK THE LAST " + std::string(basename(first.path)) +
                       " - THE NEW " + std::string(basename(first.path)) + " STANDS BESIDE THE LAST " +
                       std::string(basename(second.path));
    if (!kept.empty())
        text += "; THE LAST " + std::string(basename(first.path)) + " IS " + std::string(basename(kept)) +
                ", PUT BACK AT THE NEXT START";
    screen::keepnotice(text, screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s\n", platform::realPathsIn(text).c_str());
}

// Says on the status line and standard error that another program placed
// a newer pair while this one stood between its two files.
void saysuperseded(const EXPORTFILE& first, const EXPORTFILE& second) {
    const std::string text = "CANNOT PLACE " + second.path + " - ANOTHER EXPORT PLACED A NEWER " +
                             std::string(basename(first.path)) + " AND " + std::string(basename(second.path)) +
                             ", WHICH STAND";
    screen::keepnotice(text, screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s\n", platform::realPathsIn(text).c_str());
}

} // namespace

bool exportdateparts(std::string_view text, int& month, int& day, int& year) {
    if (text.size() != 10 || text.find(' ') != std::string_view::npos) return false;
    // "%2d-%2d-%4d": month, day, year.
    size_t i = 0;
    if (!readnumber(text, i, 2, month) || i >= text.size() || text[i++] != '-') return false;
    if (!readnumber(text, i, 2, day) || i >= text.size() || text[i++] != '-') return false;
    return readnumber(text, i, 4, year);
}

int32_t exportdatebound(std::string_view text, int32_t none) {
    int month = 0, day = 0, year = 0;
    if (!exportdateparts(text, month, day, year)) return none;
    return store::packdate(year, month, day);
}

EXPORTRANGE exportdaterange() {
    tuning::TUNESTATE& t = tuning::tunestate;
    const uint8_t direction = t.dateorder;
    t.dateorder = 1;  // FORWARD: the first date shown is the from-date
    EXPORTRANGE r;
    if (!platform::batchflag) tuning::daterangeform(kExportDatesForm, &r.cancelled);
    t.dateorder = direction;
    const auto& dates = tuning::selectstate.expdates;
    r.from = exportdatebound(std::string_view(dates[0], strnlen(dates[0], sizeof dates[0])), 0);
    r.to = exportdatebound(std::string_view(dates[1], strnlen(dates[1], sizeof dates[1])), kRangeLast);
    return r;
}

void showexportform() { screen::showfolderform(kExportForm, kExportFolderField, kExportFolder); }

void exportprogress(int line, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, line);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
    screen::drawfields();
}

int endexport() {
    screen::winshell.mousecode = 0;
    if (platform::batchflag) return kExportDone;
    do {
        if (platform::waitsreturnatonce() && !platform::messageWaiting()) return kExportDone;
        screen::grmouse(screen::kGrWait);
    } while (screen::winshell.mousecode == 0);
    const int code = screen::winshell.mousecode;
    screen::winshell.mousecode = 0;
    return code;
}

void exportfailed(const char* verb, const char* path) {
    const int error = errno;
    const std::string text = std::string("CANNOT ") + verb + " " + path;
    screen::keepnotice(text, screen::kColourError, true);
    std::fprintf(stderr, "Torvane: %s: %s\n", text.c_str(), std::strerror(error));
}

// ---- Cells -----------------------------------------------------------------

void putint(std::string& out, int64_t value, int width, char pad) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const int n = int(r.ptr - buf);
    if (n < width) {
        if (pad == '0' && value < 0) {
            out.push_back('-');
            out.append(size_t(width - n), '0');
            out.append(buf + 1, size_t(n - 1));
            return;
        }
        out.append(size_t(width - n), pad);
    }
    out.append(buf, size_t(n));
}

void putfixed(std::string& out, double value, int decimals) {
    // The widest float in fixed notation has 39 digits before the point.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, size_t(r.ptr - buf));
}

void putfloat(std::string& out, float value, int decimals) {
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 7);
    double shown = value;
    std::from_chars(digits, r.ptr, shown);
    putfixed(out, shown, decimals);
}

void puttext(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == 0) break;
        out.push_back(c == ',' || (unsigned char)c < ' ' || c == 127 ? ' ' : c);
    }
}

int32_t truncated(double value) {
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return 0;
    return int32_t(value);
}

// ---- Output files -------------------------------------------------------------

bool EXPORTFILE::create(const char* logical) {
    path = logical;
    file = std::fopen(platform::realPath(logical).c_str(), "wb");
    return file != nullptr;
}

bool EXPORTFILE::createstaged(const char* logical) {
    path = logical;
    staged = path + "~";
    // Placings that ended unfinished are settled before the temporaries of
    // their processes go, this program's own too: exports here run one after
    // another, so a kept copy of ours is from an earlier export whose undo
    // failed, and its staged second, the mark that it is to be put back,
    // would be overwritten below.
    recoverpairs(true);
    removeleftovers({logical});
    staged += std::to_string(platform::currentProcessId());
    fd = platform::createTempFile(staged, 0666);
    written = 0;
    return fd >= 0;
}

bool EXPORTFILE::createwhole(const char* logical) {
    path = logical;
    staged = platform::tempName(path);
    fd = platform::createTempFile(staged, 0666);
    written = 0;
    return fd >= 0;
}

bool EXPORTFILE::place() {
    if (file || fd >= 0 || staged.empty() || !platform::replaceFile(staged, path)) return false;
    staged.clear();
    return true;
}

void EXPORTFILE::flush() {
    if (pending.empty()) return;
    if (fd >= 0) {
        if (platform::writeAt(fd, pending.data(), pending.size(), written) != int64_t(pending.size())) failed = true;
        written += int64_t(pending.size());
    } else if (file && std::fwrite(pending.data(), 1, pending.size(), file) != pending.size()) {
        failed = true;
    }
    pending.clear();
}

void EXPORTFILE::write(std::string_view text) {
    pending.append(text);
    if (pending.size() >= kWritePiece) flush();
}

bool EXPORTFILE::close() {
    if (!file && fd < 0) return false;
    flush();
    if (fd >= 0) {
        if (!platform::syncFile(fd)) failed = true;
        platform::closeFile(fd);
        fd = -1;
    }
    if (file && std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
}

namespace {

// The names a record gives the kinds of its hash.
const char* hashkindname(platform::ContentHashKind kind) {
    return kind == platform::ContentHashKind::Xxh3 ? "xxh3" : "lanes";
}
bool hashkindof(std::string_view name, platform::ContentHashKind& kind) {
    for (auto k : {platform::ContentHashKind::Xxh3, platform::ContentHashKind::Lanes})
        if (name == hashkindname(k)) {
            kind = k;
            return true;
        }
    return false;
}

} // namespace

std::string keptname(std::string_view first, int pid) { return std::string(first) + "~~" + std::to_string(pid); }

std::string placingname(std::string_view first, int pid) { return keptname(first, pid) + kPlacingSuffix; }

bool writeplacing(std::string_view first, const PLACING& placing) {
    char line[kPlacingBytes];
    const platform::FileStamp& f = placing.placed;
    const int n = std::snprintf(line, sizeof line, "%d %lld %llu %llu %lld %lld %llu %llu %016llx %s\n", placing.pid,
                                (long long)placing.started, (unsigned long long)f.id.device,
                                (unsigned long long)f.id.inode, (long long)f.size, (long long)f.mtimeNs,
                                (unsigned long long)placing.kept.device, (unsigned long long)placing.kept.inode,
                                (unsigned long long)placing.hash, hashkindname(placing.hashkind));
    const std::string name = placingname(first, placing.pid);
    // Made anew at its name (never written through a link left there).
    const int fd = platform::createTempFile(name, 0666);
    if (fd < 0) return false;
    const bool written = n > 0 && size_t(n) < sizeof line && platform::writeAt(fd, line, size_t(n), 0) == n &&
                         platform::syncFile(fd);
    platform::closeFile(fd);
    if (!written) platform::deleteFile(name);
    return written;
}

bool readplacing(std::string_view first, int pid, PLACING& placing) {
    // A record is a small plain file; anything else at its name is none.
    std::string text;
    if (!platform::readPlainFile(placingname(first, pid), size_t(kPlacingBytes), text) || text.empty() ||
        text.back() != '\n')
        return false;
    long long started = 0, size = 0, mtime = 0;
    unsigned long long device = 0, inode = 0, keptdevice = 0, keptinode = 0;
    unsigned long long hash = 0;
    int recorded = 0, used = 0;
    char kind[8] = {};
    PLACING read;
    // This build's record (the hash's kind named), the build before's (its
    // hash of the kind Lanes) or the one before that (the first six alone).
    if (std::sscanf(text.c_str(), "%d %lld %llu %llu %lld %lld %llu %llu %16llx %7s\n%n", &recorded, &started,
                    &device, &inode, &size, &mtime, &keptdevice, &keptinode, &hash, kind, &used) == 10 &&
        size_t(used) == text.size()) {
        if (!hashkindof(kind, read.hashkind)) return false;
        read.hash = hash;
        read.bytes = true;
        read.kept = platform::FileId{keptdevice, keptinode};
    } else if (used = 0; std::sscanf(text.c_str(), "%d %lld %llu %llu %lld %lld %llu %llu %16llx\n%n", &recorded,
                                     &started, &device, &inode, &size, &mtime, &keptdevice, &keptinode, &hash,
                                     &used) == 9 &&
                         size_t(used) == text.size()) {
        read.hash = hash;
        read.hashkind = platform::ContentHashKind::Lanes;
        read.bytes = true;
        read.kept = platform::FileId{keptdevice, keptinode};
    } else if (used = 0; std::sscanf(text.c_str(), "%d %lld %llu %llu %lld %lld\n%n", &recorded, &started, &device,
                                     &inode, &size, &mtime, &used) != 6 ||
                         size_t(used) != text.size()) {
        return false;
    }
    if (recorded != pid) return false;
    read.pid = pid;
    read.started = started;
    read.placed.id = platform::FileId{device, inode};
    read.placed.size = size;
    read.placed.mtimeNs = mtime;
    read.placed.regular = true;
    read.placed.kind = platform::FileKind::Regular;
    placing = read;
    return true;
}

namespace {

// This program's start, as its placings record it.
int64_t ownstart() {
    static const int64_t started = platform::processStartTime(platform::currentProcessId());
    return started;
}

// Whether the program that left process `pid`'s placing can no longer
// finish it: it has ended, or the id names another program now (another
// start). Without a record only the id is known. With `own`, this
// program's own placings count as left: its exports run one after another.
bool placingleft(int pid, const PLACING* placing, bool own) {
    if (pid == platform::currentProcessId() && (!placing || placing->started == ownstart())) return own;
    if (!placing) return !platform::processAlive(pid);
    const int64_t started = platform::processStartTime(pid);
    // A start that cannot be read leaves the id alone to say.
    if (started < 0) return !platform::processAlive(pid);
    return started != placing->started;
}

// Whether the first file in place is still the very one the placing put
// there, unchanged (in the home the placing left).
bool stillthere(std::string_view first, const PLACING& placing) {
    platform::FileStamp now;
    return platform::fileStamp(first, now) && now == placing.placed;
}

// Whether the first file in place is still the one the placing put there,
// as far as the home (the one it left, or a copy) can tell.
enum class STILL : uint8_t { Yes, No, Unknown };
STILL stillplaced(std::string_view first, const PLACING& placing, const platform::FileStamp& copy) {
    platform::FileStamp now;
    if (!platform::fileStamp(first, now)) return STILL::No;
    if (now == placing.placed) return STILL::Yes;
    if (!placing.bytes) {
        // A record of the build before: the same file changed, or (another
        // identity) a newer file or a copy of the home. A copy that kept
        // the last change (cp -a, rsync -a) shows it by the size and that
        // change; any other copy cannot be told from a newer file.
        if (now.id == placing.placed.id) return STILL::No;
        if (now.regular && now.size == placing.placed.size && now.mtimeNs == placing.placed.mtimeNs)
            return STILL::Yes;
        return STILL::Unknown;
    }
    // The kept copy is still the very file the record names: this is the
    // home the placing left, and the first in place is another file.
    if (copy.id == placing.kept) return STILL::No;
    // A copy of the home: the first is known by its size and bytes.
    if (!now.regular || now.size != placing.placed.size) return STILL::No;
    uint64_t hash = 0;
    if (!platform::contentHashFile(first, hash, placing.hashkind)) return STILL::Unknown;
    return hash == placing.hash ? STILL::Yes : STILL::No;
}

// Says on standard error that the start cannot tell which pair the first in
// place belongs to, and which files hold the last pair and the new one;
// once a run.
void sayuntold(std::string_view first, std::string_view second, int pid) {
    const std::string name(basename(first)), other(basename(second)), id = std::to_string(pid);
    std::vector<std::string>& said = untoldsaid();
    if (std::find(said.begin(), said.end(), name + "~~" + id) != said.end()) return;
    said.push_back(name + "~~" + id);
    std::fprintf(stderr,
                 "Torvane: CANNOT TELL WHETHER %s IS THE ONE AN UNFINISHED EXPORT (PROCESS %s) PLACED - IF IT "
                 "IS, THE LAST PAIR IS %s~~%s WITH %s AND THE NEW ONE %s WITH %s~%s; ALL ARE KEPT\n",
                 name.c_str(), id.c_str(), name.c_str(), id.c_str(), other.c_str(), name.c_str(), other.c_str(),
                 id.c_str());
}

} // namespace

void recoverpair(std::string_view first, std::string_view second, bool own) {
    const std::string prefix = std::string(first) + "~~";
    std::vector<platform::FileInfo> found;
    if (!platform::listFolder(prefix + "*", found, nullptr)) return;
    const std::string name(basename(first));
    const size_t suffix = std::strlen(kPlacingSuffix);
    for (const platform::FileInfo& f : found) {
        if (f.isFolder) continue;
        // A kept copy ("~~" and the id), or a record ("~~", the id and the
        // suffix) whose copy is already gone.
        std::string_view tail = std::string_view(f.name).substr(std::min(f.name.size(), name.size() + 2));
        const bool record = tail.size() > suffix && platform::matchWildcard(std::string("*") + kPlacingSuffix, tail);
        if (record) tail.remove_suffix(suffix);
        const int pid = pidat(tail, 0);
        if (pid <= 0) continue;
        const std::string kept = keptname(first, pid);
        platform::FileStamp copy, recordstamp;
        const bool hascopy = platform::fileStamp(kept, copy);
        if (record && hascopy) continue;  // settled with its copy
        PLACING placing;
        const bool known = readplacing(first, pid, placing);
        // Something at the record's name that is no whole record.
        const bool unreadable = !known && platform::fileStamp(placingname(first, pid), recordstamp);
        if (!placingleft(pid, known ? &placing : nullptr, own)) continue;
        const std::string staged = std::string(second) + "~" + std::to_string(pid);
        if (!record && copy.regular && platform::fileExists(staged)) {
            // The second never took its place. The first goes back to its
            // last copy when no placing since has completed: the first in
            // place is the one the record names, or there is no record. A
            // build before records wrote none, and every export settles the
            // placings left before it places its own, so a copy it left
            // without one has had no newer pair placed since (it is met at
            // the first start after the upgrade).
            const STILL still = known ? stillplaced(first, placing, copy) : unreadable ? STILL::Unknown : STILL::Yes;
            if (still == STILL::Unknown) {
                sayuntold(first, second, pid);
                continue;
            }
            if (still == STILL::Yes && !platform::replaceFile(kept, first)) {
                std::fprintf(stderr,
                             "Torvane: CANNOT PUT BACK %s AS %s: %s - THE NEW %s STANDS BESIDE THE LAST %s\n",
                             kept.c_str(), std::string(first).c_str(), platform::lastErrorText().c_str(),
                             name.c_str(), std::string(basename(second)).c_str());
                continue;
            }
        }
        // A staged second of this program is the export's own.
        if (pid != platform::currentProcessId()) platform::deleteFile(staged);
        if (!record) platform::deleteFile(kept);
        platform::deleteFile(placingname(first, pid));
    }
}

namespace {

// After this program placed a whole pair: what programs that have ended
// left of their placings of the pair (the first's kept copies, their
// records, their staged files) is no longer any last pair, nor the only
// copy of a file the new pair did not replace, and goes. Those of running
// programs are theirs.
void settleolder(std::string_view first, std::string_view second) {
    std::vector<platform::FileInfo> found;
    if (!platform::listFolder(std::string(first) + "~~*", found, nullptr)) return;
    const std::string name(basename(first));
    const size_t suffix = std::strlen(kPlacingSuffix);
    for (const platform::FileInfo& f : found) {
        if (f.isFolder) continue;
        std::string_view tail = std::string_view(f.name).substr(std::min(f.name.size(), name.size() + 2));
        if (tail.size() > suffix && platform::matchWildcard(std::string("*") + kPlacingSuffix, tail))
            tail.remove_suffix(suffix);
        const int pid = pidat(tail, 0);
        if (pid <= 0 || pid == platform::currentProcessId()) continue;
        PLACING placing;
        const bool known = readplacing(first, pid, placing);
        if (!placingleft(pid, known ? &placing : nullptr, false)) continue;
        const std::string id = std::to_string(pid);
        platform::deleteFile(std::string(second) + "~" + id);
        platform::deleteFile(std::string(first) + "~" + id);
        platform::deleteFile(keptname(first, pid));
        platform::deleteFile(placingname(first, pid));
    }
}

} // namespace

void recoverexports() {
    // A start says again what it cannot tell.
    untoldsaid().clear();
    recoverpairs(false);
    // Staged files of programs that ended before they placed anything.
    removeleftovers({kOutingsCsv, kResultsCsv, kJockeyCsv, kTrainerCsv});
}

PAIREND placeboth(EXPORTFILE& first, EXPORTFILE& second) {
    const bool firstwritten = first.close(), secondwritten = second.close();
    const EXPORTFILE* failed = !firstwritten ? &first : !secondwritten ? &second : nullptr;
    if (failed) {
        exportfailed("WRITE", failed->path.c_str());
        return PAIREND::Kept;
    }
    // The first file's last copy keeps a second name until the second file
    // is in place, so that a second that cannot be placed takes the first
    // back to it and the pair stays the last one. The name ends "~~" and the
    // process id: one left by a process killed here, or by an undo that
    // failed, is put back by the next recoverpair (first here: a copy this
    // process left by such an undo goes back before a new pair is placed),
    // which the placing's record tells whether the first in place is still
    // this one's.
    recoverpair(first.path, second.path, true);
    const int pid = platform::currentProcessId();
    const std::string kept = keptname(first.path, pid), record = placingname(first.path, pid);
    if (platform::fileExists(kept)) {
        saymixed(first, second, kept);
        return PAIREND::Mixed;
    }
    PLACING placing;
    placing.pid = pid;
    placing.started = ownstart();
    const bool hadone = platform::fileExists(first.path);
    // The file it places by its bytes too (what a copy of the home keeps),
    // and the last copy (the first as it stands now) by its identity, which
    // the link keeps.
    platform::FileStamp last;
    if (hadone && platform::fileStamp(first.path, last)) placing.kept = last.id;
    placing.bytes = true;
    placing.hashkind = platform::contentHashKind();
    if (!platform::fileStamp(first.staged, placing.placed) ||
        (hadone && !(platform::contentHashFile(first.staged, placing.hash, placing.hashkind) &&
                     writeplacing(first.path, placing) && platform::linkFile(first.path, kept)))) {
        exportfailed("WRITE", first.path.c_str());
        platform::deleteFile(record);
        return PAIREND::Kept;
    }
    // Done with the last copy and the record (kept first: a record alone is
    // settled by the next recoverpair).
    auto forget = [&] {
        if (!hadone) return;
        platform::deleteFile(kept);
        platform::deleteFile(record);
    };
    if (!first.place()) {
        exportfailed("WRITE", first.path.c_str());
        forget();
        return PAIREND::Kept;
    }
    // Another program that placed a whole pair since (this one stopped
    // between its files) settled this placing: its first stands, and this
    // second is not put beside it.
    if (!stillthere(first.path, placing)) {
        forget();
        saysuperseded(first, second);
        return PAIREND::Kept;
    }
    if (!second.place()) {
        const int error = errno;
        if (hadone ? platform::replaceFile(kept, first.path) : platform::deleteFile(first.path)) {
            errno = error;
            exportfailed("WRITE", second.path.c_str());
            forget();
            return PAIREND::Kept;
        }
        // The undo failed too: the staged second stays beside the kept
        // copy, which marks the placing as unfinished for recoverpair.
        if (hadone) second.staged.clear();
        saymixed(first, second, hadone ? kept : std::string());
        return PAIREND::Mixed;
    }
    forget();
    settleolder(first.path, second.path);
    return PAIREND::Placed;
}

EXPORTFILE::~EXPORTFILE() {
    if (file) std::fclose(file);
    if (fd >= 0) platform::closeFile(fd);
    if (!staged.empty()) platform::deleteFile(staged);
}

} // namespace reports
