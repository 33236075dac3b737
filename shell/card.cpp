// The card's screen services.
#include "shell/card.h"

#include "engine/standardcard.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"

namespace shell {

namespace {

// The view is copied into a string so showbookpage gets a terminated name; the page is narrowed to
// one byte, so 256 would arrive as 0.
int cardbookpage(std::string_view book, int page) {
    std::string name(book);
    uint8_t p = uint8_t(page);
    return screen::showbookpage(name.c_str(), &p, 0);
}

int cardform(std::string_view form, int page, int kind) {
    std::string name(form);
    return screen::showform(name.c_str(), page, kind);
}

// Fields run from 1 to kCardFields, so attr and text are indexed from 1. A field the form lacks is
// skipped, each attribute loses its top bit, and everything is drawn once at the end.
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

} // namespace

// Points the engine's card hooks at these screen services.
void installcardscreen() {
    engine::cardscreen.showbookpage = cardbookpage;
    engine::cardscreen.showform = cardform;
    engine::cardscreen.drawcard = drawcard;
    engine::cardscreen.openeditor = openeditor;
}

} // namespace shell
