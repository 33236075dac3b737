// Fuzzes what the store reads from files and command lines: key texts, the
// record dump of arbitrary bytes, and field assignments.
#include "store/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    RACEKEYPARTS parts;
    splitracekey(text, parts);
    std::string name;
    int32_t packed;
    splitoutingkey(text, name, packed);
    char key[kKeyWorkArea];
    makeoutingkey(key, sizeof key, text, int32_t(size));
    char racekey[kRaceKeyBytes];
    // The race key gets the whole text, its second half and a number under 120: a 250-byte input
    // gives the tail from byte 125 and 10.
    makeracekey(racekey, text, text.substr(size / 2), int(size % 120));

    // A record of sizeof(OUTING) bytes, zero past the input, so short inputs still give dumpfields
    // a whole record.
    std::vector<uint8_t> rec(sizeof(OUTING), 0);
    for (size_t i = 0; i < size && i < rec.size(); i++) rec[i] = data[i];
    dumpfields(RecordKind::Outing, rec.data());
    size_t eq = text.find('=');
    // Assignments run only when an '=' is present; the first one splits name from value, so
    // "a=b=c" gives "a" and "b=c".
    if (eq != std::string_view::npos) {
        std::string error;
        setfieldtext(RecordKind::Outing, rec.data(), text.substr(0, eq), text.substr(eq + 1), error);
        setfieldtext(RecordKind::Workout, rec.data(), text.substr(0, eq), text.substr(eq + 1), error);
    }
    return 0;
}
