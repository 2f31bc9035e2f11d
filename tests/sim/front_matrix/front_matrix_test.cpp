// The front display's blocks wired as on the board, programmed through the bus the way the front display
// driver does it: OCTOSPI frames fed by the DMA, the row scan in hardware (TIM5 stepping, its trigger moving
// one byte of a self-linked DMA node into SPI2 and starting TIM8's grey-clock burst, channel 2 latching the
// row register) and the hand-over between scan and transfer in interrupt handlers. The matrix must show the
// frame with the rows on only from the eleventh synchronised transfer, and take it all without a complaint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/gpio.h"
#include "platform/stm32u5/regs/nvic.h"
#include "platform/stm32u5/regs/octospi.h"
#include "platform/stm32u5/regs/spi.h"
#include "platform/stm32u5/regs/tim.h"
#include "sim/front_matrix/front_matrix.h"
#include "tests/platform/devices/led_matrix/led_stream.h"

namespace {

using namespace vstm32;
namespace gp = regs::gpdma;
namespace tim = regs::tim;

constexpr unsigned kFrameChannel = 11;
constexpr unsigned kScanChannel = 10;
constexpr uint32_t kSpiBuf = Machine::kSramBase + 0x10000;
constexpr uint32_t kScanTable = Machine::kSramBase + 0x20000;
constexpr uint32_t kScanNode = Machine::kSramBase + 0x20040;
constexpr uint32_t kSpi2Txdr = regs::spi::kSpi2Base + regs::spi::kTxdr;
constexpr uint32_t kOctospiDr = regs::octospi::kBase + regs::octospi::kDr;

uint8_t* at(uint32_t address) {
    return reinterpret_cast<uint8_t*>(uintptr_t{address});
}

// What the driver's interrupt handlers keep.
struct DriverState {
    unsigned refresh_count = 0;
    unsigned vsync_count = 0;
    unsigned loads_done = 0;
    Picoseconds transfer_started = 0;
    Picoseconds transfer_took = 0;
    bool rows_dark_at_eleventh = false;
    std::function<bool()> picture_dark;
};
DriverState g_driver;

void wait(Picoseconds t) {
    Machine::instance().charge(t / Machine::kPicosPerCycle);
}

void set_pin(unsigned port, unsigned pin, uint32_t mode, uint32_t function) {
    uint32_t base = regs::gpio::port(port);
    regs::modify(base + regs::gpio::kModer, 3u << (2 * pin), mode << (2 * pin));
    uint32_t afr = base + (pin < 8 ? regs::gpio::kAfrl : regs::gpio::kAfrh);
    regs::modify(afr, 0xFu << (4 * (pin % 8)), function << (4 * (pin % 8)));
}

void scan_output(bool on) {
    for (unsigned i = 0; i < 24; ++i)
        at(kScanTable)[i] = on ? led_stream::kRowsOn[i] : 0x20;
}

void scan_dma_tc_irq() {
    bus_write32(gp::channel(kScanChannel, gp::kFcr), gp::kSrTcf);
    regs::modify(gp::channel(kScanChannel, gp::kCr), gp::kCrTcie, 0);
    bus_write32(tim::kTim5Base + tim::kSr, ~tim::sr_ccif(1));
    regs::modify(tim::kTim5Base + tim::kDier, 0, tim::dier_ccie(1));
}

void tim5_irq() {
    bus_write32(tim::kTim5Base + tim::kSr, ~tim::sr_ccif(1));
    if (g_driver.vsync_count < 10) {
        bus_write8(kOctospiDr, led_stream::kVsync);
        ++g_driver.vsync_count;
    }
    regs::modify(gp::channel(kFrameChannel, gp::kCr), 0, gp::kCrEn);
    g_driver.transfer_started = Machine::instance().clock().now(); // after the read, which costs polling time
    regs::modify(tim::kTim5Base + tim::kDier, tim::dier_ccie(1), 0);
}

void frame_dma_tc_irq() {
    if (!(bus_read32(gp::channel(kFrameChannel, gp::kCr)) & gp::kCrTcie))
        return;
    regs::modify(gp::channel(kFrameChannel, gp::kCr), gp::kCrTcie, 0);
    bus_write32(gp::channel(kFrameChannel, gp::kFcr), gp::kSrTcf);
    g_driver.transfer_took = Machine::instance().clock().now() - g_driver.transfer_started;
    if (g_driver.refresh_count == 10) {
        g_driver.rows_dark_at_eleventh = g_driver.picture_dark();
        scan_output(true);
    } else if (g_driver.refresh_count > 10) {
        ++g_driver.loads_done;
    }
    ++g_driver.refresh_count;
}

void send_now(const std::vector<uint8_t>& bytes) {
    std::memcpy(at(kSpiBuf), bytes.data(), bytes.size());
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrReset);
    bus_write32(gp::channel(kFrameChannel, gp::kBr1), static_cast<uint32_t>(bytes.size()));
    bus_write32(gp::channel(kFrameChannel, gp::kSar), kSpiBuf);
    bus_write32(gp::channel(kFrameChannel, gp::kDar), kOctospiDr);
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrEn);
    while (!(bus_read32(gp::channel(kFrameChannel, gp::kSr)) & gp::kSrIdle)) {
    }
    bus_write32(gp::channel(kFrameChannel, gp::kFcr), gp::kSrTcf);
}

void send_synchronised(const std::vector<uint8_t>& bytes) {
    std::memcpy(at(kSpiBuf), bytes.data(), bytes.size());
    bus_write32(gp::channel(kFrameChannel, gp::kFcr), gp::kSrTcf);
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrReset);
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrTcie | gp::kCrPrioHigh);
    bus_write32(gp::channel(kFrameChannel, gp::kBr1), static_cast<uint32_t>(bytes.size()));
    bus_write32(gp::channel(kFrameChannel, gp::kSar), kSpiBuf);
    bus_write32(gp::channel(kFrameChannel, gp::kDar), kOctospiDr);
    bus_write32(gp::channel(kScanChannel, gp::kFcr), gp::kSrTcf);
    regs::modify(gp::channel(kScanChannel, gp::kCr), 0, gp::kCrTcie);
}

void enable_irq(unsigned irq) {
    bus_write8(regs::nvic::kIpr + irq, 0);
    bus_write32(regs::nvic::word(regs::nvic::kIser, irq), regs::nvic::bit(irq));
}

void set_up_octospi() {
    namespace ospi = regs::octospi;
    for (unsigned pin : {0u, 1u, 10u})
        set_pin(1, pin, regs::gpio::kModeAlternate, 10);
    bus_write32(regs::octospim::kBase + regs::octospim::kPcr1,
                regs::octospim::kPcrClken | regs::octospim::kPcrDqsen | regs::octospim::kPcrIolen);
    bus_write32(ospi::kBase + ospi::kDcr1, 31u << ospi::kDcr1DevsizeShift);
    bus_write32(ospi::kBase + ospi::kDcr2, 7);
    bus_write32(ospi::kBase + ospi::kDlr, 0xFFFFFFFFu);
    bus_write32(ospi::kBase + ospi::kCcr, ospi::kCcrDmodeTwoLines);
    bus_write32(ospi::kBase + ospi::kWccr, ospi::kCcrDmodeTwoLines);
    bus_write32(ospi::kBase + ospi::kCr, ospi::kCrDmaen | ospi::kCrEn);
    bus_write32(gp::channel(kFrameChannel, gp::kTr1),
                gp::kTr1Sinc | (63u << gp::kTr1SblShift) | (63u << gp::kTr1DblShift));
    bus_write32(gp::channel(kFrameChannel, gp::kTr2), gp::kTr2Dreq | kDmaRequestOctospi1);
}

void set_up_scan() {
    scan_output(false);
    // TIM5: row steps, compare interrupt at 170, latch pulse from 176 on PA1.
    set_pin(0, 1, regs::gpio::kModeAlternate, 2);
    bus_write32(tim::kTim5Base + tim::kPsc, 15);
    bus_write32(tim::kTim5Base + tim::kArr, 179);
    bus_write32(tim::kTim5Base + tim::kCr1, tim::kCr1Arpe);
    bus_write32(tim::kTim5Base + tim::kCr2, tim::kCr2MmsUpdate);
    bus_write32(tim::kTim5Base + tim::kCcmr1,
                tim::ccmr_oc(1, tim::kOcModeToggle, false) | tim::ccmr_oc(2, tim::kOcModePwm1, true));
    bus_write32(tim::kTim5Base + tim::ccr(1), 170);
    bus_write32(tim::kTim5Base + tim::ccr(2), 176);
    bus_write32(tim::kTim5Base + tim::kCcer,
                tim::ccer_e(1) | tim::ccer_p(1) | tim::ccer_e(2) | tim::ccer_p(2));
    bus_write32(tim::kTim5Base + tim::kEgr, tim::kEgrUg);
    // TIM8: 138 grey-clock pulses on PB2 per row step, started by TIM5.
    set_pin(1, 2, regs::gpio::kModeAlternate, 3);
    bus_write32(tim::kTim8Base + tim::kPsc, 9);
    bus_write32(tim::kTim8Base + tim::kArr, 1);
    bus_write32(tim::kTim8Base + tim::kRcr, 137);
    bus_write32(tim::kTim8Base + tim::kCcmr2, tim::ccmr_oc(4, tim::kOcModePwm1, true));
    bus_write32(tim::kTim8Base + tim::ccr(4), 1);
    bus_write32(tim::kTim8Base + tim::kCcer, tim::ccer_ne(4) | tim::ccer_np(4));
    bus_write32(tim::kTim8Base + tim::kBdtr, tim::kBdtrMoe);
    bus_write32(tim::kTim8Base + tim::kSmcr,
                tim::kSmcrSmsTrigger | (vsim::FrontMatrix::kTim8TriggerFromTim5 << tim::kSmcrTsShift));
    bus_write32(tim::kTim8Base + tim::kEgr, tim::kEgrUg);
    bus_write32(tim::kTim8Base + tim::kCr1, tim::kCr1Opm);
    // SPI2 shifting the row register.
    namespace spi = regs::spi;
    set_pin(1, 13, regs::gpio::kModeAlternate, 5);
    set_pin(2, 1, regs::gpio::kModeAlternate, 3);
    bus_write32(spi::kSpi2Base + spi::kCfg1, spi::kCfg1Dsize8 | (2u << spi::kCfg1MbrShift) | (1u << 15));
    bus_write32(spi::kSpi2Base + spi::kCfg2, spi::kCfg2Master | spi::kCfg2CommTransmit | spi::kCfg2Ssm);
    bus_write32(spi::kSpi2Base + spi::kCr1, spi::kCr1Ssi | spi::kCr1Spe);
    bus_write32(spi::kSpi2Base + spi::kCr1, spi::kCr1Ssi | spi::kCr1Spe | spi::kCr1Cstart);
    bus_write8(kSpi2Txdr, 0x20);
    // The scan DMA: one node linked to itself, one byte per TIM5 trigger.
    uint32_t tr1 = gp::kTr1Sinc;
    uint32_t tr2 = kDmaRequestSpi2Tx | gp::kTr2Dreq | gp::kTr2TrigmBurst |
                   (kDmaTriggerTim5Trgo << gp::kTr2TrigselShift) | gp::kTr2TrigpolRising;
    uint32_t llr = gp::kLlrUt1 | gp::kLlrUt2 | gp::kLlrUb1 | gp::kLlrUsa | gp::kLlrUda | gp::kLlrUll |
                   (kScanNode & gp::kLlrLaMask);
    const uint32_t node[] = {tr1, tr2, 24, kScanTable, kSpi2Txdr, llr};
    std::memcpy(at(kScanNode), node, sizeof node);
    bus_write32(gp::channel(kScanChannel, gp::kCr), gp::kCrReset);
    bus_write32(gp::channel(kScanChannel, gp::kLbar), kScanNode & 0xFFFF0000u);
    bus_write32(gp::channel(kScanChannel, gp::kTr1), tr1);
    bus_write32(gp::channel(kScanChannel, gp::kTr2), tr2);
    bus_write32(gp::channel(kScanChannel, gp::kBr1), 24);
    bus_write32(gp::channel(kScanChannel, gp::kSar), kScanTable);
    bus_write32(gp::channel(kScanChannel, gp::kDar), kSpi2Txdr);
    bus_write32(gp::channel(kScanChannel, gp::kLlr), llr);
    bus_write32(gp::channel(kScanChannel, gp::kCr), gp::kCrPrioHigh | gp::kCrEn);
}

class FrontMatrixTest : public ::testing::Test {
  protected:
    FrontMatrixTest() {
        for (unsigned port = 0; port < 3; ++port) {
            ports.push_back(std::make_unique<GpioPort>(machine, pins, port));
            machine.bus().attach(*ports.back(), GpioPort::kBase + port * GpioPort::kStride,
                                 GpioPort::kStride);
        }
        front = std::make_unique<vsim::FrontMatrix>(
            machine, pins, vsim::FrontMatrixPorts{*ports[0], *ports[1], *ports[2]}, dma, spi2);
        machine.bus().attach(dma, Gpdma::kBase, Gpdma::kSize);
        machine.bus().attach(spi2, Spi::kSpi2Base, Spi::kSize);
        spi2.connect_dma(dma);
        front->attach(machine.bus());
        pins.set_chip_drive(vsim::FrontMatrix::kPowerPin, Drive::PullUp);
        front->matrix().on_misuse = [this](const std::string& text) { misuse.push_back(text); };
        g_driver = {};
        g_driver.picture_dark = [this] { return front->matrix().picture().dark(); };
        vectors[16 + tim::kTim5Irq] = tim5_irq;
        vectors[16 + gp::irq(kScanChannel)] = scan_dma_tc_irq;
        vectors[16 + gp::irq(kFrameChannel)] = frame_dma_tc_irq;
    }
    void run(std::function<void()> body) {
        RunResult result = machine.run(
            [&] {
                cortex_set_vector_table(vectors, 16 + 100);
                for (unsigned irq : {tim::kTim5Irq, gp::irq(kScanChannel), gp::irq(kFrameChannel)})
                    enable_irq(irq);
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            10 * kPicosPerSecond);
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    }
    // The driver's start-up: configuration, the unsynchronised empty frame, the scan, then empty frames
    // through the synchronised path until ten have completed.
    void start_up() {
        set_up_octospi();
        send_now(led_stream::configuration());
        auto black =
            led_stream::frame_stream(std::vector<uint8_t>(led_stream::kFrameBytes), led_stream::linear);
        send_now(black);
        set_up_scan();
        bus_write32(tim::kTim5Base + tim::kCr1, tim::kCr1Arpe | tim::kCr1Cen);
        while (g_driver.refresh_count < 10) {
            wait(5 * kPicosPerMilli);
            send_synchronised(black);
        }
        wait(5 * kPicosPerMilli);
    }

    Machine machine;
    PinNets pins;
    std::vector<std::unique_ptr<GpioPort>> ports;
    Gpdma dma{machine};
    Spi spi2{machine, "SPI2", Spi::kSpi2Irq, kDmaRequestSpi2Tx, kDmaRequestSpi2Rx};
    std::unique_ptr<vsim::FrontMatrix> front;
    std::vector<std::string> misuse;
    CortexHandler vectors[16 + 100] = {};
};

TEST_F(FrontMatrixTest, TheDriversSequenceShowsTheFrameFromTheEleventhTransferOn) {
    auto frame = led_stream::test_frame();
    run([&] {
        start_up();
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
        start_up();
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
