// The random generator: words from the model, and recovery from seed and clock errors.
#include <gtest/gtest.h>

#include <set>

#include "platform/stm32u5/rng/rng.h"
#include "targets/board/random/random.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

// Draws ten words on a kernel task, eight undisturbed, one after an injected seed error and one
// after a clock error. The set shows that no word came twice, and the model's read counter shows
// how many words the seed recovery used up.
TEST(BoardRandom, SeedErrorReseedsDiscardingTwelveWordsAndClockErrorIsCleared) {
    vtest::VirtualBoard board;
    std::string log;
    std::set<uint32_t> words;
    uint32_t read_before = 0, read_after = 0;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_random_init();
        for (int i = 0; i < 8; ++i)
            words.insert(mavo_hal_random_get());
        board.rng().inject_seed_error();
        // Taken after the eight normal words, so the difference covers just the call that meets
        // the seed error.
        read_before = board.rng().words_read;
        words.insert(mavo_hal_random_get());
        read_after = board.rng().words_read;
        board.rng().inject_clock_error();
        words.insert(mavo_hal_random_get());
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    EXPECT_EQ(words.size(), 10u) << "distinct words";
    EXPECT_EQ(read_after - read_before, 13u) << "twelve discarded, then the answer";
    EXPECT_EQ(board.rng().reg(vstm32::Rng::Sr) &
                  (1u << vstm32::Rng::SrSecs | 1u << vstm32::Rng::SrSeis | 1u << vstm32::Rng::SrCeis),
              0u);
}

} // namespace
