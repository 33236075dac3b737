#include "online/hosthandlers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/method.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "store/sorts.h"
#include "tuning/backtest.h"

namespace online {

namespace {

constexpr const char* kNotBuiltText = "THIS FEATURE IS NOT AVAILABLE YET";
void notbuilt(std::string_view) { hostreplytext(kNotBuiltText); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool samenocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool endsnocase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && samenocase(text.substr(text.size() - end.size()), end);
}

std::string_view trimblanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// The entries of a home-folder pattern: folders or files.
std::vector<platform::FileInfo> listing(std::string_view pattern, bool folders) {
    std::vector<platform::FileInfo> found, kept;
    std::vector<std::string> outside, unlisted;
    platform::listHomeFolder(pattern, found, outside, &unlisted);
    for (platform::FileInfo& f : found)
        if (f.isFolder == folders && f.name != "." && f.name != "..") kept.push_back(std::move(f));
    return kept;
}

// Whether `name` is one of `names` (the case ignored); the listed spelling
// goes to `listed`.
bool inlist(std::string_view name, const std::vector<std::string>& names, std::string& listed) {
    for (const std::string& n : names)
        if (samenocase(n, name)) {
            listed = n;
            return true;
        }
    return false;
}

} // namespace

// ---- The code table ---------------------------------------------------------------------

const HOSTCMD kHostCmd[kHostLastHandler] = {
    {1, "HOSTTRACKS", notbuilt, {}},
    {2, "HOSTRACES", notbuilt, std::string_view("\0Error", 6)},
    {3, "HOSTMETHODS", notbuilt, {}},
    {4, "HOSTCOMMANDS", hostcommands, {}},
    {5, "HOSTRUN", hostruncommand, {}},
    {6, "HOSTWAGER", notbuilt, {}},
    {7, "HOSTSCRIPTS", notbuilt, {}},
    {8, "HOSTPROFILES", notbuilt, {}},
    {9, "HOSTFILTERS", notbuilt, "??"},
};

const HOSTCMD* hostcommand(int code) {
    for (const HOSTCMD& c : kHostCmd)
        if (c.code == code) return &c;
    return nullptr;
}

void hostdispatch(int code, const uint8_t* request) {
    const HOSTCMD* c = hostcommand(code);
    if (!c) return;  // no handler: the last reply stays to go again
    const char* body = reinterpret_cast<const char*>(request + 4);
    const size_t length = strnlen(body, kHostRequestBodyBytes);
    const uint8_t wasbusy = hoststate.busy;
    hoststate.busy = 1;
    c->run(std::string_view(body, length));
    hoststate.busy = wasbusy;
}

// ---- Code 4 ------------------------------------------------------------------------------

void hostcommands(std::string_view) {
    // The count 5, five names of 13 characters each with a zero byte after
    // it (sorted), then LIVE_ODDS without its last padding blank.
    static const char* const kSorted[] = {"BACKTEST", "DOWNLOAD", "HANDICAP", "RUN_SCRIPT", "SUPERTUNE"};
    std::string body(1, char(5));
    for (const char* name : kSorted) {
        std::string record(name);
        record.resize(13, ' ');
        body += record;
        body += '\0';
    }
    std::string last("LIVE_ODDS");
    last.resize(12, ' ');
    body += last;
    hostreplytext(body);
}

// ---- Replies ---------------------------------------------------------------------------

void hostreplytext(std::string_view text) { sethostreply(text.data(), text.size()); }

void hostreplyempty() { sethostreply("", 0); }

bool hostreplyfile(std::string_view path, std::string_view tail) {
    tail = tail.substr(0, kHostReplyBodyBytes);
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) {
        hostreplyempty();
        return false;
    }
    std::string body(kHostReplyBodyBytes - tail.size(), '\0');
    const int64_t got = platform::readAt(fd, body.data(), body.size(), 0);
    platform::closeFile(fd);
    if (got < 0) {
        hostreplyempty();
        return false;
    }
    body.resize(size_t(got));
    body.append(tail);
    hostreplytext(body);
    return true;
}

void hostrefuse(int code, std::string_view why) {
    std::fprintf(stderr, "hosting: request code %d refused: %.*s\n", code, int(std::min<size_t>(why.size(), 200)),
                 why.data());
    const HOSTCMD* c = hostcommand(code);
    hostreplytext(c ? c->refusal : std::string_view());
}

HOSTRECORDS::HOSTRECORDS(size_t width_, size_t most_, size_t room_) : width(width_), most(most_), room(room_) {}

bool HOSTRECORDS::add(std::string_view text) {
    if (width == 0 || count() >= most || bytes.size() + width > room) return false;
    std::string record(text.substr(0, width - 1));
    record.resize(width - 1, ' ');
    bytes += record;
    bytes += '\0';
    return true;
}

void HOSTRECORDS::sort() {
    if (count() > 1)
        store::sortrecordsasc(bytes.data(), int32_t(width), int32_t(count()), 0, int32_t(width - 1), nullptr);
}

// ---- Request fields ----------------------------------------------------------------------

bool hostchecktrack(std::string_view code) {
    if (code.size() < 2 || code.size() > 3) return false;
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool hostcheckrace(int race) { return race >= 1 && race <= kHostLastRace; }

bool hostcheckmethod(std::string_view name) {
    if (samenocase(name, kHostStandardMethod)) return true;
    if (builder::namefile(builder::NAMEFILE::Method, name).empty()) return false;
    const std::string file = "M_" + std::string(name) + ".MET";
    std::string listed;
    return inlist(file, hostmethodfiles(), listed);
}

bool hostcheckscript(std::string_view name, std::string& listed) {
    return !name.empty() && inlist(name, hostscriptnames(), listed);
}

bool hostcheckprofile(std::string_view name, std::string& listed) {
    return !name.empty() && inlist(name, hostprofilenames(), listed);
}

bool hostcheckamount(std::string_view text, double& amount) {
    text = trimblanks(text);
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    if (text.empty() || text.size() > 40) return false;
    const std::string t(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || errno == ERANGE || !std::isfinite(v) || !(v > 0)) return false;
    if (trimblanks(std::string_view(end)).size() > 0) return false;
    amount = v;
    return true;
}

bool hostcheckraces(std::string_view text, int32_t& races) {
    text = trimblanks(text);
    if (text.empty() || text.size() > 9) return false;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > tuning::kMostRaces) return false;
    races = n;
    return true;
}

std::vector<std::string> hostscriptnames() {
    std::vector<std::string> names;
    for (const platform::FileInfo& f : listing(kHostScriptPattern, false))
        if (endsnocase(f.name, ".SCRIPT")) names.push_back(f.name.substr(0, f.name.size() - 7));
    return names;
}

std::vector<std::string> hostprofilenames() {
    std::vector<std::string> names;
    for (const platform::FileInfo& f : listing(kHostProfilePattern, true)) names.push_back(f.name);
    return names;
}

std::vector<std::string> hostmethodfiles() {
    std::vector<std::string> names;
    for (const platform::FileInfo& f : listing(kHostMethodPattern, false)) names.push_back(f.name);
    return names;
}

} // namespace online
