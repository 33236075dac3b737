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

// The content hash a record keeps of a file: the same for the same bytes
// however they are fed (pieces that end inside, at or past a 32-byte block),
// of a file as of its bytes, and different for a byte changed anywhere, a
// zero byte added, or the bytes of two blocks swapped. A missing file fails.
TEST(ContentHash, SameBytesSameHashAndAnyChangeAnother) {
    std::string text;
    for (int i = 0; i < 300; i++) text += char('A' + i % 53);
    const uint64_t whole = platform::contentHash(text);
    for (size_t piece = 1; piece <= 70; piece++) {
        platform::ContentHash h;
        for (size_t at = 0; at < text.size(); at += piece)
            h.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(h.finish(), whole) << "pieces of " << piece;
    }
    for (size_t at = 0; at < text.size(); at++) {
        std::string changed = text;
        changed[at] ^= 1;
        EXPECT_NE(platform::contentHash(changed), whole) << "byte " << at;
    }
    EXPECT_NE(platform::contentHash(""), platform::contentHash(std::string(1, '\0')));
    EXPECT_NE(platform::contentHash(std::string(1, '\0')), platform::contentHash(std::string(2, '\0')));
    EXPECT_NE(platform::contentHash(text + '\0'), whole);
    EXPECT_NE(platform::contentHash(text.substr(32, 32) + text.substr(0, 32) + text.substr(64)), whole);

    testsupport::TempDir dir;
    testsupport::writeFile(dir / "text.bin", text);
    uint64_t h = 0;
    ASSERT_TRUE(platform::contentHashFile(dir / "text.bin", h));
    EXPECT_EQ(h, whole);
    EXPECT_FALSE(platform::contentHashFile(dir / "missing.bin", h));
    EXPECT_EQ(platform::lastError(), ENOENT);
}
