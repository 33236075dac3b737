// The payoffs page.
#include "reports/payoffs.h"

#include "builder/method.h"
#include "engine/raceimage.h"
#include "engine/ratedrace.h"
#include "reports/outingspage.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "store/reftables.h"
#include "tuning/scripttune.h"
#include "tuning/wager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace reports {

namespace {

constexpr int kPayCells = 3;       // win, place, show
constexpr int kPaidPlaces = 3;     // the finishers listed with pay cells

// The rank a listed horse must hold for each of its pay cells to be marked.
constexpr float kMatchRank[kPaidPlaces][kPayCells] = {
    {1.0f, 1.0f, 1.0f},
    {1.0f, 2.0f, 2.0f},
    {1.0f, 2.0f, 3.0f},
};

// The exotics in the order the page lists them: the label, the index of its
// unit cost in tuning::selectstate.exoticbase (exacta, quinella, trifecta,
// superfecta) and the finishers it names.
struct EXOTIC {
    const char* label;
    int base;
    int n;
};
constexpr EXOTIC kExotics[kPayExotics] = {
    {"$2 QUINELLA", 1, 2},    {"$2 EXACTA", 0, 2},     {"$2 TRIFECTA", 2, 3},
    {"$1 BOX-TRIFECTA", 2, 3}, {"$2 SUPERFECTA", 3, 4},
};

store::RACEIMAGE& image() { return engine::racestate.image; }

std::string fmt(const char* f, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

void put(int n, const std::string& text) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

void paint(int n, uint8_t colour) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldattr(index, colour);
}

float boxtrifecta() {
    float v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&image().trailer) + kBoxTrifectaOffset, sizeof v);
    return v;
}

void setboxtrifecta(float v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&image().trailer) + kBoxTrifectaOffset, &v, sizeof v);
}

// The unit cost of an exotic: the current track's base stake, the shipped
// base when none is set.
float unitcost(int base) {
    const float v = tuning::selectstate.exoticbase[base];
    return v > 0 ? v : tuning::kDefaultExoticBase;
}

// Text point 1: the race key and the race type's name.
std::string racetext() {
    const store::RACEHEADER& h = image().header;
    std::string out(kPayRaceWidth, ' ');
    for (size_t i = 0; i < sizeof h.key; i++) out[i] = h.key[i] ? h.key[i] : ' ';
    char name[store::kCodeTextMax] = {};
    store::codelookup(store::kCodeRaceType, 0, std::string_view(h.racetype, sizeof h.racetype), name, sizeof name);
    for (size_t i = 0; name[i] && kPayRaceTypeColumn + i < out.size(); i++) out[kPayRaceTypeColumn + i] = name[i];
    return out;
}

// The finishers in finish order, each slot's finishers in slot order; the
// first three listed take the pay cells of their place.
void finishers() {
    const store::RACEIMAGE& r = image();
    const float* rank = engine::rated.race.rank;
    int point = kPayFinisherFirst, listed = 0;
    for (int p = 1; p <= store::kSlots; p++) {
        for (int j = 0; j < store::kSlots && uint8_t(r.horse[j].animal.name[0]) > ' '; j++) {
            if (r.trailer.finish[j] != p) continue;
            const store::ANIMAL& a = r.horse[j].animal;
            put(point++, std::string(a.program, strnlen(a.program, sizeof a.program)));
            put(point++, std::string(a.name, strnlen(a.name, sizeof a.name)));
            char odds[64];
            std::snprintf(odds, sizeof odds, "ODDS: ML %2.2f PT %2.2f", double(a.mlodds), double(a.odds));
            put(point++, odds);
            if (listed < kPaidPlaces) {
                for (int c = 0; c < kPayCells; c++) {
                    const float pay = r.trailer.pays[listed][c];
                    if (pay > 0) {
                        put(point, fmt("%-8.2f", double(pay)));
                        if (rank[j] == kMatchRank[listed][c]) paint(point, kColourPayMatched);
                    } else {
                        put(point, "-----");
                    }
                    point++;
                }
            }
            listed++;
        }
    }
}

// The exotics that were paid, from point 86, each marked when it paid more
// than its tickets over the card's lines cost.
void exotics() {
    const store::RACETRAILER& t = image().trailer;
    const float payoff[kPayExotics] = {t.quinella, t.exacta, t.trifecta, boxtrifecta(), t.superfecta};
    int point = kPayExoticFirst;
    for (int e = 0; e < kPayExotics; e++) {
        if (!(payoff[e] > 0)) continue;
        put(point, kExotics[e].label);
        put(point + 1, fmt("%-8.2f", double(payoff[e])));
        put(point + 2, "");
        float cost = unitcost(kExotics[e].base);
        if (permproduct(kExotics[e].n, cost) > 0 && payoff[e] > cost)
            for (int k = 0; k < 3; k++) paint(point + k, kColourExoticProfit);
        point += 3;
    }
}

// Rates the (new) current race by the method kind; the page is drawn again
// after it.
void rerun() { builder::raterace(); }

} // namespace

int permproduct(int n, float& value) {
    if (n < 1) return 0;
    const uint8_t* line = engine::rated.race.pickfinish;
    int k = 0, found = 0;
    for (int i = kPayCardLines - 1; i >= 0; i--) {
        if (line[i] == 0 || line[i] > n) continue;
        if (k == 0) k = i + 1;
        found++;
    }
    if (found < n) return 0;
    for (int f = 0; f < n; f++) value *= float(k - f);
    return k;
}

bool drawpayoffspage(bool first) {
    if (screen::showform(kPayoffsForm, 1, screen::kFormShow) != 0) return false;
    put(1, racetext());
    finishers();
    setboxtrifecta(image().trailer.trifecta / 2.0f);
    exotics();
    screen::drawfields();
    if (first) screen::gotofield(0);
    return true;
}

bool payoffsitem(int code) {
    engine::RACESTATE& r = engine::racestate;
    switch (code) {
    case kPayNextRace: r.racenumber++; break;
    case kPayPreviousRace:
        if (r.racenumber > 1) r.racenumber--;
        break;
    case kPayTroubleWords:
        screen::runprogram(false, true, "notepad.exe", kTroubleWordsFile);
        return true;
    case kPayTextChart:
    case kPayLineChart: {
        outingsstate.chartmode = uint8_t(code == kPayTextChart ? 1 : 2);
        const store::RACEHEADER& h = image().header;
        char track[4] = {}, date[9] = {};
        std::memcpy(track, h.key, 3);
        std::memcpy(date, h.key + 4, 8);
        int number = 0;
        std::sscanf(h.key + 13, "%2d", &number);
        showracechart(track, date, number);
        break;
    }
    default: break;
    }
    rerun();
    return false;
}

int payoffspage() {
    const uint8_t chartmode = outingsstate.chartmode;
    tuning::loadwagerlimits();
    bool first = true;
    int rc = 0;
    for (;;) {
        if (!drawpayoffspage(first)) break;
        first = false;
        int16_t index = 0;
        rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) break;
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        if (payoffsitem(point ? screen::pointcode(point) : 0)) break;
    }
    outingsstate.chartmode = chartmode;
    return rc;
}

} // namespace reports
