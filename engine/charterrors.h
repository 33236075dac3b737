// The chart-error log "\torvroot\daltcharterrors.txt".
//
// One process-wide text stream shared by the result-chart importers, the call
// times and the segment-speed figures. Whichever writer comes first opens it;
// it then stays open until the import driver closes it. Each line written is
// flushed at once (but see CHARTLOGHOLD), so a run that ends badly still
// leaves its diagnostics.
//
// When the log cannot be opened the handle stays unset and every line is
// skipped: a missing log never stops an import.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// The log's logical path.
inline constexpr const char* kChartLogName = "\\torvroot\\daltcharterrors.txt";

// Opens the log when it is not open yet: appended to, or created anew when it
// cannot be opened for appending. True when the log is open afterwards.
bool openchartlog();
// Creates the log anew (empty), closing the open handle first. True when the
// log is open afterwards.
bool newchartlog();
// Closes the log; the next writer opens it again.
void closechartlog();
bool chartlogopen();

// Writes one line (the format carries its own line break) when the log is
// open; does nothing otherwise.
void chartlog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line built from texts and numbers and written as chartlog writes one,
// for the lines a pass may write for each of a million records: the C
// library's formatter makes them several times more slowly. The numbers come
// out as chartlog's "%d" and "%3.2f" give them (a float's range has room; a
// line longer than the room is cut).
class CHARTLINE {
public:
    CHARTLINE& operator<<(std::string_view text);
    CHARTLINE& operator<<(int number);
    // Two decimals, at least three characters wide.
    CHARTLINE& fixed2(double value);
    std::string_view text() const { return {text_, size_}; }
    void write() const;

private:
    char text_[256];
    size_t size_ = 0;
};

// A pass that may write a line for each of a million records holds the
// flush of each line: while a hold is on, lines reach the file as the
// stream's buffer fills and at each chartlogflush() (the pass's progress
// points), and the last of them when the outermost hold ends.
struct CHARTLOGHOLD {
    CHARTLOGHOLD();
    ~CHARTLOGHOLD();
    CHARTLOGHOLD(const CHARTLOGHOLD&) = delete;
    CHARTLOGHOLD& operator=(const CHARTLOGHOLD&) = delete;
};
void chartlogflush();

// A pass that figures records on several threads keeps each record's lines
// apart and writes them afterwards in the records' order: while a thread has
// a capture set, the lines it writes (with the log open) are added to the
// capture's text instead of the log; null sets the thread back to the log.
void chartlogcapture(std::string* into);
// Writes text made of whole lines (a capture's) as a line is written.
void chartlogtext(std::string_view text);

} // namespace engine
