#include "platform/contenthash.h"
#include "platform/files.h"
#include "platform/sha256.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The digests of the standard's examples, and of a message fed in pieces of
// every size: a piece that ends inside, at or past a 64-byte block, and the
// padding that spills into a second block (56 bytes and more).
TEST(Sha256, KnownDigestsAndPiecewiseFeeding) {
    struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sha256Hex(platform::sha256(c.message)), c.digest) << c.message.size();

    std::string text;
    for (int i = 0; i < 200; i++) text += char('A' + i % 53);
    const platform::Sha256Digest whole = platform::sha256(text);
    for (size_t piece = 1; piece <= 130; piece++) {
        platform::Sha256 s;
        for (size_t at = 0; at < text.size(); at += piece)
            s.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(s.finish(), whole) << "pieces of " << piece;
    }
}

TEST(Sha256, FilesAreDigestedWholeAndAMissingOneFails) {
    testsupport::TempDir dir;
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 + i / 300);
    testsupport::writeFile(dir / "big.bin", data);
    platform::Sha256Digest d{};
    ASSERT_TRUE(platform::sha256File(dir / "big.bin", d));
    EXPECT_EQ(d, platform::sha256(data));
    EXPECT_FALSE(platform::sha256File(dir / "missing.bin", d));
    EXPECT_EQ(platform::lastError(), ENOENT);
}

// The two kinds of content hash a record may hold, pinned: XXH3-64 as
// libxxhash gives it, and the hash records of the build before hold, which
// must stay the same for them to be read.
TEST(ContentHash, KnownValuesOfBothKinds) {
    using platform::ContentHashKind;
    ASSERT_EQ(platform::contentHashKind(), ContentHashKind::Xxh3);
    const struct {
        const char* text;
        uint64_t xxh3, lanes;
    } cases[] = {
        {"", 0x2d06800538d394c2ull, 0xd31a9eb68b44b635ull},
        {"abc", 0x78af5f94892f3950ull, 0x90401d4b621b8cb1ull},
        {"The quick brown fox jumps over the lazy dog", 0xce7d19a5418fb365ull, 0x01e288dd724abe44ull},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::contentHash(c.text), c.xxh3);
        EXPECT_EQ(platform::contentHash(c.text, ContentHashKind::Lanes), c.lanes);
        testsupport::writeFile(dir / "text.bin", c.text);
        uint64_t h = 0;
        ASSERT_TRUE(platform::contentHashFile(dir / "text.bin", h, ContentHashKind::Lanes));
        EXPECT_EQ(h, c.lanes);
        ASSERT_TRUE(platform::contentHashFile(dir / "text.bin", h));
        EXPECT_EQ(h, c.xxh3);
    }
}

// The content hash a record keeps of a file: the same for the same bytes
// however they are fed (pieces that end inside, at or past a 32-byte block),
// of a file as of its bytes, and different for a byte changed anywhere, a
// zero byte added, or the bytes of two blocks swapped. A missing file fails.
TEST(ContentHash, SameBytesSameHashAndAnyChangeAnother) {
    for (const auto kind : {platform::ContentHashKind::Xxh3, platform::ContentHashKind::Lanes}) {
        SCOPED_TRACE(int(kind));
        std::string text;
        for (int i = 0; i < 300; i++) text += char('A' + i % 53);
        const uint64_t whole = platform::contentHash(text, kind);
        for (size_t piece = 1; piece <= 70; piece++) {
            platform::ContentHash h(kind);
            for (size_t at = 0; at < text.size(); at += piece)
                h.update(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(h.finish(), whole) << "pieces of " << piece;
        }
        for (size_t at = 0; at < text.size(); at++) {
            std::string changed = text;
            changed[at] ^= 1;
            EXPECT_NE(platform::contentHash(changed, kind), whole) << "byte " << at;
        }
        EXPECT_NE(platform::contentHash("", kind), platform::contentHash(std::string(1, '\0'), kind));
        EXPECT_NE(platform::contentHash(std::string(1, '\0'), kind),
                  platform::contentHash(std::string(2, '\0'), kind));
        EXPECT_NE(platform::contentHash(text + '\0', kind), whole);
        EXPECT_NE(platform::contentHash(text.substr(32, 32) + text.substr(0, 32) + text.substr(64), kind), whole);

        testsupport::TempDir dir;
        testsupport::writeFile(dir / "text.bin", text);
        uint64_t h = 0;
        ASSERT_TRUE(platform::contentHashFile(dir / "text.bin", h, kind));
        EXPECT_EQ(h, whole);
        EXPECT_FALSE(platform::contentHashFile(dir / "missing.bin", h, kind));
        EXPECT_EQ(platform::lastError(), ENOENT);
    }
}
