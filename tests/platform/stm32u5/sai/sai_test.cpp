// SAI1: the block enables and what a system reset leaves.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/sai/sai.h"

namespace {

using namespace vstm32;

// Enables the second SAI block through its own registers, kBlockStride above the first, and checks
// that the first stays off and that a system reset disables the second again.
TEST(Sai, BlockEnablesAreSeenAndResetClearsThem) {
    Machine machine;
    Sai sai(machine);
    machine.bus().attach(sai, Sai::kSai1Base, Sai::kSize);
    EXPECT_EQ(bus_read32(Sai::kSai1Base + Sai::Acr1), 0x40u);
    bus_write32(Sai::kSai1Base + Sai::kBlockStride + Sai::Acr1, 1u << Sai::Cr1SaiEn);
    EXPECT_FALSE(sai.enabled(0));
    EXPECT_TRUE(sai.enabled(1));
    machine.reset_state();
    EXPECT_FALSE(sai.enabled(1));
}

} // namespace
