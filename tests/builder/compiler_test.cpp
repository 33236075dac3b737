// The catalogue compiler on small sources in a temporary home.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/compiler.h"
#include "store/keycheck.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// Splits a catalogue image into DICTENTRY records by copying whole records only, so a trailing
// partial record is dropped: an image one and a half records long yields one entry.
std::vector<builder::DICTENTRY> entriesof(const std::string& image) {
    std::vector<builder::DICTENTRY> out(image.size() / sizeof(builder::DICTENTRY));
    std::memcpy(out.data(), image.data(), out.size() * sizeof(builder::DICTENTRY));
    return out;
}

// Each text is written to its own source file only when it is not empty, so a test can leave a
// source absent by clearing its text.
struct SOURCES {
    std::string fields, components, table1, table2;
};

// The field text puts members before the begin marker and after the end marker, and adds a !SKIP
// member, a tab-indented line, comment and blank lines, a star inside a description, and two
// members named x in one record. The component text adds a non-C_ function and a function after
// the end marker.
const SOURCES kSources = {
    "// not read before the marker\n"
    "short IGNORED; /* before the begin line */\n"
    "/* Begin compilemethodbuilder */\n"
    "struct R {\n"
    "    short x[3][2];   /* three pairs */\n"
    "\tlong after;  /* after the pairs */\n"
    "    char pad[5];     /* !SKIP */\n"
    "// a comment line\n"
    "\n"
    "    float f; /* a float*with a star */\n"
    "}\n"
    "struct NEXT {\n"
    "    char b;  /* a byte of the next record */\n"
    "    time_t when;  /* a time */\n"
    "    short x;  /* first twin */\n"
    "    short x[2];  /* second twin */\n"
    "}\n"
    "/* End compilemethodbuilder */\n"
    "    short AFTER; /* after the end line */\n",
    "/* Start of Components */\n"
    "short C_MAX(char *field)\n"
    "/* Largest value of a field @ALL or SINGLE */\n"
    "short C_SELECT_X_HIGHEST(char *field)\n"
    "/* The n-th highest value */\n"
    "short notacomponent(void)\n"
    "/* End of Components */\n"
    "short C_LATE(void)\n"
    "/* after the end */\n",
    "/* Begin compilemethodbuilder */\nstruct EFF {\n  short distance; /* distance */\n}\n"
    "/* End compilemethodbuilder */\n",
    "/* Begin compilemethodbuilder */\nstruct PAR {\n  char pad[2]; /* !SKIP */\n  float mean; /* mean */\n}\n"
    "/* End compilemethodbuilder */\n",
};

class Compiler : public ::testing::Test {
protected:
    void write(const SOURCES& s) {
        if (!s.fields.empty()) writeFile(home / "source/structures.h", s.fields);
        if (!s.components.empty()) writeFile(home / "source/components.c", s.components);
        if (!s.table1.empty()) writeFile(home / "source/table1structure.h", s.table1);
        if (!s.table2.empty()) writeFile(home / "source/table2structure.h", s.table2);
    }
    testsupport::TempHome home;
};

// Offsets run on across records: x is 3*2 shorts, so 12 bytes at 0, and after takes 4 at 12. The
// skipped pad keeps bytes 16..20, so f sits at 21 and NEXT_B at 25. when takes 4 at 26, the first
// x takes 2 at 30, and the second x sits at 32.
TEST_F(Compiler, FieldSectionLaysOutEveryMember) {
    write(kSources);
    // A dbtable3 written beforehand shows that the compiler leaves that catalogue as it found it.
    writeFile(home / "dbtable3", "keep");
    ASSERT_EQ(builder::compilemethodbuilder(), 1);
    EXPECT_TRUE(builder::compilernotes.empty());

    struct WANT {
        const char* name;
        int16_t type, size, offset;
        const char* description;
    } want[] = {
        {"R_X", 2, 12, 0, "three pairs"},
        {"R_AFTER", 3, 4, 12, "after the pairs"},
        {"R_F", 4, 4, 21, "a float"},                 // the 5 skipped bytes keep their room
        {"NEXT_B", 1, 1, 25, "a byte of the next record"},  // the offset runs on across records
        {"NEXT_WHEN", 4, 4, 26, "a time"},
        {"NEXT_X", 2, 4, 32, "second twin"},          // the twin's record, the last one's values
    };
    const auto got = entriesof(readFile(home / "dbmethod"));
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_STREQ(got[i].name, want[i].name);
        EXPECT_EQ(int(got[i].type), want[i].type) << want[i].name;
        EXPECT_EQ(int(got[i].size), want[i].size) << want[i].name;
        EXPECT_EQ(int(got[i].offset), want[i].offset) << want[i].name;
        // The description is read up to 61 bytes, so a description without a terminator does not
        // run past its field.
        EXPECT_EQ(std::string(got[i].description, strnlen(got[i].description, 61)),
                  want[i].description);
    }

    const std::string comp = readFile(home / "dbcomponent");
    // Only MAX and SELECT_X_HIGHEST count. The " @ALL or SINGLE" tail is cut from the description
    // and sets all to 1.
    ASSERT_EQ(comp.size(), 2 * sizeof(builder::COMPONENT));
    builder::COMPONENT c[2];
    std::memcpy(c, comp.data(), comp.size());
    EXPECT_STREQ(c[0].name, "MAX");
    EXPECT_STREQ(c[0].description, "Largest value of a field");
    EXPECT_EQ(int(c[0].all), 1);
    EXPECT_STREQ(c[1].name, "SELECT_X_HIGHEST");
    EXPECT_STREQ(c[1].description, "The n-th highest value");
    EXPECT_EQ(int(c[1].all), 0);

    const auto t1 = entriesof(readFile(home / "dbtable1"));
    ASSERT_EQ(t1.size(), 1u);
    EXPECT_STREQ(t1[0].name, "EFF_DISTANCE");
    const auto t2 = entriesof(readFile(home / "dbtable2"));
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_STREQ(t2[0].name, "PAR_MEAN");
    // The skipped char pad[2] still takes its two bytes, so mean starts at 2.
    EXPECT_EQ(int(t2[0].offset), 2);

    // The other table catalogues are never written.
    EXPECT_EQ(readFile(home / "dbtable3"), "keep");
    for (const char* t : {"dbtable4", "dbtable9", "dbtableA"}) EXPECT_FALSE(exists(home / t)) << t;

    // Every key file is a sound tree naming its catalogue's records.
    for (const char* k : {"dbmethodkey", "dbcomponentkey", "dbtable1key", "dbtable2key"}) {
        store::KeyCheckReport report;
        // keycheck fills the report. The report's text is printed only when a check fails.
        EXPECT_TRUE(store::keycheck(std::string("\\torvroot\\") + k, report)) << k << store::keycheckText(report);
    }
    store::KeyCheckReport report;
    // A second check of the method key compares its entry count with the six catalogue entries.
    store::keycheck("\\torvroot\\dbmethodkey", report);
    EXPECT_EQ(report.entries, std::size(want));
}

// Two runs give byte-identical output, so the second run starts from empty files and does not
// append.
TEST_F(Compiler, RunAgainRebuildsFromEmpty) {
    write(kSources);
    ASSERT_EQ(builder::compilemethodbuilder(), 1);
    const std::string first = readFile(home / "dbmethod");
    ASSERT_EQ(builder::compilemethodbuilder(), 1);
    EXPECT_EQ(readFile(home / "dbmethod"), first);
}

// Without components.c the run returns 0 after dbmethod is written, with its six entries. The
// later catalogues keep their old contents, and dbtable2 is never created.
TEST_F(Compiler, MissingSourceEndsTheRunThere) {
    SOURCES s = kSources;
    s.components.clear();
    write(s);
    writeFile(home / "dbcomponent", "old components");
    writeFile(home / "dbtable1", "old table");
    EXPECT_EQ(builder::compilemethodbuilder(), 0);
    EXPECT_EQ(readFile(home / "dbmethod").size(), 6 * sizeof(builder::DICTENTRY));
    EXPECT_EQ(readFile(home / "dbcomponent"), "old components");
    EXPECT_EQ(readFile(home / "dbtable1"), "old table");
    EXPECT_FALSE(exists(home / "dbtable2"));
}

// Markers without comment signs still work here. Four lines are noted: the unknown type double,
// the member without a comment, the overlong name and the zero dimension.
TEST_F(Compiler, BadMemberLinesAreNoted) {
    SOURCES s = kSources;
    s.fields = "Begin compilemethodbuilder\nstruct R {\n  double d; /* no such type */\n"
               "  short nocomment;\n  short thirtynine_characters_and_then_some_more_x; /* long */\n"
               "  short bad[0]; /* zero */\n}\nEnd compilemethodbuilder\n";
    write(s);
    ASSERT_EQ(builder::compilemethodbuilder(), 1);
    EXPECT_EQ(builder::compilernotes.size(), 4u);
    const auto got = entriesof(readFile(home / "dbmethod"));
    ASSERT_EQ(got.size(), 1u);
    // R_ plus the long member name comes to 44 characters and is cut to 39, yet the entry is kept.
    EXPECT_EQ(std::strlen(got[0].name), 39u);
    // double adds no room, while the uncommented short adds 2, which puts the long name at offset
    // 2.
    EXPECT_EQ(int(got[0].offset), 2);  // the member without a comment kept its room
}

// Only the first two brackets multiply, so [2][3][4] gives 2*3 = 6. No brackets give 1, and a zero
// or non-numeric dimension gives -1.
TEST(CompilerParts, ArrayDims) {
    struct {
        const char* text;
        int dims;
    } cases[] = {{";", 1}, {"[3][2];", 6}, {"[12];", 12}, {"[0];", -1}, {"[x];", -1}, {"[2][3][4];", 6}};
    for (const auto& c : cases) EXPECT_EQ(builder::arraydims(c.text), c.dims) << c.text;
}

} // namespace
