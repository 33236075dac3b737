// The trouble flag of converted outings, from the user's rules in
// "trouble.txt" (the same file the main program's comment classifier reads).
//
// One rule a line; the rules end at the end of the file or at the first empty
// line (a line of only CR counts as empty). Each line is upper-cased and cut
// of trailing blanks; a line with nothing but control characters and blanks
// is passed over. Kinds of line:
//   - a line containing "TRB=NO" clears the flag;
//   - any other line marks trouble when the outing's comment contains it, and
//     is then also read as a position test `troublerule` (for example "1>3":
//     first-call position greater than 3 marks trouble; "F<4": a finish
//     better than fourth clears it).
// Later lines override earlier ones. Without the file no outing is marked.
#pragma once

#include "store/records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

constexpr const char* kTroubleFile = "\\torvroot\\trouble.txt";
// Characters of a rule line that count; the rest of a longer line is dropped.
constexpr size_t kTroubleLineMax = 255;

// The rules of a run: read from the file by the first conversion that needs
// them, kept until closetroublerules.
struct TROUBLERULES {
    bool loaded = false;
    std::vector<std::string> lines;  // upper-cased, trailing blanks cut
};
extern TROUBLERULES troublerules;

// Reads "trouble.txt" once per run (later calls do nothing). No file, no rules.
void loadtroublerules();
// Parses rules from a text (the file's contents); replaces the rules in hand.
void settroublerules(std::string_view text);
void closetroublerules();

// The position test of a rule line: its first character names the position
// ("1" first call, "2" second call, "B" start, "S" stretch and then finish,
// "F" finish), the second is ">" or "<", the third a digit d. Result 1 when
// ">" and the position is greater than d; 2 when "<" and it is less; 0
// otherwise. A missing position (128) is greater than every digit.
int troublerule(std::string_view line, const store::OUTING& outing);

// The trouble flag (0 or 1) of an outing whose comment and positions are
// filled, by the rules in hand.
uint8_t troubleflag(const store::OUTING& outing);

} // namespace converter
