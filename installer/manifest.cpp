/*
 * Converts the manifest between text and a name-to-digest map. parsemanifest adds lines to the map
 * without clearing it, a later line replacing an earlier one; manifesttext writes the map in name
 * order.
 */
#include "installer/manifest.h"

namespace installer {

namespace {

bool hexDigits(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

constexpr std::string_view kUnknown = "# unknown  ";

} // namespace

void parsemanifest(std::string_view text, MANIFEST& m) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The size test needs a name after the prefix, so a bare prefix line is skipped.
        if (line.size() > kUnknown.size() && line.substr(0, kUnknown.size()) == kUnknown) {
            m.digests[std::string(line.substr(kUnknown.size()))] = "";
            continue;
        }
        // Needs 64 lower-case hex digits, two blanks and at least one name character.
        if (line.size() < 67 || line.substr(64, 2) != "  " || !hexDigits(line.substr(0, 64))) continue;
        m.digests[std::string(line.substr(66))] = std::string(line.substr(0, 64));
    }
}

std::string manifesttext(const MANIFEST& m) {
    std::string s;
    for (const auto& [name, digest] : m.digests)
        s += (digest.empty() ? std::string(kUnknown) : digest + "  ") + name + "\n";
    return s;
}

} // namespace installer
