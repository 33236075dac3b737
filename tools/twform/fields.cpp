// A model of the field pre-pass: which points a page makes, how much of the
// point heap they take, and where the screen library's limits are passed.
#include "screen/fields.h"
#include "screen/twopcodes.h"
#include "tools/twform/twform.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace twform {

namespace {

using screen::TwStatus;

// Reads a big-endian 16-bit value from two bytes; for example, 0x01 0x2C gives 300.
unsigned word(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

// Bytes of the POINT record each kind of point takes in the heap.
int heapBytes(const Point& pt) {
    // fieldsof sums these costs per page and checks the total against kHeapBudget; kinds that keep
    // a text add one byte per character, so a text point of 5 characters costs 12 bytes.
    switch (pt.type) {
    case kPtText: return 7 + int(pt.text.size());
    case kPtChoice: return 10;
    case kPtLabelChoice: return 11 + int(pt.text.size());
    case kPtInput: return 23;
    case kPtNumeric: return 3;
    case kPtPageLink:
    case kPtPageLink2: return 13;
    default: return 14 + int(pt.text.size());  // action boxes
    }
}

// Takes the event byte and attribute from ev[0] and ev[1], and the four box words from boxAt,
// boxAt+2, boxAt+4 and boxAt+6 in the order x1 y1 x2 y2. Callers fill in the code, width and text
// themselves.
Point boxPoint(uint8_t type, const uint8_t* ev, int boxAt) {
    Point pt;
    pt.type = type;
    pt.event = ev[0];
    pt.attr = ev[1];
    pt.x1 = int(word(ev + boxAt));
    pt.y1 = int(word(ev + boxAt + 2));
    pt.x2 = int(word(ev + boxAt + 4));
    pt.y2 = int(word(ev + boxAt + 6));
    return pt;
}

// True when the next point-ID event (0xDC) after `from` starts its identifier
// with a blank: the pre-pass then records no more input areas. The same scan
// as the screen library's pre-pass.
bool nextIdIsBlank(const uint8_t* p, size_t size, size_t from) {
    // A start at or past the page end, or no further ID event (a null pointer), reads as not
    // blank, so recording goes on. The byte at id[5] must be non-zero before id[6] is tested.
    if (from >= size) return false;
    const uint8_t* id = screen::nextpointid(p + from, size - from);
    return id && id[5] > 0 && id[6] == ' ';
}

} // namespace

// Used by manifest for its listing; a type outside these cases shows as "?".
std::string_view pointname(uint8_t type) {
    switch (type) {
    case kPtText: return "text";
    case kPtChoice: return "choice";
    case kPtLabelChoice: return "labelchoice";
    case kPtInput: return "input";
    case kPtNumeric: return "numeric";
    case kPtPageLink: return "pagelink";
    case kPtAction: return "action";
    case kPtPageLink2: return "pagelink2";
    case kPtAction2: return "action2";
    }
    return "?";
}

// Walks a page's events in order and follows continuation links (event 0xA1) onto other pages,
// collecting points into out. The walk ends with true at the first end event it meets, or with
// false and a reason in err. When where is given, it holds the page and offset of the event being
// read, so a caller can map a failure back to a source line.
bool fieldsof(const std::vector<uint8_t>& file, int page, PageFields& out, std::string& err,
              Compiled::EventLine* where) {
    // Clears any earlier result; on failure out keeps the points gathered up to the failing event.
    out = PageFields{};
    out.page = page;
    // viewport is set between events 0xBA and 0xBB. recording, once turned off, stays off for the
    // rest of the walk, across linked pages too. lastInput is the index of the latest input point,
    // or -1 when there is none.
    bool viewport = false;
    bool recording = true;
    int lastInput = -1;
    // A link back to a page already read fails instead of looping; for example, page 2 linking to
    // 3 and page 3 linking back to 2.
    std::set<int> visited;
    int cur = page;
    for (;;) {
        // A link to page 0 never gets here, because a zero link leaves next at 0 and reading goes
        // on in the same page.
        if (cur < 1 || cur > pagecount(file))
            return err = "page " + std::to_string(cur) + " is not in the file", false;
        if (!visited.insert(cur).second)
            return err = "page " + std::to_string(cur) + " continues in a loop", false;
        size_t start = size_t(cur - 1) * kPageBytes;
        // The last page of a form may be shorter than kPageBytes, so size is clipped at the file's
        // end.
        size_t size = std::min(file.size() - start, size_t(kPageBytes));
        const uint8_t* p = file.data() + start;
        size_t off = 0;
        int next = 0;
        while (!next) {
            if (where) *where = {cur, int(off), 0};
            screen::TwEvent e = screen::tweventlength(p + off, size - off);
            // The end of any page's events ends the whole walk with success, even after several
            // linked pages.
            if (e.status == TwStatus::End) return true;
            if (e.status != TwStatus::Ok)
                return err = "page " + std::to_string(cur) + " offset " + std::to_string(off) +
                             ": not a whole event",
                       false;
            const uint8_t* ev = p + off;
            Point pt;
            bool add = false;
            switch (ev[0]) {
            // Outside a viewport, these events drop everything gathered so far, so only the points
            // after the last one count. Inside a viewport they change nothing.
            case 0x80:
            case 0x81:
                if (!viewport) {
                    out.points.clear();
                    out.heapBytes = 0;
                    out.numericItems = 0;
                    lastInput = -1;
                }
                break;
            case 0x98:
                // Only a text whose attribute has bit 7 set becomes a point; the compiler's
                // "+field" colour sets that bit. The point is a single position, so x1 equals x2
                // and y1 equals y2, and its width is the text length at ev[2].
                if ((ev[1] & 0x80) && !viewport) {
                    pt.type = kPtText;
                    pt.event = ev[0];
                    pt.attr = ev[1];
                    pt.x1 = pt.x2 = int(word(ev + 3));
                    pt.y1 = pt.y2 = int(word(ev + 5));
                    pt.width = ev[2];
                    pt.text.assign(reinterpret_cast<const char*>(ev + 7), ev[2]);
                    add = true;
                }
                break;
            // Ends the inner loop once this event's length is added; events after it on this page
            // are not read.
            case 0xA1: next = ev[1]; break;
            case 0xBA: viewport = true; break;
            case 0xBB: viewport = false; break;
            case 0xCD:
                // Choice points, and the labelled and link/action ones below, are taken inside a
                // viewport too and whatever the recording state.
                pt = boxPoint(kPtChoice, ev, 2);
                pt.code = ev[10];
                add = true;
                break;
            case 0xCE:
                pt = boxPoint(kPtLabelChoice, ev, 2);
                pt.code = ev[10];
                pt.text.assign(reinterpret_cast<const char*>(ev + 12), ev[11]);
                add = true;
                break;
            case 0xCB:
            case 0xCF:
                // The blank test looks only at the ID event after this area, and it runs before
                // this area is judged, so an area followed by a blank ID is already skipped.
                if (recording && nextIdIsBlank(p, size, off + e.length)) recording = false;
                if (recording && !viewport) {
                    pt = boxPoint(kPtInput, ev, 2);
                    pt.width = ev[10];
                    pt.code = ev[11];  // the kind letter
                    add = true;
                }
                break;
            case 0xD0:
            case 0xD1:
                if (!recording) break;
                // An input point must come earlier in the walk and after the last reset by
                // 0x80/0x81.
                if (lastInput < 0)
                    return err = "a numeric item must follow the input area it belongs to",
                           false;
                // Tested before the count goes up, so exactly kMaxNumericItems items are allowed
                // and one more fails.
                if (out.numericItems >= kMaxNumericItems)
                    return err = "more than " + std::to_string(kMaxNumericItems) +
                                 " numeric items on one page",
                           false;
                pt.type = kPtNumeric;
                pt.event = ev[0];
                pt.attr = ev[1];
                // The code is the item's 0-based ordinal in the walk.
                pt.code = out.numericItems++;
                // Copies the two 11-byte texts the grammar puts at offsets 6 and 17.
                pt.text.assign(reinterpret_cast<const char*>(ev + 6), 22);
                // Each numeric item adds one to the width of the input area it follows.
                out.points[size_t(lastInput)].width++;
                add = true;
                break;
            case 0xE6:
            case 0xE8:
                // For these two events the point type is the event byte itself.
                pt = boxPoint(ev[0], ev, 2);
                pt.code = ev[12];
                add = true;
                break;
            case 0xE7:
            case 0xE9:
            case 0xEA:
                // 0xE9 makes an action2 point; 0xE7 and 0xEA both make an action point. All three
                // keep their code at ev[12] and a text of ev[13] bytes from ev+14.
                pt = boxPoint(ev[0] == 0xE9 ? kPtAction2 : kPtAction, ev, 2);
                pt.code = ev[12];
                pt.text.assign(reinterpret_cast<const char*>(ev + 14), ev[13]);
                add = true;
                break;
            }
            if (add) {
                // index is the point's place in out.points; page and offset record the event it
                // came from.
                pt.index = int(out.points.size());
                pt.page = cur;
                pt.offset = int(off);
                // Remembered so that a numeric item after it widens this area.
                if (pt.type == kPtInput) lastInput = pt.index;
                out.heapBytes += heapBytes(pt);
                out.points.push_back(std::move(pt));
                // Both limits are checked after the push, so out already holds the point that
                // passed them.
                if (int(out.points.size()) > kMaxPoints)
                    return err = "more than " + std::to_string(kMaxPoints) +
                                 " points: the address table overflows",
                           false;
                if (out.heapBytes > kHeapBudget)
                    return err = "the points pass the point heap's " +
                                 std::to_string(kHeapBudget) + " bytes",
                           false;
            }
            off += e.length;
        }
        // Goes on at the linked page; the visited set stops revisits.
        cur = next;
    }
}

// Builds a text report: a header line with name, kind and page count, then one walk of fieldsof
// starting at each page, with one line per point. The kind is "book" when the size is a whole
// number of pages. Because every page is walked from itself, points on a linked page show both
// under the page that links to it and under their own page. A failing page prints its reason, and
// the report goes on.
std::string manifest(const std::vector<uint8_t>& file, std::string_view name) {
    std::string out = "# " + std::string(name) + ": " +
                      (file.size() % kPageBytes == 0 ? "book" : "form") + ", " +
                      std::to_string(pagecount(file)) + " pages\n";
    for (int n = 1; n <= pagecount(file); n++) {
        PageFields f;
        std::string err;
        if (!fieldsof(file, n, f, err)) {
            out += "page " + std::to_string(n) + ": " + err + "\n";
            continue;
        }
        out += "page " + std::to_string(n) + ": " + std::to_string(f.points.size()) +
               " points, heap " + std::to_string(f.heapBytes) + " bytes, " +
               std::to_string(f.numericItems) + " numeric items\n";
        // Counts per type from 1, so the second input point on a page shows #2.
        std::map<uint8_t, int> ordinal;
        for (const Point& pt : f.points) {
            char line[200];
            // snprintf cuts a line that would pass 199 characters.
            std::snprintf(line, sizeof line, "  %3d %-11s #%-3d code %3d box %d %d %d %d", pt.index,
                          std::string(pointname(pt.type)).c_str(), ++ordinal[pt.type], pt.code,
                          pt.x1, pt.y1, pt.x2, pt.y2);
            out += line;
            if (pt.type == kPtText || pt.type == kPtInput)
                out += " width " + std::to_string(pt.width);
            if (!pt.text.empty() && pt.type != kPtNumeric) {
                out += " \"";
                // Bytes outside printable ASCII show as '.'; a numeric item's text is never shown.
                for (char c : pt.text) out.push_back(c >= 0x20 && c < 0x7F ? c : '.');
                out += "\"";
            }
            out += "\n";
        }
    }
    return out;
}

} // namespace twform
