// The column builder's pages: showing a form, filling its text fields and
// waiting for a pick (builder/columnbuilder.cpp, builder/ifbuilder.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace builder::columnpage {

// A form on screen: its text fields count from `base` + 1, its points from
// `first` (a form shown over the column report follows the report's).
struct PAGE {
    int base = 0;
    int first = 0;
};

// What waitpick gives besides an action code.
constexpr int kBack = -1;     // the right button, Esc, or the input ran out
constexpr int kEntered = -2;  // Enter ended the edit of the field typed into
constexpr int kNothing = 0;   // a click that hit no item

// Field attributes of the builder's lists.
constexpr uint8_t kAttrCurrent = 7, kAttrOther = 11, kAttrNote = 12;

constexpr uint8_t kErrorColour = 195;

// Shows a form alone ("\torvroot\NAME.tmp"); false when it is missing.
bool showpage(const char* form, PAGE& page);
// Rates the builder image on the current race (the column report) and shows
// the form over it.
bool showover(const char* form, PAGE& page);
// Sets text field n of the page, with an attribute when `attr` is not 0.
void setfield(const PAGE& page, int n, std::string_view text, uint8_t attr = 0);
// The text of field n of the page, trailing blanks removed.
std::string fieldtext(const PAGE& page, int n);
// Waits for a pick on the page (the fields are drawn first). `edit`: the
// text field the user types into meanwhile (0 none). The code of the item
// picked (its text in `text` when asked), or kBack, kEntered, kNothing.
int waitpick(const PAGE& page, int edit = 0, std::string* text = nullptr);
// Opens a help file named by an item in the editor and waits.
void openhelp(std::string_view file);
// Tells the user on the status line (kept over the redraw that follows).
void tell(const std::string& text);

} // namespace builder::columnpage
