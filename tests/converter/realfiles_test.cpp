// The real vendor files convert without error, and what was stored matches
// an independent reading of the same fields.
#include "convfixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using Row = std::vector<std::string>;

// A plain reading of a comma-separated line: quoted fields may hold commas,
// the quotes are dropped.
Row splitcsv(const std::string& line) {
    // Starts with one empty field, so a line without commas gives one field and each unquoted
    // comma opens the next: `a,"b,c",d` gives "a", "b,c" and "d".
    Row out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Fields are counted from 1, as the vendor layout numbers them, and any number past the row's end
// reads as an empty field.
std::string field(const Row& r, int n) { return n <= int(r.size()) ? r[size_t(n) - 1] : ""; }

std::string trim(std::string s) {
    // An all-space string has no non-space character, so npos is clamped to the size and
    // everything is erased: "   " becomes "".
    s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The first 25 characters, made capitals, keeping only letters, digits and spaces: "O'Reilly's
// Star" gives "OREILLYS STAR".
std::string nameof(const std::string& text) {
    std::string n;
    for (char c : text.substr(0, 25)) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ') n += c;
    }
    return n;
}

// Empty reads as 0; otherwise the absolute value of the leading integer, so "-1100" gives 1100,
// and text that is not a number throws and fails the test.
int magnitude(const std::string& text) { return text.empty() ? 0 : std::abs(std::stoi(text)); }

// A text field as the converter stores it: "a"-"z" made capitals, cut to the width.
std::string stored(const std::string& text, size_t width) {
    // The text is cut first and made capitals after: "Alw 50000n" at width 6 gives "ALW 50".
    std::string s = text.substr(0, width);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Track codes the converter stores under another code.
const std::map<std::string, std::string> kRemapped = {
    {"PHA", "PRX"}, {"DUZ", "BHP"}, {"FPX", "BSR"}, {"PLN", "OTP"}, {"CRC", "GPW"}};

// Each instance is one file name under the shared "drf" folder, as listed by realfiles().
class RealFiles : public convtest::ConvFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealFiles, StoredRecordsMatchTheFile) {
    const std::string file = std::string(TORVANE_SHARED_DATA) + "/drf/" + GetParam();
    // Binary mode keeps a line's carriage return, which is then dropped by hand.
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are skipped; as one-field rows they would give stoi an empty race number.
        if (!line.empty()) rows.push_back(splitcsv(line));
    }
    ASSERT_FALSE(rows.empty());

    std::string path = file;
    ASSERT_EQ(converter::convertdrf(path), converter::kConvertDone) << converter::convstate.lasterror;
    EXPECT_EQ(std::string(converter::convstate.trackoffile), field(rows[0], 1));

    // Rows are grouped by race number (field 3), in ascending order; the pointers stay valid
    // because rows no longer grows.
    std::map<int, std::vector<const Row*>> races;
    for (const Row& r : rows) races[std::stoi(trim(field(r, 3)))].push_back(&r);
    EXPECT_EQ(keys(store::kRacesKeyFile).size(), races.size());

    size_t outings = 0, workouts = 0;
    for (const auto& [number, lines] : races) {
        store::RACEKEY key;
        // The key comes from the track (field 1) and date (field 2) of the race's first row.
        ASSERT_TRUE(store::makeracekey(key, field(*lines[0], 1), field(*lines[0], 2), number));
        store::RACE race{};
        ASSERT_TRUE(readrace(key, race)) << key;
        // The unary plus compares a copy rather than a reference to a packed field, and makes
        // byte-sized values print as numbers.
        EXPECT_EQ(+race.header.distance, magnitude(field(*lines[0], 6))) << key;
        EXPECT_EQ(+race.header.surface, field(*lines[0], 7)[0]) << key;
        for (size_t s = 0; s < store::kSlots; s++) {
            const store::ANIMAL& a = race.animal[s];
            // A slot past the race's rows must hold no starter, so the converter may leave no
            // stale animal behind.
            if (s >= lines.size()) {
                EXPECT_EQ(+a.name[0], 0) << key << " slot " << s + 1;
                continue;
            }
            const Row& r = *lines[s];
            const std::string name = nameof(field(r, 45));
            SCOPED_TRACE(std::string(key) + " " + name);
            EXPECT_EQ(store::fieldtext(a.name), name);
            EXPECT_EQ(store::fieldtext(a.program), field(r, 43).substr(0, 3));
            // Only the low byte is kept: a post of 257 would be stored as 1.
            EXPECT_EQ(+a.post, magnitude(field(r, 4)) & 0xFF);

            int n = 0;
            // Past outings lie in parallel blocks of fields, with the date at 256+w, the track at
            // 286+w, the distance at 316+w, the comment at 396+w and the class at 536+w; reading
            // stops at the first empty date or at kDrfOutings.
            for (int w = 0; w < converter::kDrfOutings && !field(r, 256 + w).empty(); w++, n++) {
                const std::string date = field(r, 256 + w);
                store::OUTING o{};
                ASSERT_TRUE(readouting(trim(name), date.c_str(), o)) << date;
                std::string track = field(r, 286 + w).substr(0, 3);
                // Remapped codes are compared under the code the converter stores.
                if (kRemapped.count(track)) track = kRemapped.at(track);
                EXPECT_EQ(trim(std::string(store::fieldtext(o.track))), trim(track)) << date;
                EXPECT_EQ(+o.distance, magnitude(field(r, 316 + w))) << date;
                EXPECT_EQ(std::string(o.date, 8), date);
                // Race names and comments are whole, commas included.
                EXPECT_EQ(store::fieldtext(o.classtext), stored(field(r, 536 + w), sizeof o.classtext));
                EXPECT_EQ(store::fieldtext(o.comment), stored(field(r, 396 + w), sizeof o.comment));
            }
            // Without results every starter also gets today's entry.
            store::OUTING today{};
            EXPECT_TRUE(readouting(trim(name), field(r, 2).c_str(), today));
            // The "name-" prefix counts every outing stored for this horse, which is the n past
            // outings plus today's entry.
            EXPECT_EQ(countprefix(store::kOutingsKeyFile, trim(name) + "-"), n + 1);
            outings += size_t(n) + 1;

            int m = 0;
            // Workout dates are at 102+w and their distances at 138+w, stopping at the first empty
            // date.
            for (int w = 0; w < converter::kDrfWorkouts && !field(r, 102 + w).empty(); w++, m++) {
                store::WORKOUT wo{};
                ASSERT_TRUE(readworkout(trim(name), field(r, 102 + w).c_str(), wo));
                EXPECT_EQ(+wo.distance, magnitude(field(r, 138 + w)));
            }
            EXPECT_EQ(countprefix(store::kWorkoutsKeyFile, trim(name) + "-"), m);
            workouts += size_t(m);
        }
    }
    // The file-wide totals show the converter stored no outing or workout beyond the ones checked.
    EXPECT_EQ(keys(store::kOutingsKeyFile).size(), outings);
    EXPECT_EQ(keys(store::kWorkoutsKeyFile).size(), workouts);
}

const std::filesystem::path kRealFilesFolder = std::filesystem::path(TORVANE_SHARED_DATA) / "drf";

std::vector<std::string> realfiles() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code makes a missing folder give an empty list instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(kRealFilesFolder, ec))
        if (e.path().extension() == ".DRF") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Without the vendor files the cases above are not made at all: that must
// not pass as a run of them. A clone without the files beside it says so
// here, once; a run that must have them (TORVANE_REQUIRE_REAL_FILES=1, as
// the continuous integration sets it) fails instead.
TEST(RealFilesFolder, HoldsVendorFiles) {
    if (!realfiles().empty()) return;
    const std::string why = "no vendor past-performance files (*.DRF) in " + kRealFilesFolder.string();
    const char* require = std::getenv("TORVANE_REQUIRE_REAL_FILES");
    // Any non-empty value other than "0" requires the files.
    if (require && *require && std::string(require) != "0")
        FAIL() << why << ", and TORVANE_REQUIRE_REAL_FILES is set";
    GTEST_SKIP() << why << ": the real-file conversion cases (RealFiles.*) were not run";
}

INSTANTIATE_TEST_SUITE_P(Vendor, RealFiles, ::testing::ValuesIn(realfiles()),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });
// With an empty folder there are no instances; without this, GoogleTest reports the uninstantiated
// suite as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealFiles);

} // namespace
