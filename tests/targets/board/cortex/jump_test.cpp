// Leaving the program: every target ends the run at its vector table with interrupts and SysTick off.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "targets/board/cortex/cortex.h"
#include "tests/support/virtual_board.h"

namespace {

// The jump does not come back to the body, so the run ends as Jumped and not as Finished. The
// registers are read afterwards from the board, which outlives the run.
TEST(BoardJump, EachTargetEndsTheRunAtItsVectorTable) {
    struct Case {
        MavoHalCortexJump target;
        const char* where;
    } cases[] = {
        {MavoHalCortexJumpDFU, "to 0x0bf90000"},
        {MavoHalCortexJumpFlash, "to 0x08000000"},
        {MavoHalCortexJumpSRAM, "to 0x20000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        vtest::VirtualBoard board;
        auto result = board.run_kernel_test([&] { mavo_hal_cortex_jump(c.target); });
        EXPECT_EQ(result.end, vstm32::RunEnd::Jumped);
        EXPECT_EQ(result.detail, c.where);
        // PRIMASK at 1 masks interrupts of configurable priority, so none of the program's
        // handlers can run in the target.
        EXPECT_EQ(board.machine().nvic().primask, 1u);
        EXPECT_EQ(bus_read32(0xE000E010) & 1u, 0u) << "SysTick stopped";
        // VTOR must hold the target's address. Adding 3 skips "to ", leaving for example
        // "0x0bf90000", which stoul accepts with its prefix in base 16.
        EXPECT_EQ(bus_read32(0xE000ED08), static_cast<uint32_t>(std::stoul(c.where + 3, nullptr, 16)));
    }
}

} // namespace
