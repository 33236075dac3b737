// The print state and the program-number lookup.
#include "engine/displaysiface.h"

#include "engine/raceimage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screen/forms.h"
#include "screen/winshell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

DISPLAYSTATE displays;

PICKDATA emptypickdata() {
    PICKDATA p;
    std::memset(&p, 0, sizeof p);
    for (int i = 0; i < kPickValues; i++) p.value[i] = kNoPickScores;  // packed: no reference to a value
    return p;
}

namespace {

// A program number without leading zeros and blanks or trailing blanks.
std::string_view trimprogram(std::string_view t) {
    while (!t.empty() && (t.front() == '0' || t.front() == ' ')) t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

} // namespace

namespace {

// The temporary under the print file's stream: what the stream writes goes
// to the disk through platform::writeAt at the end written so far, and its
// close syncs the file before it closes it, so a write the disk refused
// (a full disk) marks the stream failed.
struct PRINTSINK {
    int fd = -1;
    int64_t at = 0;
};

ssize_t sinkwrite(void* cookie, const char* data, size_t n) {
    PRINTSINK& sink = *static_cast<PRINTSINK*>(cookie);
    if (platform::writeAt(sink.fd, data, n, sink.at) != int64_t(n)) return -1;
    sink.at += int64_t(n);
    return ssize_t(n);
}

int sinkclose(void* cookie) {
    PRINTSINK* sink = static_cast<PRINTSINK*>(cookie);
    const bool synced = platform::syncFile(sink->fd);
    const int error = errno;
    platform::closeFile(sink->fd);
    delete sink;
    errno = error;
    return synced ? 0 : -1;
}

// Makes the temporary of print file `path` and opens it as the print file.
bool openstaged(std::string_view path) {
    displays.printtarget = std::string(path);
    displays.printstaged = platform::tempName(displays.printtarget);
    // A folder under the print file's name can never be replaced by it: the
    // print fails at its start, as an open in place failed, not at its end.
    if (platform::folderExists(displays.printtarget)) {
        errno = EISDIR;
        return false;
    }
    const int fd = platform::createTempFile(displays.printstaged, 0666);
    if (fd < 0) return false;
    auto* sink = new PRINTSINK{fd, 0};
    displays.printfile = ::fopencookie(sink, "wb", cookie_io_functions_t{nullptr, sinkwrite, nullptr, sinkclose});
    if (displays.printfile) return true;
    const int error = errno;
    platform::closeFile(fd);
    delete sink;
    platform::deleteFile(displays.printstaged);
    errno = error;
    return false;
}

} // namespace

bool openprintfile(std::string_view path) {
    closeprintfile();
    displays.printpath = std::string(path);
    return openstaged(path);
}

bool closeprintfile() {
    std::FILE* f = displays.printfile;
    if (!f) return true;
    displays.printfile = nullptr;
    errno = 0;
    bool whole = std::fflush(f) == 0 && !std::ferror(f);
    int error = errno;
    // The close syncs the temporary to the disk.
    if (std::fclose(f) != 0 && whole) {
        whole = false;
        error = errno;
    }
    if (whole && platform::replaceFile(displays.printstaged, displays.printtarget)) return true;
    if (whole) error = errno;
    platform::deleteFile(displays.printstaged);
    errno = error != 0 ? error : EIO;
    displays.printerror = errno;
    return false;
}

void saynotprinted(int error) {
    const std::string& path = displays.printtarget;
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char text[160];
    std::snprintf(text, sizeof text, kPrintNotWrittenFormat, name.c_str(), std::strerror(error));
    // The status line shows 70 columns whole.
    screen::keepnotice(std::string(text).substr(0, 70), screen::kColourError);
}

bool finishprintfile() {
    if (closeprintfile()) return true;
    const int error = errno;
    saynotprinted(error);
    errno = error;
    return false;
}

bool reopenprintfile() {
    closeprintfile();
    std::string held;
    if (platform::fileExists(displays.printtarget) && !platform::readWholeFile(displays.printtarget, held))
        return false;
    if (!openstaged(displays.printtarget)) return false;
    printtext(held);
    return true;
}

void printtext(std::string_view text) {
    if (displays.printfile) std::fwrite(text.data(), 1, text.size(), displays.printfile);
}

bool printonerace(int race) {
    if (!openprintfile(kPrintFile)) return false;
    displays.printrace = uint8_t(race);
    displays.printsingle = 1;
    return true;
}

int findprogramnumber(std::string_view text, int& slot) {
    if (text.size() > 2) text = text.substr(0, 2);
    if (auto z = text.find('\0'); z != text.npos) text = text.substr(0, z);
    std::string_view want = trimprogram(text);
    slot = 0;
    if (want.empty()) return 0;
    for (int i = 0; i < store::kSlots; i++) {
        const store::ANIMAL& a = racestate.image.horse[i].animal;
        if (a.name[0] == 0) continue;
        if (trimprogram(store::fieldtext(a.program)) == want) {
            slot = i + 1;
            return 1;
        }
    }
    return 0;
}

} // namespace engine
