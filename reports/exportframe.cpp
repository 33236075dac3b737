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

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>


namespace reports {

namespace {

// Writes are gathered to this size before they go to the file.
constexpr size_t kWritePiece = 1 << 20;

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

// Whether files named for process `pid` are left by one that has ended.
bool processgone(int pid) { return pid != platform::currentProcessId() && !platform::processAlive(pid); }

// Deletes the temporaries "<file>~<process id>" of processes that have
// ended (killed before they could delete theirs); those of running ones
// are theirs. Kept copies ("<file>~~<process id>") are left to
// recoverpair, which knows whether to put them back.
void removeleftovers(const std::string& prefix) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> unlisted;
    if (!platform::listFolder(prefix + "*", found, &unlisted)) return;
    const std::string folder = prefix.substr(0, prefix.rfind('\\') + 1);
    for (const platform::FileInfo& f : found) {
        const size_t tilde = f.name.rfind('~');
        if (f.isFolder || tilde == std::string::npos || (tilde > 0 && f.name[tilde - 1] == '~')) continue;
        const int pid = pidat(f.name, tilde + 1);
        if (pid > 0 && processgone(pid)) platform::deleteFile(folder + f.name);
    }
}

// The pairs of files the exports place together: the first, then the second.
constexpr const char* kExportPairs[][2] = {{kOutingsCsv, kResultsCsv}, {kJockeyCsv, kTrainerCsv}};

// The base name of a logical path, for messages.
std::string_view basename(std::string_view path) { return path.substr(path.rfind('\\') + 1); }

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
    std::fprintf(stderr, "Torvane: %s\n", text.c_str());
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
    if (!platform::batchflag) tuning::daterangeform(kExportDatesForm);
    t.dateorder = direction;
    const auto& dates = tuning::selectstate.expdates;
    EXPORTRANGE r;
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
    for (const auto& pair : kExportPairs) recoverpair(pair[0], pair[1], true);
    removeleftovers(staged);
    staged += std::to_string(platform::currentProcessId());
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

std::string keptname(std::string_view first, int pid) { return std::string(first) + "~~" + std::to_string(pid); }

void recoverpair(std::string_view first, std::string_view second, bool own) {
    const std::string prefix = std::string(first) + "~~";
    std::vector<platform::FileInfo> found;
    if (!platform::listFolder(prefix + "*", found, nullptr)) return;
    const std::string folder(first.substr(0, first.rfind('\\') + 1));
    const std::string name(basename(first));
    for (const platform::FileInfo& f : found) {
        const int pid = f.isFolder ? 0 : pidat(f.name, name.size() + 2);
        if (pid <= 0 || !(processgone(pid) || (own && pid == platform::currentProcessId()))) continue;
        const std::string kept = folder + f.name;
        const std::string staged = std::string(second) + "~" + std::to_string(pid);
        if (platform::fileExists(staged)) {
            // The second never took its place: the first goes back to its
            // last copy (a copy that is still the first itself, when the
            // first was not placed either, leaves its second name below).
            if (!platform::replaceFile(kept, first)) {
                std::fprintf(stderr,
                             "Torvane: CANNOT PUT BACK %s AS %s: %s - THE NEW %s STANDS BESIDE THE LAST %s\n",
                             kept.c_str(), std::string(first).c_str(), platform::lastErrorText().c_str(),
                             name.c_str(), std::string(basename(second)).c_str());
                continue;
            }
            // A staged second of this program is the export's own.
            if (pid != platform::currentProcessId()) platform::deleteFile(staged);
        }
        platform::deleteFile(kept);
    }
}

void recoverexports() {
    for (const auto& pair : kExportPairs) recoverpair(pair[0], pair[1], false);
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
    // process left by such an undo goes back before a new pair is placed).
    recoverpair(first.path, second.path, true);
    const std::string kept = keptname(first.path, platform::currentProcessId());
    if (platform::fileExists(kept)) {
        saymixed(first, second, kept);
        return PAIREND::Mixed;
    }
    const bool hadone = platform::fileExists(first.path);
    if (hadone && !platform::linkFile(first.path, kept)) {
        exportfailed("WRITE", first.path.c_str());
        return PAIREND::Kept;
    }
    if (!first.place()) {
        exportfailed("WRITE", first.path.c_str());
        if (hadone) platform::deleteFile(kept);
        return PAIREND::Kept;
    }
    if (!second.place()) {
        const int error = errno;
        if (hadone ? platform::replaceFile(kept, first.path) : platform::deleteFile(first.path)) {
            errno = error;
            exportfailed("WRITE", second.path.c_str());
            return PAIREND::Kept;
        }
        // The undo failed too: the staged second stays beside the kept
        // copy, which marks the placing as unfinished for recoverpair.
        if (hadone) second.staged.clear();
        saymixed(first, second, hadone ? kept : std::string());
        return PAIREND::Mixed;
    }
    if (hadone) platform::deleteFile(kept);
    return PAIREND::Placed;
}

EXPORTFILE::~EXPORTFILE() {
    if (file) std::fclose(file);
    if (fd >= 0) platform::closeFile(fd);
    if (!staged.empty()) platform::deleteFile(staged);
}

} // namespace reports
