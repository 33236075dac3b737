// Record layouts, keys and compaction.
#include "store/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace store;

namespace {

// The bytes a record must hold, built from the documented offsets alone, and
// which bytes the named fields reached.
struct Golden {
    // The bytes the record should hold, built only from the offsets given to put and text; every
    // byte starts at zero.
    std::vector<uint8_t> bytes;
    // Parallel to bytes: marks each byte that some named field was said to occupy, so that check
    // can report gaps between fields.
    std::vector<bool> covered;
    // Counter for value(), which returns 8, 15, 22 and so on; each field therefore gets a
    // different nonzero value, so a field written at the wrong offset cannot match by chance.
    int next = 1;
    explicit Golden(size_t n) : bytes(n, 0), covered(n, false) {}
    // A fresh value for the next field, distinct in its low byte too.
    template <typename T> T value() { return T(next++ * 7 + 1); }
    // Copies v into the golden bytes at the stated offset and marks those bytes covered. A failed
    // ASSERT here returns only from put, so its bytes stay unmarked and check reports them as
    // well.
    template <typename T> void put(size_t at, T v) {
        ASSERT_LE(at + sizeof v, bytes.size());
        std::memcpy(&bytes[at], &v, sizeof v);
        for (size_t i = 0; i < sizeof v; i++) covered[at + i] = true;
    }
    // Copies only strlen(s) bytes but marks the whole width, so the rest of the field is expected
    // to stay zero. Callers keep s no longer than width, because nothing here stops the copy from
    // running into the next field.
    void text(size_t at, size_t width, const char* s) {
        ASSERT_LE(at + width, bytes.size());
        std::memcpy(&bytes[at], s, std::strlen(s));
        for (size_t i = 0; i < width; i++) covered[at + i] = true;
    }
    // Checks every byte twice: that some field claimed it, which rules out padding or unnamed
    // bytes, and that the record holds the golden value there.
    void check(const void* rec) {
        for (size_t i = 0; i < bytes.size(); i++) {
            EXPECT_TRUE(covered[i]) << "byte " << i << " is reached by no named field";
            EXPECT_EQ(static_cast<const uint8_t*>(rec)[i], bytes[i]) << "byte " << i;
        }
    }
};

// Writes a distinct value through a named field and records where it must land.
#define SCALAR(rec, name, T, at)  \
    do {                          \
        T v_ = g.value<T>();      \
        (rec).name = v_;          \
        g.put<T>(at, v_);         \
    } while (0)
// Element i lands at at + i * sizeof(T). For example, an int16_t array at 160 with 4 elements
// fills 160, 162, 164 and 166.
#define ARRAY(rec, name, T, at, n)                 \
    do {                                           \
        for (int i_ = 0; i_ < (n); i_++) {         \
            T v_ = g.value<T>();                   \
            (rec).name[i_] = v_;                   \
            g.put<T>((at) + i_ * sizeof(T), v_);   \
        }                                          \
    } while (0)
// Row-major placement. For the 9x2 float gap at 128, element [3][1] lands at 128 + (3*2 + 1)*4 =
// 156, and the whole array ends at 200, where callpct begins.
#define ARRAY2(rec, name, T, at, n1, n2)                          \
    do {                                                          \
        for (int i_ = 0; i_ < (n1); i_++)                         \
            for (int j_ = 0; j_ < (n2); j_++) {                   \
                T v_ = g.value<T>();                              \
                (rec).name[i_][j_] = v_;                          \
                g.put<T>((at) + (i_ * (n2) + j_) * sizeof(T), v_); \
            }                                                     \
    } while (0)
// Like the other macros, this uses a Golden named g from the caller's scope, which is why every
// fill function names its parameter g.
#define TEXT(rec, name, at, width, s) \
    do {                              \
        setfield((rec).name, s);      \
        g.text(at, width, s);         \
    } while (0)

// The last field, a float at 125, ends at byte 129, which matches Golden gh(129). The float at 105
// sits at an odd offset, so the layout must have no alignment padding for check to pass.
void fillHeader(RACEHEADER& h, Golden& g) {
    TEXT(h, key, 0, 16, "CD  20240503-07");
    TEXT(h, racetype, 16, 2, "G1");
    SCALAR(h, distance, int16_t, 18);
    SCALAR(h, surface, char, 20);
    TEXT(h, agesex, 21, 3, "BUF");
    ARRAY(h, x24, uint8_t, 24, 81);
    SCALAR(h, prerating, float, 105);
    SCALAR(h, postrating, float, 109);
    ARRAY(h, x113, uint8_t, 113, 8);
    SCALAR(h, purse, float, 121);
    SCALAR(h, vendorvalue, float, 125);
}

// Ends with state at 224, giving the 225 bytes that match Golden ga(225). Text values are shorter
// than their widths, so the tails are expected to stay zero.
void fillAnimal(ANIMAL& a, Golden& g) {
    TEXT(a, name, 0, 25, "SEA HERO");
    TEXT(a, ident, 25, 5, "12345");
    SCALAR(a, rated, uint8_t, 30);
    SCALAR(a, post, uint8_t, 31);
    SCALAR(a, x32, uint8_t, 32);
    SCALAR(a, runstyle, uint8_t, 33);
    TEXT(a, program, 34, 3, "1A");
    TEXT(a, jockey, 37, 25, "BAILEY JERRY D");
    TEXT(a, trainer, 62, 25, "MILLER MACK");
    SCALAR(a, sex, char, 87);
    SCALAR(a, weight, float, 88);
    SCALAR(a, mlodds, float, 92);
    SCALAR(a, odds, float, 96);
    ARRAY(a, x100, uint8_t, 100, 2);
    SCALAR(a, daysoff, int16_t, 102);
    SCALAR(a, x104, float, 104);
    ARRAY(a, x108, uint8_t, 108, 3);
    ARRAY(a, diststats, uint8_t, 111, 4);
    SCALAR(a, distvalue, int32_t, 115);
    ARRAY(a, trackstats, uint8_t, 119, 4);
    SCALAR(a, trackvalue, int32_t, 123);
    ARRAY(a, allstats, uint8_t, 127, 4);
    SCALAR(a, allvalue, int32_t, 131);
    SCALAR(a, power, float, 135);
    ARRAY(a, x139, uint8_t, 139, 8);
    ARRAY(a, means, uint8_t, 147, 5);
    ARRAY(a, best, uint8_t, 152, 4);
    SCALAR(a, classmean, float, 156);
    ARRAY(a, trainerrecent, int16_t, 160, 4);
    ARRAY(a, jockeyrecent, int16_t, 168, 4);
    ARRAY(a, trainerthisyear, int16_t, 176, 4);
    ARRAY(a, jockeythisyear, int16_t, 184, 4);
    ARRAY(a, trainerlastyear, int16_t, 192, 4);
    ARRAY(a, jockeylastyear, int16_t, 200, 4);
    SCALAR(a, trainershare, float, 208);
    SCALAR(a, jockeyshare, float, 212);
    SCALAR(a, trainersharelast, float, 216);
    SCALAR(a, jockeysharelast, float, 220);
    SCALAR(a, state, uint8_t, 224);
}

// pays is 3x3 floats from 36 to 72, where quinella starts. The record ends after x96, at 97 bytes.
void fillTrailer(RACETRAILER& t, Golden& g) {
    ARRAY(t, finish, uint8_t, 0, 24);
    TEXT(t, x24, 24, 8, "AB");
    SCALAR(t, finaltime, float, 32);
    ARRAY2(t, pays, float, 36, 3, 3);
    SCALAR(t, quinella, float, 72);
    SCALAR(t, x76, uint8_t, 76);
    SCALAR(t, exacta, float, 77);
    SCALAR(t, x81, uint8_t, 81);
    SCALAR(t, trifecta, float, 82);
    ARRAY(t, x86, uint8_t, 86, 6);
    SCALAR(t, superfecta, float, 92);
    SCALAR(t, x96, uint8_t, 96);
}

// A template so the same first 545 bytes, which end with nocount at 544, can be checked on both
// OUTING and OUTINGSLOT, since both use these member names.
template <typename S> void fillOutingData(S& o, Golden& g) {
    TEXT(o, date, 0, 8, "20241231");
    SCALAR(o, racenumber, uint8_t, 8);
    SCALAR(o, packeddate, int32_t, 9);
    TEXT(o, racetype, 13, 2, "CO");
    TEXT(o, agesex, 15, 3, "BUF");
    SCALAR(o, x18, uint8_t, 18);
    SCALAR(o, x19, char, 19);
    TEXT(o, jockey, 20, 25, "JOCKEY");
    TEXT(o, trainer, 45, 25, "TRAINER");
    SCALAR(o, weight, int16_t, 70);
    SCALAR(o, x72, float, 72);
    SCALAR(o, x76, char, 76);
    ARRAY(o, x77, uint8_t, 77, 3);
    TEXT(o, classtext, 80, 25, "CLM 25000");
    SCALAR(o, odds, float, 105);
    TEXT(o, track, 109, 3, "AQU");
    SCALAR(o, distance, int16_t, 112);
    SCALAR(o, surface, char, 114);
    SCALAR(o, x115, char, 115);
    SCALAR(o, x116, uint8_t, 116);
    SCALAR(o, post, uint8_t, 117);
    ARRAY(o, position, uint8_t, 118, 9);
    SCALAR(o, x127, uint8_t, 127);
    ARRAY2(o, gap, float, 128, 9, 2);
    ARRAY(o, callpct, uint8_t, 200, 6);
    ARRAY(o, pacepctcopy, uint8_t, 206, 3);
    SCALAR(o, finalpct, uint8_t, 209);
    SCALAR(o, meanpct, uint8_t, 210);
    SCALAR(o, finalpct2, uint8_t, 211);
    SCALAR(o, figured, uint8_t, 212);
    SCALAR(o, racerating, float, 213);
    SCALAR(o, classrating, float, 217);
    ARRAY(o, calldist, uint16_t, 221, 8);
    ARRAY(o, winnertime, float, 237, 8);
    ARRAY(o, segspeed, float, 269, 8);
    ARRAY(o, pacefig, float, 301, 8);
    ARRAY(o, owntime, float, 333, 8);
    ARRAY(o, pacepct, uint8_t, 365, 8);
    SCALAR(o, purse, float, 373);
    SCALAR(o, trackrating, float, 377);
    TEXT(o, ident, 381, 8, "ID1");
    SCALAR(o, convratio, float, 389);
    ARRAY(o, x393, uint8_t, 393, 24);
    SCALAR(o, x417, char, 417);
    SCALAR(o, trouble, uint8_t, 418);
    ARRAY(o, x419, uint8_t, 419, 19);
    SCALAR(o, chart, uint8_t, 438);
    TEXT(o, condition, 439, 2, "FT");
    SCALAR(o, fieldsize, uint8_t, 441);
    SCALAR(o, status, uint8_t, 442);
    SCALAR(o, x443, uint8_t, 443);
    TEXT(o, comment, 444, 100, "BROKE SLOWLY, WIDE");
    SCALAR(o, nocount, uint8_t, 544);
}

} // namespace

// Only animal[5] is filled. Its golden is compared at 129 + 225*5 = 1254, and the trailer at 5529
// = 129 + 24*225, so the trailer comes right after 24 animal records.
TEST(RecordLayout, RaceFieldsLandAtTheirOffsets) {
    auto race = std::make_unique<RACE>();
    std::memset(race.get(), 0, sizeof *race);
    Golden gh(129), ga(225), gt(97);
    fillHeader(race->header, gh);
    fillAnimal(race->animal[5], ga);
    fillTrailer(race->trailer, gt);
    gh.check(race.get());
    ga.check(reinterpret_cast<const uint8_t*>(race.get()) + 129 + 225 * 5);
    gt.check(reinterpret_cast<const uint8_t*>(race.get()) + 5529);
}

// The Golden is sized from sizeof(OUTING), and key fills bytes 545 to 604. Any further byte in the
// type would show up as uncovered.
TEST(RecordLayout, OutingFieldsLandAtTheirOffsets) {
    OUTING o{};
    Golden g(sizeof(OUTING));
    fillOutingData(o, g);
    TEXT(o, key, 545, 60, "SEA HERO-07e80c1f");
    g.check(&o);
}

// The fields run without gaps up to ident, which ends at 97 bytes. As the Golden is sized from
// sizeof, the type must be exactly that size.
TEST(RecordLayout, WorkoutFieldsLandAtTheirOffsets) {
    WORKOUT w{};
    Golden g(sizeof(WORKOUT));
    TEXT(w, date, 0, 8, "20241201");
    SCALAR(w, packeddate, int32_t, 8);
    TEXT(w, track, 12, 10, "BEL");
    SCALAR(w, distance, int16_t, 22);
    SCALAR(w, time, float, 24);
    TEXT(w, condition, 28, 2, "FT");
    TEXT(w, text, 30, 3, "B");
    TEXT(w, course, 33, 2, "TR");
    SCALAR(w, excluded, uint8_t, 35);
    SCALAR(w, nocount, uint8_t, 36);
    TEXT(w, key, 37, 55, "SEA HERO-07e80c01");
    TEXT(w, ident, 92, 5, "12345");
    g.check(&w);
}

// After the shared 545 outing bytes come the workout fields at WORKOUT's own offsets, without key
// and ident. That gives 545 + 37 = 582 bytes per slot.
TEST(RecordLayout, OutingSlotHoldsOutingThenWorkoutData) {
    auto slot = std::make_unique<OUTINGSLOT>();
    std::memset(slot.get(), 0, sizeof *slot);
    Golden g(sizeof(OUTINGSLOT));
    fillOutingData(*slot, g);
    TEXT(*slot, wodate, 545, 8, "20241201");
    SCALAR(*slot, wopackeddate, int32_t, 545 + 8);
    TEXT(*slot, wotrack, 545 + 12, 10, "BEL");
    SCALAR(*slot, wodistance, int16_t, 545 + 22);
    SCALAR(*slot, wotime, float, 545 + 24);
    TEXT(*slot, wocondition, 545 + 28, 2, "FT");
    TEXT(*slot, wotext, 545 + 30, 3, "B");
    TEXT(*slot, wocourse, 545 + 33, 2, "TR");
    SCALAR(*slot, woexcluded, uint8_t, 545 + 35);
    SCALAR(*slot, wonocount, uint8_t, 545 + 36);
    g.check(slot.get());
}

// Each horse block is a 225-byte animal followed by 200 slots of 582 bytes, so 225 + 116400 =
// 116625. wonocount is at 545 + 36 = 581 within a slot. The trailer starts at 129 + 24*116625 =
// 2799129.
TEST(RecordLayout, RaceImagePlacesBlocksAndSlots) {
    auto image = std::make_unique<RACEIMAGE>();
    std::memset(image.get(), 0, sizeof *image);
    image->horse[23].slot[199].wonocount = 0x5A;
    image->horse[1].animal.state = 2;
    image->trailer.finish[0] = 3;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.get());
    EXPECT_EQ(bytes[129 + 116625 * 23 + 225 + 582 * 199 + 581], 0x5A);
    EXPECT_EQ(bytes[129 + 116625 + 224], 2);
    EXPECT_EQ(bytes[2799129], 3);
}

// Each field must start where the one before it ended, and the sum must equal the record size.
// Text and U8 count 1 byte per element, I16 and U16 count 2, and every other kind counts 4.
TEST(RecordLayout, FieldListsCoverEveryByteInOrder) {
    for (RecordKind kind : {RecordKind::RaceHeader, RecordKind::Animal, RecordKind::RaceTrailer,
                            RecordKind::Outing, RecordKind::Workout}) {
        uint32_t at = 0;
        for (const FIELDINFO& f : fieldsof(kind)) {
            EXPECT_EQ(f.offset, at) << f.name;
            uint32_t width = f.kind == FieldKind::Text || f.kind == FieldKind::U8 ? 1
                             : f.kind == FieldKind::I16 || f.kind == FieldKind::U16 ? 2
                                                                                     : 4;
            at += width * f.count;
        }
        EXPECT_EQ(at, recordbytes(kind));
    }
}

// The expected text shows that arrays print every element separated by spaces, kMissingU16 prints
// as its plain number, and text fields are quoted with non-printing bytes escaped and the zero
// tail left out.
TEST(RecordDump, ShowsNamedFieldsAsText) {
    OUTING o{};
    setfield(o.date, "20241231");
    o.odds = 2.5f;
    o.distance = -1320;
    o.calldist[0] = kMissingU16;
    setfield(o.key, "SEA HERO-07e80c1f");
    o.comment[0] = 1;
    std::string text = dumpfields(RecordKind::Outing, &o);
    EXPECT_NE(text.find("date = \"20241231\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("odds = 2.5\n"), std::string::npos);
    EXPECT_NE(text.find("distance = -1320\n"), std::string::npos);
    EXPECT_NE(text.find("calldist = 64537 0 0 0 0 0 0 0\n"), std::string::npos);
    EXPECT_NE(text.find("comment = \"\\x01\"\n"), std::string::npos);
    EXPECT_NE(text.find("key = \"SEA HERO-07e80c1f\"\n"), std::string::npos);
}

// ---- Keys ------------------------------------------------------------------------

TEST(RaceKey, Formats) {
    // Each case gives the inputs and the expected key. The key is the track in 3 columns, a blank,
    // 8 date digits, a dash and a 2-digit number: 4 + 8 + 1 + 2 = 15 characters plus the
    // terminator, which fills the 16-byte header key.
    struct Case {
        const char* track;
        const char* date;
        int number;
        const char* key;  // nullptr: refused
    } cases[] = {
        {"CD", "20240503", 7, "CD  20240503-07"},   // 2-letter code padded with a blank
        {"CD ", "20240503", 7, "CD  20240503-07"},
        {"AQU", "20241228", 10, "AQU 20241228-10"},
        {"AQUX", "20241228", 1, "AQU 20241228-01"},  // only 3 characters count
        {"AQU", "2024122", 1, nullptr},              // date of 7 digits
        {"AQU", "2024122X", 1, nullptr},
        {"AQU", "20241228", 100, nullptr},           // would overflow the key
        {"AQU", "20241228", -1, nullptr},
    };
    for (const Case& c : cases) {
        RACEKEY key;
        bool ok = makeracekey(key, c.track, c.date, c.number);
        EXPECT_EQ(ok, c.key != nullptr) << c.track << " " << c.date;
        EXPECT_STREQ(key, c.key ? c.key : "");
    }
}

// The track comes back with its blank padding ("CD "). A one-digit race number, the all-Z sentinel
// and an empty string are all refused.
TEST(RaceKey, SplitsIntoParts) {
    RACEKEYPARTS p;
    ASSERT_TRUE(splitracekey("CD  20240503-07", p));
    EXPECT_STREQ(p.track, "CD ");
    EXPECT_STREQ(p.date, "20240503");
    EXPECT_EQ(p.racenumber, 7);
    EXPECT_FALSE(splitracekey("ZZZZZZZZZZZZZZZZ", p));  // the sentinel
    EXPECT_FALSE(splitracekey("CD  20240503-7", p));
    EXPECT_FALSE(splitracekey("", p));
}

// packdate puts the year in the high 16 bits (0x07e8 is 2024), the month in the next byte (0x0c)
// and the day in the low byte (0x1f).
TEST(OutingKey, Formats) {
    const int32_t d = packdate(2024, 12, 31);
    EXPECT_EQ(d, 0x07e80c1f);
    // The name is trimmed of trailing blanks and zero bytes, cut to 25 characters and then trimmed
    // again. In the fifth case, cutting to 25 leaves "...X " and the blank is dropped, giving 24
    // characters. A name that ends up empty is refused.
    struct Case {
        std::string_view name;
        const char* key;
    } cases[] = {
        {"SEA HERO", "SEA HERO-07e80c1f"},
        {std::string_view("SEA HERO         \0\0\0\0\0\0\0\0", 25), "SEA HERO-07e80c1f"},
        {"A B  C   ", "A B  C-07e80c1f"},                      // inner blanks kept
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXY-07e80c1f"},  // 25 at most
        {"ABCDEFGHIJKLMNOPQRSTUVWX  Z", "ABCDEFGHIJKLMNOPQRSTUVWX-07e80c1f"},
        {"   ", ""},
        {"", ""},
    };
    // The return value must be true exactly when a nonempty key is expected, and a refusal must
    // still leave the buffer empty.
    for (const Case& c : cases) {
        char key[kKeyWorkArea];
        EXPECT_EQ(makeoutingkey(key, sizeof key, c.name, d), c.key[0] != 0);
        EXPECT_STREQ(key, c.key);
    }
    // "SEA HERO-07e80c1f" needs 18 bytes with its terminator, so 12 is too small. The call is
    // refused and the buffer is cleared.
    char small[12];
    EXPECT_FALSE(makeoutingkey(small, sizeof small, "SEA HERO", d));
    EXPECT_STREQ(small, "");
    // Every hex digit, the high bit and a key that just fits its room.
    char fits[11];
    // "X-89abcdef" is 10 characters plus the terminator, exactly 11 bytes. The negative int32
    // prints as unsigned lower-case hex.
    EXPECT_TRUE(makeoutingkey(fits, sizeof fits, "X", int32_t(0x89abcdef)));
    EXPECT_STREQ(fits, "X-89abcdef");
    EXPECT_TRUE(makeoutingkey(fits, sizeof fits, "Y", 0x01234567));
    EXPECT_STREQ(fits, "Y-01234567");
    EXPECT_TRUE(makeoutingkey(fits, sizeof fits, "Z", 0));
    EXPECT_STREQ(fits, "Z-00000000");
}

// packdatetext accepts exactly 8 digits. The name "RUN-AWAY BAY" contains a dash yet splits back
// intact, so splitting must use the last dash.
TEST(OutingKey, RoundTripsAndDateText) {
    int32_t packed = 0;
    ASSERT_TRUE(packdatetext("20240105", packed));
    EXPECT_EQ(packed, packdate(2024, 1, 5));
    EXPECT_FALSE(packdatetext("2024015", packed));
    char key[kKeyWorkArea];
    ASSERT_TRUE(makeoutingkey(key, sizeof key, "RUN-AWAY BAY", packdate(2023, 7, 4)));
    std::string name;
    ASSERT_TRUE(splitoutingkey(key, name, packed));
    EXPECT_EQ(name, "RUN-AWAY BAY");
    EXPECT_EQ(packed, packdate(2023, 7, 4));
    EXPECT_FALSE(splitoutingkey("SEA HERO-07E80C1F", name, packed));  // lower-case only
    EXPECT_FALSE(splitoutingkey("SEA HERO", name, packed));
}

// ---- Compaction -------------------------------------------------------------------

TEST(CompactRace, RoundTripKeepsTheFirst135BytesOfEachSlot) {
    // Every source byte is odd and therefore nonzero, so the zeros found after the round trip can
    // only come from clearing. The 0xEE fill on the compact and back buffers exposes any byte that
    // is never written.
    auto race = std::make_unique<RACE>();
    auto back = std::make_unique<RACE>();
    auto compact = std::make_unique<COMPACTRACE>();
    auto* bytes = reinterpret_cast<uint8_t*>(race.get());
    for (size_t i = 0; i < sizeof *race; i++) bytes[i] = uint8_t(i * 31 + 7) | 1;
    std::memset(compact.get(), 0xEE, sizeof *compact);
    std::memset(back.get(), 0xEE, sizeof *back);

    // Mode 0 compacts race into compact and mode 1 expands it back into back; each returns 1.
    ASSERT_EQ(compactrace(0, race.get(), compact.get()), 1);
    ASSERT_EQ(compactrace(1, back.get(), compact.get()), 1);
    EXPECT_EQ(std::memcmp(&back->header, &race->header, 129), 0);
    EXPECT_EQ(std::memcmp(&back->trailer, &race->trailer, 97), 0);
    for (int k = 0; k < kSlots; k++) {
        const auto* a = reinterpret_cast<const uint8_t*>(&race->animal[k]);
        const auto* b = reinterpret_cast<const uint8_t*>(&back->animal[k]);
        EXPECT_EQ(std::memcmp(a, b, 135), 0) << "slot " << k;
        for (int i = 135; i < 225; i++) ASSERT_EQ(b[i], 0) << "slot " << k << " byte " << i;
        EXPECT_EQ(float(back->animal[k].power), 0.0f);
        EXPECT_EQ(int(back->animal[k].trainerrecent[kWins]), 0);
    }
    // Other modes leave both records alone.
    auto before = *compact;
    // Mode 2 returns 0, and the memcmp proves the compact record was not written.
    EXPECT_EQ(compactrace(2, back.get(), compact.get()), 0);
    EXPECT_EQ(std::memcmp(&before, compact.get(), sizeof before), 0);
}

// Later cases reuse the same names after a success. The final checks show that a refused value,
// such as "AQUX", 40000 or "fast", leaves the earlier value in place.
TEST(RecordDump, SetsFieldsFromText) {
    OUTING o{};
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"odds", "2.5", true},         {"distance", "-1320", true},
        {"position", "1,2 3", true},   {"calldist[7]", "64537", true},
        {"gap[3]", "1.5", true},       {"comment", "A\\x01B", true},
        {"track", "AQU", true},        {"track", "AQUX", false},   // too long
        {"post", "256", false},        {"distance", "40000", false},
        {"odds", "fast", false},       {"position[9]", "1", false},
        {"position", "1,2,3,4,5,6,7,8,9,10", false},
        {"nosuch", "1", false},        {"post", "", false},
    };
    // error must be empty exactly when the set succeeds, so each refusal has to carry a message.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(setfieldtext(RecordKind::Outing, &o, c.name, c.value, error), c.ok)
            << c.name << "=" << c.value << ": " << error;
        EXPECT_EQ(error.empty(), c.ok) << c.name;
    }
    EXPECT_EQ(float(o.odds), 2.5f);  // packed members are read by value
    EXPECT_EQ(int(o.distance), -1320);
    // "1,2 3" set positions 0 to 2, so commas and blanks both separate values.
    EXPECT_EQ(o.position[2], 3);
    EXPECT_EQ(int(o.calldist[kTimeFinish]), kMissingU16);
    // The "gap[3]" case indexed the 9x2 array row-major, so it reached row 1, column 1.
    EXPECT_EQ(float(o.gap[1][kGapBehind]), 1.5f);
    // The text "A\x01B" is parsed so that the escape becomes one byte of value 1, giving three
    // bytes in all.
    EXPECT_EQ(std::string(o.comment, 3), "A\x01" "B");
    EXPECT_EQ(std::string(o.track, 3), "AQU");
}
