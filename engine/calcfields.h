// Field tables of the distance rows of the calculated data (engine/calcdata.h)
// that the method language reads by name: EFFROW of "efficiency.fil" and
// PARROW of "alltracksdata.fil". From them the build writes the declaration
// sources of the table catalogues (builder/fieldsource.h).
//
// A row is a list of parts; a part is a field list laid out `repeat` times,
// `stride` bytes apart, from `offset` (the race-type or finish groups). Each
// field is F(type, name, dimension, offset within the part, description);
// bytes the program does not use are named x<offset>, as in store/records.h.
// Every byte of a row is declared; the offsets are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/calcdata.h"

namespace engine {

// One race-type group of an EFFROW (winners only): columns 0..7 the pace
// figures, 8..15 the own times, 16..35 the figure bytes.
#define TORVANE_EFFGROUP_FIELDS(F)                                              \
    F(float, mean, 36, 0, "mean of the winners")                                \
    F(int16_t, count, 36, 144, "winners counted into the mean")                 \
    F(uint8_t, x216, 168, 216, "reserved")                                      \
    F(float, sd, 36, 384, "standard deviation of the winners")

// One finish group of a PARROW (0 winners, 1 first four, 2 all finishers):
// [0..30] own time at the half-furlong points, [31..38] own time at the
// calls, [39..46] segment speeds, [47..54] the eight pace figures.
#define TORVANE_PARGROUP_FIELDS(F)                                              \
    F(float, mean, 55, 0, "par (running mean)")                                 \
    F(int16_t, count, 55, 220, "values counted into the par")
#define TORVANE_PARDEV_FIELDS(F)                                                \
    F(uint8_t, x0, 440, 0, "reserved")                                          \
    F(float, sd, 55, 440, "standard deviation of the par")
// Rating pars of one finish kind, by race-type group (0 G1-G3, 1 allowance
// and the like, 2 stakes, claiming and maiden).
#define TORVANE_RATINGPAR_FIELDS(F)                                             \
    F(float, mean, 3, 0, "rating par by race-type group")                       \
    F(int16_t, count, 3, 12, "ratings counted into the rating par")
#define TORVANE_RATINGDEV_FIELDS(F)                                             \
    F(uint8_t, x0, 24, 0, "reserved")                                           \
    F(float, sd, 3, 24, "standard deviation of the rating par")
#define TORVANE_ROWHEAD_FIELDS(F)                                               \
    F(int16_t, distance, 1, 0, "distance in yards, negative turf")

// A field of a calculated-data row: its type name as declared above.
struct CALCFIELD {
    const char* type;   // "float", "int16_t", "uint8_t"
    uint32_t size;      // bytes of an element
    const char* name;
    uint32_t count;     // elements
    uint32_t offset;    // within its part
    const char* text;
};
struct CALCPART {
    const char* name;   // "" for the row's own fields, else the group's name
    uint32_t offset;    // of the first group in the row
    uint32_t stride;    // bytes between groups
    uint32_t repeat;    // groups
    const CALCFIELD* fields;
    uint32_t nfields;
};

#define TORVANE_CALCFIELD(type, name, count, offset, text) {#type, sizeof(type), #name, count, offset, text},
inline constexpr CALCFIELD kRowHeadFields[] = {TORVANE_ROWHEAD_FIELDS(TORVANE_CALCFIELD)};
inline constexpr CALCFIELD kEffGroupFields[] = {TORVANE_EFFGROUP_FIELDS(TORVANE_CALCFIELD)};
inline constexpr CALCFIELD kParGroupFields[] = {TORVANE_PARGROUP_FIELDS(TORVANE_CALCFIELD)};
inline constexpr CALCFIELD kParDevFields[] = {TORVANE_PARDEV_FIELDS(TORVANE_CALCFIELD)};
inline constexpr CALCFIELD kRatingParFields[] = {TORVANE_RATINGPAR_FIELDS(TORVANE_CALCFIELD)};
inline constexpr CALCFIELD kRatingDevFields[] = {TORVANE_RATINGDEV_FIELDS(TORVANE_CALCFIELD)};
#undef TORVANE_CALCFIELD

#define TORVANE_CALCPART(name, first, type, fields)                                          \
    CALCPART { name, first, sizeof(type), kFinishGroups, fields, uint32_t(std::size(fields)) }
inline constexpr CALCPART kEffRowParts[] = {
    {"", 0, 0, 1, kRowHeadFields, 1},
    TORVANE_CALCPART("group", offsetof(EFFROW, group), EFFGROUP, kEffGroupFields),
};
inline constexpr CALCPART kParRowParts[] = {
    {"", 0, 0, 1, kRowHeadFields, 1},
    TORVANE_CALCPART("group", offsetof(PARROW, group), PARGROUP, kParGroupFields),
    TORVANE_CALCPART("dev", offsetof(PARROW, dev), PARDEV, kParDevFields),
    TORVANE_CALCPART("ratingpar", offsetof(PARROW, ratingpar), RATINGPAR, kRatingParFields),
    TORVANE_CALCPART("ratingdev", offsetof(PARROW, ratingdev), RATINGDEV, kRatingDevFields),
};
#undef TORVANE_CALCPART
static_assert(kTypeGroups == kFinishGroups);

// The tables cover their structs byte for byte, in order.
constexpr bool covers(const CALCFIELD* f, uint32_t n, size_t bytes) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (f[i].offset != at) return false;
        at += f[i].size * f[i].count;
    }
    return at == bytes;
}
static_assert(covers(kEffGroupFields, 4, sizeof(EFFGROUP)));
static_assert(covers(kParGroupFields, 2, sizeof(PARGROUP)));
static_assert(covers(kParDevFields, 2, sizeof(PARDEV)));
static_assert(covers(kRatingParFields, 2, sizeof(RATINGPAR)));
static_assert(covers(kRatingDevFields, 2, sizeof(RATINGDEV)));
static_assert(kEffGroupFields[1].offset == offsetof(EFFGROUP, count) &&
              kEffGroupFields[3].offset == offsetof(EFFGROUP, sd));
static_assert(kParGroupFields[1].offset == offsetof(PARGROUP, count));
static_assert(kParDevFields[1].offset == offsetof(PARDEV, sd));
static_assert(kRatingParFields[1].offset == offsetof(RATINGPAR, count));
static_assert(kRatingDevFields[1].offset == offsetof(RATINGDEV, sd));
static_assert(offsetof(EFFROW, group) == 2 && sizeof(EFFROW) == 2 + 3 * sizeof(EFFGROUP));
static_assert(offsetof(PARROW, ratingdev) + 3 * sizeof(RATINGDEV) == sizeof(PARROW));

} // namespace engine
