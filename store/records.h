// Records of the race databases, the card and history files and the current
// race image.
//
// Every record here is a fixed binary layout shared by the main program, the
// converter and every file that holds one, so offsets and widths are binding.
// All numbers are little-endian (checked below); f32 is an IEEE single; text
// fields are zero-padded and need not end in a zero byte when full.
//
// Missing values: -999 in f32 and i16 fields (64537 when an i16 of -999 is
// read as u16), 128 in byte fields. -998 marks an excluded horse.
//
// Each record's fields are listed once, as a table
//     F(type, name, dimensions, offset, description)
// from which the struct members, a compile-time check of every offset and the
// field lists of the record dump (fieldsof) are generated. Bytes whose
// meaning the program does not use are named x<offset>: they carry further
// vendor data and figures and are copied whole with the record.
//
//   RACE (5626)          header 129 | 24 x ANIMAL 225 | trailer 97
//   COMPACTRACE (3466)   header 129 | 24 x first 135 bytes of ANIMAL | trailer 97
//   OUTING (605)         outing data 545 | OUTINGKEY text in 60 bytes
//   WORKOUT (97)         workout data 37 | OUTINGKEY text in 55 bytes | identity 5
//   OUTINGSLOT (582)     outing data 545 | workout data 37
//   HORSEBLOCK (116625)  ANIMAL 225 | 200 x OUTINGSLOT
//   RACEIMAGE (2799226)  header 129 | 24 x HORSEBLOCK | trailer 97
//
// Members are accessed by value; never take a pointer or reference to a
// packed member wider than a byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "the record layouts are little-endian and are used in place");
static_assert(sizeof(float) == 4, "f32 fields are IEEE singles");

namespace store {

// ---- Sentinels --------------------------------------------------------------

constexpr int16_t kMissing = -999;         // missing i16 / f32 value
constexpr float kMissingF = -999.0f;
constexpr uint16_t kMissingU16 = 64537;    // -999 read as u16 (unknown distance)
constexpr uint8_t kMissingByte = 128;      // missing byte value
constexpr float kExcludedF = -998.0f;      // excluded horse

// ---- Field tables ---------------------------------------------------------------

// Race header, 129 bytes at the start of RACE, COMPACTRACE and RACEIMAGE.
#define TORVANE_RACEHEADER_FIELDS(F)                                                          \
    F(char, key, [16], 0, "race key: track (3), blank, date YYYYMMDD, '-', race number, NUL") \
    F(char, racetype, [2], 16, "race type code (code table 2)")                               \
    F(int16_t, distance, , 18, "distance in yards")                                           \
    F(char, surface, , 20, "surface code (code table 1)")                                     \
    F(char, agesex, [3], 21, "age and sex condition (three letters)")                         \
    F(uint8_t, x24, [81], 24, "further vendor data")                                          \
    F(float, prerating, , 105, "pre-race rating, -999 none")                                  \
    F(float, postrating, , 109, "post-race rating, -999 none")                                \
    F(uint8_t, x113, [8], 113, "further vendor data")                                         \
    F(float, purse, , 121, "purse")                                                           \
    F(float, vendorvalue, , 125, "a further vendor value of the race")

// One starter, 225 bytes. Statistics arrays hold starts, wins, places, shows.
#define TORVANE_ANIMAL_FIELDS(F)                                                              \
    F(char, name, [25], 0, "horse name (A-Z, 0-9, blanks)")                                   \
    F(char, ident, [5], 25, "identity text, tells namesakes apart")                           \
    F(uint8_t, rated, , 30, "1 once the race ratings were computed; 0 no figures")            \
    F(uint8_t, post, , 31, "post position")                                                   \
    F(uint8_t, x32, , 32, "vendor byte, reset to 128 by the horse figures")                   \
    F(uint8_t, runstyle, , 33, "running style 1 E, 2 E/P, 3 P, 4 S; 128 none")                \
    F(char, program, [3], 34, "program number; empty = scratched")                            \
    F(char, jockey, [25], 37, "jockey name")                                                  \
    F(char, trainer, [25], 62, "trainer name")                                                \
    F(char, sex, , 87, "sex code (code table 5)")                                             \
    F(float, weight, , 88, "weight carried")                                                  \
    F(float, mlodds, , 92, "morning-line odds")                                               \
    F(float, odds, , 96, "final odds")                                                        \
    F(uint8_t, x100, [2], 100, "vendor bytes")                                                \
    F(int16_t, daysoff, , 102, "days since the newest outing run; -999 none")                 \
    F(float, x104, , 104, "set to -999 by the horse figures")                                 \
    F(uint8_t, x108, [3], 108, "vendor bytes")                                                \
    F(uint8_t, diststats, [4], 111, "starts/wins/places/shows at today's distance")           \
    F(int32_t, distvalue, , 115, "vendor value; -999 after the horse figures")                \
    F(uint8_t, trackstats, [4], 119, "starts/wins/places/shows at today's track")             \
    F(int32_t, trackvalue, , 123, "vendor value; -999 after the horse figures")               \
    F(uint8_t, allstats, [4], 127, "starts/wins/places/shows over the outings run")           \
    F(int32_t, allvalue, , 131, "vendor value; -999 after the horse figures")                 \
    F(float, power, , 135, "power figure")                                                    \
    F(uint8_t, x139, [8], 139, "vendor bytes, reset to 128 by the horse figures")             \
    F(uint8_t, means, [5], 147, "means of outing bytes 200, 202, 203, 209, 206")              \
    F(uint8_t, best, [4], 152, "best outing byte 209: all, last year, year before, track")    \
    F(float, classmean, , 156, "mean class rating of the newest three outings")               \
    F(int16_t, trainerrecent, [4], 160, "trainer starts/wins/places/shows, recent window")    \
    F(int16_t, jockeyrecent, [4], 168, "jockey starts/wins/places/shows, recent window")      \
    F(int16_t, trainerthisyear, [4], 176, "trainer starts/wins/places/shows this year")       \
    F(int16_t, jockeythisyear, [4], 184, "jockey starts/wins/places/shows this year")         \
    F(int16_t, trainerlastyear, [4], 192, "trainer starts/wins/places/shows last year")       \
    F(int16_t, jockeylastyear, [4], 200, "jockey starts/wins/places/shows last year")         \
    F(float, trainershare, , 208, "trainer's beaten share this year")                         \
    F(float, jockeyshare, , 212, "jockey's beaten share this year")                           \
    F(float, trainersharelast, , 216, "trainer's beaten share last year")                     \
    F(float, jockeysharelast, , 220, "jockey's beaten share last year")                       \
    F(uint8_t, state, , 224, "in the race image: 0 in, 1 scratched, 2 filtered out")

// Race trailer, 97 bytes at the end of RACE, COMPACTRACE and RACEIMAGE.
#define TORVANE_RACETRAILER_FIELDS(F)                                                         \
    F(uint8_t, finish, [24], 0, "finish position of each starter slot; 0 or 128 none")        \
    F(char, x24, [8], 24, "vendor text")                                                      \
    F(float, finaltime, , 32, "final time in seconds; <= 0 no result yet")                    \
    F(float, pays, [3][3], 36, "win, place, show payoffs of the first three finishers")       \
    F(float, quinella, , 72, "quinella payoff")                                               \
    F(uint8_t, x76, , 76, "vendor byte")                                                      \
    F(float, exacta, , 77, "exacta payoff")                                                   \
    F(uint8_t, x81, , 81, "vendor byte")                                                      \
    F(float, trifecta, , 82, "trifecta payoff")                                               \
    F(uint8_t, x86, [6], 86, "vendor bytes")                                                  \
    F(float, superfecta, , 92, "superfecta payoff")                                           \
    F(uint8_t, x96, , 96, "vendor byte")

// The data of one past performance, bytes 0..544 of OUTING and OUTINGSLOT.
// Call-indexed arrays: position and gap run start, calls 1-6, stretch, finish
// (kCallStart..kCallFinish + 1); calldist, winnertime, segspeed and owntime
// run calls 1-6, stretch, finish (index 0..7: kTimeStretch, kTimeFinish).
#define TORVANE_OUTING_FIELDS(F)                                                              \
    F(char, date, [8], 0, "date YYYYMMDD")                                                    \
    F(uint8_t, racenumber, , 8, "race number")                                                \
    F(int32_t, packeddate, , 9, "date as year*65536 + month*256 + day")                       \
    F(char, racetype, [2], 13, "race type code")                                              \
    F(char, agesex, [3], 15, "age and sex condition")                                         \
    F(uint8_t, x18, , 18, "vendor byte")                                                      \
    F(char, x19, , 19, "vendor text")                                                         \
    F(char, jockey, [25], 20, "jockey")                                                       \
    F(char, trainer, [25], 45, "trainer")                                                     \
    F(int16_t, weight, , 70, "weight")                                                        \
    F(float, x72, , 72, "vendor value")                                                       \
    F(char, x76, , 76, "vendor text")                                                         \
    F(uint8_t, x77, [3], 77, "vendor bytes")                                                  \
    F(char, classtext, [25], 80, "class text")                                                \
    F(float, odds, , 105, "odds; above 0 = the horse ran")                                    \
    F(char, track, [3], 109, "track code")                                                    \
    F(int16_t, distance, , 112, "distance in yards (1..5720 valid)")                          \
    F(char, surface, , 114, "surface code")                                                   \
    F(char, x115, , 115, "vendor text")                                                       \
    F(uint8_t, x116, , 116, "vendor byte")                                                    \
    F(uint8_t, post, , 117, "post position")                                                  \
    F(uint8_t, position, [9], 118, "running position: start, calls 1-6, stretch, finish")    \
    F(uint8_t, x127, , 127, "vendor byte")                                                    \
    F(float, gap, [9][2], 128, "per call: lead over the next horse, lengths behind leader")  \
    F(uint8_t, callpct, [6], 200, "time percentiles at 1320..6600 feet; 128 none")            \
    F(uint8_t, pacepctcopy, [3], 206, "copies of the pace percentiles at 367, 365, 368")      \
    F(uint8_t, finalpct, , 209, "final-time percentile; 128 none")                            \
    F(uint8_t, meanpct, , 210, "mean of bytes 206..209 that are not 128")                     \
    F(uint8_t, finalpct2, , 211, "a second final-time percentile")                            \
    F(uint8_t, figured, , 212, "1 when the figures were computed")                            \
    F(float, racerating, , 213, "post-race rating of the race run in; -999 none")            \
    F(float, classrating, , 217, "class rating")                                              \
    F(uint16_t, calldist, [8], 221, "feet of calls 1-6, stretch, race length; 64537 none")   \
    F(float, winnertime, [8], 237, "winner's time at calls 1-6, stretch, finish; -999 none") \
    F(float, segspeed, [8], 269, "own speed over the segments to calls 1-6, stretch, finish") \
    F(float, pacefig, [8], 301, "fraction averages (pace figures), the last in percent")     \
    F(float, owntime, [8], 333, "own time at calls 1-6, stretch, finish")                     \
    F(uint8_t, pacepct, [8], 365, "percentiles of the eight pace figures; 128 none")          \
    F(float, purse, , 373, "purse")                                                           \
    F(float, trackrating, , 377, "track rating (race image copy only)")                       \
    F(char, ident, [8], 381, "identity text of the horse")                                    \
    F(float, convratio, , 389, "track conversion ratio used; -999 none")                      \
    F(uint8_t, x393, [24], 393, "further figures")                                            \
    F(char, x417, , 417, "vendor text")                                                       \
    F(uint8_t, trouble, , 418, "1 = trouble")                                                 \
    F(uint8_t, x419, [19], 419, "further figures")                                            \
    F(uint8_t, chart, , 438, "1 = taken from a result chart with call data")                  \
    F(char, condition, [2], 439, "track condition code (code table 7)")                       \
    F(uint8_t, fieldsize, , 441, "field size")                                                \
    F(uint8_t, status, , 442, "data status: 0 good; bits 0-1 pencilled out or suspect")       \
    F(uint8_t, x443, , 443, "vendor byte")                                                    \
    F(char, comment, [100], 444, "comment")                                                   \
    F(uint8_t, nocount, , 544, "in the race image: does not count (filter)")

// The data of one workout, bytes 0..36 of WORKOUT (and 545..581 of OUTINGSLOT,
// where the members carry the prefix "wo").
#define TORVANE_WORKOUT_FIELDS(F)                                                             \
    F(char, date, [8], 0, "date YYYYMMDD")                                                    \
    F(int32_t, packeddate, , 8, "date as year*65536 + month*256 + day")                       \
    F(char, track, [10], 12, "track code (3 characters used)")                                \
    F(int16_t, distance, , 22, "distance in yards (absolute value used)")                     \
    F(float, time, , 24, "time in seconds")                                                   \
    F(char, condition, [2], 28, "track condition code")                                       \
    F(char, text, [3], 30, "text")                                                            \
    F(char, course, [2], 33, "course code")                                                   \
    F(uint8_t, excluded, , 35, "non-zero = excluded by the past-performance filter")         \
    F(uint8_t, nocount, , 36, "in the race image: does not count (filter)")

// Indexes into the call arrays of an outing.
constexpr int kCallStart = 0;     // position, gap: the start
constexpr int kCallStretch = 7;   // position, gap: the stretch call
constexpr int kCallFinish = 8;    // position, gap: the finish
constexpr int kTimeStretch = 6;   // calldist, winnertime, segspeed, owntime: stretch
constexpr int kTimeFinish = 7;    // the same: finish (calldist: race length in feet)
constexpr int kGapLead = 0;       // gap[k][kGapLead]: lengths ahead of the next horse
constexpr int kGapBehind = 1;     // gap[k][kGapBehind]: lengths behind the leader
// Indexes into the four-entry statistics arrays.
constexpr int kStarts = 0, kWins = 1, kPlaces = 2, kShows = 3;

#define TORVANE_MEMBER(type, name, dims, offset, text) type name dims;
#define TORVANE_WO_MEMBER(type, name, dims, offset, text) type wo##name dims;

// ---- Records ------------------------------------------------------------------

constexpr int kSlots = 24;             // starter slots of a race
constexpr int kOutingSlots = 200;      // outing slots of a horse block
constexpr int kKeyArea = 60;           // key text area of OUTING (and workout key+identity)
constexpr int kCompactSlotBytes = 135; // bytes of a slot kept in COMPACTRACE

#pragma pack(push, 1)

struct RACEHEADER {
    TORVANE_RACEHEADER_FIELDS(TORVANE_MEMBER)
};

struct ANIMAL {
    TORVANE_ANIMAL_FIELDS(TORVANE_MEMBER)
};

struct RACETRAILER {
    TORVANE_RACETRAILER_FIELDS(TORVANE_MEMBER)
};

struct RACE {
    RACEHEADER header;
    ANIMAL animal[kSlots];
    RACETRAILER trailer;
};

struct COMPACTRACE {
    RACEHEADER header;
    uint8_t animal[kSlots][kCompactSlotBytes];
    RACETRAILER trailer;
};

struct OUTING {
    TORVANE_OUTING_FIELDS(TORVANE_MEMBER)
    char key[kKeyArea];  // OUTINGKEY text, zero-padded
};

struct WORKOUT {
    TORVANE_WORKOUT_FIELDS(TORVANE_MEMBER)
    char key[55];   // OUTINGKEY text, zero-padded (the first 55 bytes of the key area)
    char ident[5];  // identity text of the horse (the last 5 bytes of the key area)
};

struct OUTINGSLOT {
    TORVANE_OUTING_FIELDS(TORVANE_MEMBER)
    TORVANE_WORKOUT_FIELDS(TORVANE_WO_MEMBER)
};

struct HORSEBLOCK {
    ANIMAL animal;
    OUTINGSLOT slot[kOutingSlots];
};

struct RACEIMAGE {
    RACEHEADER header;
    HORSEBLOCK horse[kSlots];
    RACETRAILER trailer;
};

#pragma pack(pop)

// ---- Layout checks ------------------------------------------------------------------

static_assert(sizeof(RACEHEADER) == 129);
static_assert(sizeof(ANIMAL) == 225);
static_assert(sizeof(RACETRAILER) == 97);
static_assert(sizeof(RACE) == 5626);
static_assert(offsetof(RACE, animal) == 129 && offsetof(RACE, trailer) == 5529);
static_assert(sizeof(COMPACTRACE) == 3466);
static_assert(offsetof(COMPACTRACE, animal) == 129 && offsetof(COMPACTRACE, trailer) == 3369);
static_assert(sizeof(OUTING) == 605 && offsetof(OUTING, key) == 545);
static_assert(sizeof(WORKOUT) == 97 && offsetof(WORKOUT, key) == 37);
static_assert(offsetof(WORKOUT, ident) == 92);
static_assert(sizeof(OUTINGSLOT) == 582 && offsetof(OUTINGSLOT, wodate) == 545);
static_assert(sizeof(HORSEBLOCK) == 116625 && offsetof(HORSEBLOCK, slot) == 225);
static_assert(sizeof(RACEIMAGE) == 2799226);
static_assert(offsetof(RACEIMAGE, horse) == 129 && offsetof(RACEIMAGE, trailer) == 2799129);

#define TORVANE_CHECK_AT(S, base, name, offset) \
    static_assert(offsetof(S, name) == (base) + (offset), #S "." #name " offset");
#define TORVANE_CHECK_RH(t, n, d, o, x) TORVANE_CHECK_AT(RACEHEADER, 0, n, o)
#define TORVANE_CHECK_AN(t, n, d, o, x) TORVANE_CHECK_AT(ANIMAL, 0, n, o)
#define TORVANE_CHECK_RT(t, n, d, o, x) TORVANE_CHECK_AT(RACETRAILER, 0, n, o)
#define TORVANE_CHECK_OU(t, n, d, o, x) TORVANE_CHECK_AT(OUTING, 0, n, o)
#define TORVANE_CHECK_OS(t, n, d, o, x) TORVANE_CHECK_AT(OUTINGSLOT, 0, n, o)
#define TORVANE_CHECK_WO(t, n, d, o, x) TORVANE_CHECK_AT(WORKOUT, 0, n, o)
#define TORVANE_CHECK_SW(t, n, d, o, x) TORVANE_CHECK_AT(OUTINGSLOT, 545, wo##n, o)
TORVANE_RACEHEADER_FIELDS(TORVANE_CHECK_RH)
TORVANE_ANIMAL_FIELDS(TORVANE_CHECK_AN)
TORVANE_RACETRAILER_FIELDS(TORVANE_CHECK_RT)
TORVANE_OUTING_FIELDS(TORVANE_CHECK_OU)
TORVANE_OUTING_FIELDS(TORVANE_CHECK_OS)
TORVANE_WORKOUT_FIELDS(TORVANE_CHECK_WO)
TORVANE_WORKOUT_FIELDS(TORVANE_CHECK_SW)
#undef TORVANE_CHECK_RH
#undef TORVANE_CHECK_AN
#undef TORVANE_CHECK_RT
#undef TORVANE_CHECK_OU
#undef TORVANE_CHECK_OS
#undef TORVANE_CHECK_WO
#undef TORVANE_CHECK_SW
#undef TORVANE_CHECK_AT

// ---- Text fields ------------------------------------------------------------------------

// The text of a fixed field: up to its first zero byte or its whole width.
template <size_t N> std::string_view fieldtext(const char (&field)[N]) {
    const void* end = std::memchr(field, 0, N);
    return std::string_view(field, end ? size_t(static_cast<const char*>(end) - field) : N);
}
// Sets a fixed field: the text cut to the width, the rest zero.
template <size_t N> void setfield(char (&field)[N], std::string_view text) {
    size_t n = text.size() < N ? text.size() : N;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// ---- Keys ----------------------------------------------------------------------------

// RACEKEY: "%s %s-%02d", the 3-character track code (a 2-letter code padded
// with a blank), a blank, the date YYYYMMDD, "-", the two-digit race number:
// 15 characters and a zero byte. Its first 12 characters name the card.
constexpr int kRaceKeyBytes = 16;
constexpr int kCardKeyLen = 12;
using RACEKEY = char[kRaceKeyBytes];
// OUTINGKEY: "%s-%08lx", the horse name with trailing blanks cut (at most 25
// characters), "-", the packed date in 8 lower-case hexadecimal digits. All
// records of one horse are adjacent in key order, oldest first.
constexpr int kOutingKeyMax = 25 + 1 + 8;  // characters, without the zero byte
using OUTINGKEY = char[kKeyArea];
// Every key the keyed record operations take is shorter than this.
constexpr int kKeyWorkArea = 60;

// The 3-character form of a track code: the first three characters up to a
// zero byte, padded with blanks ("CD" gives "CD "); out[3] is zero.
void padtrackcode(std::string_view code, char (&out)[4]);

// Builds a RACEKEY. The date must be 8 digits and the race number 0..99; any
// other input gives false and an empty key.
bool makeracekey(RACEKEY& key, std::string_view track, std::string_view date, int racenumber);

// The parts of a RACEKEY; false when the text is not one.
struct RACEKEYPARTS {
    char track[4] = {};  // 3 characters and a zero byte
    char date[9] = {};   // YYYYMMDD and a zero byte
    int racenumber = 0;
};
bool splitracekey(std::string_view key, RACEKEYPARTS& parts);

// year * 65536 + month * 256 + day, and the same from "YYYYMMDD" (false when
// the text does not start with 8 digits).
constexpr int32_t packdate(int year, int month, int day) {
    return int32_t(year) * 65536 + int32_t(month) * 256 + int32_t(day);
}
bool packdatetext(std::string_view yyyymmdd, int32_t& packed);

// Builds an OUTINGKEY into out (size bytes, zero-terminated). The name is cut
// at 25 characters (or its first zero byte) and its trailing blanks dropped;
// inner blanks stay. False, with out empty, when the name is empty after
// trimming or out is too small.
bool makeoutingkey(char* out, size_t size, std::string_view name, int32_t packed);

// The parts of an OUTINGKEY: the name (the text before the last "-") and the
// packed date. False when the text is not one.
bool splitoutingkey(std::string_view key, std::string& name, int32_t& packed);

// ---- Compaction ---------------------------------------------------------------------------

// mode 0: clears compact and copies the header, the first 135 bytes of each
// slot and the trailer from race. mode 1: clears race and copies them back,
// so bytes 135..224 of every slot come back zero. Other modes do nothing.
// Returns 1 when it copied, 0 for another mode.
int compactrace(int mode, RACE* race, COMPACTRACE* compact);

// ---- Field lists (for the record dump) --------------------------------------------------

enum class FieldKind : uint8_t { Text, U8, I16, U16, I32, F32 };

struct FIELDINFO {
    const char* name;
    uint32_t offset;   // within the record
    FieldKind kind;
    uint32_t count;    // elements (characters for text)
    const char* text;  // what the field holds
};

enum class RecordKind { RaceHeader, Animal, RaceTrailer, Outing, Workout };

// The fields of a record part, in offset order. Together they cover every
// byte of the part (the key areas of OUTING and WORKOUT included).
std::span<const FIELDINFO> fieldsof(RecordKind kind);
// Size of a record part in bytes.
size_t recordbytes(RecordKind kind);
// Bytes of one element of a field of that kind (a character for text).
size_t kindBytes(FieldKind k);

// One line per field, "<prefix>name = value", of a record part at `data`.
// Text is shown quoted with unprintable bytes as \xNN; arrays as values
// separated by blanks; floats with up to 9 significant digits.
std::string dumpfields(RecordKind kind, const void* data, std::string_view prefix = "");

// Sets one field of a record part from text: "name" takes the whole field
// (text as given, with \xNN escapes; numbers separated by commas or blanks,
// from the first element on), "name[i]" one element (counted in memory
// order when the field has two dimensions). False, with the reason
// in error, for an unknown name, a bad index or a value out of range.
bool setfieldtext(RecordKind kind, void* data, std::string_view name, std::string_view value,
                  std::string& error);

} // namespace store
