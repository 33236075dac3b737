/*
 * Reads the user's rule lines once per run into the shared troublerules, upper-cased, and judges
 * each outing's comment and positions against them in file order. loadtroublerules must run before
 * troubleflag, or no rules are in hand and no outing is marked; closetroublerules empties the
 * rules so the next run reads the file again.
 */
#include "converter/trouble.h"

#include "platform/files.h"

namespace converter {

TROUBLERULES troublerules;

namespace {

constexpr uint8_t kFlagPhrase = 255;  // a phrase of the comment matched
constexpr std::string_view kClearWord = "TRB=NO";

// Positions a rule letter names, in the order they are tested.
int rulepositions(char letter, uint8_t (&out)[2], const store::OUTING& o) {
    // Returns how many positions were written to out; 'S' gives two, stretch then finish, and an
    // unknown letter gives none, so the line is a phrase only.
    switch (letter) {
    case '1': out[0] = o.position[1]; return 1;
    case '2': out[0] = o.position[2]; return 1;
    case 'B': case 'b': out[0] = o.position[store::kCallStart]; return 1;
    case 'S': case 's':
        out[0] = o.position[store::kCallStretch];
        out[1] = o.position[store::kCallFinish];
        return 2;
    case 'F': case 'f': out[0] = o.position[store::kCallFinish]; return 1;
    default: return 0;
    }
}

} // namespace

void settroublerules(std::string_view text) {
    troublerules.lines.clear();
    troublerules.loaded = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.empty()) break;  // the rules end at the first empty line
        // The cut to kTroubleLineMax happens before upper-casing and the trailing-blank trim, so a
        // longer line loses its tail first.
        std::string line(raw.substr(0, kTroubleLineMax));
        for (char& c : line)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        bool any = false;
        for (char c : line)
            if (static_cast<unsigned char>(c) >= 33) any = true;
        if (any) troublerules.lines.push_back(std::move(line));
    }
}

void loadtroublerules() {
    // loaded is set even when the file is missing, so a run without the file does not try to read
    // it again.
    if (troublerules.loaded) return;
    std::string text;
    if (platform::readWholeFile(kTroubleFile, text))
        settroublerules(text);
    else
        troublerules = TROUBLERULES{.loaded = true, .lines = {}};
}

void closetroublerules() { troublerules = TROUBLERULES{}; }

int troublerule(std::string_view line, const store::OUTING& outing) {
    if (line.size() < 3) return 0;
    uint8_t positions[2] = {};
    int count = rulepositions(line[0], positions, outing);
    // For "1>3" d is 3; a first-call position of 5 gives 5 > 3 and the result 1.
    const int d = static_cast<unsigned char>(line[2]) - 48;
    for (int i = 0; i < count; i++) {
        // The first position that passes decides, so for 'S' a passing stretch call is returned
        // before the finish is looked at.
        if (line[1] == '>' && positions[i] > d) return 1;
        if (line[1] == '<' && positions[i] < d) return 2;
    }
    return 0;
}

uint8_t troubleflag(const store::OUTING& outing) {
    std::string comment(store::fieldtext(outing.comment));
    for (char& c : comment)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    uint8_t flag = 0;
    for (const std::string& line : troublerules.lines) {
        if (line.find(kClearWord) != std::string::npos) {
            flag = 0;
            continue;
        }
        // The same line is tried as a phrase and then as a position test, and the test wins: a
        // line "F<4" found in the comment still ends at 0 when the finish is 2.
        if (comment.find(line) != std::string::npos) flag = kFlagPhrase;
        switch (troublerule(line, outing)) {
        case 1: flag = 1; break;
        case 2: flag = 0; break;
        default: break;
        }
    }
    return flag == 1 || flag == kFlagPhrase ? 1 : 0;
}

} // namespace converter
