// The method list: the method files of the methods folder, a page of 15 at a
// time on "methodx3", each row the method's name and description.
#include "builder/method.h"

#include "platform/records.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace builder {

namespace {

constexpr const char* kMethodListForm = "\\torvroot\\methodx3.plt";
constexpr const char* kMethodPattern = "\\torvroot\\methods\\M_*.MET";
// Rows 1 to 15 of a page fill text fields 4 to 18; fields 1 to 3 hold the title, the page number
// and the page count.
constexpr int kListRows = 15;
constexpr int kListLines = 1000;
constexpr size_t kListLineChars = 99;
constexpr int kListPrevious = 101;
constexpr int kListNext = 102;
constexpr int kListHelp = 106;
// Said on the status line when the file of a listed method is gone (deleted
// while the list was up) or does not hold the whole method; the list stays
// up, read again, and the method buffer keeps what it held.
constexpr const char* kListedMethodMissing = "METHOD FILE NOT FOUND...CHOOSE ANOTHER METHOD: methods\\M_";

// Sets the n-th text field, padding with blanks; nothing happens when the form has no such field.
void setfield(int n, const std::string& text) {
    int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

// "M_NAME.MET" -> "NAME"; empty for anything else.
std::string methodname(std::string_view file) {
    // At least seven characters, as in "M_A.MET"; the M may be either case. For "M_ABC.MET" the
    // last dot is at 5, so the name is the three characters from 2, "ABC".
    if (file.size() < 7 || (file[0] != 'M' && file[0] != 'm') || file[1] != '_') return {};
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot < 2) return {};
    return std::string(file.substr(2, dot - 2));
}

} // namespace

std::vector<std::string> filelistrows(std::string_view pattern, size_t width, size_t sortwidth,
                                      const std::function<bool(const std::string& file, std::string& row)>& row) {
    std::vector<std::string> names;
    platform::findstate.findpattern = std::string(pattern);
    // All matching names are gathered before any row is built, so the callback runs only after the
    // search has ended.
    for (platform::findfirst(); !platform::findended(); platform::findnext())
        names.emplace_back(platform::findstate.findname);

    std::vector<std::string> lines;
    for (const std::string& file : names) {
        // The cap counts rows kept, not files seen: files the callback leaves out do not use up
        // the 1000.
        if (lines.size() >= size_t(kListLines)) break;
        std::string line;
        if (!row(file, line)) continue;
        // Cut to the width first, then upper-cased.
        if (line.size() > width) line.resize(width);
        for (char& c : line)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        lines.push_back(std::move(line));
    }
    // Only the first sortwidth characters are compared, so rows alike there keep the folder's
    // order; a shorter row compares on what it has.
    std::stable_sort(lines.begin(), lines.end(), [sortwidth](const std::string& a, const std::string& b) {
        return a.compare(0, sortwidth, b, 0, sortwidth) < 0;
    });
    return lines;
}

std::vector<std::string> methodlines(std::string_view pattern, size_t sortwidth) {
    return filelistrows(pattern, kListLineChars, sortwidth, [](const std::string& file, std::string& row) {
        const std::string name = methodname(file);
        METHOD header{};
        // A file that is not named "M_<name>.<ext>", or cannot be read, is left out. A short file
        // is still listed, its missing bytes left zero by the zeroed header.
        if (name.empty() || readmethod(name, header) < 0) return false;
        row = std::string(header.name, strnlen(header.name, sizeof header.name)) + " " +
              std::string(header.description, strnlen(header.description, sizeof header.description));
        return true;
    });
}

int pickmethod() {
    std::vector<std::string> lines = methodlines(kMethodPattern, kMethodListSort);
    if (lines.empty()) {
        // Kept over the header page, which would otherwise come up unasked.
        screen::keepnotice(kNoMethodFiles, screen::kColourInfo);
        return newmethod(0);
    }

    // One more page than whole pages: 14 lines give 1 page, 15 give 2, the second empty.
    int pages = int(lines.size()) / kListRows + 1;
    int page = 0;
    auto showpage = [&] {
        screen::showform(kMethodListForm, 1, screen::kFormShow);
        setfield(1, "PREVIOUSLY CREATED METHODS");
        char num[8];
        std::snprintf(num, sizeof num, "%-2d", page + 1);
        setfield(2, num);
        std::snprintf(num, sizeof num, "%-2d", pages);
        setfield(3, num);
        for (int r = 0; r < kListRows; r++) {
            const size_t n = size_t(page * kListRows + r);
            // Rows past the end are blanked, so a shorter last page shows no rows left over from
            // the page before.
            setfield(4 + r, n < lines.size() ? lines[n] : std::string());
        }
        screen::drawfields();
    };

    showpage();
    for (;;) {
        screen::gotofield(0);
        int16_t index = 0;
        const int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) return 0;
        if (rc != screen::kPickPicked) continue;
        const uint8_t* p = screen::pointat(index);
        const int code = p ? screen::pointcode(p) : 0;
        if (code == kListPrevious || code == kListNext) {
            // Paging wraps: previous from the first page goes to the last, next from the last goes
            // to the first.
            page += code == kListNext ? 1 : -1;
            if (page >= pages) page = 0;
            if (page < 0) page = pages - 1;
            showpage();
        } else if (code == 104 || code == 105) {
            return 0;
        } else if (code == kListHelp) {
            const char* text = screen::pointtext(p);
            if (text && *text) screen::runprogram(false, true, "notepad.exe", text);
        } else if (code >= 1 && code <= kListRows) {
            // An empty row of the last page leaves no method.
            const size_t n = size_t(page * kListRows + code - 1);
            // The row's first word names the method, cut to 5 characters; an empty row gives no
            // name and no read.
            std::string name = n < lines.size() ? lines[n].substr(0, lines[n].find(' ')) : std::string();
            if (name.size() > kMethodNameChars) name.resize(kMethodNameChars);
            METHOD picked{};
            // Only a read of exactly 129 bytes is taken: a short file is refused, and so is a
            // longer one, for which readmethod gives one byte more.
            if (!name.empty() && readmethod(name, picked) != int(sizeof picked)) {
                screen::keepnotice(std::string(kListedMethodMissing) + name + ".MET", screen::kColourError);
                lines = methodlines(kMethodPattern, kMethodListSort);
                if (lines.empty()) return 0;
                // The page count is worked out again for the new list, and the page is kept within
                // it.
                pages = int(lines.size()) / kListRows + 1;
                if (page >= pages) page = pages - 1;
                showpage();
                continue;
            }
            // The buffer is replaced only here. For an empty row it becomes the zeroed header,
            // which clears it.
            methodstate.method = picked;
            return 1;
        }
    }
}

} // namespace builder
