// Column and method files: their names, whole-record round trips and short
// files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder/method.h"
#include "tests/support/testsupport.h"

namespace {

using builder::NAMEFILE;
using builder::namefile;

// namefile puts a column under columns as C_<name>.COL, a method under methods as M_<name>.MET and
// a description under columns as c_<name>.txt, keeping the name's case; a refused name gives an
// empty path.
TEST(MethodFiles, NameFunctionBuildsEveryFileAndRefusesBadNames) {
    EXPECT_EQ(namefile(NAMEFILE::Column, "SPD_1"), "\\torvroot\\columns\\C_SPD_1.COL");
    EXPECT_EQ(namefile(NAMEFILE::Method, "my-way"), "\\torvroot\\methods\\M_my-way.MET");
    EXPECT_EQ(namefile(NAMEFILE::Description, "Ab9"), "\\torvroot\\columns\\c_Ab9.txt");
    // Every kind refuses the same names: empty, dots, spaces, tabs, path separators, a drive
    // colon, a wildcard and bytes outside ASCII.
    for (const char* bad : {"", "..", "A.B", "A B", "A/B", "A\\B", "C:X", "*", "A\tB", "\xC3\xA9t"}) {
        for (NAMEFILE k : {NAMEFILE::Column, NAMEFILE::Method, NAMEFILE::Description})
            EXPECT_EQ(namefile(k, bad), "") << "[" << bad << "]";
    }
    // The view holds four characters with a NUL third, so the name is refused instead of being
    // read as AB.
    EXPECT_EQ(namefile(NAMEFILE::Method, std::string_view("AB\0C", 4)), "");
}

// Set fields lie near the record's far end (step 100, filter 99 option 205), so a round trip that
// keeps them shows the whole record was written.
builder::COLUMN samplecolumn(const char* name) {
    builder::COLUMN c{};
    std::strcpy(c.name, name);
    std::strcpy(c.description, "early speed over the last three");
    std::strcpy(c.step[0], "AVERAGE(OUTING_PACEFIG1 3) ENT");
    std::memset(c.step[99], 'Z', 99);   // step 100 filled, no text after it
    c.stepfilter[4] = 1;
    c.filter[4].option[6] = 3;
    c.filter[99].option[205] = 7;
    return c;
}

TEST(MethodFiles, ColumnAndMethodRoundTripWhole) {
    testsupport::TempHome home;
    const builder::COLUMN c = samplecolumn("ABCDE");   // five characters fill the field
    ASSERT_EQ(builder::writecolumn(c), int(sizeof c));
    EXPECT_EQ(testsupport::readFile(home / "columns/C_ABCDE.COL").size(), 30751u);
    builder::COLUMN back;
    // The 0x5A fill makes memcmp catch any byte readcolumn left unwritten.
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_EQ(builder::readcolumn("abcde", back), int(sizeof back));   // names compare as file names
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

    builder::METHOD m{};
    std::strcpy(m.name, "FIVE5");
    std::strcpy(m.description, "pace and class");
    m.nested[1] = 1;
    std::strcpy(m.column[0], "ABCDE");
    std::strcpy(m.column[7], "LAST8");
    // A method record is 129 bytes, both in writemethod's result and in the file.
    ASSERT_EQ(builder::writemethod(m), 129);
    EXPECT_EQ(testsupport::readFile(home / "methods/M_FIVE5.MET").size(), 129u);
    builder::METHOD mb{};
    ASSERT_EQ(builder::readmethod("FIVE5", mb), 129);
    EXPECT_EQ(std::memcmp(&mb, &m, sizeof m), 0);
}

// readcolumn copies only the bytes the file holds and returns their count; the rest of the buffer
// keeps its old contents.
TEST(MethodFiles, ShortFileIsReadAsFarAsItGoes) {
    testsupport::TempHome home;
    std::string image(100, '\0');
    std::memcpy(image.data(), "SHORT", 5);
    std::memcpy(image.data() + 50, "MAX(OUTING_FINALPCT)", 20);
    testsupport::writeFile(home / "columns/C_SHORT.COL", image);
    builder::COLUMN c = samplecolumn("OLD");
    EXPECT_EQ(builder::readcolumn("SHORT", c), 100);
    EXPECT_STREQ(c.name, "SHORT");
    EXPECT_STREQ(c.step[0], "MAX(OUTING_FINALPCT)");
    EXPECT_EQ(c.step[0][50], 0);                     // inside the bytes read
    EXPECT_EQ(c.stepfilter[4], 1);                    // beyond them: as the buffer held
    EXPECT_EQ(c.filter[99].option[205], 7);

    builder::METHOD m{};
    std::strcpy(m.column[2], "KEEP");
    // A two-byte method file sets only the name, and column[2] keeps KEEP.
    testsupport::writeFile(home / "methods/M_M.MET", std::string("M\0", 2));
    EXPECT_EQ(builder::readmethod("M", m), 2);
    EXPECT_STREQ(m.name, "M");
    EXPECT_STREQ(m.column[2], "KEEP");
}

// A missing file or a refused name gives -1 and leaves the buffer as it was.
TEST(MethodFiles, MissingOrRefusedNamesLeaveTheBuffer) {
    testsupport::TempHome home;
    builder::COLUMN c = samplecolumn("OLD");
    EXPECT_EQ(builder::readcolumn("NOPE", c), -1);
    EXPECT_EQ(builder::readcolumn("../x", c), -1);
    EXPECT_STREQ(c.name, "OLD");
    builder::COLUMN bad = samplecolumn("");
    EXPECT_EQ(builder::writecolumn(bad), -1);
    std::strcpy(bad.name, "A/B");
    EXPECT_EQ(builder::writecolumn(bad), -1);
    builder::METHOD m{};
    std::memset(m.name, 'A', sizeof m.name);   // no NUL: the whole field is the name
    ASSERT_EQ(builder::writemethod(m), 129);
    EXPECT_TRUE(testsupport::exists(home / ("methods/M_" + std::string(21, 'A') + ".MET")));
}

// Each save goes to the file its current name picks, so renaming and saving again leaves the old
// file in place.
TEST(MethodFiles, SavingUnderANewNameKeepsTheOld) {
    testsupport::TempHome home;
    builder::COLUMN c = samplecolumn("ONE");
    ASSERT_GT(builder::writecolumn(c), 0);
    std::strcpy(c.name, "TWO");
    ASSERT_GT(builder::writecolumn(c), 0);
    EXPECT_TRUE(testsupport::exists(home / "columns/C_ONE.COL"));
    EXPECT_TRUE(testsupport::exists(home / "columns/C_TWO.COL"));
}

} // namespace
