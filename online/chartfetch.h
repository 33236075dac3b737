// The result chart of one race whose day's chart page is not on the disk
// (the past-performance and payoffs pages ask for it through
// reports::reportshooks).
//
// A race of the last three calendar years (the current one and the two
// before it, by the program's clock) comes from the download host as a
// per-race chart file, "/PLOTVANES/TRACK/NAME" with the page's "C.HTM"
// turned into "-RR.PV", stored shifted (+16 a byte). An older race is
// first looked up on the maker's TCP server (a chart look-up of the
// exchange, online/exchange.h); when the server confirms it, the chart
// comes plain from "/CHARTS/USER_RACE_NAME". Either way it is written to
// kChartFile and opened: in the browser, or in line-chart mode in the
// checked line-chart tool (online/updates.h; the browser without one). A
// chart of 2004 or 2005 from the server always opens in the browser.
//
// Only a page name of the importers' form reaches a URL: two or three track
// letters (importer::pagetrack's rule; a four-letter page has no chart
// files), eight digits and "C.HTM", with a race of 1 to 99. The user name
// goes reduced (reducedusername), and every part is percent-encoded.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace online {

constexpr const char* kChartFile = "\\torvroot\\charts.htm";
constexpr const char* kChartLookingForm = "\\torvroot\\getchart1.tmp";
constexpr const char* kChartFailedForm = "\\torvroot\\getchart2.tmp";
constexpr const char* kRecentChartFolder = "/PLOTVANES/";
constexpr const char* kOlderChartFolder = "/CHARTS/";
constexpr const char* kChartPageEnding = "C.HTM";
constexpr const char* kChartFileEnding = "-%02d.PV";
constexpr const char* kChartMissingMark = "Not Found";
constexpr size_t kChartFetchBytes = 50000;
constexpr int kChartRaceMax = 99;
// How many calendar years back a chart is a recent one.
constexpr int kRecentChartYears = 2;
// Years whose server charts the line-chart tool cannot show.
constexpr const char* kBrowserOnlyYears[] = {"2005", "2004"};

constexpr const char* kChartFoundText = "YOUR CHART WAS FOUND AND IS NOW BEING ACCESSED";
constexpr const char* kChartNotFoundText = "YOUR CHART COULD NOT BE FOUND...PRESS EITHER MOUSE KEY";
// Said when a chart is longer than kChartFetchBytes: it is shown cut there.
constexpr const char* kChartCutText = "THE CHART IS LONGER THAN 50,000 BYTES...SHOWN CUT";

// The chart mode of the race pages: this one opens charts in the line-chart
// tool, any other in the browser.
constexpr uint8_t kLineChartMode = 2;

// Shows the chart of race `race` of the chart page `path` (the local path
// the caller looked for, "\torvroot\rebuild\AB\AB20250614C.HTM"): 1 when a
// chart was shown, 0 when not (the failure page acknowledged, or the
// "notonline" notice when there is no connection).
int fetchracechart(std::string_view path, int race, uint8_t chartmode);

} // namespace online
