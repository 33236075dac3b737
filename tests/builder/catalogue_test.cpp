// The shipped catalogues, as the build staged them, against the field tables
// of the records they describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/catalog.h"
#include "engine/calcfields.h"
#include "engine/raceimage.h"
#include "store/keycheck.h"
#include "store/records.h"
#include "tests/support/testsupport.h"

namespace {

// Reads a staged catalogue whole and copies as many whole entries as fit. A trailing partial entry
// is dropped from the result and reported as a failure.
std::vector<builder::DICTENTRY> staged(const char* name) {
    const std::string image = testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + name);
    std::vector<builder::DICTENTRY> out(image.size() / sizeof(builder::DICTENTRY));
    std::memcpy(out.data(), image.data(), out.size() * sizeof(builder::DICTENTRY));
    EXPECT_EQ(image.size() % sizeof(builder::DICTENTRY), 0u) << name;
    return out;
}

struct ELEMENT {
    int16_t type, size;
};

// The type codes the catalogue entries are checked against: 1 for one byte, 2 for both 16-bit
// kinds, 3 for a 32-bit integer and 4 for a float. 0 marks kinds that no entry may describe.
int16_t typeof(store::FieldKind k) {
    switch (k) {
    case store::FieldKind::U8: return 1;
    case store::FieldKind::I16:
    case store::FieldKind::U16: return 2;
    case store::FieldKind::I32: return 3;
    case store::FieldKind::F32: return 4;
    default: return 0;
    }
}
// Types 3 and 4, and any other code, take 4 bytes.
int16_t bytesof(int16_t type) { return type == 1 ? 1 : type == 2 ? 2 : 4; }

// Numeric fields carry a value the language may read; unused bytes (x<offset>)
// and the filter's does-not-count bytes do not.
bool catalogued(std::string_view name, int16_t type) {
    if (type == 0 || name == "nocount") return false;
    // Rejects names made of an x followed by a digit, but keeps a bare x or an x followed by a
    // letter.
    return !(name.size() > 1 && name[0] == 'x' && name[1] >= '0' && name[1] <= '9');
}

// Expected entries of "dbmethod" by offset from horse 1, outing 1.
std::map<int, ELEMENT> imageelements() {
    std::map<int, ELEMENT> want;
    const struct {
        store::RecordKind kind;
        int base;
    } parts[] = {{store::RecordKind::RaceHeader, 0},
                 {store::RecordKind::Animal, 129},
                 {store::RecordKind::Outing, 129 + 225},
                 {store::RecordKind::Workout, 129 + 225 + 545}};
    // Each part's offsets are shifted by the sizes of the parts before it (129, 225 and 545
    // bytes), and each array element gets its own entry. For example, an I16 field at outing
    // offset 10 with count 2 expects entries at 364 and 366.
    for (const auto& p : parts)
        for (const store::FIELDINFO& f : store::fieldsof(p.kind)) {
            const int16_t type = typeof(f.kind);
            if (!catalogued(f.name, type)) continue;
            for (uint32_t k = 0; k < f.count; k++)
                want[p.base + int(f.offset + k * bytesof(type))] = {type, bytesof(type)};
        }
    return want;
}

int16_t calctype(std::string_view t) {
    return t == "uint8_t" ? 1 : t == "int16_t" ? 2 : t == "int32_t" ? 3 : t == "float" ? 4 : 0;
}
// A repeated part adds one set of fields per group, stride bytes apart. Part offset 100, stride
// 20, field offset 4, size 4, count 2 and two groups give 104, 108, 124 and 128.
template <size_t N> std::map<int, ELEMENT> rowelements(const engine::CALCPART (&parts)[N]) {
    std::map<int, ELEMENT> want;
    for (const engine::CALCPART& p : parts)
        for (uint32_t g = 0; g < p.repeat; g++)
            for (uint32_t i = 0; i < p.nfields; i++) {
                const engine::CALCFIELD& f = p.fields[i];
                const int16_t type = calctype(f.type);
                if (!catalogued(f.name, type)) continue;
                for (uint32_t k = 0; k < f.count; k++)
                    want[int(p.offset + g * p.stride + f.offset + k * f.size)] = {type, int16_t(f.size)};
            }
    return want;
}

// Every element has exactly one entry of its type and size; no entry points
// elsewhere.
void matches(const std::vector<builder::DICTENTRY>& got, const std::map<int, ELEMENT>& want, const char* what) {
    // seen counts entries per offset. Reading seen[offset] below inserts 0 for offsets never seen,
    // and the check then reports them.
    std::map<int, int> seen;
    for (const builder::DICTENTRY& e : got) {
        auto it = want.find(e.offset);
        // An entry at an unexpected offset is reported and skipped, so it is neither counted nor
        // type-checked.
        if (it == want.end()) {
            ADD_FAILURE() << what << ": " << e.name << " at " << e.offset << " is no numeric element";
            continue;
        }
        EXPECT_EQ(int(e.type), int(it->second.type)) << e.name;
        EXPECT_EQ(int(e.size), int(it->second.size)) << e.name;
        seen[e.offset]++;
    }
    for (const auto& [offset, el] : want)
        EXPECT_EQ(seen[offset], 1) << what << ": element at " << offset << " has " << seen[offset] << " entries";
}

// The naming rules; an empty result passes.
std::string namefault(std::string_view n) {
    // A name must have 1 to 39 characters, use only upper-case letters, digits and underscores,
    // and contain none of the listed substrings.
    if (n.empty() || n.size() > 39) return "length";
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return "character";
    for (const char* bad : {"IF", "SELECT_", "PERCENTILE"})
        if (n.find(bad) != std::string_view::npos) return bad;
    return {};
}

// Name and description are read up to their first zero byte, but at most 40 and 61 bytes, so an
// unterminated field still gives a bounded string.
std::string nameof(const builder::DICTENTRY& e) { return std::string(e.name, strnlen(e.name, 40)); }
std::string textof(const builder::DICTENTRY& e) { return std::string(e.description, strnlen(e.description, 61)); }

TEST(Catalogues, MethodCatalogueCoversTheImage) {
    const auto got = staged("dbmethod");
    matches(got, imageelements(), "dbmethod");
    constexpr int kWorkout = 129 + 225 + 545;
    std::set<std::string> names;
    for (const builder::DICTENTRY& e : got) {
        const std::string n = nameof(e);
        EXPECT_EQ(namefault(n), "") << n;
        EXPECT_TRUE(names.insert(n).second) << n << " twice";
        // Offsets below 129 belong to the header and offsets below 354 to the animal part. Outing
        // and workout entries both need the OUTING_ prefix.
        const int part = e.offset < 129 ? 0 : e.offset < 354 ? 1 : 2;
        const char* prefix[] = {"RACE_", "ANIMAL_", "OUTING_"};
        EXPECT_EQ(n.rfind(prefix[part], 0), 0u) << n;
        // "OUTING_WO" names the workout part, and only it.
        EXPECT_EQ(n.rfind("OUTING_WO", 0) == 0, e.offset >= kWorkout) << n;
        // "(FC)" marks charted outing members only.
        if (textof(e).find("(FC)") != std::string::npos) {
            EXPECT_TRUE(part == 2 && e.offset < kWorkout) << n;
        }
    }
    // Each of these members must carry the marker. If a name appeared twice, the last entry would
    // decide, but the uniqueness check above already fails that case.
    for (const char* fc : {"OUTING_SEGSPEED8", "OUTING_PACEFIG1", "OUTING_PACEFIG2"}) {
        bool marked = false;
        for (const builder::DICTENTRY& e : got)
            if (nameof(e) == fc) marked = textof(e).find("(FC)") != std::string::npos;
        EXPECT_TRUE(marked) << fc;
    }
}

TEST(Catalogues, TableCataloguesCoverTheirRows) {
    const auto t1 = staged("dbtable1");
    const auto t2 = staged("dbtable2");
    matches(t1, rowelements(engine::kEffRowParts), "dbtable1");
    matches(t2, rowelements(engine::kParRowParts), "dbtable2");
    std::set<std::string> method;
    for (const builder::DICTENTRY& e : staged("dbmethod")) method.insert(nameof(e));
    // Both row catalogues follow the same rules: their own prefix, no name shared with dbmethod,
    // and no (FC) marker.
    for (const auto& [entries, prefix] : {std::pair{&t1, "EFF_"}, std::pair{&t2, "PAR_"}})
        for (const builder::DICTENTRY& e : *entries) {
            const std::string n = nameof(e);
            EXPECT_EQ(namefault(n), "") << n;
            EXPECT_EQ(n.rfind(prefix, 0), 0u) << n;
            EXPECT_EQ(method.count(n), 0u) << n;
            EXPECT_EQ(textof(e).find("(FC)"), std::string::npos) << n;
        }
    // Only the two row catalogues checked above may be staged.
    for (const char* t : {"dbtable3", "dbtableA"})
        EXPECT_FALSE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/" + t)) << t;
}

TEST(Catalogues, TemplatesNameEveryFunction) {
    const std::string image = testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/dbcomponent");
    // A hard stop, since an image of ragged length cannot be split into entries.
    ASSERT_EQ(image.size() % sizeof(builder::COMPONENT), 0u);
    std::map<std::string, int> got;
    for (size_t at = 0; at < image.size(); at += sizeof(builder::COMPONENT)) {
        builder::COMPONENT c;
        std::memcpy(&c, image.data() + at, sizeof c);
        EXPECT_GT(strnlen(c.description, 80), 10u) << c.name;
        // Keying by name means the comparison below fails on a missing, extra or renamed template
        // as well as on a wrong all value. A duplicated name keeps the last entry's value.
        got[c.name] = c.all;
    }
    const std::map<std::string, int> want = {
        {"MAX", 1}, {"MIN", 1}, {"AVERAGE", 1}, {"SUM", 1}, {"MEDIAN", 1}, {"USED_PPS", 1},
        {"VALUE_OF", 0}, {"COMPARE", 0}, {"SELECT_X_HIGHEST", 1}, {"SELECT_X_LOWEST", 1},
        {"SELECT_X_MOSTRECENT", 0}, {"SELECT_X_MOSTRECENT_BR", 0}, {"SELECT_X_MOSTRECENT_GR", 0},
        {"SELECT_X_MOSTRECENT_AR", 0}, {"SELECT_X_PERCENTILE", 1}};
    EXPECT_EQ(got, want);
}

TEST(Catalogues, KeyFilesAreSound) {
    // Each key file is checked where the build writes it, and each must hold at least one entry.
    for (const char* k : {"dbmethodkey", "dbcomponentkey", "dbtable1key", "dbtable2key"}) {
        store::KeyCheckReport report;
        const std::string path = std::string(TORVANE_BINARY_DIR) + "/catalogues/" + k;
        EXPECT_TRUE(store::keycheck(path, report)) << k << "\n" << store::keycheckText(report);
        EXPECT_GT(report.entries, 0u) << k;
        // Not staged: the program reads none of them.
        EXPECT_FALSE(testsupport::exists(std::string(TORVANE_STAGE_HOME) + "/" + k)) << k;
    }
}

// The resolver over the shipped catalogues reads what the record tables say.
TEST(Catalogues, ResolverReadsShippedNames) {
    testsupport::TempHome home;
    // Copies the staged catalogues into a private home, so the resolver loads the shipped files
    // without touching any real data.
    for (const char* c : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"})
        testsupport::writeFile(home / c, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + c));
    // Both states are reset here and again at the end, so the values set below cannot leak into
    // other tests.
    builder::methodstate = builder::METHODSTATE{};
    engine::resetracestate();
    store::RACEIMAGE& im = engine::racestate.image;
    im.horse[1].slot[2].segspeed[store::kTimeFinish] = 52.5f;
    im.horse[1].slot[2].gap[store::kCallFinish][store::kGapBehind] = 3.25f;
    // The case below expects -999 back, so the resolver must read this element as signed: 64537 +
    // 999 = 65536.
    im.horse[1].slot[2].calldist[2] = 64537;   // -999 as u16
    im.horse[1].slot[2].wotime = 48.2f;
    im.horse[1].animal.jockeythisyear[store::kWins] = 17;
    im.header.purse = 50000;
    struct {
        const char* field;
        float value;
    } cases[] = {{"OUTING_SEGSPEED8", 52.5f}, {"OUTING_GAP9_2", 3.25f}, {"OUTING_CALLDIST3", -999},
                 {"OUTING_WOTIME", 48.2f},   {"ANIMAL_JOCKEYTHISYEAR2", 17}, {"RACE_PURSE", 50000}};
    for (const auto& c : cases) {
        float out = 0;
        // Race fields are read from horse 1, outing 1; starter fields with outing 1.
        const std::string_view f = c.field;
        // OUTING_ fields pass outing 3 and the others pass outing 1. Starter fields pass horse 2,
        // and the expected values tie that to horse[1].slot[2], so both arguments count from 1.
        const int horse = f.rfind("RACE", 0) == 0 ? 1 : 2;
        const int outing = f.rfind("OUTING", 0) == 0 ? 3 : 1;
        // A positive result means the name resolved. The exact float comparison holds because each
        // value is stored and expected as the same literal.
        EXPECT_GT(builder::resolvevariable(c.field, horse, outing, out), 0) << c.field;
        EXPECT_EQ(out, c.value) << c.field;
    }
    builder::methodstate = builder::METHODSTATE{};
    engine::resetracestate();
}

// catdump prints a catalogue one entry a line, as the program reads it.
std::string run(const std::string& command) {
    std::string out;
    // If popen fails, the result is an empty string, which the checks below then reject.
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(Catalogues, CatdumpPrintsOneEntryALine) {
    const std::string bin = std::string(TORVANE_BINARY_DIR) + "/bin/catdump ";
    const std::string stage = std::string(TORVANE_STAGE_HOME) + "/";
    const std::string fields = run(bin + stage + "dbmethod");
    // The first line must be the first entry, tab-separated, with its description ending the line.
    EXPECT_EQ(fields.rfind("RACE_DISTANCE\t2\t2\t18\tdistance in yards\n", 0), 0u) << fields.substr(0, 200);
    EXPECT_NE(fields.find("\nOUTING_SEGSPEED8\t4\t4\t651\t"), std::string::npos);
    // Exactly one line per staged entry, so no entry is skipped or split.
    EXPECT_EQ(size_t(std::count(fields.begin(), fields.end(), '\n')), staged("dbmethod").size());
    const std::string templates = run(bin + stage + "dbcomponent");
    EXPECT_EQ(templates.rfind("MAX\t1\t", 0), 0u) << templates.substr(0, 200);
    // A list ends at the first entry without a name; a cut entry is told.
    testsupport::TempDir dir;
    // Keeps three whole entries, then zeroes the first byte of the second one, which ends the list
    // after the first.
    std::string image = testsupport::readFile(stage + "dbtable1").substr(0, 3 * sizeof(builder::DICTENTRY));
    image[sizeof(builder::DICTENTRY)] = 0;
    // The 3 extra bytes form a partial entry after the last whole one.
    testsupport::writeFile(dir / "dbtable1", image + "xyz");
    const std::string cut = run(bin + (dir / "dbtable1") + " 2>&1");
    // With stderr merged into the output, the two lines are the single listed entry and the
    // message about the leftover bytes.
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 2) << cut;
    EXPECT_NE(cut.find("3 bytes after the last whole entry"), std::string::npos) << cut;
}

} // namespace
