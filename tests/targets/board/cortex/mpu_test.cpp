// The MPU regions: the null-pointer guard, the backup-register window and the stack guard that follows the
// running thread.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/system_control_space.h"
#include "targets/board/cortex/mpu.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

// Bit 0 of a region's RLAR turns the region on.
constexpr uint32_t kEnable = 1;

TEST(BoardMpu, ThreeRegionsWithTheDefaultMapForPrivilegedCode) {
    vtest::VirtualBoard board;
    // Aligned to the MPU's 32-byte granule so the expected guard address can be worked out
    // exactly, and static so it is still there after the body ends.
    alignas(32) static uint32_t stack[64];
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_mpu_init_early();
        mavo_hal_mpu_set_stack_protection(stack + 1); // 4 bytes in: the guard starts at the next 32
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    const auto& regions = board.machine().scs().mpu_regions();
    EXPECT_EQ(board.machine().scs().mpu_ctrl(), 0x5u) << "ENABLE and PRIVDEFENA";
    EXPECT_EQ(regions[0].rbar & ~0x1Fu, 0u);
    // RBAR and RLAR carry attributes in their low five bits, hence the masks. The limit names the
    // last 32-byte block, so 0x000FFFE0 makes region 0 cover addresses 0 to 0x000FFFFF, the first
    // megabyte.
    EXPECT_EQ(regions[0].rlar & ~0x1Fu, 0x000FFFE0u);
    EXPECT_EQ(regions[2].rbar & ~0x1Fu, 0x40036400u);
    // The window is 2048 bytes, and its last block starts at 0x40036BE0.
    EXPECT_EQ(regions[2].rlar & ~0x1Fu, 0x40036400u + 2048 - 32);
    // The registers hold 32 bits, so the host address is cut to its low half. The pointer passed
    // was stack + 4 bytes, which rounds up to stack + 32.
    uint32_t guard = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack)) + 32;
    EXPECT_EQ(regions[1].rbar & ~0x1Fu, guard);
    EXPECT_EQ(regions[1].rlar & ~0x1Fu, guard) << "one 32-byte block";
    // Bits 1 and 2 are the access permission; the value 0x4 lets privileged code read but not
    // write, so a stack that grows into the block faults.
    EXPECT_EQ(regions[1].rbar & 0x6u, 0x4u) << "read-only";
    for (unsigned i : {0u, 1u, 2u})
        EXPECT_EQ(regions[i].rlar & kEnable, kEnable) << i;
    // The log carries the colour reset sequence between tag and message, so it is part of the text
    // searched for.
    EXPECT_NE(log.find("[MPU] \x1b[0mInitialization successful"), std::string::npos);
}

// A null stack must stop at the check and not be rounded into a guard region at address 0.
TEST(BoardMpu, NullStackIsFatal) {
    vtest::VirtualBoard board;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_mpu_set_stack_protection(nullptr);
    });
    EXPECT_EQ(result.end, vstm32::RunEnd::Reset);
    EXPECT_NE(log.find("mavo_check failed"), std::string::npos);
    EXPECT_TRUE(vtest::crashed_at(result, "targets/board/cortex/mpu.cpp", "mavo_check(stack != NULL)"));
}

} // namespace
