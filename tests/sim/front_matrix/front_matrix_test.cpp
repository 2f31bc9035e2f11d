// The front display's blocks wired as on the board, programmed through the bus the way the front display
// driver does it: OCTOSPI frames fed by the DMA, the row scan in hardware (TIM5 stepping, its trigger moving
// one byte of a self-linked DMA node into SPI2 and starting TIM8's grey-clock burst, channel 2 latching the
// row register) and the hand-over between scan and transfer in interrupt handlers. The matrix must show the
// frame with the rows on only from the eleventh synchronised transfer, and take it all without a complaint.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/octospi.h"
#include "tests/platform/devices/led_matrix/led_stream.h"
#include "tests/sim/front_matrix/front_matrix_rig.h"

namespace {

using namespace vstm32;
using namespace front_matrix_rig;

class FrontMatrixTest : public ::testing::Test {
  protected:
    void run(const std::function<void()>& body) {
        RunResult result = rig.run(body);
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    }
    Rig rig;
    std::unique_ptr<vsim::FrontMatrix>& front = rig.front;
    std::vector<std::string>& misuse = rig.misuse;
    DriverState& g_driver = driver();
};

TEST_F(FrontMatrixTest, TheDriversSequenceShowsTheFrameFromTheEleventhTransferOn) {
    auto frame = led_stream::test_frame();
    run([&] {
        rig.start_up();
        EXPECT_EQ(g_driver.refresh_count, 11u);
        EXPECT_TRUE(g_driver.rows_dark_at_eleventh);
        send_synchronised(led_stream::frame_stream(frame, led_stream::linear));
        while (g_driver.loads_done < 1)
            wait(100 * kPicosPerMicro);
        wait(kPicosPerMilli);
    });
    EXPECT_EQ(front->matrix().chain().commands(vdev::LedDriverCommand::Vsync), 10u);
    vdev::LedPicture picture = front->matrix().picture();
    for (unsigned y = 0; y < vdev::LedPicture::kHeight; ++y)
        for (unsigned x = 0; x < vdev::LedPicture::kWidth; ++x) {
            const uint8_t* p = &frame[(y * vdev::LedPicture::kWidth + x) * 3];
            vdev::Rgb16 expected{led_stream::linear(p[2]), led_stream::linear(p[1]),
                                 led_stream::linear(p[0])};
            ASSERT_EQ(picture.at(y, x), expected) << "row " << y << " column " << x;
        }
    EXPECT_TRUE(misuse.empty()) << ::testing::PrintToString(misuse);
}

TEST_F(FrontMatrixTest, TimeIsChargedAsTheHardwareTakesIt) {
    uint64_t steps = 0;
    Picoseconds on_the_port = 0;
    run([&] {
        rig.start_up();
        uint64_t before = front->tim5().update_events();
        wait(18 * kPicosPerMilli);
        steps = front->tim5().update_events() - before;
        send_synchronised(led_stream::frame_stream(led_stream::test_frame(), led_stream::linear));
        while (g_driver.loads_done < 1)
            wait(kPicosPerMicro);
        // The DMA is done when the FIFO has the last bytes; the port when they have left.
        while (bus_read32(regs::octospi::kBase + regs::octospi::kSr) & regs::octospi::kSrBusy) {
        }
        on_the_port = Machine::instance().clock().now() - g_driver.transfer_started;
    });
    EXPECT_EQ(steps, 1000u) << "180 counts of 16 core cycles a row step";
    // 13,824 bytes at four clock cycles a byte, 160 MHz / 8 (the polling above adds up to 5 us).
    Picoseconds expected = Picoseconds{13824} * 32 * Machine::kPicosPerCycle;
    EXPECT_LT(g_driver.transfer_took, expected);
    EXPECT_GE(on_the_port, expected);
    EXPECT_LE(on_the_port, expected + 6 * kPicosPerMicro);
}

} // namespace
