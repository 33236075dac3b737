#include "converter/filenames.h"

#include "platform/files.h"

#include <cctype>
#include <string_view>

namespace converter {

namespace {

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }
bool iswhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Texts taken from a file's contents become part of a file name: only
// letters and digits may, so no separator or dot ever reaches the path.
bool plainname(std::string_view text) {
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first line of the file, at most kFirstLineMax characters, without its
// line end. False when the file cannot be read.
bool firstline(const std::string& path, std::string& line) {
    const int fd = platform::openFile(path, platform::kOpenRead);
    if (fd < 0) return false;
    char buffer[kFirstLineMax];
    const int64_t n = platform::readAt(fd, buffer, sizeof buffer, 0);
    platform::closeFile(fd);
    if (n < 0) return false;
    line.assign(buffer, size_t(n));
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    return true;
}

} // namespace

int normalizename(std::string& path) {
    const size_t cut = path.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.size() > kShortNameMax) return kNameKept;
    size_t digit = 0;
    while (digit < name.size() && !isdigitchar(name[digit])) digit++;
    if (digit == name.size()) return kNameKept;
    const std::string namedigits = name.substr(digit, 4);
    const size_t point = name.find('.');
    const std::string extension = point == std::string::npos ? std::string() : name.substr(point);

    std::string line;
    if (!firstline(path, line)) return kNameKept;
    // The track: field 1 after its opening quote, up to a blank, a quote or
    // the fourth character.
    std::string track;
    bool toolong = false;
    for (size_t i = 1; i < line.size(); i++) {
        const char c = line[i];
        if (iswhite(c) || c == '"') break;
        if (track.size() == 3) {
            toolong = true;
            break;
        }
        track += c;
    }
    const size_t comma = line.find(',');
    if (comma == std::string::npos || toolong) return kNameNoCard;
    // The year: field 2 after the comma and its opening quote.
    const std::string linedigits = comma + 2 < line.size() ? line.substr(comma + 2, 4) : std::string();
    if (!plainname(track) || !plainname(linedigits)) return kNameKept;

    const std::string newpath = folder + "\\" + track + namedigits + linedigits + extension;
    if (platform::fileExists(newpath) || !platform::moveFile(path, newpath)) return kNameKept;
    path = newpath;
    return kNameRenamed;
}

} // namespace converter
