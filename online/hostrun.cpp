#include "online/hostrun.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "builder/method.h"
#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "online/exchange.h"
#include "online/hooks.h"
#include "online/hosthandlers.h"
#include "platform/files.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "tuning/backtest.h"
#include "tuning/profile.h"
#include "tuning/scripttune.h"
#include "tuning/tune.h"

namespace online {

namespace {

constexpr int kHostRunCode = 5;
// How often the wait for the first tote file looks at the new-data flag.
constexpr int kOddsLookMs = 50;

using engine::cardformat;

// A text field cut to 3 characters, its zero bytes and the rest made blanks.
std::string three(const char* field, size_t width) {
    std::string t(3, ' ');
    for (size_t k = 0; k < 3 && k < width; k++)
        if (field[k] != 0) t[k] = field[k];
    return t;
}
std::string three(std::string_view text) {
    return three(text.data(), text.size());
}

// The host's script: the one line of `command` for the checked fields,
// written over the file of an earlier request. False when it could not be
// written (nothing is run then).
bool writehostscript(const char* command, int race, std::string_view track,
                     std::string_view method) {
    const std::string line = cardformat(kHostScriptLine, command, race, std::string(track).c_str(),
                                        std::string(method).c_str());
    platform::deleteFile(kHostScriptFile);
    if (platform::writeWholeFile(kHostScriptFile, line)) return true;
    std::fprintf(stderr, "hosting: %s could not be written\n", kHostScriptFile);
    return false;
}

// Runs a script for the client: `written` for the host's own script
// (SYSTEM CMD refused in it).
void runhostscript(const std::string& name, bool written) {
    if (onlinehooks.runhostscript) onlinehooks.runhostscript(name, written);
}

// What a host run leaves of the back-test driver's run: no search armed,
// no click waiting to cancel, no redraw owed.
void clearbacktestpending() {
    tuning::BACKTESTSTATE& b = tuning::backteststate;
    b.armed = 0;
    b.cancel = 0;
    b.redraw = 0;
}

// Rates race `race` of the current card with the current method into
// `path`, opened afresh as the print file, on the print form; the file is
// closed after it. False when it could not be written whole (said on the
// status line): the file there is then an older run's.
bool printrace(const char* path, int race) {
    engine::DISPLAYSTATE& d = engine::displays;
    if (!engine::openprintfile(path)) {
        std::fprintf(stderr, "hosting: %s could not be opened\n", path);
        return true;
    }
    screen::showform(engine::kPrintForm, 1, 0);
    d.printrace = uint8_t(race);
    d.printsingle = 0;
    engine::racestate.racenumber = int16_t(race);
    builder::raterace();
    d.printrace = engine::kPrintNone;
    return engine::finishprintfile();
}

// The runs of HANDICAP, BACKTEST and SUPERTUNE after their script, as each
// needs it. False when the results file the reply sends could not be
// written whole.
bool runhandicap(int race, std::string_view track, std::string_view method) {
    if (!writehostscript(kHostHandicap, race, track, method)) return true;
    tuning::tunestate.dateorder = 0;
    engine::displays.printpath = kHostResultsFile;
    runhostscript(kHostScriptFile, true);
    clearbacktestpending();
    return printrace(kHostResultsFile, race);
}

bool runbacktest(int race, std::string_view track, std::string_view method) {
    if (!writehostscript(kHostBacktest, race, track, method)) return true;
    tuning::tunestate.dateorder = 0;
    tuning::settarget('A');
    runhostscript(kHostScriptFile, true);
    engine::racestate.racenumber = int16_t(race);
    builder::raterace();
    printrace(kHostFileText, race);  // not the reply: the results file is
    return true;
}

bool runsupertune(int race, std::string_view track, std::string_view method) {
    if (!writehostscript(kHostSupertune, race, track, method)) return true;
    tuning::tunestate.dateorder = 0;
    runhostscript(kHostScriptFile, true);
    clearbacktestpending();
    tuning::tuningoff();
    engine::racestate.racenumber = int16_t(race);
    builder::raterace();
    return printrace(kHostResultsFile, race);
}

void talking() {
    hoststatus(kHostTalkingText, kHostStatusColour);
}

// The print path as a request found it, given back when it is done: the
// script's HANDICAP lines print nowhere while it names the results file,
// and the user's own scripts must print again after a request.
struct KEEPPRINTPATH {
    std::string path = engine::displays.printpath;
    ~KEEPPRINTPATH() { engine::displays.printpath = path; }
};

} // namespace

HOSTRUNREQUEST parsehostrun(std::string_view body) {
    HOSTRUNREQUEST r;
    const size_t c1 = body.find(',');
    r.command = std::string(body.substr(0, std::min(c1, kHostCommandChars)));
    if (c1 == std::string_view::npos) return r;
    const std::string_view rest = body.substr(c1 + 1);
    size_t n = 0;
    while (n < 4 && n < rest.size() && rest[n] != ',')
        n++;
    r.track = std::string(rest.substr(0, n));
    if (r.track.size() > 2) {
        const uint8_t third = uint8_t(r.track[2]);
        if (third <= ' ' || third == 0x7F || third == '*') r.track.resize(2);
    }
    const size_t c2 = body.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return r;
    const std::string after(body.substr(c2 + 1, 2));
    if (std::sscanf(after.c_str(), "%2d", &r.race) != 1) r.race = 0;
    const size_t c3 = body.find(',', c2 + 1);
    if (c3 == std::string_view::npos) return r;
    const size_t c4 = body.find(',', c3 + 1);
    r.method = std::string(
        body.substr(c3 + 1, c4 == std::string_view::npos ? std::string_view::npos : c4 - c3 - 1));
    return r;
}

void hostruncommand(std::string_view body) {
    const KEEPPRINTPATH keep;
    const HOSTRUNREQUEST r = parsehostrun(body);
    const char* word = nullptr;
    for (const char* w :
         {kHostBacktest, kHostDownload, kHostHandicap, kHostSupertune, kHostLiveOdds})
        if (r.command.find(w) != std::string::npos) {
            word = w;
            break;
        }
    // The fields a command puts into the host's script are checked first.
    const bool needsrace = word == kHostBacktest || word == kHostHandicap || word == kHostSupertune;
    if (needsrace || word == kHostLiveOdds) {
        const char* bad = !hostchecktrack(r.track)              ? "the track code"
                          : needsrace && !hostcheckrace(r.race) ? "the race number"
                          : !hostcheckmethod(r.method)          ? "the method name"
                                                                : nullptr;
        if (bad) {
            hostrefuse(kHostRunCode, std::string(r.command) + ": " + bad);
            talking();
            return;
        }
    }
    if (word == kHostDownload) {
        runhostscript(kHostDownloadScript, false);
        hostreplyfile(kHostDownloadResults);
        return;
    }
    if (word == kHostLiveOdds) {
        hostliveodds(r.track, r.method);
        return;
    }
    bool printed = true;
    if (word == kHostBacktest)
        printed = runbacktest(r.race, r.track, r.method);
    else if (word == kHostHandicap)
        printed = runhandicap(r.race, r.track, r.method);
    else if (word == kHostSupertune)
        printed = runsupertune(r.race, r.track, r.method);
    // The file of a print not written is an older request's: refused.
    if (printed) hostreplyfile(kHostResultsFile);
    else hostrefuse(kHostRunCode, std::string(r.command) + ": the results could not be written");
    talking();
}

// ---- LIVE_ODDS ---------------------------------------------------------------------------

HOSTODDSLIMITS& hostoddslimits() {
    static HOSTODDSLIMITS limits;
    return limits;
}

namespace {

// Waits for the poller's first file: a step a second of the count-down,
// the input pumped between. True when a file came.
bool waitfortote() {
    const int step = std::max(1, hostoddslimits().secondMs);
    for (int left = kToteWaitSeconds; left > 0; left--) {
        if (onlinestate.totenewdata) return true;
        hoststatus(cardformat(kToteConnecting, left), kToteInfoColour);
        for (int waited = 0; waited < step && !onlinestate.totenewdata;) {
            const int nap = std::min(kOddsLookMs, step - waited);
            if (!hostnap(nap)) return onlinestate.totenewdata;
            waited += nap;
        }
        screen::grmouse(screen::kGrDrain);
    }
    return onlinestate.totenewdata;
}

// The block of the published blocks whose track code begins with `track`;
// -1 when none has it.
int findtoteblock(const TOTEBLOCKS& blocks, std::string_view track) {
    for (size_t i = 0; i < blocks.size() && i < size_t(kToteMaxBlocks); i++) {
        if (toteend(blocks[i])) break;
        if (totetext(blocks[i].track).compare(0, track.size(), track) == 0) return int(i);
    }
    return -1;
}

} // namespace

std::string hostoddstable(const TOTEBLOCK& b, const BOARDROW& row, std::string_view track) {
    // The runners by program number, from the row's runner arrays.
    std::string texts[kToteRunners];
    bool have[kToteRunners] = {};
    for (int k = 0; k < kToteRunners; k++) {
        const int p = row.programs[k];
        if (!toteprogram(p) || have[p - 1]) continue;
        have[p - 1] = true;
        texts[p - 1] = three(row.programtexts[k], sizeof row.programtexts[k]);
    }
    // Program numbers 1 upward; one the race lacks (a horse left off the
    // card) is passed over, so no runner after it is lost.
    std::vector<int> runners;
    for (int p = 0; p < kToteRunners; p++)
        if (have[p]) runners.push_back(p);

    const std::string t(track);
    const std::string post = totetext(b.posttime);
    std::string out;
    switch (b.mtp) {
    case kMtpOff:
        out = cardformat(kOddsOff, t.c_str(), int(b.race), post.c_str());
        break;
    case kMtpPostTime:
        out = cardformat(kOddsPostTime, t.c_str(), int(b.race), post.c_str());
        break;
    default:
        out = cardformat(kOddsMtp, t.c_str(), int(b.race), post.c_str(), int(b.mtp));
        break;
    }
    out += kOddsHeading;
    out += kOddsColumns;
    for (int p : runners)
        out += texts[p] + "   ";
    out += "\n";
    for (int p : runners) {
        out += texts[p] + " " + three(totetext(b.winodds[p])) + "   " +
               three(totetext(b.morningline[p])) + "  ";
        for (int q : runners) {
            const int32_t v = int32_t(b.exacta[p][q]);
            if (v == -1)
                out += "   x  ";
            else if (v > 0)
                out += cardformat("%4d  ", int(v));
            else
                out += "   ";
        }
        out += "\n";
    }
    out += "\n\n";
    return out;
}

void hostoddsreply(const TOTEBLOCK& b, const BOARDROW& row, std::string_view track) {
    hostreplyfile(kHostResultsFile, hostoddstable(b, row, track));
}

bool toteboardrecord(int block) {
    TOTEBOARD& tb = toteboard;
    tb.blocks = totebuffer();
    if (block < 0) return false;
    BOARDROW row{};
    if (!toteblockrow(size_t(block), true, block, row)) return false;
    tb.current = row;
    tb.chosen = true;
    return std::any_of(std::begin(row.programs), std::end(row.programs),
                       [](uint8_t p) { return p != 0; });
}

void hostliveodds(std::string_view track, std::string_view method) {
    const KEEPPRINTPATH keep;
    const std::string code(track);
    hoststatus(kLiveOddsSelected, kToteInfoColour);
    onlinestate.toteview = kViewBoard;
    onlinestate.totenewdata = 0;
    if (totestate() == kToteStopped) {
        // The poller runs only after the server has been told; without that,
        // no file can come and there is nothing to stop it for.
        const bool started = serversession(kRequestToteStart) == 0 && startlivetote();
        if (!started || !waitfortote()) {
            stoppoller();
            if (started) serversession(kRequestToteStop);
            onlinestate.toteview = kViewOff;
            hostreplytext(cardformat(kLiveOddsNotAvailableFor, code.c_str()));
            hoststatus(kLiveOddsNotAvailable, kToteErrorColour);
            return;
        }
    }
    const std::shared_ptr<const TOTEBLOCKS> blocks = totebuffer();
    const int block = findtoteblock(*blocks, code);
    if (block < 0 || !hostcheckrace((*blocks)[size_t(block)].race)) {
        hostreplytext(cardformat(kNoRealTimeOdds, code.c_str()));
        talking();
        return;
    }
    const TOTEBLOCK& b = (*blocks)[size_t(block)];
    const int race = b.race;
    engine::racestate.racenumber = int16_t(race);
    if (writehostscript(kHostHandicap, race, code, method)) {
        tuning::tunestate.dateorder = 0;
        engine::displays.printpath = kHostResultsFile;
        runhostscript(kHostScriptFile, true);
    }
    toteboardrecord(block);
    const BOARDROW row = toteboard.current;
    if (printrace(kHostResultsFile, race)) hostoddsreply(b, row, code);
    else hostrefuse(kHostRunCode, std::string(kHostLiveOdds) + ": the results could not be written");
    talking();
}

} // namespace online
