/*
 * Finds where a script line's password stands and masks it. roadmapargs splits CREATE_ROADMAP's
 * arguments into five words and records the password word's offset; hidepassword uses that offset,
 * or for FTP PASSWORD the rest of the line, to put "****" in a copy of the line.
 */
#include "shell/script/passwordwords.h"

#include <algorithm>
#include <cctype>

namespace shell {

ROADMAPARGS roadmapargs(std::string_view args) {
    ROADMAPARGS a;
    args = args.substr(0, args.find('\n'));
    size_t pos = 0;
    auto skipblanks = [&] {
        while (pos < args.size() && !aboveblank(args[pos])) pos++;
    };
    skipblanks();
    if (pos < args.size() && args[pos] == '"') pos++;
    for (int w = 0; w < 5; w++) {
        skipblanks();
        // A line that ends before the fifth word returns here, with `whole` still false and the
        // later words empty.
        if (pos >= args.size()) return a;
        const size_t start = pos;
        while (pos < args.size() && aboveblank(args[pos]) && !(w == 4 && args[pos] == '"')) pos++;
        a.word[w] = std::string(args.substr(start, pos - start));
        // The offset is counted within `args`, whose start the cut at the line end keeps, so a
        // caller adds where `args` began in its own line.
        if (w == 2) a.passwordat = start, a.passwordlen = pos - start;
    }
    a.whole = true;
    return a;
}

namespace {

// The word `word` at `pos` in any case; `pos` moves past it when it is.
bool wordthere(std::string_view line, size_t& pos, std::string_view word) {
    // A `pos` at or past the end counts as no room left, so the loop below never reads past the
    // line. `word` must be in upper case, as each caller gives it.
    if (line.size() - std::min(pos, line.size()) < word.size()) return false;
    for (size_t i = 0; i < word.size(); i++)
        if (std::toupper(static_cast<unsigned char>(line[pos + i])) != word[i]) return false;
    pos += word.size();
    return true;
}

} // namespace

std::string hidepassword(std::string_view line) {
    std::string shown(line);
    size_t pos = 0;
    auto skipblanks = [&] {
        while (pos < line.size() && !aboveblank(line[pos]) && line[pos] != '\n') pos++;
    };
    skipblanks();
    if (wordthere(line, pos, "CREATE_ROADMAP")) {
        const ROADMAPARGS a = roadmapargs(line.substr(pos));
        // The offset is counted from `pos`. For example, "CREATE_ROADMAP srv bob pw" has `pos` 14
        // and `passwordat` 9, so "pw" at 23 is replaced.
        if (a.passwordat != std::string_view::npos && a.passwordlen > 0)
            shown.replace(pos + a.passwordat, a.passwordlen, "****");
        return shown;
    }
    if (!wordthere(line, pos, "FTP")) return shown;
    skipblanks();
    if (!wordthere(line, pos, "PASSWORD")) return shown;
    // The value: all that follows the keyword, up to the line end.
    const size_t end = std::min(line.size(), line.find('\n', pos));
    // A value of only blanks, tabs or quotes is kept as it is. Otherwise everything from the
    // keyword's end to the line end becomes " ****".
    if (line.substr(pos, end - pos).find_first_not_of(" \t\"") != std::string_view::npos)
        shown.replace(pos, end - pos, " ****");
    return shown;
}

} // namespace shell
