#include "tuning/wagerdefs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "tuning/profile.h"

namespace tuning {

namespace {

using engine::WAGERDEF;

// A table of definitions off the stack.
struct TABLEBOX {
    WAGERTABLE defs;
};

bool endsnocase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           platform::sameName(text.substr(text.size() - tail.size()), tail);
}

std::string uppercased(std::string text) {
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
}

// Reads a whole file of exactly `bytes` bytes into `out`. False when it is
// missing, of another size or cannot be read.
bool readexactly(std::string_view path, void* out, int bytes) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    const bool ok = platform::fileSize(fd) == bytes && platform::readAt(fd, out, size_t(bytes), 0) == bytes;
    platform::closeFile(fd);
    return ok;
}

// One record of an old ".WAG" file as the new definition: the ticket and
// kind copied, the 16-bit bets and hits widened, the cost, lowest net and
// unit copied, and the 342 bytes from the funds on moved up behind them.
WAGERDEF upgradedrecord(const uint8_t* old) {
    WAGERDEF d{};
    uint8_t* to = reinterpret_cast<uint8_t*>(&d);
    std::memcpy(to + 0, old + 0, 38);  // ticket and kind
    int16_t bets = 0, hits = 0;
    std::memcpy(&bets, old + 38, sizeof bets);
    std::memcpy(&hits, old + 52, sizeof hits);
    d.bets = bets;
    std::memcpy(to + 42, old + 40, 12);  // cost, lowest net, unit
    d.hits = hits;
    std::memcpy(to + 58, old + 54, kOldWagerBytes - 54);
    return d;
}

} // namespace

std::string wagerfilename(const store::RACEHEADER& race, int scriptclass) {
    // The class is carried by the file name, not by the profile name; and
    // the profile name's builder clears the script class under the choice
    // NO, which must outlive this call.
    const int16_t distance = tunestate.distancefilter;
    const int cls = engine::culling.distanceclass;
    if (tunestate.distancefilter > 1) tunestate.distancefilter = 0;
    std::string name = profilename(race);
    tunestate.distancefilter = distance;
    engine::culling.distanceclass = cls;
    if (endsnocase(name, ".DAT")) name.resize(name.size() - 4);
    const char* suffix = scriptclass >= 0 && scriptclass < kScriptClasses ? kWagerClassSuffix[scriptclass] : "";
    return profilefolderpath() + name + suffix + kOldWagerExtension;
}

int upgradewagerfile(std::string& path) {
    if (!endsnocase(path, kOldWagerExtension)) return 0;
    const std::string old = path;
    path.replace(path.size() - std::strlen(kOldWagerExtension), std::string::npos, kWagerExtension);
    if (platform::fileExists(path)) return 0;
    auto image = std::make_unique<uint8_t[]>(kOldWagerFileBytes);
    if (!readexactly(old, image.get(), kOldWagerFileBytes)) return 0;
    auto box = std::make_unique<TABLEBOX>();
    for (int n = 0; n < engine::kWagerDefs; n++) box->defs[n] = upgradedrecord(image.get() + n * kOldWagerBytes);
    if (!writewagerfile(path, box->defs)) return 0;
    platform::deleteFile(old);
    return 1;
}

std::string wagerfilepath(const store::RACEHEADER& race, int scriptclass) {
    std::string path = wagerfilename(race, scriptclass);
    upgradewagerfile(path);
    return uppercased(path);
}

std::string pickswagerpath(std::string_view pickfile) {
    std::string path(pickfile);
    if (endsnocase(path, ".CSV")) path.resize(path.size() - 4);
    return uppercased(path + kWagerExtension);
}

void emptywagerdef(WAGERDEF& def) {
    def = WAGERDEF{};
    for (int k = 0; k < engine::kPickRanks; k++) def.pickrank[k] = k + 1;
    std::memset(def.weekday, 1, sizeof def.weekday);
    std::memset(def.raceflags, 1, sizeof def.raceflags);
}

int readwagerfile(std::string_view path, WAGERTABLE& defs) {
    auto box = std::make_unique<TABLEBOX>();
    int whole = 0;  // the definitions read whole
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd >= 0) {
        const int64_t bytes = platform::fileSize(fd);
        if (bytes > 0 && bytes <= kWagerFileBytes) {
            const int64_t got = platform::readAt(fd, &box->defs, size_t(bytes), 0);
            whole = got == bytes ? int(bytes / int64_t(sizeof(WAGERDEF))) : 0;
        }
        platform::closeFile(fd);
    }
    for (int n = 0; n < engine::kWagerDefs; n++) {
        WAGERDEF& d = defs[n];
        if (n >= whole) {
            emptywagerdef(d);
            continue;
        }
        std::memcpy(&d, &box->defs[n], sizeof d);
        for (int k = 0; k < engine::kPickRanks; k++) d.pickrank[k] = k + 1;
    }
    return whole == engine::kWagerDefs ? 1 : whole > 0 ? kWagerFileCut : 0;
}

int writewagerfile(std::string_view path, const WAGERTABLE& defs) {
    return platform::writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(&defs), sizeof defs))
               ? 1
               : 0;
}

void wagerfigures(WAGERDEF& def) {
    const float lowest = def.lowest, cost = def.cost, net = def.net;
    const int32_t bets = def.bets;
    const float funds = -lowest;
    def.funds = funds == 0 ? cost : funds;
    def.roi = bets > 0 && cost > 0 ? net / (float(bets) * cost) * 100 : 0;
    def.winpct = bets > 0 ? float(def.hits) / float(bets) * 100 : 0;
}

bool wagerticketset(const WAGERDEF& def) {
    for (size_t i = 0; i < sizeof def.ticket && def.ticket[i] != 0; i++)
        if (def.ticket[i] != ' ') return true;
    return false;
}

void wagerorder(int (&order)[engine::kWagerDefs], int column, const WAGERTABLE& defs) {
    for (int n = 0; n < engine::kWagerDefs; n++) order[n] = n;
    if (column < kOrderBets || column > kOrderWinPct) return;
    // The sort key, greatest first: funds go lowest first, so their key is
    // negated. A value that is not a number (a damaged file) sorts last.
    const auto key = [&](int n) -> double {
        const WAGERDEF& d = defs[n];
        double v = 0;
        switch (column) {
        case kOrderBets: v = double(d.bets); break;
        case kOrderFunds: v = -double(d.funds); break;
        case kOrderNet: v = double(d.net); break;
        case kOrderRoi: v = double(d.roi); break;
        default: v = double(d.winpct); break;
        }
        return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
    };
    const bool higherfirst = column == kOrderFunds;  // among equal funds
    int* const blank = std::stable_partition(std::begin(order), std::end(order),
                                             [&](int n) { return wagerticketset(defs[n]); });
    std::sort(std::begin(order), blank, [&](int a, int b) {
        const double ka = key(a), kb = key(b);
        if (ka != kb) return ka > kb;
        return higherfirst ? a > b : a < b;
    });
}

} // namespace tuning
