// GPDMA channel allocation on the virtual board: twelve channels from the top down, then none.
#include <gtest/gtest.h>

#include <vector>

#include "targets/board/dma/dma.h"
#include "tests/support/virtual_board.h"

namespace {

// Allocation order matters here: the highest free channel is handed out first, so an untouched
// controller gives 11 down to 0.
TEST(BoardDma, ThirteenthAllocationFailsAfterChannelsElevenDownToZero) {
    vtest::VirtualBoard board;
    std::vector<uint32_t> got;
    bool thirteenth = true, after_free = false;
    // 99 is no channel number, so a call that reports success without storing a channel shows up
    // in the comparison.
    uint32_t again = 99;
    auto result = board.run_kernel_test([&] {
        mavo_hal_dma_init_early();
        for (int i = 0; i < 12; ++i) {
            uint32_t channel = 99;
            EXPECT_TRUE(mavo_hal_dma_allocate_gpdma_channel(&channel));
            got.push_back(channel);
        }
        uint32_t channel = 99;
        thirteenth = mavo_hal_dma_allocate_gpdma_channel(&channel);
        // With all twelve taken, channel 5 becomes the one free channel, so the next allocation
        // has to return it.
        mavo_hal_dma_free_gpdma_channel(5);
        after_free = mavo_hal_dma_allocate_gpdma_channel(&again);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    EXPECT_EQ(got, (std::vector<uint32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(thirteenth);
    EXPECT_TRUE(after_free);
    EXPECT_EQ(again, 5u);
}

TEST(BoardDma, InterruptIdIsChannelPlusOne) {
    EXPECT_EQ(mavo_hal_dma_get_gpdma_interrupt_id(0), MavoHalInterruptIdGpdma1Channel0);
    EXPECT_EQ(mavo_hal_dma_get_gpdma_interrupt_id(11), static_cast<MavoHalInterruptId>(12));
    EXPECT_EQ(mavo_hal_interrupt_get_irq(mavo_hal_dma_get_gpdma_interrupt_id(8)), 80u);
}

} // namespace
