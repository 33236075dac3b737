/*
 * Reads a plain-text watch list of horse names into the process-wide watchlist, finds each horse's
 * latest outing up to a cut-off date, and pages the results on a form. loadwatchlist must run
 * first: it resets watchlist, keeps the first line as the title, skips lines until one starting
 * with kWatchBeginMarker, and turns each later name line into an entry that findoutings fills.
 * watchlistscreen then shows kWatchRows entries a page. When a found entry is picked, it writes
 * that entry's track, date, race number and race key into engine::racestate.
 */
#include "shell/watchlist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/raceimage.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "shell/choosers/cardtitles.h"
#include "store/keyrec.h"
#include "store/racedb.h"
#include "store/records.h"
#include "store/reftables.h"

namespace shell {

WATCHLIST watchlist;

namespace {

// Zero-filling the whole buffer first means the copy, cut to N-1 bytes, always ends in a zero
// byte: "ABC" copied into char[3] keeps "AB".
template <size_t N> void copytext(char (&out)[N], std::string_view text) {
    std::memset(out, 0, N);
    std::memcpy(out, text.data(), std::min(text.size(), N - 1));
}

// A horse name of the list, or empty for a line that is not one.
std::string horsename(std::string_view line) {
    // A first byte of '*', a blank or a control character (below 33) marks a comment or blank
    // line, which yields no entry.
    if (line.empty() || line[0] == '*' || uint8_t(line[0]) < 33)
        return {};
    std::string name(line);
    name.erase(name.find_last_not_of(" \t") + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Looks the horse up: its latest outing dated up to the cut-off (the key
// found at the cut-off key when it is that very key, else the key before
// it: an outing loaded for a day past the cut-off is not the one shown).
void findoutings(WATCHENTRY& e, const std::string& name, int32_t cutoff) {
    // The '?' fill stays when no outing is found; hasdate tests the first date byte for it.
    std::memcpy(e.track, "???", 3);
    std::memset(e.date, '?', sizeof e.date);
    store::RACEDB& db = store::racedb;
    char key[store::kKeyWorkArea] = {};
    if (db.outings < 0 || db.outingskey == store::kNoCursor ||
        !store::makeoutingkey(key, sizeof key, name, cutoff))
        return;
    const std::string_view k(key);
    // The key's text up to and including its last '-'; a record whose key lacks this prefix is
    // another horse's and is refused.
    const std::string prefix(k.substr(0, k.rfind('-') + 1));
    auto belongs = [&prefix](const store::OUTING& o) {
        return std::strncmp(o.key, prefix.c_str(), prefix.size()) == 0;
    };
    store::OUTING o{};
    store::walkbackkey(db.outingskey, db.outings, sizeof o, key, &o, 1);
    if (!belongs(o) || std::strncmp(o.key, key, sizeof o.key) != 0) {
        // Cleared so that a record left by the first walk cannot pass belongs on the second.
        o = store::OUTING{};
        store::walkbackkey(db.outingskey, db.outings, sizeof o, key, &o, 0);
    }
    if (!belongs(o)) return;
    std::memcpy(e.date, o.date, sizeof e.date);
    e.racenumber = o.racenumber;
    std::memcpy(e.track, o.track, sizeof e.track);
    e.post = o.post;
}

// A field number the form lacks is skipped; a negative colour leaves the field's attribute as the
// form set it.
void setfield(int n, const std::string& text, int colour) {
    const int index = screen::findfield(screen::kPtText, n);
    if (index < 0) return;
    screen::setfieldtext(index, text.c_str(), ' ');
    if (colour >= 0) screen::setfieldattr(index, uint8_t(colour));
}

bool hasdate(const WATCHENTRY& e) { return e.date[0] != '?'; }

// Fills row r (0-14) with entry e.
void fillrow(int r, const WATCHENTRY& e, const std::string& today) {
    // Defaults for a horse with no outing, drawn in kWatchNotFound.
    std::string track = kWatchNoName, date = "ERROR", race = "?";
    int colour = kWatchNotFound;
    if (hasdate(e)) {
        const std::string d(e.date, sizeof e.date);
        const int row = store::trackindex(std::string_view(e.track, sizeof e.track));
        if (row >= 0) track.assign(store::TRACKTABLE[row].name, strnlen(store::TRACKTABLE[row].name, 30));
        // The stored yyyymmdd text is shown as mm-dd-yyyy. Because this fixed-width form compares
        // correctly as a string, a later date gets kWatchComing, today gets kWatchToday, and an
        // earlier one (-1) keeps the form's colour.
        date = d.substr(4, 2) + "-" + d.substr(6, 2) + "-" + d.substr(0, 4);
        colour = d > today ? kWatchComing : d == today ? kWatchToday : -1;
    }
    if (e.racenumber != 0) race = std::to_string(e.racenumber);
    // Fields 1-3 hold title, page and page count; row r uses fields 4+4r to 7+4r, so row 0 is 4-7
    // and row 14 is 60-63.
    const int first = 4 + 4 * r;
    setfield(first, std::string(e.name, strnlen(e.name, sizeof e.name)), colour);
    setfield(first + 1, track, colour);
    setfield(first + 2, date, colour);
    setfield(first + 3, race, colour);
}

void showpage(int page, int pages, const std::string& today) {
    screen::showform(kWatchListForm, 1, screen::kFormShow);
    setfield(1, std::string(watchlist.title, strnlen(watchlist.title, sizeof watchlist.title)), -1);
    setfield(2, std::to_string(page), -1);
    setfield(3, std::to_string(pages), -1);
    for (int r = 0; r < kWatchRows; r++) {
        const int n = (page - 1) * kWatchRows + r;
        // Stops at the list's end, so the unused rows of a short last page keep what the form
        // shows.
        if (n >= watchlist.count || watchlist.entry[n].name[0] == 0) break;
        fillrow(r, watchlist.entry[n], today);
    }
    screen::drawfields();
}

} // namespace

int loadwatchlist(std::string_view path) {
    std::string text;
    if (!platform::readWholeFile(path, text)) return -1;
    // Only reached after a successful read: a failed read returns -1 and leaves the previous list
    // in place.
    watchlist = WATCHLIST{};
    copytext(watchlist.file, path);

    int32_t cutoff = 0;
    store::packdatetext(datestamp(kWatchCutoffDays), cutoff);
    bool first = true, begun = false;
    size_t at = 0;
    // Names beyond kWatchEntries are ignored.
    while (at < text.size() && watchlist.count < kWatchEntries) {
        const size_t start = at;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A longer line is read in pieces of kWatchLineMax, each a line.
        if (line.size() > kWatchLineMax) {
            line = line.substr(0, kWatchLineMax);
            // The '\r' was stripped before the cut, so a rest ending in '\r' loses it on its own
            // pass.
            at = start + kWatchLineMax;
        }
        // The title is the first line even when that line is the begin marker.
        if (first) copytext(watchlist.title, line);
        first = false;
        if (!begun) {
            begun = line.starts_with(kWatchBeginMarker);
            continue;
        }
        const std::string name = horsename(line);
        if (name.empty()) continue;
        WATCHENTRY& e = watchlist.entry[watchlist.count++];
        std::memset(e.name, ' ', sizeof e.name);
        std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
        findoutings(e, name, cutoff);
    }
    return watchlist.count;
}

int watchlistscreen() {
    // Every name is on a page: 16 names make two.
    const int pages = std::max(1, (watchlist.count + kWatchRows - 1) / kWatchRows);
    const std::string today = datestamp(0);
    int page = 1;
    for (;;) {
        showpage(page, pages, today);
        screen::gotofield(0);
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        // Cancel or ended input leaves racestate unchanged; every path returns 0, so a caller can
        // tell a choice only from racestate.
        if (rc == screen::kPickCancel || screen::forms.inputended) return 0;
        // Any other pick result just redraws the same page.
        if (rc != screen::kPickPicked) continue;
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        if (code == kWatchPrevious) {
            // Paging wraps: previous from page 1 goes to the last page, and next from the last
            // goes to page 1.
            page = page == 1 ? pages : page - 1;
        } else if (code == kWatchNext) {
            page = page == pages ? 1 : page + 1;
        } else if (code == kWatchLeave) {
            return 0;
        } else if (code >= 1 && code <= kWatchRows) {
            const int n = (page - 1) * kWatchRows + code - 1;
            // A row past the list's end or with no outing found does nothing and the page is drawn
            // again.
            if (n >= watchlist.count || !hasdate(watchlist.entry[n])) continue;
            const WATCHENTRY& e = watchlist.entry[n];
            engine::RACESTATE& rs = engine::racestate;
            store::padtrackcode(std::string_view(e.track, sizeof e.track), rs.track);
            copytext(rs.date, std::string_view(e.date, sizeof e.date));
            rs.racenumber = e.racenumber;
            // The race key is built from the padded track code, the date and the race number just
            // set, so all four racestate fields agree.
            store::makeracekey(rs.racekey, rs.track, rs.date, rs.racenumber);
            return 0;
        }
    }
}

} // namespace shell
