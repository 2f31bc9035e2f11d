// The USB OTG core: soft reset with the AHB-idle flag, a stuck core, and the disconnect controls.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/usb_otg/usb_otg.h"

namespace {

using namespace vstm32;

uint32_t otg(uint32_t offset) {
    return UsbOtg::kBase + offset;
}

struct ResetSeen {
    // GRSTCTL as read straight after the reset was requested.
    uint32_t right_after = 0;
    // Counts only the reads that still found the reset bit set.
    int polls = 0;
    uint32_t settled = 0;
    uint32_t dcfg = 0;
};

// Builds a fresh machine, requests a core reset from code running inside it and returns the
// register values that code saw. DCFG is written before the reset so that its clearing can be
// observed.
ResetSeen core_reset(bool stuck) {
    Machine machine;
    UsbOtg usb(machine);
    usb.stuck = stuck;
    usb.reset();
    machine.bus().attach(usb, UsbOtg::kBase, UsbOtg::kSize);
    ResetSeen seen;
    machine.run(
        [&] {
            bus_write32(otg(0x800), 0x3); // DCFG: something the reset clears
            bus_write32(otg(UsbOtg::Grstctl), 1);
            seen.right_after = bus_read32(otg(UsbOtg::Grstctl));
            // The limit ends the loop for a stuck core, whose reset bit stays set; such a run
            // reports exactly 10000 polls.
            while (seen.polls < 10000 && (bus_read32(otg(UsbOtg::Grstctl)) & 1u))
                ++seen.polls;
            seen.settled = bus_read32(otg(UsbOtg::Grstctl));
            seen.dcfg = bus_read32(otg(0x800));
            // Ends the run from inside, once the readings are stored.
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    return seen;
}

TEST(UsbOtg, CoreResetCompletesWithTheAhbIdle) {
    ResetSeen seen = core_reset(false);
    // Exactly 1 means that the reset bit is set and the AHB-idle bit is clear at the same time.
    EXPECT_EQ(seen.right_after, 1u) << "resetting, AHB busy";
    EXPECT_GT(seen.polls, 0);
    EXPECT_EQ(seen.settled, 1u << UsbOtg::GrstctlAhbidl);
    EXPECT_EQ(seen.dcfg, 0u) << "core registers back at their reset values";
}

TEST(UsbOtg, StuckCoreNeverGoesIdle) {
    ResetSeen seen = core_reset(true);
    EXPECT_EQ(seen.polls, 10000);
    EXPECT_EQ(seen.settled & (1u << UsbOtg::GrstctlAhbidl), 0u);
}

TEST(UsbOtg, DisconnectAndSessionControlsAreVisible) {
    Machine machine;
    UsbOtg usb(machine);
    machine.bus().attach(usb, UsbOtg::kBase, UsbOtg::kSize);
    // No register has been written yet, so the disconnected state is the starting one and firmware
    // has to clear it.
    EXPECT_TRUE(usb.soft_disconnected()) << "out of reset";
    bus_write32(otg(UsbOtg::Dctl), 0);
    EXPECT_FALSE(usb.soft_disconnected());
    bus_write32(otg(UsbOtg::Gccfg), 1u << 21);
    bus_write32(otg(UsbOtg::Gotgctl), 0xC0);
    EXPECT_TRUE(usb.vbus_sensing());
    EXPECT_TRUE(usb.b_session_forced_valid());
}

} // namespace
