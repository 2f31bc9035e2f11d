// The amplifier's enable line (PH3): set up as a push-pull output driving low, without a high glitch even
// when the pin's output latch held a high level before.
#include <gtest/gtest.h>

#include "lib/drivers/ns4168/ns4168.h"
#include "platform/devices/amplifier/amplifier_enable.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "tests/support/virtual_board.h"

namespace {

TEST(Ns4168Test, InitDrivesTheEnableLineLowWithoutEverRaisingIt) {
    vtest::VirtualBoard board;
    auto result = board.run_kernel_test([] {
        mavo_hal_gpio_write(&gpio_audio_en, true); // a stale high level in the latch of a pin not yet output
        Ns4168* amplifier = ns4168_alloc(&gpio_audio_en);
        ns4168_init(amplifier);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    EXPECT_EQ(board.pins().chip_drive({7, 3}), vstm32::Drive::Low);
    EXPECT_FALSE(board.pins().level({7, 3}));
    EXPECT_FALSE(board.amplifier().ever_enabled());
}

} // namespace
