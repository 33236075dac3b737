#include "online/updates.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "online/connection.h"
#include "online/services.h"
#include "online/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runmode.h"
#include "platform/sha256.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"

namespace online {

namespace {

constexpr const char* kHome = "\\torvroot\\";

bool letterordigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The hex of `name`'s line in the program list, lower-cased; empty when the
// list has no such line (or the line is not a name and 64 hex digits).
std::string listedhash(std::string_view name) {
    std::string text;
    if (!platform::readWholeFile(kProgramHashesFile, text)) return {};
    std::string found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        const size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos) continue;
        const std::string_view listed = line.substr(0, gap);
        std::string_view hex = line.substr(gap);
        while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t')) hex.remove_prefix(1);
        if (listed != name) continue;
        if (!updatename(listed) && listed != kLineChartProgram) continue;
        if (hex.size() != 64) continue;
        std::string digits;
        for (char c : hex) {
            const char l = lower(c);
            if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) break;
            digits.push_back(l);
        }
        if (digits.size() == 64) found = digits;  // the last line of a name holds
    }
    return found;
}

// Text field 1 of the form up, drawn at once; `attribute` 12 marks a failure.
void showprogress(const char* text, bool failure = false) {
    const int index = screen::findfield(screen::kPtText, 1);
    if (index < 0) return;
    screen::setfieldtext(index, text, ' ');
    if (failure) screen::setfieldattr(index, kFailureAttribute);
    screen::drawfields();
}

// A failure: the field's text in the failure attribute, the status line,
// and the pause.
void showfailure(const char* text) {
    showprogress(text, true);
    screen::printat(text, 0, 0, screen::kColourError);
    if (!platform::waitsreturnatonce()) platform::sleepMs(kFailurePauseMs);
}

// The line-chart tools started so far, reaped without a wait at each start.
std::vector<int>& startedtools() {
    static std::vector<int> pids;
    return pids;
}

void reaptools() {
    std::vector<int>& pids = startedtools();
    std::vector<int> running;
    for (int pid : pids) {
        int code = 0;
        if (!platform::waitProcess(pid, 0, code)) running.push_back(pid);
    }
    pids = running;
}

} // namespace

bool updatename(std::string_view name) {
    if (name.size() < 6 || name.size() > kProgramNameChars) return false;
    if (lower(name[0]) != 't' || lower(name[1]) != 'v') return false;
    const std::string_view ending = name.substr(name.size() - 4);
    if (!(ending[0] == '.' && lower(ending[1]) == 'e' && lower(ending[2]) == 'x' && lower(ending[3]) == 'e'))
        return false;
    for (char c : name)
        if (!letterordigit(c) && c != '_' && c != '-' && c != '.') return false;
    return name.find("..") == std::string_view::npos;
}

namespace {

// Whether the file at `path` holds the program the list knows as `name`.
bool listedfile(std::string_view name, const std::string& path) {
    if (!updatename(name) && name != kLineChartProgram) return false;
    const std::string want = listedhash(name);
    if (want.empty()) return false;
    platform::Sha256Digest digest{};
    if (!platform::sha256File(path, digest)) return false;
    return platform::sha256Hex(digest) == want;
}

} // namespace

bool verifiedprogram(std::string_view name) {
    return listedfile(name, std::string(kHome) + std::string(name));
}

int startverified(std::string_view name, const std::vector<std::string>& args) {
    if (!verifiedprogram(name)) return -1;
    const std::string program = std::string(kHome) + std::string(name);
    if (!platform::markOwnerProgram(program)) return -1;
    std::vector<std::string> argv{platform::realPath(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions options;
    options.detached = true;
    return platform::spawnProcess(argv, options);
}

UPDATERESULT updateprogram(std::string& name) {
    name.clear();
    if (checkconnection(kConnectSettings) == 0) {
        shownotonline();
        return UPDATERESULT::NotOnline;
    }
    // A server not reached is no connection; a refused log-in and a failed
    // listing are failures of their own: only a folder that lists no update
    // is "no update".
    const bool reached = checkconnection(kConnectTest) == 1;
    const CHECKFAULT fault = lastcheck().fault;
    if (!reached || fault == CHECKFAULT::FtpNotReached ||
        (!onlinestate.internet && resetinternet(1) != 1)) {
        checkconnection(kConnectClose);
        shownotonline();
        return UPDATERESULT::NotOnline;
    }
    screen::showform(kUpdateForm, 1, screen::kFormShow);
    showprogress(kUpdateConnectingText);
    platform::FtpSession* session = ftpsession();
    if (!session) {
        checkconnection(kConnectClose);
        showfailure(kUpdateRefusedText);
        return UPDATERESULT::Refused;
    }
    showprogress(kUpdateLookingText);
    // The server's listing order decides: its last update name wins,
    // whatever its date or name. A name that is not a plain update name
    // would choose where the file lands: it is passed over.
    std::vector<platform::FtpEntry> entries;
    if (!platform::ftpList(session, kUpdatePattern, entries)) {
        checkconnection(kConnectClose);
        showfailure(kUpdateListFailedText);
        return UPDATERESULT::ListFailed;
    }
    for (const platform::FtpEntry& e : entries)
        if (updatename(e.name)) name = e.name;
    char text[160];
    if (name.empty()) {
        checkconnection(kConnectClose);
        showfailure(kNoUpdateText);
        return UPDATERESULT::NoUpdate;
    }
    std::snprintf(text, sizeof text, kUpdateDownloadingFormat, name.c_str());
    showprogress(text);
    // The update comes in under a name of its own and takes the program's
    // name only once its SHA-256 is the listed one: a file that fails the
    // check never replaces a program that passed it.
    const std::string program = kHome + name;
    const std::string fetchedname = program + kUpdateCheckSuffix;
    const int fetched = getfileasync(session, name, fetchedname);
    checkconnection(kConnectClose);
    if (fetched != 1) {
        std::snprintf(text, sizeof text, kUpdateFailedFormat, name.c_str());
        showfailure(text);
        return UPDATERESULT::Failed;
    }
    if (!listedfile(name, fetchedname)) {
        platform::deleteFile(fetchedname);
        std::snprintf(text, sizeof text, kUpdateUncheckedFormat, name.c_str());
        std::fprintf(stderr, "Torvane: %s (its SHA-256 is not the one of %s)\n", text,
                     kProgramHashesFile);
        showfailure(text);
        return UPDATERESULT::Unverified;
    }
    if (!platform::replaceFile(fetchedname, program)) {
        platform::deleteFile(fetchedname);
        std::snprintf(text, sizeof text, kUpdateFailedFormat, name.c_str());
        showfailure(text);
        return UPDATERESULT::Failed;
    }
    if (startverified(name, {}) < 0) {
        std::snprintf(text, sizeof text, kUpdateNotStartedFormat, name.c_str());
        showfailure(text);
        return UPDATERESULT::NotStarted;
    }
    return UPDATERESULT::Started;
}

void getlatestupdate() {
    std::string name;
    if (updateprogram(name) == UPDATERESULT::Started) screen::exitprogram();
}

int getserverfile(std::string_view name, bool show) {
    const bool plain = !name.empty() && name.size() <= kProgramNameChars && name != "." && name != ".." &&
                       name.find_first_of("/\\:") == std::string_view::npos &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7F; });
    if (!plain) {
        if (show) showfailure(kServerFileMissingText);
        return 2;
    }
    if (checkconnection(kConnectOpen) == 0 || !ftpsession()) {
        checkconnection(kConnectClose);
        if (checkcancelled()) return -1;
        shownotonline();
        return 0;
    }
    if (show) {
        screen::showform(kServerFileForm, 1, screen::kFormShow);
        showprogress(kServerFileConnectingText);
        char text[160];
        std::snprintf(text, sizeof text, kServerFileDownloadingFormat, std::string(name).c_str());
        showprogress(text);
    }
    const int fetched = getfileasync(ftpsession(), name, kHome + std::string(name));
    checkconnection(kConnectClose);
    if (fetched == 1) return 1;
    if (show) showfailure(kServerFileMissingText);
    return 2;
}

bool startlinechart(std::string_view chartfile) {
    reaptools();
    const int pid = startverified(kLineChartProgram, {platform::realPath(chartfile)});
    if (pid > 0) {
        startedtools().push_back(pid);
        return true;
    }
    screen::runprogram(true, true, "explorer.exe", chartfile);
    return false;
}

} // namespace online
