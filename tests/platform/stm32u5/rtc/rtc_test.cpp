// The RTC: calendar on virtual time, initialisation through the keys, shadow registers, backup domain.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/rtc/rtc.h"

namespace {

using namespace vstm32;

// Drives the RTC through its registers and compares them with the calendar the model keeps. Time
// passes in two ways: a test advances the machine's clock itself, or it runs a body on the
// machine, where polling a register lets time go by. CalendarTime is given as year, month, day,
// weekday with Monday as 1, then hour, minute and second. Writes to the protected registers need
// the two keys first, and a reset takes that permission away.
uint32_t rtc(uint32_t offset) {
    return Rtc::kBase + offset;
}

class RtcTest : public ::testing::Test {
  protected:
    RtcTest() { machine.bus().attach(clock, Rtc::kBase, Rtc::kSize); }
    // Ends the run as soon as the body returns. The limit, in virtual time, stops a body whose
    // polling loop never sees its flag.
    void run(std::function<void()> body, Picoseconds limit = 10 * kPicosPerSecond) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            limit);
    }
    Machine machine;
    Rtc clock{machine};
};

TEST_F(RtcTest, CalendarCountsOverMonthAndWeekdayInVirtualTime) {
    clock.set({2024, 2, 28, 3, 23, 59, 59});
    machine.clock().advance_to(machine.clock().now() + 1500 * kPicosPerMilli);
    EXPECT_EQ(clock.now(), (CalendarTime{2024, 2, 29, 4, 0, 0, 0}));
    // Subseconds count down from 255. Of the 1500 ms one second completes the day, and the other
    // 500 ms use 128 of 256 ticks, leaving 127.
    EXPECT_EQ(clock.subseconds(), 255u - 128u) << "half a second of 256 ticks";
    EXPECT_EQ(bus_read32(rtc(Rtc::Ssr)), 127u);
    EXPECT_EQ(bus_read32(rtc(Rtc::Tr)), 0x000000u);
    // The fields are BCD: year 0x24 from bit 16, weekday 4 << 13 = 0x8000, month 2 << 8 = 0x0200,
    // day 0x29.
    EXPECT_EQ(bus_read32(rtc(Rtc::Dr)), 0x00248229u) << "year 24, Thursday, February, 29";
}

TEST_F(RtcTest, InitialisationNeedsTheKeysAndTakesEffectOnExit) {
    uint32_t icsr_locked = 0, icsr_entering = 0, icsr_in_init = 0, icsr_after_exit = 0, icsr_synced = 0;
    CalendarTime frozen{};
    run([&] {
        bus_write32(rtc(Rtc::Icsr), 1u << Rtc::IcsrInit);
        icsr_locked = bus_read32(rtc(Rtc::Icsr));
        bus_write32(rtc(Rtc::Wpr), 0xCA);
        bus_write32(rtc(Rtc::Wpr), 0x53);
        bus_write32(rtc(Rtc::Icsr), 1u << Rtc::IcsrInit);
        icsr_entering = bus_read32(rtc(Rtc::Icsr));
        bus_write32(rtc(Rtc::Tr), 0x123456); // too early: ignored
        while (!(bus_read32(rtc(Rtc::Icsr)) & (1u << Rtc::IcsrInitf))) {
        }
        icsr_in_init = bus_read32(rtc(Rtc::Icsr));
        // The two prescalers divide by 128 and 256, so 32768 clock periods make one second.
        bus_write32(rtc(Rtc::Prer), (127u << 16) | 255u);
        bus_write32(rtc(Rtc::Tr), 0x103000);                                          // 10:30:00
        bus_write32(rtc(Rtc::Dr), (0x25u << 16) | (5u << 13) | (0x12u << 8) | 0x05u); // 2025-12-05, Friday
        // These reads only let time pass, so that the frozen calendar below means something.
        for (int i = 0; i < 1000; ++i)
            bus_read32(rtc(Rtc::Icsr));
        frozen = clock.now();
        // Leaving init mode starts the calendar from the values written. RSF reads 0 right after
        // and is polled until the shadow registers are in step again.
        bus_write32(rtc(Rtc::Icsr), 0);
        icsr_after_exit = bus_read32(rtc(Rtc::Icsr));
        while (!(bus_read32(rtc(Rtc::Icsr)) & (1u << Rtc::IcsrRsf))) {
        }
        icsr_synced = bus_read32(rtc(Rtc::Icsr));
        bus_write32(rtc(Rtc::Wpr), 0xFF);
    });
    EXPECT_EQ(icsr_locked & (1u << Rtc::IcsrInit), 0u) << "write-protected";
    EXPECT_EQ(icsr_entering & (1u << Rtc::IcsrInitf), 0u) << "INITF follows after two clock periods";
    EXPECT_NE(icsr_in_init & (1u << Rtc::IcsrInit), 0u);
    EXPECT_EQ(frozen, (CalendarTime{2025, 12, 5, 5, 10, 30, 0})) << "the calendar stands still in init mode";
    EXPECT_EQ(icsr_after_exit & (1u << Rtc::IcsrRsf), 0u);
    EXPECT_NE(icsr_synced & (1u << Rtc::IcsrInits), 0u);
    EXPECT_TRUE(clock.write_protected());
    // 61 seconds after 10:30:00 is 10:31:01. The short wait for RSF has to stay well below a
    // second for this to hold.
    machine.clock().advance_to(machine.clock().now() + 61 * kPicosPerSecond);
    EXPECT_EQ(clock.now(), (CalendarTime{2025, 12, 5, 5, 10, 31, 1}));
}

TEST_F(RtcTest, ReadingSubsecondsHoldsTheDateUntilDateIsRead) {
    clock.set({2030, 6, 30, 7, 23, 59, 59});
    // 990 ms are 253 whole ticks of 256, so SSR reads about 255 - 253 = 2. The further 20 ms then
    // cross midnight.
    machine.clock().advance_to(machine.clock().now() + 990 * kPicosPerMilli);
    uint32_t ssr = bus_read32(rtc(Rtc::Ssr));
    machine.clock().advance_to(machine.clock().now() + 20 * kPicosPerMilli); // the day changes meanwhile
    uint32_t tr = bus_read32(rtc(Rtc::Tr));
    uint32_t dr = bus_read32(rtc(Rtc::Dr));
    EXPECT_LT(ssr, 5u);
    EXPECT_EQ(tr, 0x235959u);
    // The mask leaves out the weekday in bits 13..15 and keeps year, month and day.
    EXPECT_EQ(dr & 0xFF1F3Fu, 0x300630u);
    EXPECT_EQ(bus_read32(rtc(Rtc::Dr)) & 0x3Fu, 0x01u) << "unlocked after DR: July 1st";
}

TEST_F(RtcTest, SystemResetKeepsTheCalendarAndLocksAgain) {
    clock.set({2026, 1, 1, 4, 12, 0, 0});
    // Unlocked first, so that the protection found after the reset is the reset's doing.
    bus_write32(rtc(Rtc::Wpr), 0xCA);
    bus_write32(rtc(Rtc::Wpr), 0x53);
    machine.clock().advance_to(machine.clock().now() + 5 * kPicosPerSecond);
    machine.reset_state();
    EXPECT_TRUE(clock.write_protected());
    EXPECT_EQ(clock.now(), (CalendarTime{2026, 1, 1, 4, 12, 0, 5}));
}

} // namespace
