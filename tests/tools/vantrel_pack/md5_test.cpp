// MD5 against the test suite of its definition, and fed in pieces of every size around a block.

#include "tools/vantrel_pack/md5.h"
#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vpack::test {
namespace {

// The whole text goes in with one update, also when it is empty and the span has no bytes.
std::string md5_of(const std::string& text) {
    Md5 md5;
    md5.update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return md5_hex(md5.finish());
}

TEST(Md5, DigestsOfTheReferenceSuite) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5_of(c.text), c.digest) << "'" << c.text << "'";
    }
}

// Padding adds at least one byte and an 8-byte length, so 55 bytes still fit one 64-byte block (55
// + 1 + 8 = 64) while 56 need a second. 119 and 120 are the same edge one block later.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
    std::vector<uint8_t> data = pattern(300, 9);
    for (size_t size : {55, 56, 57, 63, 64, 65, 119, 120, 128, 300}) {
        Md5 whole;
        whole.update(std::span(data.data(), size));
        std::string expected = md5_hex(whole.finish());
        // Pieces of 1 and 7 make the hash collect a block over several calls, 64 hands it exact
        // blocks, and 100 goes over a block's end within one call.
        for (size_t piece : {1, 7, 64, 100}) {
            Md5 pieces;
            for (size_t at = 0; at < size; at += piece) {
                // The last piece may be short: 55 bytes in pieces of 7 end with 6 bytes at offset
                // 49.
                pieces.update(std::span(data.data() + at, std::min(piece, size - at)));
            }
            EXPECT_EQ(md5_hex(pieces.finish()), expected) << size << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
} // namespace vpack::test
