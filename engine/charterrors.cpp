#include "engine/charterrors.h"

#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace engine {

namespace {

// The process-wide log handle. Set by the first writer, cleared only by
// closechartlog().
struct ChartLogState {
    std::FILE* file = nullptr;
};
// The stream's buffer: large, so a held pass (a line for each of a million
// outings) writes once per progress point rather than every 4 KB. Made once
// and never freed: a log still open when the program ends is flushed by the
// C library after static objects are gone.
char* chartlogbuffer = nullptr;
constexpr size_t kChartLogBuffer = size_t(1) << 20;
// The holds of the flush of each line (CHARTLOGHOLD); they outlive a
// reopened log.
int chartlogholds = 0;
ChartLogState chartlogstate;
// This thread's capture of its lines (chartlogcapture), or null.
thread_local std::string* chartlogcaptured = nullptr;

std::FILE* openlogfile(const char* mode) {
    std::FILE* file = std::fopen(platform::realPath(kChartLogName).c_str(), mode);
    if (file) {
        if (!chartlogbuffer) chartlogbuffer = new (std::nothrow) char[kChartLogBuffer];
        if (chartlogbuffer) std::setvbuf(file, chartlogbuffer, _IOFBF, kChartLogBuffer);
    }
    return file;
}

} // namespace

bool openchartlog() {
    if (!chartlogstate.file) chartlogstate.file = openlogfile("a+");
    if (!chartlogstate.file) chartlogstate.file = openlogfile("w");
    return chartlogstate.file != nullptr;
}

bool newchartlog() {
    closechartlog();
    chartlogstate.file = openlogfile("w");
    return chartlogstate.file != nullptr;
}

void closechartlog() {
    if (chartlogstate.file) std::fclose(chartlogstate.file);
    chartlogstate = ChartLogState{};
}

bool chartlogopen() { return chartlogstate.file != nullptr; }

void chartlog(const char* format, ...) {
    if (!chartlogstate.file) return;
    va_list args;
    va_start(args, format);
    if (chartlogcaptured) {
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        if (n > 0) {
            const size_t at = chartlogcaptured->size();
            chartlogcaptured->resize(at + size_t(n) + 1);
            std::vsnprintf(chartlogcaptured->data() + at, size_t(n) + 1, format, again);
            chartlogcaptured->resize(at + size_t(n));
        }
        va_end(again);
        va_end(args);
        return;
    }
    std::vfprintf(chartlogstate.file, format, args);
    va_end(args);
    if (chartlogholds == 0) std::fflush(chartlogstate.file);
}

CHARTLINE& CHARTLINE::operator<<(std::string_view text) {
    const size_t n = std::min(text.size(), sizeof text_ - size_);
    std::memcpy(text_ + size_, text.data(), n);
    size_ += n;
    return *this;
}

CHARTLINE& CHARTLINE::operator<<(int number) {
    const std::to_chars_result r = std::to_chars(text_ + size_, text_ + sizeof text_, number);
    if (r.ec == std::errc()) size_ = size_t(r.ptr - text_);
    return *this;
}

CHARTLINE& CHARTLINE::fixed2(double value) {
    // The width of "%3.2f" only pads a text shorter than "0.00", which no
    // number gives. A float's value times 100 is exact in a double, and
    // rounds to a whole number as printf rounds the value to two decimals
    // (half to even); other values go through to_chars, which rounds as
    // printf does.
    const double hundredths = value * 100.0;
    if (double(float(value)) == value && std::fabs(hundredths) < 1e15) {
        const uint64_t whole = uint64_t(std::fabs(std::nearbyint(hundredths)));
        char digits[24];
        const std::to_chars_result d = std::to_chars(digits, digits + sizeof digits, whole / 100);
        const size_t n = size_t(d.ptr - digits);
        if (sizeof text_ - size_ >= n + 4) {
            if (std::signbit(value)) text_[size_++] = '-';
            std::memcpy(text_ + size_, digits, n);
            size_ += n;
            text_[size_++] = '.';
            text_[size_++] = char('0' + whole % 100 / 10);
            text_[size_++] = char('0' + whole % 10);
        }
        return *this;
    }
    const std::to_chars_result r =
        std::to_chars(text_ + size_, text_ + sizeof text_, value, std::chars_format::fixed, 2);
    if (r.ec == std::errc()) size_ = size_t(r.ptr - text_);
    return *this;
}

void CHARTLINE::write() const {
    if (!chartlogstate.file) return;
    if (chartlogcaptured) {
        chartlogcaptured->append(text_, size_);
        return;
    }
    chartlogtext(text());
}

void chartlogcapture(std::string* into) { chartlogcaptured = into; }

void chartlogtext(std::string_view text) {
    if (!chartlogstate.file || text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), chartlogstate.file);
    if (chartlogholds == 0) std::fflush(chartlogstate.file);
}

CHARTLOGHOLD::CHARTLOGHOLD() { chartlogholds++; }

CHARTLOGHOLD::~CHARTLOGHOLD() {
    if (--chartlogholds == 0) chartlogflush();
}

void chartlogflush() {
    if (chartlogstate.file) std::fflush(chartlogstate.file);
}

} // namespace engine
