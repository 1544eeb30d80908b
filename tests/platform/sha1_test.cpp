// The SHA-1 digest of bytes fed in pieces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sha1.h"

namespace {

TEST(Sha1, KnownDigestsWhateverThePieces)
{
    struct Case {
        std::string bytes;
        const char* digest;
    };
    // FIPS 180 examples; the last spans many internal blocks.
    const std::vector<Case> cases{
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 63 bytes split the 64-byte blocks unevenly, 64 matches the block size,
        // and size + 1 feeds everything in one update.
        for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, c.bytes.size() + 1}) {
            // Feeding one byte at a time is skipped for the million-byte input, so the test stays
            // fast.
            if (piece == 1 && c.bytes.size() > 1000)
                continue;
            platform::Sha1 digest;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                digest.update(std::string_view(c.bytes).substr(at, piece));
            EXPECT_EQ(digest.hex_digest(), c.digest) << c.bytes.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Sha1, DigestSoFarLeavesTheStreamOpen)
{
    platform::Sha1 digest;
    digest.update("ab");
    // hex_digest gives the digest of what has been fed so far, and later updates continue the same
    // stream, so "ab" followed by "c" matches "abc".
    EXPECT_EQ(digest.hex_digest(), "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
    digest.update("c");
    EXPECT_EQ(digest.hex_digest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

} // namespace
