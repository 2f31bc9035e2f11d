// Run-length decoding of blocks: runs and literals, output room, and data cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/toolbox/rle/rle.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::run;

// One row of the decoder table. When ok is false, out still holds what was decoded before the
// failing group, because the test checks output in both outcomes.
struct RleCase {
    const char* name;
    std::vector<uint8_t> src;
    size_t blk_size;
    size_t dest_len;
    bool ok;
    std::vector<uint8_t> out; // what lands in dest (the result length is its size)
};

// The control byte's high bit selects literals and its low seven bits count blocks, not bytes.
// With two-byte blocks, 0x82 copies the next four bytes and 0x01 then writes the pair 9, 9 once. A
// group that does not fit writes nothing at all, so five bytes into room for four leave the output
// empty.
const RleCase CASES[] = {
    {"run of one-byte blocks", {0x03, 0xAA}, 1, 8, true, {0xAA, 0xAA, 0xAA}},
    {"run of three-byte pixels", {0x02, 1, 2, 3}, 3, 8, true, {1, 2, 3, 1, 2, 3}},
    {"literals then a run", {0x82, 1, 2, 3, 4, 0x01, 9, 9}, 2, 8, true, {1, 2, 3, 4, 9, 9}},
    {"zero-count run writes nothing", {0x00, 7, 0x81, 5}, 1, 4, true, {5}},
    {"exactly fills the output", {0x04, 0x11}, 1, 4, true, {0x11, 0x11, 0x11, 0x11}},
    {"run passes the output", {0x05, 0x11}, 1, 4, false, {}},
    {"literals pass the output", {0x83, 1, 2, 3}, 1, 2, false, {}},
    {"literals cut short", {0x81, 1, 0x83, 1, 2}, 1, 8, false, {1}},
    {"run block cut short", {0x02, 1}, 2, 8, false, {}},
    {"empty input", {}, 4, 8, true, {}},
};

TEST(Rle, DecodesAsTheTableSays) {
    run([] {
        for (const RleCase& c : CASES) {
            // No row expects 0xEE, so a byte written beyond the result shows up in the last check.
            std::vector<uint8_t> dest(c.dest_len, 0xEE);
            // A length no row expects, so the decoder has to set it on failure too.
            size_t result_len = 12345;
            // An empty vector may return a null data pointer, so the empty row passes a real
            // address with size zero.
            static const uint8_t nothing = 0;
            const uint8_t* src = c.src.empty() ? &nothing : c.src.data();
            bool ok = rle_decompress(src, c.src.size(), dest.data(), dest.size(), c.blk_size, &result_len);
            EXPECT_EQ(ok, c.ok) << c.name;
            EXPECT_EQ(result_len, c.out.size()) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + c.out.size()), c.out) << c.name;
            EXPECT_TRUE(
                std::all_of(dest.begin() + c.out.size(), dest.end(), [](uint8_t b) { return b == 0xEE; }))
                << c.name << ": nothing written past the result";
        }
    });
}

} // namespace
