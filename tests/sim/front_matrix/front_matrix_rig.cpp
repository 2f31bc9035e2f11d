/*
 * Plays the front display driver against the models by programming the DMA, timers, SPI2 and
 * OCTOSPI through the bus. A synchronised frame passes through three interrupts: send_synchronised
 * arms the frame channel and the scan channel's completion interrupt, scan_dma_tc_irq then arms a
 * TIM5 compare, tim5_irq starts the transfer and frame_dma_tc_irq counts it. Each handler switches
 * its own interrupt off, so one call sends one frame. The handlers share g_driver, which the Rig
 * constructor resets, so only one Rig can be in use at a time.
 */
#include "tests/sim/front_matrix/front_matrix_rig.h"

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
#include "tests/platform/devices/led_matrix/led_stream.h"

namespace front_matrix_rig {

using namespace vstm32;
namespace gp = regs::gpdma;
namespace tim = regs::tim;

namespace {

constexpr unsigned kFrameChannel = 11;
constexpr unsigned kScanChannel = 10;
// The frame buffer has 64 KiB before the scan table starts, so a longer stream would overwrite the
// table. The table's 24 bytes end before the node at offset 0x40.
constexpr uint32_t kSpiBuf = Machine::kSramBase + 0x10000;
constexpr uint32_t kScanTable = Machine::kSramBase + 0x20000;
constexpr uint32_t kScanNode = Machine::kSramBase + 0x20040;
constexpr uint32_t kSpi2Txdr = regs::spi::kSpi2Base + regs::spi::kTxdr;
constexpr uint32_t kOctospiDr = regs::octospi::kBase + regs::octospi::kDr;

// Uses the device address as a host pointer, so the simulated SRAM has to be mapped at that very
// address.
uint8_t* at(uint32_t address) {
    return reinterpret_cast<uint8_t*>(uintptr_t{address});
}

DriverState g_driver;

} // namespace

DriverState& driver() {
    return g_driver;
}

// The division drops any part of a cycle, so the wait can be shorter than t by less than one
// cycle.
void wait(Picoseconds t) {
    Machine::instance().charge(t / Machine::kPicosPerCycle);
}

namespace {

// The mode takes two bits a pin and the function four, split over two registers: pin 13 has its
// function in bits 20 to 23 of the high one.
void set_pin(unsigned port, unsigned pin, uint32_t mode, uint32_t function) {
    uint32_t base = regs::gpio::port(port);
    regs::modify(base + regs::gpio::kModer, 3u << (2 * pin), mode << (2 * pin));
    uint32_t afr = base + (pin < 8 ? regs::gpio::kAfrl : regs::gpio::kAfrh);
    regs::modify(afr, 0xFu << (4 * (pin % 8)), function << (4 * (pin % 8)));
}

// The scan DMA keeps reading this table, so rewriting it switches the rows without touching a
// register.
void scan_output(bool on) {
    for (unsigned i = 0; i < 24; ++i)
        at(kScanTable)[i] = on ? led_stream::kRowsOn[i] : 0x20;
}

// The end of a 24-step scan. The old compare flag is cleared before its interrupt is enabled, or a
// match from an earlier row step would fire at once. Timer flags are cleared by writing 0, hence
// the inverted mask.
void scan_dma_tc_irq() {
    bus_write32(gp::channel(kScanChannel, gp::kFcr), gp::kSrTcf);
    regs::modify(gp::channel(kScanChannel, gp::kCr), gp::kCrTcie, 0);
    bus_write32(tim::kTim5Base + tim::kSr, ~tim::sr_ccif(1));
    regs::modify(tim::kTim5Base + tim::kDier, 0, tim::dier_ccie(1));
}

void tim5_irq() {
    bus_write32(tim::kTim5Base + tim::kSr, ~tim::sr_ccif(1));
    // Only the first ten transfers are preceded by a vsync byte, written straight to the port
    // before the DMA may feed it.
    if (g_driver.vsync_count < 10) {
        bus_write8(kOctospiDr, led_stream::kVsync);
        ++g_driver.vsync_count;
    }
    regs::modify(gp::channel(kFrameChannel, gp::kCr), 0, gp::kCrEn);
    g_driver.transfer_started = Machine::instance().clock().now(); // after the read, which costs polling time
    regs::modify(tim::kTim5Base + tim::kDier, tim::dier_ccie(1), 0);
}

void frame_dma_tc_irq() {
    // Transfers of send_now run without this enable bit and must not be counted.
    if (!(bus_read32(gp::channel(kFrameChannel, gp::kCr)) & gp::kCrTcie))
        return;
    regs::modify(gp::channel(kFrameChannel, gp::kCr), gp::kCrTcie, 0);
    bus_write32(gp::channel(kFrameChannel, gp::kFcr), gp::kSrTcf);
    g_driver.transfer_took = Machine::instance().clock().now() - g_driver.transfer_started;
    // The count is raised last, so 10 here means the eleventh transfer. The picture is looked at
    // before the rows go on, as it could not be dark afterwards. Loads are counted from the
    // twelfth on.
    if (g_driver.refresh_count == 10) {
        g_driver.rows_dark_at_eleventh = g_driver.picture_dark();
        scan_output(true);
    } else if (g_driver.refresh_count > 10) {
        ++g_driver.loads_done;
    }
    ++g_driver.refresh_count;
}

// Sends at once and waits by polling, for use before the scan runs. The empty loop ends because
// the bus reads themselves take virtual time.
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

} // namespace

// The previous transfer must be over, since its buffer is overwritten and its channel reset here.
void send_synchronised(const std::vector<uint8_t>& bytes) {
    std::memcpy(at(kSpiBuf), bytes.data(), bytes.size());
    bus_write32(gp::channel(kFrameChannel, gp::kFcr), gp::kSrTcf);
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrReset);
    // The channel is left without its enable bit, which tim5_irq sets at the synchronisation
    // point.
    bus_write32(gp::channel(kFrameChannel, gp::kCr), gp::kCrTcie | gp::kCrPrioHigh);
    bus_write32(gp::channel(kFrameChannel, gp::kBr1), static_cast<uint32_t>(bytes.size()));
    bus_write32(gp::channel(kFrameChannel, gp::kSar), kSpiBuf);
    bus_write32(gp::channel(kFrameChannel, gp::kDar), kOctospiDr);
    // The running scan sets this flag at each block end, so a stale one would start the hand-over
    // in the middle of a scan.
    bus_write32(gp::channel(kScanChannel, gp::kFcr), gp::kSrTcf);
    regs::modify(gp::channel(kScanChannel, gp::kCr), 0, gp::kCrTcie);
}

namespace {

void enable_irq(unsigned irq) {
    // All three interrupts get the same priority, so no handler can interrupt another while it
    // changes g_driver.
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
    // Divides the 160 MHz clock by 8. Two data lines need four clocks a byte, so a byte takes 32
    // core cycles.
    bus_write32(ospi::kBase + ospi::kDcr2, 7);
    bus_write32(ospi::kBase + ospi::kDlr, 0xFFFFFFFFu);
    bus_write32(ospi::kBase + ospi::kCcr, ospi::kCcrDmodeTwoLines);
    bus_write32(ospi::kBase + ospi::kWccr, ospi::kCcrDmodeTwoLines);
    bus_write32(ospi::kBase + ospi::kCr, ospi::kCrDmaen | ospi::kCrEn);
    // Only the source address increments, as the destination is the data register. These two
    // transfer registers are written once, and the send functions rely on a channel reset leaving
    // them alone.
    bus_write32(gp::channel(kFrameChannel, gp::kTr1),
                gp::kTr1Sinc | (63u << gp::kTr1SblShift) | (63u << gp::kTr1DblShift));
    bus_write32(gp::channel(kFrameChannel, gp::kTr2), gp::kTr2Dreq | kDmaRequestOctospi1);
}

void set_up_scan() {
    scan_output(false);
    // TIM5: row steps, compare interrupt at 170, latch pulse from 176 on PA1.
    set_pin(0, 1, regs::gpio::kModeAlternate, 2);
    // 16 core cycles a count and 180 counts make a row step of 2880 cycles, or 18 us. The compare
    // at 170 leaves 10 counts, 1 us, to the end of the step.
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
    // The forced update loads the prescaler and the preloaded values before the counter starts.
    bus_write32(tim::kTim5Base + tim::kEgr, tim::kEgrUg);
    // TIM8: 138 grey-clock pulses on PB2 per row step, started by TIM5.
    set_pin(1, 2, regs::gpio::kModeAlternate, 3);
    // A pulse is 2 counts of 10 cycles, so 138 pulses take 2760 cycles and the burst ends within
    // the 2880 of a row step.
    bus_write32(tim::kTim8Base + tim::kPsc, 9);
    bus_write32(tim::kTim8Base + tim::kArr, 1);
    bus_write32(tim::kTim8Base + tim::kRcr, 137);
    bus_write32(tim::kTim8Base + tim::kCcmr2, tim::ccmr_oc(4, tim::kOcModePwm1, true));
    bus_write32(tim::kTim8Base + tim::ccr(4), 1);
    bus_write32(tim::kTim8Base + tim::kCcer, tim::ccer_ne(4) | tim::ccer_np(4));
    bus_write32(tim::kTim8Base + tim::kBdtr, tim::kBdtrMoe);
    bus_write32(tim::kTim8Base + tim::kSmcr,
                tim::kSmcrSmsTrigger | tim::smcr_ts(vsim::FrontMatrix::kTim8TriggerFromTim5));
    bus_write32(tim::kTim8Base + tim::kEgr, tim::kEgrUg);
    // One-pulse mode without the enable bit: the trigger from TIM5 starts each burst, and the
    // timer stops itself after it.
    bus_write32(tim::kTim8Base + tim::kCr1, tim::kCr1Opm);
    // SPI2 shifting the row register.
    namespace spi = regs::spi;
    set_pin(1, 13, regs::gpio::kModeAlternate, 5);
    set_pin(2, 1, regs::gpio::kModeAlternate, 3);
    bus_write32(spi::kSpi2Base + spi::kCfg1,
                spi::kCfg1Dsize8 | (2u << spi::kCfg1MbrShift) | spi::kCfg1Txdmaen);
    bus_write32(spi::kSpi2Base + spi::kCfg2, spi::kCfg2Master | spi::kCfg2CommTransmit | spi::kCfg2Ssm);
    bus_write32(spi::kSpi2Base + spi::kCr1, spi::kCr1Ssi | spi::kCr1Spe);
    // The transfer start is a separate write because SPI2 has to be enabled first.
    bus_write32(spi::kSpi2Base + spi::kCr1, spi::kCr1Ssi | spi::kCr1Spe | spi::kCr1Cstart);
    bus_write8(kSpi2Txdr, 0x20);
    // The scan DMA: one node linked to itself, one byte per TIM5 trigger.
    uint32_t tr1 = gp::kTr1Sinc;
    // A trigger releases one burst, and tr1 sets no burst length, so a single byte moves per row
    // step.
    uint32_t tr2 = kDmaRequestSpi2Tx | gp::kTr2Dreq | gp::kTr2TrigmBurst |
                   (kDmaTriggerTim5Trgo << gp::kTr2TrigselShift) | gp::kTr2TrigpolRising;
    uint32_t llr = gp::kLlrUt1 | gp::kLlrUt2 | gp::kLlrUb1 | gp::kLlrUsa | gp::kLlrUda | gp::kLlrUll |
                   (kScanNode & gp::kLlrLaMask);
    // The order of the words must follow the update bits in llr, as the DMA loads them one after
    // another.
    const uint32_t node[] = {tr1, tr2, 24, kScanTable, kSpi2Txdr, llr};
    std::memcpy(at(kScanNode), node, sizeof node);
    bus_write32(gp::channel(kScanChannel, gp::kCr), gp::kCrReset);
    // The link base holds the upper half of the node's address and llr the lower. The first block
    // runs from the registers written here, later ones from the node with the same values.
    bus_write32(gp::channel(kScanChannel, gp::kLbar), kScanNode & 0xFFFF0000u);
    bus_write32(gp::channel(kScanChannel, gp::kTr1), tr1);
    bus_write32(gp::channel(kScanChannel, gp::kTr2), tr2);
    bus_write32(gp::channel(kScanChannel, gp::kBr1), 24);
    bus_write32(gp::channel(kScanChannel, gp::kSar), kScanTable);
    bus_write32(gp::channel(kScanChannel, gp::kDar), kSpi2Txdr);
    bus_write32(gp::channel(kScanChannel, gp::kLlr), llr);
    bus_write32(gp::channel(kScanChannel, gp::kCr), gp::kCrPrioHigh | gp::kCrEn);
}

} // namespace

Rig::Rig() {
    for (unsigned port = 0; port < 3; ++port) {
        ports.push_back(std::make_unique<GpioPort>(machine, pins, port));
        machine.bus().attach(*ports.back(), GpioPort::kBase + port * GpioPort::kStride, GpioPort::kStride);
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
    // The function captures this Rig, so it must not be called once the Rig is gone.
    g_driver.picture_dark = [this] { return front->matrix().picture().dark(); };
    // The first 16 vectors belong to the core's exceptions, so interrupt numbers start after them.
    vectors[16 + tim::kTim5Irq] = tim5_irq;
    vectors[16 + gp::irq(kScanChannel)] = scan_dma_tc_irq;
    vectors[16 + gp::irq(kFrameChannel)] = frame_dma_tc_irq;
}

Rig::~Rig() {
    // The bus must let go of the front display's blocks before the members are destroyed.
    front->detach(machine.bus());
}

RunResult Rig::run(const std::function<void()>& body, Picoseconds limit) {
    return machine.run(
        [&] {
            cortex_set_vector_table(vectors, kVectors);
            for (unsigned irq : {tim::kTim5Irq, gp::irq(kScanChannel), gp::irq(kFrameChannel)})
                enable_irq(irq);
            body();
            Machine::instance().end_run(RunCause::Finished);
        },
        limit);
}

void Rig::start_up() {
    set_up_octospi();
    send_now(led_stream::configuration());
    auto black = led_stream::frame_stream(std::vector<uint8_t>(led_stream::kFrameBytes), led_stream::linear);
    send_now(black);
    set_up_scan();
    // TIM5 is started last, since it triggers both the scan DMA and TIM8.
    bus_write32(tim::kTim5Base + tim::kCr1, tim::kCr1Arpe | tim::kCr1Cen);
    // A pass sends after its wait, so the check sees a count one behind the sends. The tenth
    // completion falls in the wait of the eleventh pass, which still sends; the final wait lets
    // that eleventh frame finish. 5 ms covers a scan of 24 steps, 0.43 ms, and a frame of about
    // 2.8 ms.
    while (g_driver.refresh_count < 10) {
        wait(5 * kPicosPerMilli);
        send_synchronised(black);
    }
    wait(5 * kPicosPerMilli);
}

} // namespace front_matrix_rig
