/*
 * Lookup tables for track codes, nine code tables, distance call points and distance phrases, with
 * the functions that search them. trackindex turns a code of up to three characters into a packed
 * number and finds its TRACKTABLE row in an open-addressing table made at compile time.
 * trackrealtime reads the second code of that row. codelookup walks one CODEROW table in order,
 * and the first match wins in either direction; it can also spell an age and sex condition in
 * words. callpoints and callnumbers find a DISTTABLE row by feet or by yards and copy one of its
 * six-entry vectors. All tables are constants, so no call keeps state for a later one.
 */
#include "store/reftables.h"

#include <cstdint>
#include <cstring>

namespace store {

// ---- Track table ----------------------------------------------------------------

// The second codes of rows 89..94 are each track's own code, with Woodbine's
// real-time code "WOBX" on its own row (see kRealTimeMarker).
constexpr TRACKROW TRACKTABLE[kTrackRows] = {
    {"ALB", "ALBX", "ALBUQUERQUE "}, // 0
    {"AQU", "AQUX", "AQUEDUCT "}, // 1
    {"AP ", "ARLX", "ARLINGTON PARK "}, // 2
    {"ARP", "ARPX", "ARAPAHOE "}, // 3
    {"ASD", "ASSX", "ASSINIBOIA DOWNS "}, // 4
    {"ATL", "ATL", "ATLANTIC CITY "}, // 5
    {"BEL", "BELX", "BELMONT "}, // 6
    {"BTP", "BTP", "BELTERRA PARK "}, // 7
    {"BEU", "BEUX", "BEULAH PARK "}, // 8
    {"BOI", "BOI", "BOISE "}, // 9
    {"CBY", "CANX", "CANTERBURY PARK "}, // 10
    {"CD ", "CHUX", "CHURCHILL DOWNS "}, // 11
    {"CLS", "CLS", "COLUMBUS "}, // 12
    {"CNL", "COLX", "COLONIAL DOWNS "}, // 13
    {"CT ", "CTNX", "CHARLES TOWN "}, // 14
    {"DED", "DDNX", "DELTA DOWNS "}, // 15
    {"DEL", "DPKX", "DELAWARE "}, // 16
    {"DMR", "DELX", "DEL MAR "}, // 17
    {"CMR", "CMR", "CAMARERO "}, // 18
    {"ELP", "ELLX", "ELLIS PARK "}, // 19
    {"EMD", "EMDX", "EMERALD DOWNS "}, // 20
    {"EUR", "EUR", "EUREKA "}, // 21
    {"EVD", "EVNX", "EVANGELINE DOWNS "}, // 22
    {"FE ", "FTEX", "FORT ERIE "}, // 23
    {"FER", "FER", "FERNDALE "}, // 24
    {"FG ", "FGDX", "FAIR GROUNDS "}, // 25
    {"FL ", "FLKX", "FINGER LAKES "}, // 26
    {"FNO", "FNO", "FRESNO "}, // 27
    {"FON", "FON", "FONNER PARK "}, // 28
    {"FP ", "FMTX", "FAIRMOUNT PARK "}, // 29
    {"BSR", "FLX", "FAIRPLEX PARK BARRETTS "}, // 30
    {"GF ", "GF", "GREAT FALLS "}, // 31
    {"GG ", "GOLX", "GOLDEN GATE FIELDS "}, // 32
    {"GIL", "GIL", "GILLESPIE COUNTY FAIR "}, // 33
    {"GLD", "GLDX", "GREAT LAKES DOWNS "}, // 34
    {"GRP", "GRP", "GRANTS PASS "}, // 35
    {"GP ", "GULX", "GULFSTREAM PARK "}, // 36
    {"GPW", "CALX", "GULFSTREAM PARK WEST "}, // 37
    {"HAW", "HAWX", "HAWTHORNE "}, // 38
    {"HP ", "HP ", "HAZEL PARK "}, // 39
    {"BHP", "HPXX", "HOLLYWOOD PARK BETFAIR "}, // 40
    {"HOO", "HOOX", "HOOSIER PARK "}, // 41
    {"HOU", "SAMX", "SAM HOUSTON "}, // 42
    {"HST", "HASX", "HASTINGS PARK "}, // 43
    {"IND", "INDX", "INDIANA GRAND "}, // 44
    {"KAM", "KAM", "KAMLOOPS "}, // 45
    {"KD ", "KENX", "KENTUCKY DOWNS "}, // 46
    {"KEE", "KNDX", "KEENELAND "}, // 47
    {"LRC", "LOTX", "LOS ALAMITOS TH "}, // 48
    {"LA ", "LOSX", "LOS ALAMITOS "}, // 49
    {"LAD", "LDNX", "LOUISIANA DOWNS "}, // 50
    {"LBG", "LBG", "LETHBRIDGE "}, // 51
    {"LRL", "LAUX", "LAUREL "}, // 52
    {"LS ", "LONX", "LONE STAR PARK "}, // 53
    {"MAN", "MAN", "MANOR DOWNS "}, // 54
    {"MD ", "MD ", "MARQUIS DOWNS "}, // 55
    {"MED", "MDLX", "MEADOWLANDS "}, // 56
    {"MVR", "MVR", "MAHONING VALLEY "}, // 57
    {"MNR", "MTRX", "MOUNTAINEER PARK "}, // 58
    {"MPM", "MPM", "MT PLEASANT MEADOWS "}, // 59
    {"MTH", "MONX", "MONMOUTH "}, // 60
    {"NP ", "NP ", "NORTHLANDS PARK "}, // 61
    {"OTH", "HPXX", "OAK TREE AT HOLLYWOOD "}, // 62
    {"OP ", "OAKX", "OAKLAWN PARK "}, // 63
    {"PEN", "PENX", "PENN NATIONAL "}, // 64
    {"PRX", "PHIX", "PARX RACING "}, // 65
    {"PIM", "PIMX", "PIMLICO "}, // 66
    {"OTP", "OTP", "PLEASANTON "}, // 67
    {"PM ", "PORX", "PORTLAND MEADOWS "}, // 68
    {"PRM", "PRMX", "PRAIRIE MEADOWS "}, // 69
    {"PID", "PSQX", "PRESQUE ISLE DOWNS "}, // 70
    {"RET", "RETX", "RETAMA PARK "}, // 71
    {"RKM", "RKM", "ROCKINGHAM PARK "}, // 72
    {"RIL", "RIL", "RILLITO PARK "}, // 73
    {"RP ", "REMX", "REMINGTON PARK "}, // 74
    {"RUI", "RUI", "RUIDOSO DOWNS "}, // 75
    {"SA ", "SANX", "SANTA ANITA "}, // 76
    {"SAC", "SAC", "SACRAMENTO "}, // 77
    {"SAR", "SGAX", "SARATOGA "}, // 78
    {"SRP", "SRP", "SUNRAY PARK "}, // 79
    {"STK", "STK", "STOCKTON "}, // 80
    {"SUF", "SUFX", "SUFFOLK DOWNS "}, // 81
    {"SUD", "SUD", "SUN DOWNS "}, // 82
    {"SUN", "SUNX", "SUNLAND PARK "}, // 83
    {"TAM", "TAMX", "TAMPA BAY DOWNS "}, // 84
    {"TDN", "THIX", "THISTLEDOWN "}, // 85
    {"TIM", "TIMX", "TIMONIUM "}, // 86
    {"TP ", "TURX", "TURFWAY PARK "}, // 87
    {"TUP", "PARX", "TURF PARADISE "}, // 88
    {"WRD", "WRD", "WILL ROGERS DOWNS "}, // 89
    {"WDS", "WDS", "WOODLANDS "}, // 90
    {"WO ", "WOBX", "WOODBINE "}, // 91
    {"WYO", "WYO", "WYOMING DOWNS "}, // 92
    {"YAV", "YAV", "YAVAPAI DOWNS "}, // 93
    {"ZIA", "ZIA", "ZIA PARK "}, // 94
};

// A second code whose fourth character is this marks real-time data.
constexpr char kRealTimeMarker = 'X';

namespace {

// A code's three bytes as one number (a 2-letter code padded with a blank).
constexpr uint32_t packcode(const char* c) {
    // Byte 0 lands in the low eight bits and byte 2 in bits 16..23, so the top byte of a packed
    // code is always zero. Each char goes through uint8_t first, so a byte with its high bit set
    // cannot sign-extend over the others.
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16;
}

// The rows by code, for a lookup of a few instructions: the passes look a
// track up for every outing they read. Open addressing over a table four
// times the rows, made when the program is built; a code held by two rows
// finds the first, as a look down the table would.
struct TRACKCODES {
    // packcode never sets the top byte, so no three-byte code can equal this marker.
    static constexpr uint32_t kEmpty = ~uint32_t(0);  // no code packs to this
    // This gives 512 slots. With fewer than 256 rows, which the static_assert below demands, at
    // least half the slots stay empty.
    static constexpr int kBits = 9;
    static constexpr uint32_t kMask = (1u << kBits) - 1;
    // code and row are parallel arrays. row[at] is the TRACKTABLE index of the code in code[at],
    // and it is meaningless where code[at] is kEmpty.
    uint32_t code[1 << kBits] = {};
    int8_t row[1 << kBits] = {};

    // Multiplicative hash: the product wraps at 32 bits, and its top kBits bits pick a slot from 0
    // to 511.
    static constexpr uint32_t slot(uint32_t packed) { return (packed * 0x9E3779B1u) >> (32 - kBits); }

    // Every slot starts empty. Then each row is inserted by linear probing that wraps through
    // kMask, stopping at an empty slot or at a slot that already holds the same code.
    constexpr TRACKCODES() {
        for (uint32_t& c : code) c = kEmpty;
        for (int r = 0; r < kTrackRows; r++) {
            if (!TRACKTABLE[r].code[0]) continue;  // an empty row finds nothing
            const uint32_t packed = packcode(TRACKTABLE[r].code);
            uint32_t at = slot(packed);
            while (code[at] != kEmpty && code[at] != packed) at = (at + 1) & kMask;
            // Only an empty slot is filled. Stopping at an equal code means an earlier row already
            // holds it, so that earlier row keeps it.
            if (code[at] == kEmpty) {
                code[at] = packed;
                row[at] = int8_t(r);
            }
        }
    }
    // Follows the same probe sequence as insertion, so a code never inserted reaches an empty slot
    // and gives -1. The loop has no bound of its own; it relies on the table never filling.
    int find(uint32_t packed) const {
        for (uint32_t at = slot(packed);; at = (at + 1) & kMask) {
            if (code[at] == packed) return row[at];
            if (code[at] == kEmpty) return -1;
        }
    }
};
// The first bound keeps the table at most half full, so every probe in find reaches an empty slot.
// The second bound lets each row index fit in int8_t.
static_assert(kTrackRows < (1 << TRACKCODES::kBits) / 2 && kTrackRows <= 127);
constexpr TRACKCODES kTrackCodes;

} // namespace

// Returns the TRACKTABLE row for a code, or -1. Longer input uses only its first three bytes, so
// "AQUEDUCT" finds row 1 through "AQU".
int trackindex(std::string_view code) {
    // Up to three characters, ending at a zero byte; two are padded with a blank.
    uint32_t packed = 0;
    // Three or more characters are packed as they stand. Shorter input packs only the bytes it has
    // and leaves the upper bytes zero.
    if (code.size() >= 3) {
        packed = packcode(code.data());
    } else {
        for (size_t i = 0; i < code.size(); i++) packed |= uint32_t(uint8_t(code[i])) << (8 * i);
    }
    // A zero first byte empties the code; since no row packs to 0, the result is -1. A zero second
    // byte drops the rest, and a one-letter code then matches nothing, because every row code has
    // three bytes. A zero third byte becomes a blank: "CD" packs 'C', 'D', 0, gains a blank, and
    // finds "CD " at row 11.
    if ((packed & 0xFF) == 0) {
        packed = 0;
    } else if ((packed & 0xFF00) == 0) {
        packed &= 0xFF;
    } else if ((packed & 0xFF0000) == 0) {
        packed |= uint32_t(' ') << 16;
    }
    return kTrackCodes.find(packed);
}

// A row outside 0..kTrackRows-1, such as the -1 from trackindex, gives false. Otherwise the test
// reads the fourth character of the second code. "CHUX" on row 11 gives true. "FLX" on row 30
// gives false, because its fourth character is the terminating zero.
bool trackrealtime(int row) {
    return row >= 0 && row < kTrackRows && TRACKTABLE[row].second[3] == kRealTimeMarker;
}

// ---- Code tables ------------------------------------------------------------------

namespace {

// Each table ends with a row whose code begins with a blank. The order of the
// rows matters: lookups take the first row that matches.
const CODEROW kRowsSurface[] = {
    {"D", "DIRT"},
    {"T", "TURF"},
    {"d", "INR DIRT"},
    {"t", "INR TURF"},
    {"s", "STPLCHAS"},
    {"h", "HUNT"},
    {"S", "SYNT"},
    {" ", ""},
};
// Several texts share one code. In mode 0, "R" returns the first text, "STARTER ALW", while mode 1
// maps both "STARTER ALW" and "STARTER ALLOWANCE" to "R". "CO" comes before "C", so "COX" gives
// "OPTIONAL CLMG". In mode 1, "CLAIMING" gives "C", the first of the three rows with that text.
const CODEROW kRowsRaceType[] = {
    {"G1", "GRADE I STK/HCP"},
    {"G2", "GRADE II STK/HCP"},
    {"G3", "GRADE III STK/HCP"},
    {"N", "NONGRADED STAKE/HANDICAP"},
    {"A", "ALLOWANCE"},
    {"R", "STARTER ALW"},
    {"R", "STARTER ALLOWANCE"},
    {"T", "STARTER HCP"},
    {"T", "STARTER HANDICAP"},
    {"CO", "OPTIONAL CLMG"},
    {"S", "MDN SP WT"},
    {"M", "MDN CLAIM"},
    {"S", "MAIDEN SPECIAL WEIGHT."},
    {"N", "STAKES"},
    {"M", "MAIDEN CLAIM"},
    {"CO", "OPTIONAL CLAIM"},
    {"C", "CLAIMING"},
    {"??", "CLAIMING"},
    {"--", "CLAIMING"},
    {" ", ""},
};
// Codes are two characters and match as prefixes of the input, so "3U" gives "3 YO's & UP", while
// "3" alone matches no row.
const CODEROW kRowsAge[] = {
    {"02", "2 YO"},
    {"03", "3 YO"},
    {"04", "4 YO"},
    {"05", "5 YO"},
    {"06", "6 YO"},
    {"07", "7 YO"},
    {"08", "8 YO"},
    {"09", "9 YO"},
    {"23", "2 & 3 YO's"},
    {"2U", "2 YO's & UP"},
    {"34", "3 & 4 YO's"},
    {"35", "3, 4, & 5 YO's"},
    {"36", "3, 4, 5 & 6 YO's"},
    {"3U", "3 YO's & UP"},
    {"45", "4 & 5 YO's"},
    {"46", "4, 5 & 6 YO's"},
    {"47", "4, 5, 6 & 7 YO's"},
    {"4U", "4 YO's & UP"},
    {"56", "5 & 6 YO's"},
    {"57", "5, 6 & 7 YO's"},
    {"58", "5, 6, 7 & 8 YO's"},
    {"59", "5, 6, 7, 8 & 9 YO's"},
    {"5U", "5 YO's & UP"},
    {"67", "6 & 7 YO's"},
    {"68", "6, 7 & 8 YO's"},
    {"69", "6, 7, 8 & 9 YO's"},
    {"6U", "6 YO's & UP"},
    {"78", "7 & 8 YO's"},
    {"79", "7, 8 & 9 YO's"},
    {"7U", "7 YO's & UP"},
    {"8U", "8 YO's & UP"},
    {"9U", "9 YO's & UP"},
    {" ", ""},
};
const CODEROW kRowsEquipment[] = {
    {"A", "ALIMINUM PADS"},
    {"B", "BLINKERS"},
    {"C", "MUD CALKS"},
    {"D", "GLUED SHOES"},
    {"E", "INNER RIMS"},
    {"F", "FRONT BANDAGES"},
    {"G", "GOGGLES"},
    {"H", "OUTER RIMS"},
    {"I", "INSERTS"},
    {"J", "ALUMINUM PAD"},
    {"L", "BAR SHOES"},
    {"M", "BLOCKS"},
    {"N", "NO WHIP"},
    {"O", "BLINKERS OFF"},
    {"R", "BAR SHOE"},
    {"S", "STEEL SHOES"},
    {"T", "TURNDOWNS"},
    {"U", "SPURS"},
    {"W", "QUEEN'S PLATES"},
    {"Y", "NO SHOES"},
    {"Z", "TONGUE TIE"},
    {"B", "BUTE"},
    {" ", ""},
};
// Single-letter codes, so any input is judged by its first character: "FX" gives "FILLY".
const CODEROW kRowsSex[] = {
    {"C", "COLT"},
    {"F", "FILLY"},
    {"G", "GELDING"},
    {"H", "HORSE"},
    {"M", "MARE"},
    {"R", "RIDGLING"},
    {" ", ""},
};
// Some codes include a blank and a dash. Mode 0 needs input that begins with all three characters,
// so "N" or "L" alone finds nothing.
const CODEROW kRowsMedication[] = {
    {"N -", "LASIX LAST AND LASIX THIS RACE"},
    {"L -", "LASIX"},
    {"X", "NO LASIX LAST, NO LASIX THIS"},
    {"1", "NO LASIX LAST, LASIX THIS RACE"},
    {"2", "NO LASIX TWO RACES BACK, LASIX LAST AND THIS RACE"},
    {" ", ""},
};
// Two-letter codes, matching the two-byte condition fields of the records. A single letter such as
// "F" matches no row.
const CODEROW kRowsCondition[] = {
    {"FT", "FAST"},
    {"FZ", "FROZEN"},
    {"HY", "HEAVY"},
    {"MY", "MUDDY"},
    {"SL", "SLOW"},
    {"SY", "SLOPPY"},
    {"WF", "WET FAST"},
    {"FM", "FIRM"},
    {"HD", "HARD"},
    {"SF", "SOFT"},
    {"UN", "UNKNOWN"},
    {"YL", "YIELDING"},
    {"GD", "GOOD"},
    {" ", ""},
};
const CODEROW kRowsRestriction[] = {
    {"C", "COLTS"},
    {"F", "FILLIES"},
    {"H", "HORSES ONLY"},
    {"M", "MARES ONLY"},
    {"R", "RESTRICTED"},
    {"S", "STATE"},
    {" ", ""},
};
// Maps two-digit numbers to class codes. Row "26" has a text of two blanks, so in mode 1, input
// that starts with two blanks gives "26".
const CODEROW kRowsClass[] = {
    {"01", "G1"},
    {"02", "G2"},
    {"03", "G3"},
    {"04", "N"},
    {"05", "T"},
    {"06", "TR"},
    {"07", "A"},
    {"08", "R"},
    {"09", "S"},
    {"10", "CO"},
    {"11", "C"},
    {"12", "M"},
    {"13", "T1"},
    {"14", "T2"},
    {"15", "T3"},
    {"16", "L0"},
    {"17", "L1"},
    {"18", "L2"},
    {"19", "L3"},
    {"20", "L4"},
    {"21", "L5"},
    {"22", "L6"},
    {"23", "L7"},
    {"24", "L8"},
    {"25", "L9"},
    {"26", "  "},
    {" ", ""},
};

// Writes at most outsize-1 bytes and always a terminating zero, so long text is cut: outsize 5
// with "DIRT ROAD" gives "DIRT". With outsize 0 nothing is written, not even the zero.
void putText(char* output, size_t outsize, std::string_view text) {
    if (outsize == 0) return;
    size_t n = text.size() < outsize - 1 ? text.size() : outsize - 1;
    std::memcpy(output, text.data(), n);
    output[n] = 0;
}

// Needs output to be zero-terminated within outsize already, which codelookup ensures by clearing
// it first. The new text goes after the current text and is cut to the room left, as putText cuts.
void appendText(char* output, size_t outsize, std::string_view text) {
    if (outsize == 0) return;
    size_t have = std::strlen(output);
    putText(output + have, outsize - have, text);
}

// The age and sex condition in words: one part for each of the three letters.
void ageSexWords(std::string_view input, char* output, size_t outsize) {
    // A missing letter reads as zero and adds nothing, as does any letter the switches do not
    // list. Example: "BUF" gives "3 Year Olds And Up Fillies Only ", with every part ending in a
    // blank.
    char age = input.size() > 0 ? input[0] : 0;
    char up = input.size() > 1 ? input[1] : 0;
    char sex = input.size() > 2 ? input[2] : 0;
    switch (age) {
    case 'A': appendText(output, outsize, "2 Year Olds "); break;
    case 'B': appendText(output, outsize, "3 Year Olds "); break;
    case 'C': appendText(output, outsize, "4 Year Olds "); break;
    case 'D': appendText(output, outsize, "5 Year Olds "); break;
    case 'E': appendText(output, outsize, "3 & 4 Year Olds "); break;
    case 'F': appendText(output, outsize, "4 & 5 Year Olds "); break;
    case 'G': appendText(output, outsize, "3, 4 & 5 Year Olds "); break;
    case 'H': appendText(output, outsize, "All Ages  "); break;
    default: break;
    }
    if (up == 'U') appendText(output, outsize, "And Up ");
    switch (sex) {
    case 'C': appendText(output, outsize, "Colts and/Geldings Only "); break;
    case 'F': appendText(output, outsize, "Fillies Only "); break;
    case 'M': appendText(output, outsize, "Mares and Fillies Only "); break;
    case 'N': appendText(output, outsize, "No Sex Restrictions "); break;
    default: break;
    }
}

} // namespace

// Indexed by the code table numbers used in the record comments: 1 surface, 2 race type, 5 sex, 7
// condition. Entry 0 is null, and codelookup rejects table 0 before reading it.
const CODEROW* const CODETABLES[10] = {
    nullptr,        kRowsSurface,   kRowsRaceType,    kRowsAge,   kRowsEquipment,
    kRowsSex,       kRowsMedication, kRowsCondition,  kRowsRestriction, kRowsClass,
};

// Clears output first, so every path that fails leaves it empty. Input ends at its first zero
// byte, so a fixed record field can be passed whole. Mode 2 ignores table and always returns 1.
// Modes 0 and 1 return 1 on a match, and 0 for no match, a table outside 1..9 or any other mode.
int codelookup(int table, int mode, std::string_view input, char* output, size_t outsize) {
    putText(output, outsize, "");
    size_t end = input.find('\0');
    if (end != std::string_view::npos) input = input.substr(0, end);
    if (mode == 2) {
        ageSexWords(input, output, outsize);
        return 1;
    }
    if (table < 1 || table > 9 || (mode != 0 && mode != 1)) return 0;
    for (const CODEROW* row = CODETABLES[table]; row->code[0] != ' '; row++) {
        std::string_view code = row->code, text = row->text;
        // Mode 0 returns the text of the first row whose code the input starts with, so extra
        // characters after the code are allowed: "FTX" gives "FAST". Mode 1 returns the code of
        // the first row whose text starts the input.
        bool match = mode == 0 ? !input.empty() && input.starts_with(code)
                               : input.starts_with(text);
        if (match) {
            putText(output, outsize, mode == 0 ? text : code);
            return 1;
        }
    }
    return 0;
}

// ---- Distance table ------------------------------------------------------------------

// Row 41 (11880 feet) has no call numbers of its own: its vector C is zero.
const DISTROW DISTTABLE[kDistRows + 1] = {
    {300, 100, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 0
    {450, 150, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 1
    {660, 220, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 2
    {750, 250, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 3
    {810, 270, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 4
    {960, 320, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 5
    {990, 330, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 6
    {1050, 350, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 7
    {1200, 400, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 8
    {1320, 440, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, // 9
    {1650, 550, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 10
    {1710, 570, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 11
    {1740, 580, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 12
    {1800, 600, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 13
    {1890, 630, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 14
    {1980, 660, {0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 0, 0}}, // 15
    {2190, 730, {0, 3, 0, 0, 0, 0}, {0, 3, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}}, // 16
    {2310, 770, {3, 5, 0, 0, 0, 0}, {3, 5, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}}, // 17
    {2640, 880, {3, 7, 0, 0, 0, 0}, {3, 7, 0, 0, 0, 0}, {1, 2, 0, 3, 0, 0}}, // 18
    {2970, 990, {3, 7, 8, 0, 0, 0}, {3, 7, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0}}, // 19
    {3300, 1100, {3, 7, 8, 9, 0, 0}, {3, 7, 9, 0, 0, 0}, {1, 3, 0, 4, 0, 0}}, // 20
    {3630, 1210, {3, 7, 9, 10, 0, 0}, {3, 7, 10, 0, 0, 0}, {1, 3, 4, 0, 0, 0}}, // 21
    {3960, 1320, {3, 7, 9, 11, 0, 0}, {3, 7, 11, 0, 0, 0}, {1, 3, 4, 5, 0, 0}}, // 22
    {4290, 1430, {3, 7, 11, 12, 0, 0}, {3, 7, 12, 0, 0, 0}, {1, 3, 5, 0, 0, 0}}, // 23
    {4620, 1540, {3, 7, 11, 13, 0, 0}, {3, 7, 13, 0, 0, 0}, {1, 3, 5, 6, 0, 0}}, // 24
    {4950, 1650, {3, 7, 11, 14, 0, 0}, {3, 7, 11, 13, 14, 0}, {1, 3, 5, 0, 0, 0}}, // 25
    {5280, 1760, {3, 7, 11, 13, 15, 0}, {3, 7, 11, 15, 0, 0}, {1, 3, 5, 7, 0, 0}}, // 26
    {5400, 1800, {3, 7, 11, 15, 0, 0}, {3, 7, 11, 15, 0, 0}, {1, 3, 5, 0, 0, 0}}, // 27
    {5490, 1830, {3, 7, 11, 15, 0, 0}, {3, 7, 11, 15, 0, 0}, {1, 3, 5, 0, 0, 0}}, // 28
    {5610, 1870, {3, 7, 11, 15, 16, 0}, {3, 7, 11, 15, 16, 0}, {1, 3, 5, 0, 0, 0}}, // 29
    {5940, 1980, {3, 7, 11, 15, 17, 0}, {3, 7, 11, 15, 17, 0}, {1, 3, 5, 7, 0, 0}}, // 30
    {6270, 2090, {3, 7, 11, 15, 18, 0}, {3, 7, 11, 15, 18, 0}, {1, 3, 5, 7, 0, 0}}, // 31
    {6600, 2200, {3, 7, 11, 15, 19, 0}, {3, 7, 11, 15, 19, 0}, {1, 3, 5, 7, 8, 0}}, // 32
    {7260, 2420, {3, 7, 11, 15, 21, 0}, {3, 7, 11, 15, 19, 21}, {1, 3, 5, 7, 8, 0}}, // 33
    {7920, 2640, {3, 7, 11, 15, 19, 23}, {3, 7, 11, 15, 19, 23}, {1, 3, 5, 7, 8, 9}}, // 34
    {8580, 2860, {3, 7, 11, 15, 12, 25}, {3, 7, 11, 15, 12, 25}, {1, 3, 5, 7, 8, 0}}, // 35
    {9240, 3080, {7, 11, 15, 19, 23, 27}, {7, 11, 15, 19, 23, 27}, {3, 5, 7, 8, 9, 10}}, // 36
    {9900, 3300, {7, 11, 15, 19, 23, 29}, {7, 11, 15, 19, 23, 29}, {3, 5, 7, 8, 10, 0}}, // 37
    {10560, 3520, {7, 15, 23, 27, 29, 31}, {7, 15, 23, 27, 29, 31}, {3, 5, 7, 9, 0, 11}}, // 38
    {10770, 3590, {7, 15, 23, 27, 29, 32}, {7, 15, 23, 27, 29, 32}, {3, 5, 7, 9, 11, 0}}, // 39
    {11220, 3740, {7, 15, 23, 27, 29, 33}, {7, 15, 23, 27, 33, 0}, {0, 0, 0, 0, 0, 0}}, // 40
    {11880, 3960, {7, 15, 23, 31, 33, 35}, {7, 15, 23, 31, 33, 35}, {0, 0, 0, 0, 0, 0}}, // 41
    {0, 0, {}, {}, {}},
};

namespace {

// A linear scan that stops at the all-zero last row. Column 1 compares yards, any other column
// compares feet, and the first equal row wins. Example 1320: column 0 finds row 9 (1320 feet),
// column 1 finds row 22 (1320 yards).
const DISTROW* findDistance(int distance, int column) {
    for (const DISTROW* row = DISTTABLE; row->feet != 0; row++)
        if ((column == 1 ? row->yards : row->feet) == distance) return row;
    return nullptr;
}

} // namespace

// points must hold six bytes and may not be null. Layout 1 copies vector a, any other layout
// vector b. The result counts the leading non-zero entries: 7260 feet gives 5 with layout 1 and 6
// otherwise, and rows up to 1320 feet are found but give 0. An unknown distance zeroes points and
// any non-null spare buffer, then returns -1; a known one leaves the spare buffers untouched.
int callpoints(int distance, int column, int layout, uint8_t* spare10, uint8_t* points,
               uint8_t* spare8) {
    const DISTROW* row = findDistance(distance, column);
    if (!row) {
        std::memset(points, 0, 6);
        if (spare10) std::memset(spare10, 0, 10);
        if (spare8) std::memset(spare8, 0, 8);
        return -1;
    }
    const uint8_t* v = layout == 1 ? row->a : row->b;
    std::memcpy(points, v, 6);
    int n = 0;
    while (n < 6 && v[n] != 0) n++;
    return n;
}

// Copies vector c of the row that findDistance picks into six bytes of numbers. Returns 0 whenever
// a row is found, even if all six entries are zero. Otherwise it zeroes numbers and returns -1.
int callnumbers(int distance, int column, uint8_t* numbers) {
    const DISTROW* row = findDistance(distance, column);
    if (!row) {
        std::memset(numbers, 0, 6);
        return -1;
    }
    std::memcpy(numbers, row->c, 6);
    return 0;
}

// ---- Distance phrases ------------------------------------------------------------------

// In groups: the "ABOUT" forms (each containing a plain form), miles with
// their fractions and yards before the bare miles, miles written "N AND
// FRACTION MILES", furlongs, yards in words, yards in digits.
const DISTPHRASE DISTPHRASES[kDistPhraseRows] = {
    {"ABOUT ONE MILE AND FORTY YARDS", 1800},
    {"ABOUT ONE MILE AND SEVENTY YARDS", 1830},
    {"ABOUT ONE MILE AND ONE SIXTEENTH", 1870},
    {"ABOUT ONE MILE AND ONE EIGHTH", 1980},
    {"ABOUT ONE MILE AND THREE SIXTEENTHS", 2090},
    {"ABOUT ONE MILE AND ONE QUARTER", 2200},
    {"ABOUT ONE MILE AND FIVE SIXTEENTHS", 2310},
    {"ABOUT ONE MILE AND THREE EIGHTHS", 2420},
    {"ABOUT ONE MILE AND ONE HALF", 2640},
    {"ABOUT ONE MILE AND FIVE EIGHTHS", 2860},
    {"ABOUT ONE MILE AND THREE QUARTERS", 3080},
    {"ABOUT ONE MILE AND SEVEN EIGHTHS", 3300},
    {"ABOUT ONE MILE", 1760},
    {"ABOUT TWO MILES AND SEVENTY YARDS", 3590},
    {"ABOUT TWO MILES AND ONE SIXTEENTH", 3630},
    {"ABOUT TWO MILES AND ONE EIGHTH", 3740},
    {"ABOUT TWO MILES AND ONE QUARTER", 3960},
    {"ABOUT TWO MILES AND THREE EIGHTHS", 4180},
    {"ABOUT TWO MILES AND ONE HALF", 4400},
    {"ABOUT TWO MILES AND FIVE EIGHTHS", 4620},
    {"ABOUT TWO MILES AND THREE QUARTERS", 4840},
    {"ABOUT TWO MILES AND SEVEN EIGHTHS", 5060},
    {"ABOUT TWO MILES", 3520},
    {"ABOUT THREE MILES", 5280},
    {"ABOUT ONE AND ONE SIXTEENTH MILES", 1870},
    {"ABOUT ONE AND ONE EIGHTH MILES", 1980},
    {"ABOUT ONE AND ONE QUARTER MILES", 2200},
    {"ABOUT ONE AND THREE EIGHTHS MILES", 2420},
    {"ABOUT ONE AND ONE HALF MILES", 2640},
    {"ABOUT ONE AND FIVE EIGHTHS MILES", 2860},
    {"ABOUT ONE AND THREE QUARTERS MILES", 3080},
    {"ABOUT ONE AND SEVEN EIGHTHS MILES", 3300},
    {"ABOUT TWO AND ONE EIGHTH MILES", 3740},
    {"ABOUT TWO AND ONE QUARTER MILES", 3960},
    {"ABOUT TWO AND ONE HALF MILES", 4400},
    {"ABOUT TWO AND THREE EIGHTHS MILES", 4180},
    {"ABOUT TWO AND THREE QUARTERS MILES", 4840},
    {"ABOUT THREE AND ONE EIGHTH MILES", 5500},
    {"ABOUT ONE FURLONG", 220},
    {"ABOUT TWO FURLONGS", 440},
    {"ABOUT TWO AND ONE HALF FURLONGS", 550},
    {"ABOUT THREE FURLONGS", 660},
    {"ABOUT THREE AND ONE HALF FURLONGS", 770},
    {"ABOUT FOUR FURLONGS", 880},
    {"ABOUT FOUR AND ONE HALF FURLONGS", 990},
    {"ABOUT FIVE FURLONGS", 1100},
    {"ABOUT FIVE AND ONE HALF FURLONGS", 1210},
    {"ABOUT SIX FURLONGS", 1320},
    {"ABOUT SIX AND ONE HALF FURLONGS", 1430},
    {"ABOUT SEVEN FURLONGS", 1540},
    {"ABOUT SEVEN AND ONE HALF FURLONGS", 1650},
    {"ABOUT EIGHT FURLONGS", 1760},
    {"ABOUT EIGHT AND ONE HALF FURLONGS", 1870},
    {"ABOUT NINE FURLONGS", 1980},
    {"ABOUT TEN FURLONGS", 2200},
    {"ABOUT ELEVEN FURLONGS", 2420},
    {"ABOUT TWELVE FURLONGS", 2640},
    {"ABOUT THIRTEEN FURLONGS", 2860},
    {"ABOUT FOURTEEN FURLONGS", 3080},
    {"ABOUT FIFTEEN FURLONGS", 3300},
    {"ABOUT SIXTEEN FURLONGS", 3520},
    {"ONE MILE AND FORTY YARDS", 1800},
    {"ONE MILE AND SEVENTY YARDS", 1830},
    {"ONE MILE AND ONE HUNDRED YARDS", 1860},
    {"ONE MILE AND ONE HUNDRED TEN YARDS", 1870},
    {"ONE MILE AND ONE SIXTEENTH", 1870},
    {"ONE MILE AND ONE EIGHTH", 1980},
    {"ONE MILE AND THREE SIXTEENTHS", 2090},
    {"ONE MILE AND ONE QUARTER", 2200},
    {"ONE MILE AND FIVE SIXTEENTHS", 2310},
    {"ONE MILE AND THREE EIGHTHS", 2420},
    {"ONE MILE AND SEVEN SIXTEENTHS", 2530},
    {"ONE MILE AND ONE HALF", 2640},
    {"ONE MILE AND FIVE EIGHTHS", 2860},
    {"ONE MILE AND THREE QUARTERS", 3080},
    {"ONE MILE AND SEVEN EIGHTHS", 3300},
    {"ONE MILE", 1760},
    {"TWO MILES AND FORTY YARDS", 3560},
    {"TWO MILES AND SEVENTY YARDS", 3590},
    {"TWO MILES AND ONE SIXTEENTH", 3630},
    {"TWO MILES AND ONE EIGHTH", 3740},
    {"TWO MILES AND ONE QUARTER", 3960},
    {"TWO MILES AND THREE EIGHTHS", 4180},
    {"TWO MILES AND ONE HALF", 4400},
    {"TWO MILES AND FIVE EIGHTHS", 4620},
    {"TWO MILES AND THREE QUARTERS", 4840},
    {"TWO MILES AND SEVEN EIGHTHS", 5060},
    {"TWO MILES", 3520},
    {"THREE MILES AND ONE EIGHTH", 5500},
    {"THREE MILES AND ONE QUARTER", 5720},
    {"THREE MILES", 5280},
    {"ONE AND ONE SIXTEENTH MILES", 1870},
    {"ONE AND ONE EIGHTH MILES", 1980},
    {"ONE AND THREE SIXTEENTHS MILES", 2090},
    {"ONE AND ONE QUARTER MILES", 2200},
    {"ONE AND FIVE SIXTEENTHS MILES", 2310},
    {"ONE AND THREE EIGHTHS MILES", 2420},
    {"ONE AND SEVEN SIXTEENTHS MILES", 2530},
    {"ONE AND ONE HALF MILES", 2640},
    {"ONE AND NINE SIXTEENTHS MILES", 2750},
    {"ONE AND FIVE EIGHTHS MILES", 2860},
    {"ONE AND THREE QUARTERS MILES", 3080},
    {"ONE AND SEVEN EIGHTHS MILES", 3300},
    {"TWO AND ONE SIXTEENTH MILES", 3630},
    {"TWO AND ONE EIGHTH MILES", 3740},
    {"TWO AND ONE QUARTER MILES", 3960},
    {"TWO AND THREE EIGHTHS MILES", 4180},
    {"TWO AND ONE HALF MILES", 4400},
    {"TWO AND FIVE EIGHTHS MILES", 4620},
    {"TWO AND THREE QUARTERS MILES", 4840},
    {"TWO AND SEVEN EIGHTHS MILES", 5060},
    {"THREE AND ONE EIGHTH MILES", 5500},
    {"THREE AND ONE QUARTER MILES", 5720},
    {"ONE FURLONG", 220},
    {"TWO FURLONGS", 440},
    {"TWO AND ONE HALF FURLONGS", 550},
    {"THREE FURLONGS", 660},
    {"THREE AND ONE HALF FURLONGS", 770},
    {"FOUR FURLONGS", 880},
    {"FOUR AND ONE HALF FURLONGS", 990},
    {"FIVE FURLONGS", 1100},
    {"FIVE AND ONE HALF FURLONGS", 1210},
    {"SIX FURLONGS", 1320},
    {"SIX AND ONE HALF FURLONGS", 1430},
    {"SEVEN FURLONGS", 1540},
    {"SEVEN AND ONE HALF FURLONGS", 1650},
    {"EIGHT FURLONGS", 1760},
    {"EIGHT AND ONE HALF FURLONGS", 1870},
    {"NINE FURLONGS", 1980},
    {"TEN FURLONGS", 2200},
    {"ELEVEN FURLONGS", 2420},
    {"TWELVE FURLONGS", 2640},
    {"THIRTEEN FURLONGS", 2860},
    {"FOURTEEN FURLONGS", 3080},
    {"FIFTEEN FURLONGS", 3300},
    {"SIXTEEN FURLONGS", 3520},
    {"TWO AND ONE-HALF FURLONGS", 550},
    {"THREE AND ONE-HALF FURLONGS", 770},
    {"FOUR AND ONE-HALF FURLONGS", 990},
    {"FIVE AND ONE-HALF FURLONGS", 1210},
    {"SIX AND ONE-HALF FURLONGS", 1430},
    {"SEVEN AND ONE-HALF FURLONGS", 1650},
    {"EIGHT AND ONE-HALF FURLONGS", 1870},
    {"ONE HUNDRED YARDS", 100},
    {"ONE HUNDRED FIFTY YARDS", 150},
    {"TWO HUNDRED YARDS", 200},
    {"TWO HUNDRED TWENTY YARDS", 220},
    {"TWO HUNDRED FIFTY YARDS", 250},
    {"TWO HUNDRED SEVENTY YARDS", 270},
    {"THREE HUNDRED YARDS", 300},
    {"THREE HUNDRED TWENTY YARDS", 320},
    {"THREE HUNDRED THIRTY YARDS", 330},
    {"THREE HUNDRED FIFTY YARDS", 350},
    {"FOUR HUNDRED YARDS", 400},
    {"FOUR HUNDRED FORTY YARDS", 440},
    {"FOUR HUNDRED FIFTY YARDS", 450},
    {"FIVE HUNDRED YARDS", 500},
    {"FIVE HUNDRED FIFTY YARDS", 550},
    {"FIVE HUNDRED SEVENTY YARDS", 570},
    {"FIVE HUNDRED EIGHTY YARDS", 580},
    {"SIX HUNDRED YARDS", 600},
    {"SIX HUNDRED THIRTY YARDS", 630},
    {"SEVEN HUNDRED THIRTY YARDS", 730},
    {"EIGHT HUNDRED SEVENTY YARDS", 870},
    {" 100 YARDS", 100},
    {" 150 YARDS", 150},
    {" 200 YARDS", 200},
    {" 220 YARDS", 220},
    {" 250 YARDS", 250},
    {" 270 YARDS", 270},
    {" 300 YARDS", 300},
    {" 320 YARDS", 320},
    {" 330 YARDS", 330},
    {" 350 YARDS", 350},
    {" 400 YARDS", 400},
    {" 440 YARDS", 440},
    {" 450 YARDS", 450},
    {" 500 YARDS", 500},
    {" 550 YARDS", 550},
    {" 570 YARDS", 570},
    {" 580 YARDS", 580},
    {" 600 YARDS", 600},
    {" 630 YARDS", 630},
    {" 660 YARDS", 660},
    {" 730 YARDS", 730},
    {" 770 YARDS", 770},
    {" 800 YARDS", 800},
    {" 870 YARDS", 870},
    {" 880 YARDS", 880},
    {"", 0},
};

} // namespace store
