// The in-depth outing screen.
#include "reports/indepth.h"

#include "engine/ppfilter.h"
#include "engine/racefig.h"
#include "engine/raceimage.h"
#include "platform/clock.h"
#include "reports/hooks.h"
#include "reports/printtabs.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace reports {

INDEPTHSTATE indepthstate;

namespace {

using store::kMissingByte;
using store::kMissingF;
using store::kMissingU16;
using store::OUTINGSLOT;

// The points of call the screen shows: calls 1-4, the stretch and the
// finish, as indexes of the position and lengths arrays and of the call
// distance and time arrays.
constexpr int kShownCalls = 6;
constexpr int kPositionOf[kShownCalls] = {1, 2, 3, 4, store::kCallStretch, store::kCallFinish};
constexpr int kTimeOf[kShownCalls] = {0, 1, 2, 3, store::kTimeStretch, store::kTimeFinish};
constexpr int kCallBytes = 4;
constexpr int kPaceRatings = 8;
constexpr float kValueLimit = 1e9f;  // a value read from the image above this is missing
constexpr uint8_t kColourBits = 0x7F;
constexpr uint8_t kStartedNot = 0;   // start position of a horse that did not start
constexpr uint8_t kStatusUserMask = 1, kStatusMask = 3;

bool present(float v) { return std::isfinite(v) && v != kMissingF && std::fabs(v) < kValueLimit; }
bool placed(uint8_t position) { return position != 0 && position != kMissingByte; }
bool started(const OUTINGSLOT& s) { return s.position[store::kCallStart] != kStartedNot; }
bool hasfeet(uint16_t feet) { return feet != kMissingU16 && feet != 0; }

std::string format(const char* fmt, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}
std::string number(int v) { return std::to_string(v); }
std::string real(const char* fmt, float v) { return present(v) ? format(fmt, double(v)) : ""; }
std::string byte(uint8_t v) { return v == kMissingByte ? "" : number(v); }
template <size_t N> std::string text(const char (&field)[N]) { return std::string(store::fieldtext(field)); }

// The n-th text field of the form.
int fieldindex(int field) { return screen::findfield(screen::kPtText, field); }

void put(int field, const std::string& value) {
    int index = fieldindex(field);
    if (index >= 0) screen::setfieldtext(index, value.c_str(), ' ');
}
void colour(int field, uint8_t c) {
    int index = fieldindex(field);
    if (index >= 0) screen::setfieldattr(index, uint8_t(c & kColourBits));
}

// The filter's byte 25: an outing with a start-call position is left out
// only by the user's own pencil-out.
bool statusrelief() { return engine::ppstate.current.option[engine::kPpStatusRelief] == 1; }

std::string datetext(const OUTINGSLOT& s) {
    int32_t packed = 0;
    if (!store::packdatetext(std::string_view(s.date, sizeof s.date), packed)) return "";
    const int y = packed >> 16, m = (packed >> 8) & 0xFF, d = packed & 0xFF;
    if (reportstate.dayssince == 0) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
        return buf;
    }
    int32_t today = 0;
    const store::RACEHEADER& race = engine::racestate.image.header;
    if (!store::packdatetext(std::string_view(race.key + 4, 8), today)) return "";
    if (m < 1 || m > 12 || d < 1 || d > 31) return "";
    const int ty = today >> 16, tm = (today >> 8) & 0xFF, td = today & 0xFF;
    if (tm < 1 || tm > 12 || td < 1 || td > 31) return "";
    const int64_t days = platform::dayNumber(ty, tm, td) - platform::dayNumber(y, m, d);
    return "-" + std::to_string(days) + " Days";
}

std::string weighttext(const OUTINGSLOT& s, int horse) {
    float today = 0;
    if (horse >= 0 && horse < store::kSlots) today = engine::racestate.image.horse[horse].animal.weight;
    const int todaywhole = present(today) && std::fabs(today) < 10000 ? int(today) : 0;
    const int diff = int(s.weight) - todaywhole;
    char buf[32];
    std::snprintf(buf, sizeof buf, diff >= 0 ? "%d(+%d)" : "%d(%d)", int(s.weight), diff);
    return buf;
}

// "%5.2f" of the value + 0.005; blank when missing or the horse did not start.
std::string ratingtext(const OUTINGSLOT& s, float v) {
    if (!present(v) || !started(s)) return "     ";
    return format("%5.2f", double(v) + 0.005);
}

std::string csrtext(const OUTINGSLOT& s) {
    if (indepthstate.csr == 0) return "CSR OFF (TOGGLE) ";
    if (!present(s.convratio)) return "CSR Undef (TOGGLE)";
    return format("CSR %1.3f(TOGGLE)", double(s.convratio));
}

// The leader's speed over each stretch between the shown points of call,
// the start counting as distance 0 at time 0: feet over seconds, from the
// last point that had both; blank where a point lacks either or the stretch
// has no length or time.
void segmentspeeds(const OUTINGSLOT& s, std::string (&out)[kShownCalls]) {
    float lastfeet = 0, lasttime = 0;
    for (int i = 0; i < kShownCalls; i++) {
        const int k = kTimeOf[i];
        const uint16_t feet = s.calldist[k];
        const float time = s.winnertime[k];
        out[i].clear();
        if (!hasfeet(feet) || !present(time)) continue;
        const float length = float(feet) - lastfeet, span = time - lasttime;
        if (length > 0 && span > 0) out[i] = format("%2.2f", double(length / span));
        lastfeet = float(feet);
        lasttime = time;
    }
}

// The comment over its two cells: a scratch note whole in the first cell in
// the scratch colour; a comment longer than kCommentOneCell spread over both
// in the small font; any other whole in the first. With the trouble flag the
// cells used take the trouble colour.
void commentcells(const OUTINGSLOT& s) {
    const std::string comment = text(s.comment);
    const int first = fieldindex(kFieldComment), second = fieldindex(kFieldComment + 1);
    put(kFieldComment + 1, "");
    if (comment.find(kScratchedComment) != std::string::npos) {
        put(kFieldComment, comment);
        colour(kFieldComment, kColourScratched);
        return;
    }
    if (comment.size() > kCommentOneCell) {
        indepthstate.secondofpair = 0;
        const char* rest = setfieldsmall(first, comment.c_str(), 0);
        setfieldsmall(second, rest, 0);
        if (s.trouble) colour(kFieldComment + 1, kColourTrouble);
    } else {
        put(kFieldComment, comment);
    }
    if (s.trouble) colour(kFieldComment, kColourTrouble);
}

const char* pencillabel(const OUTINGSLOT& s) {
    switch (pencillabelstatus(s)) {
    case 1: return "UN-PENCILOUT";
    case 0: return "  PENCILOUT";
    default: return "  ---------";
    }
}

// Every cell of the outing, in the form's order.
void fillcells(const OUTINGSLOT& s, int horse) {
    const store::RACEHEADER& race = engine::racestate.image.header;
    put(kFieldTrack, std::string(s.track, strnlen(s.track, sizeof s.track)));
    put(kFieldRace, number(s.racenumber));
    put(kFieldDate, datetext(s));
    put(kFieldTrainer, text(s.trainer));
    put(kFieldJockey, text(s.jockey));
    put(kFieldWeight, weighttext(s, horse));
    const int yards = std::abs(int(s.distance));
    put(kFieldDistance, yards ? format("%2.1f", double(yards) * 3.0 / 660.0) : "");
    if (yards && s.surface != race.surface) colour(kFieldDistance, kColourOtherSurface);
    put(kFieldCondition, text(s.condition));
    put(kFieldRaceRating, ratingtext(s, s.racerating));
    put(kFieldClassRating, ratingtext(s, s.classrating));
    put(kFieldCsr, csrtext(s));
    put(kFieldStart, placed(s.position[store::kCallStart]) ? number(s.position[store::kCallStart]) : "");

    std::string speeds[kShownCalls];
    segmentspeeds(s, speeds);
    for (int i = 0; i < kShownCalls; i++) {
        const uint8_t pos = s.position[kPositionOf[i]];
        const int k = kTimeOf[i];
        put(kFieldPositions + i, placed(pos) ? number(pos) : "");
        put(kFieldLengths + i, real("%2.2f", s.gap[kPositionOf[i]][store::kGapBehind]));
        put(kFieldCallFeet + i, hasfeet(s.calldist[k]) ? number(s.calldist[k]) : "");
        put(kFieldOwnTimes + i, racetimetext(s.owntime[k]));
        put(kFieldLeaderTimes + i, racetimetext(s.winnertime[k]));
        put(kFieldPaceFigures + i, real("%2.2f", s.segspeed[k]));
        put(kFieldSegmentSpeeds + i, speeds[i]);
    }
    for (int k = 0; k < kCallBytes; k++)
        put(kFieldCallBytes + k, hasfeet(s.calldist[k]) ? byte(s.callpct[k]) : "");
    put(kFieldSpeedBytes, byte(s.pacepctcopy[0]));
    put(kFieldSpeedBytes + 1, byte(s.finalpct));
    for (int k = 0; k < kPaceRatings; k++) {
        put(kFieldPaceValues + k, real("%4.2f", s.pacefig[k]));
        put(kFieldPaceBytes + k, byte(s.pacepct[k]));
    }
    if (indepthstate.csr)
        for (int f = kFieldTrack; f < kFieldComment; f++) colour(f, kColourCsr);
    commentcells(s);
    put(kFieldPencilLabel, pencillabel(s));
}

// Item 1, and the quick-pencil answer: a pencil status below 2 (the user's
// own) can always be toggled; an import pencil-out only under byte 25 for a
// horse that started.
int pencilresult(const OUTINGSLOT& s) {
    if (s.status < 2) return kInDepthPencil;
    return statusrelief() && started(s) ? kInDepthPencil : kInDepthNothing;
}

int leave(int result) {
    indepthstate.firstdraw = 1;
    return result;
}

void openpage(std::string_view what) { screen::runprogram(false, true, "explorer.exe", what); }

} // namespace

int pencillabelstatus(const OUTINGSLOT& s) {
    return statusrelief() && started(s) ? (s.status & kStatusUserMask) : (s.status & kStatusMask);
}

std::string racetimetext(float seconds) {
    if (!present(seconds) || !(seconds > 0)) return "";
    char buf[32];
    if (seconds < 60) {
        std::snprintf(buf, sizeof buf, "%2.2f", double(seconds));
        return buf;
    }
    const int minutes = int(seconds / 60);
    const float rest = seconds - 60.0f * float(minutes);
    std::snprintf(buf, sizeof buf, rest < 10 ? "%d:0%1.2f" : "%d:%2.2f", minutes, double(rest));
    return buf;
}

int indepthscreen(const OUTINGSLOT* slot, int horse) {
    if (slot == nullptr || slot->date[0] == 0) return leave(kInDepthNothing);
    if (reportstate.indepth != 0) return slot->status < 2 ? kInDepthPencil : kInDepthNothing;
    screen::input.helppage = makerpage(kHelpStandardMethod);
    for (;;) {
        if (screen::showform(kInDepthForm, 1, screen::kFormShow) != 0) return leave(kInDepthNothing);
        if (indepthstate.firstdraw) {
            screen::gotofield(0);
            indepthstate.firstdraw = 0;
        }
        engine::restoresnapshot();
        if (indepthstate.csr) {
            // The figures as of the outing: the image is restored again on
            // the next drawing, and nothing here is written back.
            engine::racefigures();
        }
        fillcells(*slot, horse);
        screen::drawfields();

        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) return leave(kInDepthNothing);
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        switch (point ? screen::pointcode(point) : 0) {
        case kItemPencil: return leave(pencilresult(*slot));
        case kItemTextChart: return leave(kInDepthTextChart);
        case kItemLineChart: return leave(kInDepthLineChart);
        case kItemOutingData: {
            const std::string page = makerpage(kOutingDataPage);
            if (!page.empty()) openpage(page);
            break;
        }
        case kItemPrevious: return leave(kInDepthPrevious);
        case kItemNext: return leave(kInDepthNext);
        case kItemHelp: openpage(kInDepthHelpFile); break;
        case kItemCsr: indepthstate.csr ^= 1; break;
        case kItemDaysSince: reportstate.dayssince ^= 1; break;
        default: return leave(kInDepthNothing);
        }
    }
}

const char* setfieldsmall(int index, const char* text, char fill) {
    if (text == nullptr) text = "";
    const bool first = indepthstate.secondofpair == 0;
    indepthstate.secondofpair = first ? 1 : 0;
    const uint8_t* pt = index >= 0 ? screen::pointat(index) : nullptr;
    if (pt == nullptr || pt[0] != screen::kPtText) return text;
    const size_t width = pt[2];
    const size_t len = std::strlen(text);
    size_t n = std::min(width, len);
    if (first) {
        // Stop after the first blank at or past half the text.
        for (size_t i = len / 2; i < n; i++)
            if (text[i] == ' ') {
                n = i + 1;
                break;
            }
    }
    screen::setfieldtext(index, std::string(text, n).c_str(), fill);
    return text + n;
}

} // namespace reports
