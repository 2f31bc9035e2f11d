// GPIO ports on pin nets, and EXTI edges from resolved levels.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpio/exti.h"
#include "platform/stm32u5/gpio/gpio_port.h"

namespace {

using namespace vstm32;

// Ports lie one stride apart, and port C has index 2. The same index is used for port_c and in
// every PinId of this port.
constexpr uint32_t kPortC = GpioPort::kBase + 2 * GpioPort::kStride;

struct GpioBench : ::testing::Test {
    Machine machine;
    // Shared by the port and EXTI: the port's drive and the device's drive meet here, and EXTI
    // watches the resulting level.
    PinNets nets;
    GpioPort port_c{machine, nets, 2};
    Exti exti{machine, nets};
    GpioBench() {
        machine.bus().attach(port_c, kPortC, GpioPort::kStride);
        machine.bus().attach(exti, Exti::kBase, Exti::kSize);
    }
    // MODER has two bits per pin, so pin 7 uses bits 14 and 15. The read-modify-write keeps the
    // other pins' modes.
    void set_mode(unsigned pin, unsigned mode) {
        uint32_t moder = bus_read32(kPortC + GpioPort::Moder);
        bus_write32(kPortC + GpioPort::Moder, (moder & ~(3u << (2 * pin))) | (mode << (2 * pin)));
    }
};

TEST_F(GpioBench, ResolvesChipDriveAgainstDevicesAndPulls) {
    PinId pc7{2, 7};
    struct Case {
        const char* what;
        unsigned mode;
        bool open_drain;
        bool odr;
        unsigned pull;
        Drive device;
        bool level;
    } cases[] = {
        {"push-pull high beats a device pull-down", GpioPort::Output, false, true, 0, Drive::PullDown, true},
        {"push-pull low", GpioPort::Output, false, false, 0, Drive::PullUp, false},
        {"open-drain released floats to the device's pull-up", GpioPort::Output, true, true, 0, Drive::PullUp,
         true},
        {"open-drain released with the chip's pull-up", GpioPort::Output, true, true, 1, Drive::None, true},
        {"input with pull-down, device silent", GpioPort::Input, false, false, 2, Drive::None, false},
        {"input: a device driving high wins over the chip's pull-down", GpioPort::Input, false, false, 2,
         Drive::High, true},
    };
    // The cases share one port, so each rewrites every setting it depends on and nothing carries
    // over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nets.set_device_drive(pc7, c.device);
        bus_write32(kPortC + GpioPort::Otyper, c.open_drain ? 1u << 7 : 0);
        bus_write32(kPortC + GpioPort::Pupdr, c.pull << 14);
        // The low half of BSRR sets output bits and the high half clears them: bit 7 for high, bit
        // 23 for low.
        bus_write32(kPortC + GpioPort::Bsrr, c.odr ? 1u << 7 : 1u << (7 + 16));
        set_mode(7, c.mode);
        EXPECT_EQ(nets.level(pc7), c.level);
        EXPECT_EQ((bus_read32(kPortC + GpioPort::Idr) >> 7) & 1u, c.level ? 1u : 0u);
    }
}

TEST_F(GpioBench, EdgeTheChipCausesItselfFiresTheExtiLine) {
    PinId pc6{2, 6};
    bus_write32(Exti::kBase + Exti::Exticr1 + 4, 2u << 16); // line 6 from port C
    bus_write32(Exti::kBase + Exti::Ftsr1, 1u << 6);
    bus_write32(Exti::kBase + Exti::Imr1, 1u << 6);
    // The output is set high before the pin becomes an output. The other order would drive the pin
    // low first and could give an early falling edge.
    bus_write32(kPortC + GpioPort::Bsrr, 1u << 6);
    set_mode(6, GpioPort::Output);
    ASSERT_TRUE(nets.level(pc6));
    EXPECT_FALSE(machine.nvic().line(Exti::kFirstIrq + 6));
    bus_write32(kPortC + GpioPort::Bsrr, 1u << (6 + 16)); // drive low: falling edge
    EXPECT_EQ(bus_read32(Exti::kBase + Exti::Fpr1), 1u << 6);
    EXPECT_TRUE(machine.nvic().line(Exti::kFirstIrq + 6));
    bus_write32(Exti::kBase + Exti::Fpr1, 1u << 6); // write one to clear
    EXPECT_EQ(bus_read32(Exti::kBase + Exti::Fpr1), 0u);
    EXPECT_FALSE(machine.nvic().line(Exti::kFirstIrq + 6));
}

TEST_F(GpioBench, LinesFollowOnlyTheSelectedPort) {
    bus_write32(Exti::kBase + Exti::Rtsr1, 1u << 6); // line 6 still selects port A
    bus_write32(Exti::kBase + Exti::Imr1, 1u << 6);
    nets.set_device_drive(PinId{2, 6}, Drive::High);
    EXPECT_EQ(bus_read32(Exti::kBase + Exti::Rpr1), 0u);
    // The same pin number on port A does set it. No port A model is needed, since EXTI takes its
    // levels from the nets.
    nets.set_device_drive(PinId{0, 6}, Drive::High);
    EXPECT_EQ(bus_read32(Exti::kBase + Exti::Rpr1), 1u << 6);
}

} // namespace
