// Line-chart files: every race of the stored result-chart pages cut into a
// file of its own for the outside line-chart program.
//
// A page ("AQU20240105C.HTM") is stored plain or shifted (every byte plus
// 16; a page without "<html>" is shifted) and read whole, at most
// kChartPageBytes. Race n of it becomes "AQU20240105-0n.PV" in the target
// folder: the race's section of the page, shifted, no terminator.
//
// Where race n starts, tried in this order:
//   - an anchored page: at "<A NAME="RACEn">";
//   - a chart-script page of the vendor (its script address kChartScriptVendor
//     at least twice): after the closing ">" of the first "name="Rn">" from
//     the address's second occurrence;
//   - the same with the second publisher's address (kChartScriptSecond) and
//     "name="#Rn">".
// Where it ends, searched from its start, the first marker found of:
// "<A NAME="RACEn+1">" (before it); "name="#Rn+1">", else "name="Rn+1">"
// (before the character ahead of the "<" of its tag); "<!--ENDHEADER-->";
// ">Wagering Type<"; else before the page's last byte.
//
// Callers: the script commands CREATE PLOTVANES FOLDER FROM SCRATCH and
// CREATE NEW PLOTVANES FILES IN PLOTVANE FOLDER, the data download,
// importtool; the past-performance page finds the chart of one race with
// readchartpage and chartsection.
#pragma once

#include <cstddef>
#include <string>

namespace importer {

constexpr int kChartPageBytes = 600000;
// The two chart-script addresses that mark a page.
constexpr const char* kChartScriptVendor = "http://www.corvixcharts.example/cgi-bin/corvix.cgi?type=";
constexpr const char* kChartScriptSecond = "http://www.trackpress.example/cgi-bin/corvix.cgi?type=";
// A page's ending and the race file's in its place ("-%02d.PV").
constexpr const char* kChartPageEnding = "C.HTM";
// cutchartpages gives up on a page after this many race numbers in a row
// were not found.
constexpr int kChartMissesMax = 11;
// Years of pages the tree source takes (this year and the ones before).
constexpr int kChartTreeYears = 3;

// Reads a chart page whole (at most kChartPageBytes) into text, unshifted
// when it is stored shifted, cut at its first zero byte. False when it cannot
// be read or is empty.
bool readchartpage(const char* path, std::string& text);

// The section of race n (from 1) of a page read so: [begin, end), by the
// rules above. False when the race's start is not there.
bool chartsection(const std::string& page, int n, size_t& begin, size_t& end);

// Cuts race n (from 1) of the page at `page` into `racefile`. With `keep` a
// race file that exists is left as it is. 1 when the race is in the page
// (written, kept, or not written because the folder is missing), 0 when not
// or the page cannot be read.
int cutchartrace(const char* page, int n, const char* racefile, int keep);

// Cuts the pages of `source` into the track folders of `destination`.
// A source whose path holds "charts" is flat: its pages "*C.HTM" of this
// year (the clock's local year in the path) go to "<destination>\<track>",
// the track by the page-name rule (a name that gives none is passed over).
// Any other source holds a folder per track: the pages of each (this year
// and the two before in the path) go to the destination's folder of the same
// name. No folder is created: a page whose target folder is missing is not
// cut. Each page is cut race by race until kChartMissesMax race numbers in a
// row are not found.
void cutchartpages(const char* source, const char* destination, int keep);

} // namespace importer
