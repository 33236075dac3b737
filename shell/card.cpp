// The card's screen services and the opening card.
#include "shell/card.h"

#include <cstring>

#include "engine/displaysiface.h"
#include "engine/raceimage.h"
#include "engine/standardcard.h"
#include "platform/files.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "store/keyrec.h"
#include "store/racedb.h"

namespace shell {

namespace {

int cardbookpage(std::string_view book, int page) {
    std::string name(book);
    uint8_t p = uint8_t(page);
    return screen::showbookpage(name.c_str(), &p, 0);
}

int cardform(std::string_view form, int page, int kind) {
    std::string name(form);
    return screen::showform(name.c_str(), page, kind);
}

void drawcard(const engine::CARDFIELDS& fields) {
    for (int f = 1; f <= engine::kCardFields; f++) {
        const int index = screen::findfield(screen::kPtText, f);
        if (index < 0) continue;
        screen::setfieldattr(index, uint8_t(fields.attr[f] & 0x7F));
        screen::setfieldtext(index, fields.text[f].c_str(), ' ');
    }
    screen::drawfields();
}

void openeditor(std::string_view file) { screen::runprogram(false, true, "notepad.exe", file); }

// The key of race 1 of the newest card of the first track in "dbraces".
bool democardkey(store::RACEKEYPARTS& parts) {
    char key[store::kKeyWorkArea] = {}, first[4] = {};
    std::string newest;
    for (int64_t n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0); n > 0;
         n = store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 1)) {
        store::RACEKEYPARTS p;
        if (!store::splitracekey(key, p)) continue;
        if (!first[0]) std::memcpy(first, p.track, 4);
        if (std::memcmp(first, p.track, 4) == 0) newest = key;
    }
    store::walkindexkeys(key, sizeof key, store::kRacesKeyFile, 0);
    if (newest.empty() || !store::splitracekey(newest, parts)) return false;
    parts.racenumber = 1;
    return true;
}

} // namespace

void installcardscreen() {
    engine::cardscreen.showbookpage = cardbookpage;
    engine::cardscreen.showform = cardform;
    engine::cardscreen.drawcard = drawcard;
    engine::cardscreen.openeditor = openeditor;
}

bool showdemocard(bool print, std::string& printed) {
    if (store::racedb.races < 0) return false;
    store::RACEKEYPARTS parts;
    if (!democardkey(parts)) return false;
    std::memcpy(engine::racestate.track, parts.track, 4);
    std::memcpy(engine::racestate.date, parts.date, 9);
    engine::racestate.racenumber = int16_t(parts.racenumber);
    if (print && engine::printonerace(parts.racenumber)) {
        if (engine::runstandard(engine::racestate.racekey, 0) != 0) return false;
        platform::readWholeFile(engine::displays.printpath, printed);
        return true;
    }
    return engine::runstandard(engine::racestate.racekey, 0) == 0;
}

} // namespace shell
