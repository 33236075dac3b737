#include "reports/exportframe.h"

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

// Deletes the temporaries "<file>~<process id>" of processes that have
// ended (killed before they could delete theirs); those of running ones
// are theirs.
void removeleftovers(const std::string& prefix) {
    std::vector<platform::FileInfo> found;
    std::vector<std::string> unlisted;
    if (!platform::listFolder(prefix + "*", found, &unlisted)) return;
    const std::string folder = prefix.substr(0, prefix.rfind('\\') + 1);
    for (const platform::FileInfo& f : found) {
        const size_t tilde = f.name.rfind('~');
        if (f.isFolder || tilde == std::string::npos) continue;
        const char* first = f.name.data() + tilde + 1;
        const char* last = f.name.data() + f.name.size();
        int pid = 0;
        const auto r = std::from_chars(first, last, pid);
        if (first == last || r.ec != std::errc() || r.ptr != last || pid <= 0 || pid == platform::currentProcessId() ||
            platform::processAlive(pid))
            continue;
        platform::deleteFile(folder + f.name);
    }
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

const EXPORTFILE* placeboth(EXPORTFILE& first, EXPORTFILE& second) {
    const bool firstwritten = first.close(), secondwritten = second.close();
    if (!firstwritten) return &first;
    if (!secondwritten) return &second;
    // The first file's last copy keeps a second name until the second file
    // is in place, so that a second that cannot be placed takes the first
    // back to it and the pair stays the last one. The name ends "~~" and the
    // process id: one left by a process killed here goes with its temporaries.
    const std::string kept = first.path + "~~" + std::to_string(platform::currentProcessId());
    platform::deleteFile(kept);
    const bool hadone = platform::fileExists(first.path);
    if (hadone && !platform::linkFile(first.path, kept)) return &first;
    if (!first.place()) {
        if (hadone) platform::deleteFile(kept);
        return &first;
    }
    if (!second.place()) {
        if (hadone)
            platform::replaceFile(kept, first.path);
        else
            platform::deleteFile(first.path);
        return &second;
    }
    if (hadone) platform::deleteFile(kept);
    return nullptr;
}

EXPORTFILE::~EXPORTFILE() {
    if (file) std::fclose(file);
    if (fd >= 0) platform::closeFile(fd);
    if (!staged.empty()) platform::deleteFile(staged);
}

} // namespace reports
