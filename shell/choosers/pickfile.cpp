/*
 * Lists the files matching a pattern on a paged screen form and returns the name picked. pickfile
 * runs the platform search once. Each match becomes a fixed-size entry holding the name and its
 * find order, and its date and time go into a parallel time list indexed by that find order. The
 * entries are then sorted by name, so only the stored find order links a sorted row back to its
 * time. Each page is redrawn from these lists, and pickmemory brings back the page when the same
 * pattern is opened again.
 */
#include "shell/choosers/pickfile.h"

#include "platform/records.h"
#include "screen/fields.h"
#include "screen/forms.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace shell {

PICKMEMORY pickmemory;

namespace {

// The lists live from the first call to the end of the run.
std::vector<char>& entrylist() {
    // 30000 bytes hold the 999 entries of 27 bytes (26973), and 4000 bytes hold 999 four-byte
    // times (3996).
    static std::vector<char> list(30000);
    return list;
}
std::vector<uint8_t>& timelist() {
    static std::vector<uint8_t> list(4000);
    return list;
}

char* entry(int n) { return entrylist().data() + size_t(n) * kPickEntryBytes; }
// Reads the two bytes after the name, high byte first, giving the position the file had in the
// search.
int findorder(int n) {
    const auto* e = reinterpret_cast<const uint8_t*>(entry(n));
    return (e[kPickNameBytes] << 8) | e[kPickNameBytes + 1];
}

// Text fields of the main screen (the side panel's are not rows).
int mainfields() {
    // Counts text fields 1, 2, 3… until one is missing or belongs to the side panel.
    int n = 0;
    for (;;) {
        int index = screen::findfield(screen::kPtText, n + 1);
        if (index < 0) break;
        if (screen::fields.panelfirst >= 0 && index >= screen::fields.panelfirst) break;
        n++;
    }
    return n;
}

void setfield(int n, const std::string& text) {
    int index = screen::findfield(screen::kPtText, n);
    if (index >= 0) screen::setfieldtext(index, text.c_str(), ' ');
}

std::string centred(std::string_view title, int width) {
    std::string t(title.substr(0, size_t(width)));
    // The spare width is split in half with the title in the middle. A 20-character title in 60
    // gets 20 blanks on the left, and the resize adds the other 20.
    size_t left = (size_t(width) - t.size()) / 2;
    std::string out(left, ' ');
    out += t;
    out.resize(size_t(width), ' ');
    return out;
}

// Mode 'r': the file's first line, at most 80 characters.
std::string firstline(const std::string& folder, const char* name) {
    int16_t slot = -1;
    platform::openread(folder + name, slot);
    if (slot < 0) return "<unreadable>";
    char buf[81] = {};
    int got = platform::readat(slot, buf, 0, 80);
    platform::closeslot(slot);
    if (got <= 0) return "<empty>";
    std::string line(buf, size_t(got));
    // Cuts the text at the first CR or LF; with neither, the whole read is kept.
    line = line.substr(0, line.find_first_of("\r\n"));   // CR LF or LF line ends
    size_t lead = line.find_first_not_of(' ');
    // A line of only blanks gives an empty string.
    return lead == std::string::npos ? std::string() : line.substr(lead);
}

} // namespace

std::string dosdatetime(uint16_t date, uint16_t time) {
    char buf[32];
    // The day is in bits 0-4, the month in 5-8 and the years since 1980 in 9-15. Time keeps
    // seconds halved in bits 0-4, minutes in 5-10 and hours in 11-15. Date 11442 gives 05-18-2002.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d  %02d:%02d:%02d", (date >> 5) & 15, date & 31,
                  (date >> 9) + 1980, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return buf;
}

int pickfile(std::string_view pattern, const char* form, std::string_view title, std::string_view mode,
             char*& result, int /*single*/) {
    std::vector<char>& list = entrylist();
    std::vector<uint8_t>& times = timelist();
    // result points at the entry list even when nothing matches.
    result = list.data();

    platform::findstate.findpattern = std::string(pattern);
    platform::findfirst();
    // No match returns before any form is shown.
    if (platform::findended()) return -1;

    screen::showform(form, 1, screen::kFormShow);

    int page = 0;
    if (pickmemory.pattern == pattern)
        page = pickmemory.page;
    else
        pickmemory = PICKMEMORY{std::string(pattern), 0};

    int count = 0;
    for (; !platform::findended(); platform::findnext()) {
        // Past 999 matches the search is run to its end and -2 is returned, with the form already
        // on screen.
        if (count >= kPickMaxEntries) {
            while (!platform::findended()) platform::findnext();   // closes the search
            return -2;
        }
        uint8_t* t = times.data() + size_t(count) * 4;
        t[0] = uint8_t(platform::findstate.finddate >> 8);
        t[1] = uint8_t(platform::findstate.finddate);
        t[2] = uint8_t(platform::findstate.findtime >> 8);
        t[3] = uint8_t(platform::findstate.findtime);
        char* e = entry(count);
        std::memset(e, 0, kPickEntryBytes);
        std::strncpy(e, platform::findstate.findname, kPickNameBytes);
        e[kPickNameBytes] = char(count >> 8);
        e[kPickNameBytes + 1] = char(count & 0xFF);
        count++;
    }
    {
        // The stable sort compares only the 25 name bytes, so equal names keep their find order.
        std::vector<std::array<char, kPickEntryBytes>> sorted{size_t(count)};
        for (int i = 0; i < count; i++) std::memcpy(sorted[size_t(i)].data(), entry(i), kPickEntryBytes);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::strncmp(a.data(), b.data(), kPickNameBytes) < 0;
        });
        for (int i = 0; i < count; i++) std::memcpy(entry(i), sorted[size_t(i)].data(), kPickEntryBytes);
    }

    // The folder is everything up to and including the last backslash. Without a backslash,
    // rfind's npos plus 1 wraps to 0 and the folder is empty.
    const std::string folder(pattern.substr(0, pattern.rfind('\\') + 1));
    const bool shortnames = !mode.empty() && mode[0] == 'l';
    const char info = mode.size() > 1 ? mode[1] : 0;
    // With 23 main text fields, (23 - 3) / 2 gives 10 rows a page; never fewer than 1.
    const int rows = std::max(1, (mainfields() - 3) / 2);
    // Rounds up: 25 entries at 10 rows give 3 pages. count is at least 1 here, so pages is too.
    const int pages = count / rows + (count % rows ? 1 : 0);
    // A remembered page past the current page count falls back to the first page.
    if (page >= pages) page = 0;

    auto showpage = [&] {
        screen::showform(form, 1, screen::kFormShow);
        setfield(1, centred(title, 60));
        char num[8];
        std::snprintf(num, sizeof num, "%-2d", page + 1);
        setfield(2, num);
        std::snprintf(num, sizeof num, "%-2d", pages);
        setfield(3, num);
        for (int r = 0; r < rows; r++) {
            int n = page * rows + r;
            std::string name, text;
            if (n < count) {
                name.assign(entry(n), strnlen(entry(n), kPickNameBytes));
                if (shortnames && name.find('.') != std::string::npos)
                    name.replace(name.find('.'), std::string::npos, name.size() - name.find('.'), ' ');
                if (info == 'r') {
                    // The file is opened under its full name, not the shortened one shown.
                    text = firstline(folder, std::string(entry(n), strnlen(entry(n), kPickNameBytes)).c_str());
                } else if (info == 'd') {
                    // Rows are in name order, so the time is found through the entry's find order.
                    const uint8_t* t = times.data() + size_t(findorder(n)) * 4;
                    text = dosdatetime(uint16_t(t[0] << 8 | t[1]), uint16_t(t[2] << 8 | t[3]));
                }
            }
            // Rows past the last entry get empty name and information fields.
            setfield(4 + 2 * r, name);
            setfield(5 + 2 * r, text);
        }
        screen::drawfields();
    };

    screen::gotofield(0);
    showpage();
    for (;;) {
        screen::gotofield(0);
        int16_t index = 0;
        int rc = screen::pickfield(index, 255, 0);
        if (rc == screen::kPickCancel || screen::forms.inputended) return 0;
        if (rc != screen::kPickPicked) continue;
        const uint8_t* p = screen::pointat(index);
        const int code = p ? screen::pointcode(p) : 0;
        if (code == kPickPrevious || code == kPickNext) {
            // Paging wraps: next from the last page goes to the first, and previous from the first
            // goes to the last.
            page += code == kPickNext ? 1 : -1;
            if (page >= pages) page = 0;
            if (page < 0) page = pages - 1;
            pickmemory.page = uint16_t(page);
            showpage();
            continue;
        }
        if (code == kPickNone) return 0;
        // Code 1 is the page's first row, so the entry is that row's offset from the start of the
        // page.
        const int n = page * rows + code - 1;
        if (code >= 1 && n < count) {
            char name[kPickNameBytes + 1] = {};
            std::memcpy(name, entry(n), kPickNameBytes);
            // The name is cut at its first blank.
            name[std::strcspn(name, " ")] = 0;
            // The chosen name overwrites the start of the entry list, which is where result
            // points.
            std::memset(list.data(), 0, kPickNameBytes + 1);
            std::strcpy(list.data(), name);
            return 1;
        }
    }
}

} // namespace shell
