// Zip archives: adding, listing, extracting, the names refused on
// extraction, and the password setting.
#include "platform/archive.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Computes the CRC-32 that zip headers carry, one bit at a time; it starts at all ones and is
// inverted at the end, so the empty string gives 0.
uint32_t crc32(std::string_view data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only after a 1 bit is shifted out, without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the low 16 bits little-endian, as zip fields are stored: 0x0403 becomes the byte 0x03,
// then 0x04.
void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// Low half first, so a 32-bit field is four little-endian bytes as well.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip of stored, unencrypted entries, as another program writes them;
// an entry named in `unixmodes` is marked as packed on Unix with that mode.
std::string storedzip(const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::map<std::string, uint32_t>& unixmodes = {}) {
    // out collects each local header with its data; central collects the central directory, which
    // is appended after all entries.
    std::string out, central;
    for (const auto& entry : entries) {
        const std::string& name = entry.first;
        const std::string& data = entry.second;
        // Where this entry's local header starts; the central record stores it so a reader can
        // find the data.
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = crc32(data);
        // Fields the local header and the central record share, written alike to both; the two
        // sizes are equal because entries are stored, not packed.
        auto common = [&](std::string& s) {
            put16(s, 20);  // version needed
            put16(s, 0);   // flags
            put16(s, 0);   // stored
            put16(s, 0);   // time
            put16(s, 0x21);  // date: 1980-01-01
            put32(s, crc);
            put32(s, uint32_t(data.size()));
            put32(s, uint32_t(data.size()));
            put16(s, uint32_t(name.size()));
            put16(s, 0);  // extra
        };
        // Local file header signature, then the shared fields, the name and the raw bytes.
        put32(out, 0x04034b50);
        common(out);
        out += name;
        out += data;
        const auto mode = unixmodes.find(name);
        put32(central, 0x02014b50);
        // The high byte of the version-made-by field names the host; 3 tells a reader that the
        // external attributes hold a Unix mode.
        put16(central, mode == unixmodes.end() ? 20 : 0x0300 | 20);  // made by (3: Unix)
        common(central);
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // A Unix mode goes in the high 16 bits of the external attributes, so S_IFREG | 0644 is
        // written shifted left by 16; an entry without a mode gets 0.
        put32(central, mode == unixmodes.end() ? 0 : mode->second << 16);  // external attributes
        put32(central, offset);
        central += name;
    }
    // Offset of the central directory, which the end record needs.
    const uint32_t at = uint32_t(out.size());
    out += central;
    // End of central directory: disk numbers 0, the entry count for this disk and in total, the
    // directory's size and offset, and no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

// Bytes that do not pack to nothing: binary, with zeros and repeats.
std::string cardbytes(int seed, size_t n) {
    std::string bytes(n, '\0');
    // Mixes the seed so that different seeds start apart; each step below is a linear congruential
    // update whose top byte becomes the output.
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Every seventh byte (index 0, 7, 14 and so on) is zero and the rest come from the
        // generator, so the data is neither empty nor made of one repeated byte.
        bytes[i] = i % 7 == 0 ? '\0' : char(x >> 24);
    }
    return bytes;
}

TEST(Archive, AddedEntriesAreDeflatedEncryptedAndReadBack) {
    testsupport::TempHome home;
    const std::string password = platform::archivePassword();
    const std::string first = cardbytes(1, 20000), second = cardbytes(2, 15000);
    // The file is written in upper case and added by a lower-case path; the listing below expects
    // the name as it is on disk, without its folder.
    testsupport::writeFile(home / "cards/AQU20240105.ENT", first);
    std::string error;
    ASSERT_TRUE(platform::addToArchive("\\torvroot\\cards\\AQU20240105E.ZIP",
                                       "\\torvroot\\CARDS\\aqu20240105.ent", password, error))
        << error;
    // The same name again replaces the entry; another name is added.
    testsupport::writeFile(home / "cards/AQU20240105.ENT", second);
    ASSERT_TRUE(platform::addToArchive("\\torvroot\\cards\\AQU20240105E.ZIP",
                                       "\\torvroot\\cards\\AQU20240105.ENT", password, error));
    // The first version's bytes under another name, so the two entries differ in name and size.
    testsupport::writeFile(home / "cards/SAR20240105.CHT", first);
    ASSERT_TRUE(platform::addToArchive("\\torvroot\\cards\\AQU20240105E.ZIP",
                                       "\\torvroot\\cards\\SAR20240105.CHT", password, error));

    std::vector<platform::ArchiveEntry> list;
    ASSERT_TRUE(platform::listArchive("\\torvroot\\cards\\AQU20240105E.ZIP", list, error)) << error;
    // The assertions below expect the entries in the order they were first added.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "AQU20240105.ENT");  // the name as it is on disk
    EXPECT_EQ(list[0].size, second.size());
    EXPECT_EQ(list[1].name, "SAR20240105.CHT");
    for (const auto& e : list) {
        EXPECT_EQ(e.method, platform::kArchiveDeflated);
        EXPECT_EQ(e.encryption, platform::kArchiveTraditional);
        // A packed size below the real size holds only if deflate shrank the data, which cardbytes
        // leaves room for.
        EXPECT_LT(e.packedsize, e.size);
    }

    // A wrong password extracts nothing and leaves no partial file.
    std::vector<std::string> files;
    EXPECT_FALSE(platform::extractArchive("\\torvroot\\cards\\AQU20240105E.ZIP", "\\torvroot\\out",
                                          "wrong", files, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(files.empty());
    std::vector<platform::FileInfo> left;
    // The listing must succeed, so the destination folder is there even though the failed
    // extraction put no file in it.
    ASSERT_TRUE(platform::listFolder("\\torvroot\\out\\*", left));
    for (const auto& f : left) EXPECT_TRUE(f.name == "." || f.name == "..") << f.name;

    ASSERT_TRUE(platform::extractArchive("\\torvroot\\cards\\AQU20240105E.ZIP", "\\torvroot\\out",
                                         password, files, error))
        << error;
    EXPECT_EQ(files.size(), 2u);
    // The replaced entry yields the second version and the other name the first, so replacing kept
    // only the latest bytes.
    EXPECT_EQ(testsupport::readFile(home / "out/AQU20240105.ENT"), second);
    EXPECT_EQ(testsupport::readFile(home / "out/SAR20240105.CHT"), first);
}

TEST(Archive, StoredPlainEntriesAndFoldersExtract) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "plain.zip",
                           storedzip({{"dir/", ""}, {"dir/sub/x.txt", "hello"}, {"y.txt", "world"}}));
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(platform::extractArchive("\\torvroot\\plain.zip", "\\torvroot\\out", "", files, error))
        << error;
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(testsupport::readFile(home / "out/dir/sub/x.txt"), "hello");
    EXPECT_EQ(testsupport::readFile(home / "out/y.txt"), "world");
}

TEST(Archive, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
    struct {
        const char* name;
        bool safe;
    } names[] = {
        {"AQU20240105.ENT", true}, {"dir/x", true},    {"dir/", true},     {"a..b", true},
        {"", false},               {"/x", false},      {"../x", false},    {"dir/../../x", false},
        {"..", false},             {"./x", false},     {"a//b", false},    {"C:x", false},
        {"c:/x", false},           {"dir\\x", false},  {"\\x", false},     {"a\nb", false},
    };
    // Refused: empty names, absolute names, a . or .. component, an empty component from a doubled
    // slash, a drive prefix, a backslash, a control character; dots inside a component, as in
    // a..b, pass.
    for (const auto& n : names) EXPECT_EQ(platform::safeEntryName(n.name), n.safe) << n.name;

    testsupport::TempHome home;
    // Each bad name follows a good entry, so the absence of good.txt afterwards shows that every
    // name is checked before the first entry is written.
    for (const char* bad : {"../x", "/x", "dir/../../x", "C:x", "dir\\x"}) {
        testsupport::writeFile(home / "bad.zip", storedzip({{"good.txt", "good"}, {bad, "bad"}}));
        std::vector<std::string> files;
        std::string error;
        EXPECT_FALSE(platform::extractArchive("\\torvroot\\bad.zip", "\\torvroot\\out\\in", "", files,
                                              error))
            << bad;
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        EXPECT_FALSE(testsupport::exists(home / "out/in/good.txt")) << bad;
        // out/x and x in the home folder are where the escaping names could land from out/in.
        EXPECT_FALSE(testsupport::exists(home / "out/x")) << bad;
        EXPECT_FALSE(testsupport::exists(home / "x")) << bad;
    }
    // A folder outside the home folder is refused too.
    testsupport::TempDir outside;
    testsupport::writeFile(home / "ok.zip", storedzip({{"good.txt", "good"}}));
    std::vector<std::string> files;
    std::string error;
    // outside.path() is a real path outside the home folder, not a \torvroot path, so the
    // destination itself is refused.
    EXPECT_FALSE(platform::extractArchive("\\torvroot\\ok.zip", outside.path(), "", files, error));
    EXPECT_FALSE(testsupport::exists(outside / "good.txt"));
    // Nor is a folder made where a link in the folder leads out of the home.
    platform::makeFolder("\\torvroot\\linked");
    // home/linked/link points to the outside folder; extracting link/sub/good.txt into linked
    // would make sub through the link.
    ASSERT_EQ(::symlink(outside.path().c_str(), (home / "linked/link").c_str()), 0);
    testsupport::writeFile(home / "link.zip", storedzip({{"link/sub/good.txt", "good"}}));
    EXPECT_FALSE(platform::extractArchive("\\torvroot\\link.zip", "\\torvroot\\linked", "", files,
                                          error));
    EXPECT_FALSE(testsupport::exists(outside / "sub"));
}

// An archive whose entries declare more bytes than one may write is refused
// whole, before anything is written, with the limit named.
TEST(Archive, AnArchiveOverTheLimitIsRefusedBeforeAnythingIsWritten) {
    testsupport::TempHome home;
    std::string zip = storedzip({{"a.txt", "aaaa"}, {"big.bin", "x"}});
    // rfind finds the last central record, which is big.bin's, because storedzip writes the
    // central records in entry order after all the data.
    const size_t entry = zip.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(entry, std::string::npos);
    std::string size;
    put32(size, 0xF0000000u);  // uncompressed size, above kExtractMaxBytes
    // Offset 24 of a central record is the uncompressed size: 4 bytes of signature, 2 of made-by,
    // then 18 shared bytes (version, flags, method, time, date, CRC, compressed size); only this
    // record changes, and the local header still says one byte.
    zip.replace(entry + 24, 4, size);
    testsupport::writeFile(home / "big.zip", zip);
    std::vector<std::string> files;
    std::string error;
    EXPECT_FALSE(platform::extractArchive("\\torvroot\\big.zip", "\\torvroot\\out", "", files, error));
    EXPECT_NE(error.find("more than the " + std::to_string(platform::kExtractMaxBytes)), std::string::npos)
        << error;
    EXPECT_TRUE(files.empty());
    // a.txt comes first and is small, so its absence shows that the declared total is checked
    // before any entry is written.
    EXPECT_FALSE(testsupport::exists(home / "out/a.txt"));
}

// Entries of one folder named apart only by case land on one file, as the
// logical paths name it, and a file there already is replaced in its case.
TEST(Archive, EntriesReplaceFilesWhoseNamesDifferOnlyInCase) {
    testsupport::TempHome home;
    // A file already exists as Dir/x.txt; the entries spell the folder DIR, dir and Dir.
    testsupport::writeFile(home / "out/Dir/x.txt", "old");
    testsupport::writeFile(home / "case.zip", storedzip({{"DIR/X.TXT", "new"}, {"dir/Y.txt", "one"},
                                                         {"Dir/y.TXT", "two"}}));
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(platform::extractArchive("\\torvroot\\case.zip", "\\torvroot\\out", "", files, error))
        << error;
    // DIR/X.TXT replaced the existing file, which keeps its spelling x.txt.
    EXPECT_EQ(testsupport::readFile(home / "out/Dir/x.txt"), "new");
    EXPECT_EQ(testsupport::readFile(home / "out/Dir/Y.txt"), "two");
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(home / "out/Dir"); it != std::filesystem::directory_iterator(); ++it)
        count++;
    // Exactly two files in Dir: no second copy for another spelling of either name.
    EXPECT_EQ(count, 2u);
}

TEST(Archive, FailedAddLeavesTheArchiveAsItWas) {
    testsupport::TempHome home;
    testsupport::writeFile(home / "card.ENT", cardbytes(3, 1000));
    // A file that is not a zip, and a folder under an archive's name, must each make addToArchive
    // fail with an error.
    testsupport::writeFile(home / "junkE.ZIP", "not an archive");
    platform::makeFolder("\\torvroot\\folderE.ZIP");
    std::string error;
    for (const char* archive : {"\\torvroot\\junkE.ZIP", "\\torvroot\\folderE.ZIP"}) {
        EXPECT_FALSE(platform::addToArchive(archive, "\\torvroot\\card.ENT", "pw", error)) << archive;
        EXPECT_FALSE(error.empty());
    }
    // The failed add left the junk file's bytes untouched.
    EXPECT_EQ(testsupport::readFile(home / "junkE.ZIP"), "not an archive");
    // A missing source must not leave a new archive behind.
    EXPECT_FALSE(platform::addToArchive("\\torvroot\\newE.ZIP", "\\torvroot\\missing.ENT", "pw", error));
    EXPECT_FALSE(testsupport::exists(home / "newE.ZIP"));
}

// The named extraction: only the names given (any case, with or without
// their folder) land, flat in the folder; anything else refuses the archive
// whole, and nothing of a refused archive is written.
TEST(Archive, NamedEntriesOnlyAndAllOrNothing) {
    testsupport::TempHome home;
    // The allowed names, bare and under importeddata/, matched in any case.
    const std::vector<std::string> month = {"R202601.AQU", "O202601.AQU", "W202601.AQU",
                                            "importeddata/R202601.AQU", "importeddata/O202601.AQU",
                                            "importeddata/W202601.AQU"};
    std::vector<std::string> files;
    std::string error;
    // An existing lower-case file that the upper-case entry must replace in place.
    testsupport::writeFile(home / "importeddata/r202601.aqu", "old races");
    // The folder entry is tolerated, the IMPORTEDDATA/ prefix matches in any case, and the bare
    // o202601.aqu lands in the same folder.
    testsupport::writeFile(home / "good.zip", storedzip({{"importeddata/", ""},
                                                         {"IMPORTEDDATA/R202601.AQU", "races"},
                                                         {"o202601.aqu", "outings"}}));
    ASSERT_TRUE(platform::extractNamedEntries("\\torvroot\\good.zip", "\\torvroot\\importeddata", month, "",
                                              files, error))
        << error;
    // The returned paths use the existing file's spelling for the races and the entry's spelling
    // for the outings.
    EXPECT_EQ(files, (std::vector<std::string>{"\\torvroot\\importeddata\\r202601.aqu",
                                               "\\torvroot\\importeddata\\o202601.aqu"}));
    EXPECT_EQ(testsupport::readFile(home / "importeddata/r202601.aqu"), "races");
    EXPECT_EQ(testsupport::readFile(home / "importeddata/o202601.aqu"), "outings");

    // Each refused archive also holds a valid R202601.AQU saying new, which must not land; one
    // file twice pairs it with importeddata/r202601.aqu, the same file, and too many bytes totals
    // 3 + 100 = 103 against a cap of 100.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        int64_t cap;
        const char* reason;
    } refused[] = {
        {"a name leaving the folder", {{"R202601.AQU", "new"}, {"../x", "x"}}, platform::kNamedExtractMaxBytes,
         "\"../x\""},
        {"the editor's alias", {{"R202601.AQU", "new"}, {"notepad.alias", "sh -c evil"}},
         platform::kNamedExtractMaxBytes, "notepad.alias"},
        {"another month's races", {{"R202601.AQU", "new"}, {"R202512.AQU", "x"}}, platform::kNamedExtractMaxBytes,
         "R202512.AQU"},
        {"another folder", {{"R202601.AQU", "new"}, {"rebuild/W202601.AQU", "x"}}, platform::kNamedExtractMaxBytes,
         "rebuild/W202601.AQU"},
        {"one file twice", {{"R202601.AQU", "new"}, {"importeddata/r202601.aqu", "x"}},
         platform::kNamedExtractMaxBytes, "twice"},
        {"too many bytes", {{"R202601.AQU", "new"}, {"W202601.AQU", std::string(100, 'w')}}, 100, "more than the 100"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(home / "bad.zip", storedzip(c.entries));
        // files still holds the two paths of the earlier success, so files.empty() below shows
        // that a refused call clears it.
        EXPECT_FALSE(platform::extractNamedEntries("\\torvroot\\bad.zip", "\\torvroot\\importeddata", month, "",
                                                   files, error, c.cap));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(files.empty());
        // Still races: the valid entry of a refused archive is not written.
        EXPECT_EQ(testsupport::readFile(home / "importeddata/r202601.aqu"), "races");
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(home / "importeddata");
             it != std::filesystem::directory_iterator(); ++it)
            count++;
        EXPECT_EQ(count, 2u);  // no temporary file either
        EXPECT_FALSE(testsupport::exists(home / "x"));
        EXPECT_FALSE(testsupport::exists(home / "notepad.alias"));
    }

    // An entry packed as a symbolic link (its bytes a path) is refused; a
    // plain file packed on Unix is taken.
    testsupport::writeFile(home / "link.zip", storedzip({{"R202601.AQU", "/etc/passwd"}},
                                                        {{"R202601.AQU", S_IFLNK | 0777}}));
    // The central record marks R202601.AQU as a Unix symbolic link (S_IFLNK | 0777), so its data
    // would be a link target; the error names the entry.
    EXPECT_FALSE(platform::extractNamedEntries("\\torvroot\\link.zip", "\\torvroot\\importeddata", month, "",
                                               files, error));
    EXPECT_NE(error.find("\"R202601.AQU\" as a symbolic link"), std::string::npos) << error;
    EXPECT_EQ(testsupport::readFile(home / "importeddata/r202601.aqu"), "races");
    testsupport::writeFile(home / "plain.zip", storedzip({{"O202601.AQU", "unix outings"}},
                                                         {{"O202601.AQU", S_IFREG | 0644}}));
    // The same Unix marking with S_IFREG | 0644 is an ordinary file and is taken.
    ASSERT_TRUE(platform::extractNamedEntries("\\torvroot\\plain.zip", "\\torvroot\\importeddata", month, "",
                                              files, error))
        << error;
    EXPECT_EQ(testsupport::readFile(home / "importeddata/o202601.aqu"), "unix outings");

    // Encrypted: the right password extracts, a wrong one writes nothing.
    testsupport::writeFile(home / "make/W202601.AQU", "workouts");
    testsupport::writeFile(home / "make/R202601.AQU", "new races");
    // Each file is stored under its bare name, as the first test's listing shows, so the entries
    // match the month's names.
    for (const char* f : {"\\torvroot\\make\\R202601.AQU", "\\torvroot\\make\\W202601.AQU"})
        ASSERT_TRUE(platform::addToArchive("\\torvroot\\AQU202601.ZIP", f, "pw", error)) << error;
    // With the wrong password, W202601.AQU is not created and the old races stay.
    EXPECT_FALSE(platform::extractNamedEntries("\\torvroot\\AQU202601.ZIP", "\\torvroot\\importeddata", month,
                                               "wrong", files, error));
    EXPECT_FALSE(testsupport::exists(home / "importeddata/W202601.AQU"));
    EXPECT_EQ(testsupport::readFile(home / "importeddata/r202601.aqu"), "races");
    ASSERT_TRUE(platform::extractNamedEntries("\\torvroot\\AQU202601.ZIP", "\\torvroot\\importeddata", month,
                                              "pw", files, error))
        << error;
    // The lower-case file is replaced in place and keeps its name; W202601.AQU, which had no file
    // before, is read back under the entry's spelling.
    EXPECT_EQ(testsupport::readFile(home / "importeddata/r202601.aqu"), "new races");
    EXPECT_EQ(testsupport::readFile(home / "importeddata/W202601.AQU"), "workouts");
}

TEST(Archive, PasswordIsASettingOfTheHomeFolder) {
    testsupport::TempHome home;
    // file is the text written to archivepassword.fil, and password is what archivePassword must
    // then return.
    struct {
        const char* file;  // nullptr: no file
        const char* password;
    } cases[] = {
        {nullptr, "k204316"},
        {"", "k204316"},
        {"\r\nother\n", "k204316"},
        {"secret\r\n", "secret"},
        {"two words\nnext line\n", "two words"},
    };
    // No file, an empty one, or a blank first line gives the default; otherwise the first line up
    // to its line end is taken with its inner spaces, so secret\r\n gives secret.
    for (const auto& c : cases) {
        // Clears the previous case's setting file before this case writes its own.
        platform::deleteFile(platform::kArchivePasswordFile);
        if (c.file) testsupport::writeFile(home / "archivepassword.fil", c.file);
        EXPECT_EQ(platform::archivePassword(), c.password) << (c.file ? c.file : "(none)");
    }
}

} // namespace
