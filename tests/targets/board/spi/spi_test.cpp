// The back display's SPI bus: bytes in order with the chip selected, the clock settings, and the time-out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/spi/spi.h"
#include "targets/board/spi/spi.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

// Active low: the tests take a low level on this pin as "device selected" and a high level as
// released.
const vstm32::PinId kChipSelect{0, 6};

TEST(BoardSpi, TransmitSendsEveryByteWhileTheDeviceIsSelected) {
    vtest::VirtualBoard board;
    std::vector<uint8_t> seen;
    std::vector<bool> selected;
    // Called for each frame at the moment it goes over the simulated bus, so seen and selected
    // grow in step and entry i of both belongs to byte i. The 0 returned is what the device
    // answers, which this test does not look at.
    board.spi1().on_frame = [&](uint32_t frame, bool) {
        seen.push_back(static_cast<uint8_t>(frame));
        selected.push_back(!board.pins().level(kChipSelect));
        return 0u;
    };
    std::vector<uint8_t> data(1000);
    // Stepping by 3 and cutting to 8 bits gives a pattern that repeats only after 256 bytes (byte
    // 86 is 258 - 256 = 2), so a lost, doubled or swapped byte shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 3);
    bool ok = false, released_high = false;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_spi_config_init_early();
        mavo_hal_spi_acquire(&mavo_hal_spi_bus_handle_display);
        ok = mavo_hal_spi_bus_tx(&mavo_hal_spi_bus_handle_display, data.data(), data.size(), 100);
        mavo_hal_spi_release(&mavo_hal_spi_bus_handle_display);
        released_high = board.pins().level(kChipSelect);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, data);
    // The zero count would also hold for an empty list; the comparison of seen with data is what
    // proves that 1000 frames were sampled.
    EXPECT_EQ(std::count(selected.begin(), selected.end(), false), 0);
    EXPECT_TRUE(released_high);
    EXPECT_EQ(board.spi1().frame_time(), 8 * 2 * vstm32::kPicosPerSecond / vstm32::Machine::kCoreHz)
        << "8 bits at kernel clock / 2";
}

TEST(BoardSpi, TransferLongerThanItsTimeLimitAnswersFalse) {
    vtest::VirtualBoard board;
    std::vector<uint8_t> data(100000); // 10 ms at 80 MHz
    // Starts as true so that a body that never reaches the transfer cannot pass for the expected
    // false.
    bool ok = true;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_spi_config_init_early();
        mavo_hal_spi_acquire(&mavo_hal_spi_bus_handle_display);
        // The limit of 2 ms covers about a fifth of the 10 ms the data needs, so the call has to
        // give up in mid transfer. The bus is released afterwards just as on success.
        ok = mavo_hal_spi_bus_tx(&mavo_hal_spi_bus_handle_display, data.data(), data.size(), 2);
        mavo_hal_spi_release(&mavo_hal_spi_bus_handle_display);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    EXPECT_FALSE(ok);
}

} // namespace
